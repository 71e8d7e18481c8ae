"""The mode dispatch of core.run: the call each mode word makes, the reports
of a missing or unknown mode, the lookup of apptype, entries that fail or
exit, and the order of the checks that follow the scan.

Most cases run in-process against the stand-in engine, whose call log shows
each call; those about the process's own status and streams run in a child.
"""

import imp
import json
import os
import sys
import unittest

import support
from support import lines
from support.engine import CONTENT_ID, INFOHASH_HEX, LOAD_ERROR_TEXT, VERSION_LINE, expected_args
from support.words import APPTYPE_INSTALL_DIR, MODE_ROWS, MODE_WORDS, PARAMS_ONLY

INSTALL_DIR = support.InProcessCase.INSTALL_DIR


class ModeRowTests(support.InProcessCase):

    def test_each_mode_row_makes_its_call(self):
        for word, module, entry, shape, kwargs in MODE_ROWS:
            params = ['a', '--mode', word, 'b', 'c']
            outcome = self.run_core(params)
            where = '%s: %r' % (word, outcome)
            self.assertEqual(params, ['a', 'b', 'c'], where)
            self.assertEqual(len(outcome.calls), 1, where)
            got_module, got_entry, args, got_kwargs = outcome.calls[0]
            self.assertEqual((got_module, got_entry), (module, entry), where)
            self.assertEqual(args, expected_args(shape, 'brivane', params, INSTALL_DIR), where)
            self.assertEqual(got_kwargs, kwargs, where)
            for value in got_kwargs.values():
                self.assertTrue(value is True, where)
            # the caller's list itself, not a copy
            if shape != APPTYPE_INSTALL_DIR:
                self.assertTrue(args[-1] is params, where)
            # the entry's result is ignored and run returns None
            self.assertEqual((outcome.ending, outcome.result), ('returned', None), where)
            self.assertEqual((outcome.out, outcome.err, outcome.exits), ('', '', []), where)

    def test_mode_words_compared_in_table_order(self):
        # The mode object's own == sees each word; the first match ends the chain.
        class Mode(object):
            def __init__(self, target):
                self.target = target
                self.seen = []

            def __eq__(self, other):
                self.seen.append(other)
                return other == self.target

            def __str__(self):
                return 'Mode(%s)' % self.target

        words = MODE_WORDS
        for position, word in enumerate(words):
            value = Mode(word)
            outcome = self.run_core(['--mode', value])
            self.assertEqual(value.seen, words[:position + 1], word)
            module, entry, args, kwargs = outcome.calls[0]
            self.assertEqual((module, entry, kwargs), (MODE_ROWS[position][1],
                             MODE_ROWS[position][2], MODE_ROWS[position][4]), word)
        value = Mode('none of them')
        outcome = self.run_core(['--mode', value])
        self.assertEqual(value.seen, words)
        self.assertEqual(outcome.out, 'unknown mode: Mode(none of them)\n')
        self.assertEqual(outcome.ending, 1)

    def test_comparison_results_are_truth_tested(self):
        class Result(object):
            def __init__(self, truth):
                self.truth = truth

            def __nonzero__(self):
                if self.truth is None:
                    raise ZeroDivisionError('undecided')
                return self.truth

        class Mode(object):
            def __init__(self, answers):
                self.answers = answers

            def __eq__(self, other):
                return self.answers.get(other, Result(False))

        # 'node' answers a true non-boolean: it is selected
        outcome = self.run_core(['--mode', Mode({'node': Result(True)})])
        self.assertEqual(outcome.calls[0][0], 'Brivane.Tools.createnode')
        self.assertEqual(outcome.calls[0][3], {})
        # a truth test that raises reaches the outer guard
        outcome = self.run_core(['--mode', Mode({'stream': Result(None)})])
        self.assertEqual(outcome.calls, [])
        self.assertEqual(outcome.exits, [1])
        self.assertTrue('in core.run (launcher/dispatcher.cpp:' in outcome.err, outcome)
        self.assertEqual(support.last_line(outcome.err), 'ZeroDivisionError: undecided')

    def test_rebound_apptype_is_passed(self):
        apptype = object()
        self.patch.set(self.core, 'apptype', apptype)
        for word, module, entry, shape, kwargs in MODE_ROWS:
            params = ['--mode', word, 'x']
            outcome = self.run_core(params)
            where = '%s: %r' % (word, outcome)
            self.assertEqual(outcome.calls[0][2],
                             expected_args(shape, apptype, params, INSTALL_DIR), where)
            if shape != PARAMS_ONLY:
                self.assertTrue(outcome.calls[0][2][0] is apptype, where)

    def test_deleted_apptype(self):
        self.patch.delete(self.core, 'apptype')
        for word, module, entry, shape, kwargs in MODE_ROWS:
            outcome = self.run_core(['--mode', word, 'x'])
            where = '%s: %r' % (word, outcome)
            if shape == PARAMS_ONLY:
                self.assertEqual(outcome.calls, [(module, entry, (['x'],), {})], where)
                self.assertEqual((outcome.err, outcome.exits), ('', []), where)
                continue
            self.assertEqual(outcome.calls, [], where)
            self.assertEqual(outcome.exits, [1], where)
            self.assertEqual(outcome.out, '', where)
            self.assertTrue('in core.run (launcher/dispatcher.cpp:' in outcome.err, where)
            self.assertEqual(support.last_line(outcome.err), 'NameError: apptype', where)

    def test_install_dir_follows_sys_argv(self):
        sys.argv = ['relative/dir/launch.py', '--mode', 'stream']
        outcome = self.run_core(['--mode', 'client_wx', 'x'])
        self.assertEqual(outcome.calls[0][2], ('brivane', os.path.abspath('relative/dir')))

    def test_module_without_the_entry(self):
        # The entry is taken by attribute access: an attribute error.
        stub = imp.new_module('Brivane.Tools.createtracker')
        stub.start = lambda *args: None
        saved = sys.modules.get('Brivane.Tools.createtracker')
        sys.modules['Brivane.Tools.createtracker'] = stub
        try:
            outcome = self.run_core(['--mode', 'tracker'])
        finally:
            if saved is None:
                del sys.modules['Brivane.Tools.createtracker']
            else:
                sys.modules['Brivane.Tools.createtracker'] = saved
        self.assertEqual((outcome.exits, outcome.out, outcome.calls), ([1], '', []), outcome)
        self.assertTrue('in core.run (launcher/dispatcher.cpp:' in outcome.err, outcome)
        self.assertTrue(support.last_line(outcome.err).startswith('AttributeError'), outcome)

    def test_entry_failures_in_process(self):
        def fail(*args, **kwargs):
            raise RuntimeError('tool failed')

        def leave(*args, **kwargs):
            raise SystemExit(7)
        key = 'Brivane.Tools.createnode.main'
        self.engine.behaviour[key] = fail
        outcome = self.run_core(['--mode', 'node'])
        self.assertEqual((outcome.exits, outcome.out), ([1], ''), outcome)
        self.assertEqual(support.last_line(outcome.err), 'RuntimeError: tool failed')
        # an exit request passes run unchanged, with nothing printed
        self.engine.behaviour[key] = leave
        outcome = self.run_core(['--mode', 'cnode'])
        self.assertEqual((outcome.ending, outcome.out, outcome.err, outcome.exits),
                         (7, '', '', []), outcome)


