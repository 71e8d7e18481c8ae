"""The calls of run, each the interpreter's own call: entries that are no
plain function (a callable object, a bound method, a closure, functions
with defaults, *args or **kwargs, code whose flags deny its cells, an
object laid out as a function, a builtin, a generator function), calls
that do not fit the entry, callees that cannot be fetched; and the same
recursion accounting and profile and trace events as the interpreter's
general call, compared on one function body made twice.
"""

import sys
import traceback

import support
from support.words import MODE_ROWS, MODE_WORDS
from support.shaped import (ENTRY_CALLS, CallableEntry, EntryHolder, FunctionShaped,
                            OperationCase, PROBES, claiming_no_cells, closure_entry,
                            entry_generator, entry_one_parameter, entry_three_parameters,
                            entry_with_cell, entry_with_default, entry_with_kwargs,
                            entry_with_varargs, fake_os_with, plain_entry, probe_dirname,
                            probe_dirname_general)


class EntryTests(OperationCase):

    def test_entries_that_are_not_plain_functions(self):
        calls = []
        holder = EntryHolder(calls)
        # (entry, what it records), called as main(apptype, params) by the
        # "stream" row.
        table = [
            ('a plain function', plain_entry, ENTRY_CALLS, ('brivane', [])),
            ('a callable object', CallableEntry(calls), calls, ('brivane', [])),
            ('a bound method', holder.main, calls, ('brivane', [])),
            ('a function with defaults', entry_with_default, ENTRY_CALLS,
             ('brivane', [], 'default')),
            ('a function with **kwargs', entry_with_kwargs, ENTRY_CALLS, ('brivane', [], {})),
            ('a closure', closure_entry(), ENTRY_CALLS, ('brivane', [], 'closure')),
            ('a function with a cell its flags deny', claiming_no_cells(entry_with_cell),
             ENTRY_CALLS, ('brivane', [], 'cell')),
            ('a closure whose flags deny its free variable', claiming_no_cells(closure_entry()),
             ENTRY_CALLS, ('brivane', [], 'closure')),
            ('a function with *args after its two parameters', entry_with_varargs, ENTRY_CALLS,
             ('brivane', [], ())),
            ('a callable object laid out as a function', FunctionShaped(calls), calls,
             ('called', 'brivane', [])),
        ]
        for label, entry, record, expected in table:
            del calls[:]
            del ENTRY_CALLS[:]
            self.set_entry('Brivane.Tools.createlivestream', 'main', entry)
            outcome = self.run_core(['--mode', 'stream'])
            self.assertEqual(record, [expected], label)
            self.assertEqual((outcome.ending, outcome.result, self.caught),
                             ('returned', None, []), label)

    def test_builtin_entry(self):
        # create_multi_stream calls main(params): a list's bound append.
        seen = []
        self.set_entry('Brivane.Tools.create_multi_torrent', 'main', seen.append)
        words = ['--mode', 'create_multi_stream', 'x']
        self.run_core(words)
        self.assertEqual(seen, [words])
        self.assertTrue(seen[0] is words)

    def test_generator_entry_body_does_not_run(self):
        self.set_entry('Brivane.Tools.createlivestream', 'main', entry_generator)
        outcome = self.run_core(['--mode', 'stream'])
        self.assertEqual(ENTRY_CALLS, [])
        self.assertEqual(outcome.ending, 'returned')

    def test_calls_that_do_not_fit_raise_the_general_error(self):
        # (mode, entry): the row's call does not fit the entry's parameters.
        table = [
            ('stream', entry_one_parameter),
            ('stream', entry_three_parameters),
            ('cnode', plain_entry),  # no parameter takes the keyword fake_client
        ]
        for mode, entry in table:
            del self.caught[:]
            del ENTRY_CALLS[:]
            self.set_entry(MODE_ROWS[MODE_WORDS.index(mode)][1], 'main', entry)
            outcome = self.run_core(['--mode', mode])
            if mode == 'cnode':
                expected = support.error_of(lambda: entry('brivane', [], fake_client=True))
            else:
                expected = support.error_of(entry, 'brivane', [])
            self.assertEqual(ENTRY_CALLS, [], entry.__name__)
            self.assertEqual(self.caught, [expected], entry.__name__)
            self.assertEqual(outcome.exits, [1], entry.__name__)

    def test_failed_lookup_of_what_is_called(self):
        # A call whose callee could not be fetched passes the failure on: the
        # query guard reports the lookup's error.
        class NoLoad(object):
            pass

        class NoInfohash(object):
            @staticmethod
            def load(path):
                return object()
        table = [
            (NoLoad, support.exception_of(getattr, NoLoad, 'load')),
            (NoInfohash, support.exception_of(getattr, object(), 'get_infohash')),
        ]
        for torrent_def, error in table:
            self.set_entry('Brivane.Core.TorrentDef', 'TorrentDef', torrent_def)
            outcome = self.run_core(['--get-infohash', 'some.torrent'])
            self.assertEqual((outcome.ending, outcome.out, outcome.err), (1, '', '%s\n' % error),
                             torrent_def.__name__)