class ModeReportTests(support.InProcessCase):

    REPORTS = [
        # (words, standard output)
        ([], 'missing --mode parameter\n'),
        (['a', 'b'], 'missing --mode parameter\n'),
        (['--mode'], 'missing --mode parameter\n'),
        (['--mode=stream'], 'missing --mode parameter\n'),
        (['--mode', 'Stream'], 'unknown mode: Stream\n'),
        (['--mode', 'client-gtk'], 'unknown mode: client-gtk\n'),
        (['--mode', 'stream ', 'x'], 'unknown mode: stream \n'),
        (['--mode', 'createnode'], 'unknown mode: createnode\n'),
        (['--mode', 7], 'unknown mode: 7\n'),
        (['--mode', None], 'missing --mode parameter\n'),  # None by identity
        (['--mode', ''], 'unknown mode: \n'),
    ]

    def test_missing_and_unknown_modes(self):
        for words, out in self.REPORTS:
            outcome = self.run_core(list(words))
            where = '%r: %r' % (words, outcome)
            self.assertEqual(outcome.out, out, where)
            self.assertEqual((outcome.ending, outcome.err, outcome.calls), (1, '', []), where)

    def test_returning_exit_after_missing_mode(self):
        stand_in = self.returning_exit()
        outcome = self.run_core([])
        self.assertEqual(outcome.out, 'missing --mode parameter\nunknown mode: None\n')
        self.assertEqual(stand_in.exits, [1, 1])
        self.assertEqual((outcome.ending, outcome.result), ('returned', None))
        self.assertEqual((outcome.err, outcome.calls, outcome.exits), ('', [], []))

    def test_returning_exit_after_unknown_mode(self):
        stand_in = self.returning_exit()
        outcome = self.run_core(['--mode', 'Stream'])
        self.assertEqual(outcome.out, 'unknown mode: Stream\n')
        self.assertEqual(stand_in.exits, [1])
        self.assertEqual((outcome.ending, outcome.result), ('returned', None))

    def test_reports_in_a_fresh_interpreter(self):
        tree = support.EngineTree(engine=True)
        try:
            for words, out in [((), 'missing --mode parameter\n'),
                               (('--mode', 'Stream'), 'unknown mode: Stream\n')]:
                result = support.run_child(words, engine=tree)
                self.assertEqual(result, (1, out, ''), words)
        finally:
            tree.cleanup()


# The order of the checks after the scan: with sys.exit returning, each query
# goes on to the next test and finally to the mode dispatch.
# (words, standard output lines, standard error, the exit statuses requested)
MISSING_THEN_UNKNOWN = ['missing --mode parameter', 'unknown mode: None']
FALL_THROUGH = [
    (['-v'], [VERSION_LINE.rstrip('\n')] + MISSING_THEN_UNKNOWN, '', [0, 1, 1]),
    (['--get-infohash', 'p'], [INFOHASH_HEX] + MISSING_THEN_UNKNOWN, '', [0, 1, 1]),
    (['--get-infohash', 'bad.torrent'], MISSING_THEN_UNKNOWN,
     LOAD_ERROR_TEXT + '\n', [1, 1, 1]),
    (['--get-file-info', 'p'], [{'live': 0, 'infohash': INFOHASH_HEX}] + MISSING_THEN_UNKNOWN,
     '', [0, 1, 1]),
    (['--get-file-info-with-id', 'p'],
     [{'live': 0, 'infohash': INFOHASH_HEX, 'content_id': CONTENT_ID}] + MISSING_THEN_UNKNOWN,
     '', [0, 1, 1]),
    (['--get-file-info', 'bad.torrent'], MISSING_THEN_UNKNOWN,
     LOAD_ERROR_TEXT + '\n', [1, 1, 1]),
    ([], MISSING_THEN_UNKNOWN, '', [1, 1]),
]


class CheckOrderTests(support.InProcessCase):

    def test_returning_exit_falls_through_to_the_dispatch(self):
        for words, lines, err, statuses in FALL_THROUGH:
            stand_in = self.returning_exit()
            outcome = self.run_core(list(words))
            where = '%r: %r' % (words, outcome)
            out_lines = outcome.out.splitlines()
            if out_lines and out_lines[0].startswith('{'):
                out_lines[0] = json.loads(out_lines[0])
            self.assertEqual(out_lines, lines, where)
            self.assertEqual(outcome.err, err, where)
            self.assertEqual(stand_in.exits, statuses, where)
            self.assertEqual((outcome.ending, outcome.result), ('returned', None), where)
            self.assertEqual(outcome.exits, [], where)


class FailingEntryTests(unittest.TestCase):
    """Entries that raise, in a child whose standard output is a pipe."""

    def setUp(self):
        self.tree = support.EngineTree(engine=True)

    def tearDown(self):
        self.tree.cleanup()

    def run_mode(self, word, raising):
        before_run = '''
            import standin_engine
            def action(*args, **kwargs):
                print 'entry started'
                %s
            standin_engine.ENGINE.behaviour[%r] = action
            print 'before run'
        ''' % (raising, self.entry_key(word))
        return support.run_child(['--mode', word, 'x'], engine=self.tree,
                                 before_run=before_run, after_run="report('returned')")

    def entry_key(self, word):
        for row in MODE_ROWS:
            if row[0] == word:
                return row[1] + '.' + row[2]
        raise KeyError(word)

    def test_entry_raising_an_exception(self):
        for word in ('cnode', 'client_console'):
            result = self.run_mode(word, "raise RuntimeError('tool failed')")
            where = '%s: %r' % (word, result)
            self.assertEqual(result.status, 1, where)
            # written before the failure and kept, though the process ends at once
            self.assertEqual(result.out, 'before run\nentry started\n', where)
            self.assertEqual(result.reports, [], where)
            err = result.err.splitlines()
            self.assertEqual(err[0], 'Traceback (most recent call last):', where)
            self.assertTrue(err[1].startswith('  File "%s", line ' % lines.source_file()), where)
            self.assertTrue('in core.run (launcher/dispatcher.cpp:' in err[1], where)
            self.assertTrue('in action' in result.err, where)
            self.assertEqual(err[-1], 'RuntimeError: tool failed', where)

    def test_entry_raising_system_exit(self):
        for word in ('stream', 'client_gtk'):
            result = self.run_mode(word, 'raise SystemExit(7)')
            where = '%s: %r' % (word, result)
            self.assertEqual(result, (7, 'before run\nentry started\n', ''), where)
            self.assertEqual(result.reports, [], where)


if __name__ == '__main__':
    support.main()