class CallAccountingTests(OperationCase):
    """The recursion accounting and the profile and trace events of the entry
    call, against those of the interpreter's general call of the same body."""

    def run_with_dirname(self, dirname, call):
        self.patch.set(self.core, 'os', fake_os_with(dirname, self.fake_os))
        del PROBES[:]
        captured = support.Captured().start()
        try:
            result = call()
        finally:
            captured.stop()
        return result, list(PROBES), list(self.caught), list(self.fake_os.exits)

    def test_recursion_accounting_as_the_general_call(self):
        def run_once():
            return self.core.run(['--mode', 'stream'])
        plain = self.run_with_dirname(probe_dirname, run_once)
        general = self.run_with_dirname(probe_dirname_general, run_once)
        # The same headroom inside the call and while its frame is released.
        self.assertEqual([probe[:2] for probe in plain[1]], [probe[:2] for probe in general[1]])
        self.assertEqual([probe[0] for probe in plain[1]], ['called', 'released'])

    def test_recursion_limit_reached_at_the_same_depth(self):
        def outcome_at(depth):
            def nest(count):
                if count:
                    return nest(count - 1)
                try:
                    self.core.run(['--mode', 'stream'])
                    return 'returned'
                except RuntimeError:
                    return 'RuntimeError: %s' % sys.exc_info()[1]
            try:
                return nest(depth)
            except RuntimeError:
                return 'nest: %s' % sys.exc_info()[1]

        def outcomes(dirname):
            seen = []
            for depth in range(self.limit):
                del self.caught[:]
                del self.fake_os.exits[:]
                seen.append((depth,) + self.run_with_dirname(dirname, lambda: outcome_at(depth)))
            return seen

        saved_limit = sys.getrecursionlimit()
        self.limit = len(traceback.extract_stack()) + 40
        sys.setrecursionlimit(self.limit)
        try:
            plain = outcomes(probe_dirname)
            general = outcomes(probe_dirname_general)
        finally:
            sys.setrecursionlimit(saved_limit)
        strip = lambda seen: [(depth, result, [probe[:2] for probe in probes], caught, exits)
                              for depth, result, probes, caught, exits in seen]
        self.assertEqual(strip(plain), strip(general))
        # The depths cover the call that works and the one that meets the limit.
        self.assertTrue([entry for entry in plain if entry[2]])
        self.assertTrue([entry for entry in plain if entry[3] or entry[1] != 'returned'])

    def hook_events(self, set_hook, dirname):
        events = []

        def hook(frame, event, arg):
            code = frame.f_code
            if event.startswith('c_'):
                events.append((event, code.co_name, getattr(arg, '__name__', None)))
            else:
                events.append((event, code.co_name, frame.f_lineno - code.co_firstlineno))
            return hook

        def run_hooked():
            set_hook(hook)
            try:
                self.core.run(['--mode', 'stream'])
            finally:
                set_hook(None)
        self.run_with_dirname(dirname, run_hooked)
        return events

    def test_profile_and_trace_events_as_the_general_call(self):
        for set_hook in (sys.setprofile, sys.settrace):
            plain = self.hook_events(set_hook, probe_dirname)
            general = self.hook_events(set_hook, probe_dirname_general)
            self.assertEqual(plain, general, set_hook.__name__)
            names = [name for event, name, detail in plain if event == 'call']
            self.assertTrue('probe_dirname' in names, names)


if __name__ == '__main__':
    support.main()
