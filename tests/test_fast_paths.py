"""The fast paths of the module's helpers leave every other object to the
general operation.

The helpers take shortcuts for exact built-in types whose behaviour is fixed:
two exact strs compared, an exact list indexed by an exact int, an attribute
of an exact module, a plain Python function called through its frame, a
cached code object for a traceback entry, the scan's loop over the
interpreter's own xrange, and the guards' exception match for exception
classes whose metaclass is type. Each case below puts an object that must not
take the shortcut at the call site that has one, and checks that the object's
own behaviour decides what run does: its __eq__ is asked, its __getitem__
answers, its class's attribute wins over the dictionary, the entry is called
as the interpreter calls it, a replaced xrange is called and iterated, a
metaclass's __subclasscheck__ is asked. Where no such object exists (the
pending exception of C code, the recursion limit), the answer is compared
with the interpreter's own: an except clause of Python code at the same
recursion depth.

The call of a plain Python function must also keep the interpreter's
recursion accounting and its profile and trace events: those cases run the
same function body twice, once as a plain function and once with a default
argument (which the interpreter binds by its general call), and require the
same outcome at every recursion depth and the same hook events.
"""

import ctypes
import itertools
import sys
import textwrap
import traceback
import types
import unittest

import launcher_engine
import support

INSTALL_DIR = launcher_engine.LauncherCase.INSTALL_DIR
MODE_WORDS = launcher_engine.MODE_WORDS
OPTION_WORDS = ['-v', '--version', '--mode', '--get-infohash', '--get-file-info',
                '--get-file-info-with-id']


# ---------------------------------------------------------------------------
# Objects that must not take a fast path

class EqStr(str):
    """A str whose == records the other side and claims equality with `claim`."""

    def __new__(cls, text, claim=None):
        self = str.__new__(cls, text)
        self.claim = claim
        self.seen = []
        return self

    def __eq__(self, other):
        self.seen.append(str(other))
        if other == self.claim:
            return True
        return str.__eq__(self, other)

    def __ne__(self, other):
        return not self.__eq__(other)

    __hash__ = str.__hash__


class NeverEqualStr(str):
    """A str that is equal to nothing, not even its own text."""

    def __init__(self, text):
        str.__init__(self, text)
        self.seen = []

    def __eq__(self, other):
        self.seen.append(other)
        return False

    __hash__ = str.__hash__


class RecordingList(list):
    """A list whose item fetch and deletion are recorded; fetches answer
    through `answer` when it is given."""

    def __init__(self, items, answer=None):
        list.__init__(self, items)
        self.ops = []
        self.answer = answer

    def __getitem__(self, index):
        self.ops.append(('get', index))
        if self.answer is not None:
            return self.answer(index)
        return list.__getitem__(self, index)

    def __delitem__(self, index):
        self.ops.append(('del', index))
        list.__delitem__(self, index)


class ClassPathModule(types.ModuleType):
    """A module subclass whose class defines `path`: the class's property wins
    over the entry of the same name in the module's dictionary."""

    looked_up = []

    def _path(self):
        ClassPathModule.looked_up.append('path')
        return self.__dict__['real_path']
    path = property(_path)


class ClassArgvModule(types.ModuleType):
    """A module subclass standing in for sys whose class defines `argv`."""

    def _argv(self):
        return [INSTALL_DIR + '/from-class/launch.py']
    argv = property(_argv)


class AttributeRecorder(object):
    """Not a module: every attribute comes through __getattr__, recorded."""

    def __init__(self, real):
        self.__dict__['_real'] = real
        self.__dict__['seen'] = []

    def __getattr__(self, name):
        self.seen.append(name)
        return getattr(self._real, name)


class CollidingKey(str):
    """A dictionary key with the hash of another name, equal to nothing; it
    counts how often a lookup of that name compares it."""

    def __new__(cls, text, name):
        self = str.__new__(cls, text)
        self.name_hash = hash(name)
        self.compared = 0
        return self

    def __hash__(self):
        return self.name_hash

    def __eq__(self, other):
        self.compared += 1
        return False

    def __ne__(self, other):
        return not self.__eq__(other)


class CallableEntry(object):
    def __init__(self, calls):
        self.calls = calls

    def __call__(self, *args):
        self.calls.append(args)


class EntryHolder(object):
    def __init__(self, calls):
        self.calls = calls

    def main(self, apptype, params):
        self.calls.append((apptype, params))


# Module-level functions: a plain function defined inside a test method that
# used a variable of the method would be a closure.
ENTRY_CALLS = []


def plain_entry(apptype, params):
    ENTRY_CALLS.append((apptype, params))


def entry_with_default(apptype, params, extra='default'):
    ENTRY_CALLS.append((apptype, params, extra))


def entry_with_kwargs(apptype, params, **kwargs):
    ENTRY_CALLS.append((apptype, params, kwargs))


def entry_generator(apptype, params):
    ENTRY_CALLS.append((apptype, params))
    yield None


def entry_with_varargs(apptype, params, *rest):
    ENTRY_CALLS.append((apptype, params, rest))


def entry_one_parameter(params):
    ENTRY_CALLS.append((params,))


def entry_three_parameters(apptype, params, extra):
    ENTRY_CALLS.append((apptype, params, extra))


def function_shaped_body(apptype, params):
    ENTRY_CALLS.append(('the body of the code slot', apptype, params))


class FunctionShaped(object):
    """A callable object laid out as a function is: its first slots (in the
    sorted order that slots take) hold the code of a function of two
    parameters and a globals dictionary, and those of the defaults and the
    closure stay empty. Only its type tells it apart from a function."""

    __slots__ = ('a_code', 'b_globals', 'c_defaults', 'd_closure', 'z_calls')

    def __init__(self, calls):
        self.a_code = function_shaped_body.func_code
        self.b_globals = globals()
        self.z_calls = calls

    def __call__(self, apptype, params):
        self.z_calls.append(('called', apptype, params))


def closure_entry():
    calls = ENTRY_CALLS

    def main(apptype, params):
        calls.append((apptype, params, 'closure'))
    return main


def entry_with_cell(apptype, params):
    cell = 'cell'

    def inner():
        return cell
    ENTRY_CALLS.append((apptype, params, inner()))


CO_OPTIMIZED, CO_NEWLOCALS, CO_NOFREE = 0x1, 0x2, 0x40


def claiming_no_cells(function):
    """The function with code whose flags claim no free or cell variables
    (CO_NOFREE), as only code made by hand can: it still has its cells, or
    its free variables and its closure."""
    code = function.func_code
    claimed = types.CodeType(
        code.co_argcount, code.co_nlocals, code.co_stacksize,
        CO_OPTIMIZED | CO_NEWLOCALS | CO_NOFREE, code.co_code, code.co_consts,
        code.co_names, code.co_varnames, code.co_filename, code.co_name,
        code.co_firstlineno, code.co_lnotab, code.co_freevars, code.co_cellvars)
    return types.FunctionType(claimed, function.func_globals, code.co_name, None,
                              function.func_closure)


class FastPathCase(launcher_engine.LauncherCase, unittest.TestCase):

    def setUp(self):
        launcher_engine.LauncherCase.setUp(self)
        self.caught = []
        self.patch.set(self.core, 'print_exc', self.record_caught)
        del ENTRY_CALLS[:]

    def record_caught(self):
        exc = sys.exc_info()[1]
        self.caught.append('%s: %s' % (type(exc).__name__, exc))

    def set_entry(self, module_name, entry_name, value):
        __import__(module_name)
        self.patch.set(sys.modules[module_name], entry_name, value)


class WordAndModeTests(FastPathCase):

    def test_str_subclass_with_own_eq_as_word(self):
        # Its __eq__ is asked at every option word, in the table's order, and
        # its answer decides: it claims to be "--version".
        word = EqStr('not-an-option', claim='--version')
        outcome = self.run_core([word])
        self.assertEqual(word.seen, ['-v', '--version'])
        self.assertEqual(outcome.code, 0, outcome)
        self.assertEqual(outcome.out, 'version: 1.0 revision: 77\n')

        # Claiming nothing, it is compared with every option word, and then
        # the missing mode is reported.
        word = EqStr('--versio')
        outcome = self.run_core([word])
        self.assertEqual(word.seen, OPTION_WORDS)
        self.assertEqual(outcome.code, 1, outcome)

    def test_str_subclass_with_own_eq_as_mode(self):
        mode = EqStr('no-such-mode', claim='tracker')
        outcome = self.run_core(['--mode', mode])
        self.assertEqual(mode.seen, MODE_WORDS)
        self.assertEqual([call[:2] for call in outcome.calls],
                         [('Brivane.Tools.createtracker', 'main')], outcome)

        # An equal text that says it is not equal is not the mode it spells.
        mode = NeverEqualStr('stream')
        outcome = self.run_core(['--mode', mode])
        self.assertEqual(mode.seen, MODE_WORDS)
        self.assertEqual(outcome.calls, [])
        self.assertTrue('unknown mode:' in outcome.out, outcome)

    def test_words_with_a_nul_byte_are_not_the_words_they_begin_with(self):
        table = [
            (['--version\0junk'], 1, 'missing --mode parameter\n'),
            (['-v\0'], 1, 'missing --mode parameter\n'),
            (['--mode', 'stream\0x'], 1, 'unknown mode: stream\0x\n'),
        ]
        for words, code, out in table:
            outcome = self.run_core(words)
            self.assertEqual((outcome.code, outcome.out, outcome.calls), (code, out, []), words)

    def test_list_subclass_as_word_list(self):
        # Every fetch and removal goes through the subclass, in statement order.
        words = RecordingList(['--mode', 'stream', 'rest'])
        outcome = self.run_core(words)
        self.assertEqual(words.ops, [('get', 0)] * 3 + [('get', 1), ('del', 1), ('del', 0)])
        self.assertEqual(list.__iter__(words).next(), 'rest')
        self.assertEqual(outcome.calls[0][2], ('brivane', words))

        # Its __getitem__ answers: position 0 reads as "-v".
        words = RecordingList(['plain'], answer=lambda index: '-v')
        outcome = self.run_core(words)
        self.assertEqual(outcome.code, 0, outcome)
        self.assertEqual(outcome.out, 'version: 1.0 revision: 77\n')

    def test_list_subclass_as_sys_argv(self):
        argv = RecordingList([INSTALL_DIR + '/launch.py', '--mode', 'stream'])
        self.patch.set(sys, 'argv', argv)
        outcome = self.run_core()
        # argv[0] for the install directory through the subclass; the words
        # are a slice, a plain list.
        self.assertEqual(argv.ops, [('get', 0)])
        self.assertEqual(outcome.calls[0][2], ('brivane', []))

    def test_out_of_range_items_raise_the_lists_own_error(self):
        # An exact list and an exact int that is out of range: the error is
        # the general subscript's.
        self.patch.set(sys, 'argv', [])
        outcome = self.run_core(['--mode', 'stream'])
        self.assertEqual(self.caught, [support.error_of(lambda: [][0])])
        self.assertEqual(outcome.exits, [1])


class ModuleAttributeTests(FastPathCase):

    def test_module_subclass_as_os(self):
        fake_os = ClassPathModule('os')
        fake_os.real_path = support.FakeOs().path
        # The dictionary has a `path` of its own; the class's property wins.
        fake_os.__dict__['path'] = None
        fake_os._exit = self.fake_os._exit
        self.patch.set(self.core, 'os', fake_os)
        del ClassPathModule.looked_up[:]
        outcome = self.run_core(['--mode', 'client_console'])
        # os.path.abspath and os.path.dirname
        self.assertEqual(ClassPathModule.looked_up, ['path', 'path'])
        self.assertEqual(outcome.calls[0][2], ('brivane', INSTALL_DIR))

    def test_module_subclass_as_sys(self):
        fake_sys = ClassArgvModule('sys')
        fake_sys.__dict__['argv'] = ['/dictionary/launch.py']
        fake_sys.exit = sys.exit
        self.patch.set(self.core, 'sys', fake_sys)
        outcome = self.run_core(['--mode', 'client_gtk'])
        self.assertEqual(outcome.calls[0][2], ('brivane', INSTALL_DIR + '/from-class'))

    def test_non_module_objects_as_os_and_sys(self):
        fake_os = AttributeRecorder(self.fake_os)
        fake_sys = AttributeRecorder(sys)
        self.patch.set(self.core, 'os', fake_os)
        self.patch.set(self.core, 'sys', fake_sys)
        outcome = self.run_core()
        self.assertEqual(fake_os.seen, ['path', 'path'])
        self.assertEqual(fake_sys.seen, ['argv', 'argv', 'exit'])
        self.assertEqual(outcome.code, 1, outcome)

    def test_module_without_the_attribute_raises_the_general_error(self):
        bare = types.ModuleType('os')
        bare._exit = self.fake_os._exit
        self.patch.set(self.core, 'os', bare)
        outcome = self.run_core(['--mode', 'stream'])
        self.assertEqual(self.caught, [support.error_of(lambda: bare.path)])
        self.assertEqual(outcome.exits, [1])

    def test_module_without_its_dictionary(self):
        # A module made without running its __init__ has no dictionary at
        # all: the general lookup's error, for os.path and then os._exit.
        dictless = types.ModuleType.__new__(types.ModuleType)
        self.patch.set(self.core, 'os', dictless)
        self.assertRaises(AttributeError, self.run_core, ['--mode', 'stream'])
        self.assertEqual(self.caught, [support.error_of(getattr, dictless, 'path')])

    def test_missed_lookup_searches_the_dictionary_once(self):
        # A missing name is looked up once on the way to the outer guard; a
        # key that shares its hash is compared as often as one general lookup
        # of the name compares it.
        bare = types.ModuleType('os')
        bare._exit = self.fake_os._exit
        self.patch.delete(self.core, 'apptype')
        # (the missing name, its owner, core.os for the call)
        table = [
            ('apptype', self.core, self.fake_os),  # a module global
            ('path', bare, bare),                  # an attribute of a module
        ]
        for missing, owner, os_module in table:
            self.patch.set(self.core, 'os', os_module)
            key = CollidingKey('zz-' + missing, missing)
            owner.__dict__[key] = None
            try:
                getattr(owner, missing, None)
                general = key.compared
                key.compared = 0
                outcome = self.run_core(['--mode', 'stream'])
            finally:
                del owner.__dict__[key]
            self.assertTrue(general > 0, missing)
            self.assertEqual(key.compared, general, missing)
            self.assertEqual(outcome.exits, [1], missing)

    def test_missing_global_is_a_name_error(self):
        self.patch.delete(self.core, 'apptype')
        self.run_core(['--mode', 'stream'])
        self.assertEqual(self.caught, ['NameError: apptype'])


class EntryTests(FastPathCase):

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
            self.assertEqual((outcome.code, outcome.result, self.caught),
                             (support.RETURNED, None, []), label)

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
        self.assertEqual(outcome.code, support.RETURNED)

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
            self.set_entry(launcher_engine.MODE_ROWS[MODE_WORDS.index(mode)][1], 'main', entry)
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
            self.assertEqual((outcome.code, outcome.out, outcome.err), (1, '', '%s\n' % error),
                             torrent_def.__name__)


# ---------------------------------------------------------------------------
# Recursion accounting and hooks of the frame call

PROBES = []


def headroom():
    """How many more nested Python calls fit under the recursion limit."""
    def down(count):
        try:
            return down(count + 1)
        except RuntimeError:
            return count
    return down(0)


class ReleaseProbe(object):
    """Records the headroom at the moment the frame holding it is released."""

    def __del__(self):
        PROBES.append(('released', headroom()))


# The probe that stands in for os.path.dirname, made twice from one source:
# as a plain function, and with a default argument, which the interpreter
# binds by its general call. Both have the same name and lines, so that their
# hook events can be compared as they are.
PROBE_SOURCE = """\
def probe_dirname(path%s):
    probe = ReleaseProbe()
    PROBES.append(('called', headroom(), sys.getrefcount(path)))
    return DIRNAME(path)
"""


def make_probe(parameters):
    namespace = {'ReleaseProbe': ReleaseProbe, 'PROBES': PROBES, 'headroom': headroom,
                 'sys': sys, 'DIRNAME': support.FakeOs().path.dirname}
    exec PROBE_SOURCE % parameters in namespace
    return namespace['probe_dirname']


probe_dirname = make_probe('')
probe_dirname_general = make_probe(', unused=None')


def fake_os_with(dirname, fake_os):
    """An exact module for os whose path has the given dirname."""
    os_module = types.ModuleType('os')
    path = types.ModuleType('os.path')
    path.abspath = fake_os.path.abspath
    path.dirname = dirname
    os_module.path = path
    os_module._exit = fake_os._exit
    return os_module


class FrameCallTests(FastPathCase):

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


class TracebackEntryTests(FastPathCase):

    def test_repeated_failure_gives_the_same_traceback(self):
        # The entry's code object comes from the cache the second time.
        texts = []
        captured = support.Captured().start()
        try:
            for words in (['-v'], ['-v'], []):
                try:
                    self.core.run(words)
                except SystemExit:
                    texts.append(''.join(traceback.format_exception(*sys.exc_info())))
        finally:
            captured.stop()
        self.assertEqual(texts[0], texts[1])
        self.assertNotEqual(texts[0], texts[2])
        self.assertTrue('core.run (' in texts[0], texts[0])


# ---------------------------------------------------------------------------
# The recursion check of the comparisons

def lower_limit(slack):
    """Called by a slot method of a word list, which run's own code called:
    sets the recursion limit `slack` levels above this frame's depth as
    headroom() sees it, less the few levels of the slot's call."""
    depth = sys.getrecursionlimit() - headroom()
    sys.setrecursionlimit(depth - 8 + slack)


class LimitAtValue(list):
    """A word list whose own __getitem__ lowers the recursion limit when it
    fetches the word after "--mode"; its length and removals are the list's."""

    def __init__(self, items, slack):
        list.__init__(self, items)
        self.slack = slack
        self.fetches = 0

    def __getitem__(self, index):
        self.fetches += 1
        word = list.__getitem__(self, index)
        if self.fetches == 4:  # "-v", "--version", "--mode", then the value
            lower_limit(self.slack)
        return word


class LimitAtSecondLength(list):
    """A word list whose own __len__ lowers the recursion limit when run asks
    for its length the second time; its items are the list's."""

    def __init__(self, items, slack):
        list.__init__(self, items)
        self.slack = slack
        self.lengths = 0

    def __len__(self):
        self.lengths += 1
        length = list.__len__(self)
        if self.lengths == 2:
            lower_limit(self.slack)
        return length


class PlainStr(str):
    """A str subclass that overrides nothing: it takes the general comparison."""


class RecursionLimitTests(FastPathCase):
    """A comparison right after the word list's own method has brought the
    recursion limit within one level fails as the general comparison does,
    before anything is printed. Printing to a real file makes no call, so a
    comparison that wrongly passed would show at once in what is printed."""

    def printed(self, words):
        out, err = support.real_file(), support.real_file()
        limit = sys.getrecursionlimit()
        streams = sys.stdout, sys.stderr
        sys.stdout, sys.stderr = out, err
        try:
            try:
                try:
                    self.core.run(words)
                finally:
                    # Before the except clause: matching it may make calls.
                    sys.setrecursionlimit(limit)
            except (RuntimeError, SystemExit):
                pass
        finally:
            sys.stdout, sys.stderr = streams
        return support.file_text(out) + support.file_text(err)

    def test_comparisons_meet_the_limit_where_the_general_comparison_does(self):
        # (label, word list at a slack, what it prints when no comparison fails)
        table = [
            ('the general comparison of a str subclass as the mode',
             lambda slack: LimitAtValue(['--mode', PlainStr('x')], slack), 'unknown mode: x\n'),
            ('two exact strs: the mode and a mode word',
             lambda slack: LimitAtValue(['--mode', 'x'], slack), 'unknown mode: x\n'),
            ('two exact ints: the position and the last one',
             lambda slack: LimitAtSecondLength(['--get-infohash'], slack), 'missing path\n'),
        ]
        slacks = range(12)
        printed = {}
        for label, words, text in table:
            printed[label] = [text in self.printed(words(slack)) for slack in slacks]
        general = printed[table[0][0]]
        # The slacks reach from a failing comparison to one that works.
        self.assertTrue(True in general and False in general, general)
        for label, words, text in table[1:]:
            self.assertEqual(printed[label], general, label)


# ---------------------------------------------------------------------------
# Engines in children: what only a fresh interpreter can have

class ChildCase(unittest.TestCase):

    def setUp(self):
        self.tree = launcher_engine.recording_tree()

    def tearDown(self):
        self.tree.cleanup()

    def run_child(self, words, before_import, call='core.run()'):
        return support.run_child(words, engine=self.tree, before_import=before_import, call=call)


POSITIONS = """
import __builtin__
real_xrange = xrange
%s
__builtin__.xrange = lambda count: [position(i) for i in real_xrange(count)]
"""

# An int subclass that answers every comparison with False, as its own.
NEVER_LESS = POSITIONS % """
class Position(int):
    def __lt__(self, other):
        return False
    __le__ = __gt__ = __ge__ = __lt__
position = Position
"""


class ScanIndexTests(ChildCase):
    """xrange replaced before the import: the positions of the scan are not
    exact ints, and the general operations decide."""

    def test_positions_of_other_types(self):
        table = [
            # The int subclass says no position is before the last one, so
            # "--mode" is never followed by a value.
            ('an int subclass with comparisons of its own', NEVER_LESS,
             ['--mode', 'stream'], 1, 'missing --mode parameter\n'),
            # Longs index the list at their values.
            ('longs', POSITIONS % 'position = long', ['a', 'b', '-v'],
             0, 'version: 1.0 revision: 77\n'),
        ]
        for label, before_import, words, status, out in table:
            result = self.run_child(words, before_import)
            self.assertEqual((result.status, result.out, result.err), (status, out, ''),
                             '%s: %r' % (label, result))

    def test_position_before_the_start(self):
        before_import = POSITIONS % 'position = lambda i: i - 3'
        result = self.run_child(['x', 'y'], before_import)
        self.assertEqual((result.status, result.out), (1, ''), repr(result))
        self.assertEqual(support.last_line(result.err), support.error_of(lambda: ['x', 'y'][-3]))


# A data descriptor for `exit` in the dictionary of OWNER, which a built-in
# type only lets the garbage collector's view of it change; the interpreter's
# attribute cache is cleared to see it.
EXIT_DESCRIPTOR = """
import gc
import types
def exit_through_the_type(module):
    def exit(*args):
        report(('exit', args))
        raise SystemExit(5)
    return exit
gc.get_referents(%s.__dict__)[0]['exit'] = property(exit_through_the_type)
sys._clear_type_cache()
"""


class ModuleTypeAttributeTests(ChildCase):
    """A name that the module type defines, in its own dictionary or in a base
    of its method resolution order, is looked up as the general lookup does:
    the type's data descriptor wins over the module's dictionary."""

    def test_descriptor_of_the_module_type_and_of_its_base(self):
        for owner in ('types.ModuleType', 'object'):
            result = self.run_child([], EXIT_DESCRIPTOR % owner)
            self.assertEqual((result.status, result.out, result.reports),
                             (5, 'missing --mode parameter\n', [('exit', (1,))]),
                             '%s: %r' % (owner, result))


class RowTracebackTests(FastPathCase):
    """Every mode row fails at the same place of the code, one statement line
    for each row: each failure's traceback entry shows its own row's line,
    and the same one when it fails again."""

    def test_rows_keep_their_lines(self):
        entries = []

        def record_entries():
            entries.append(traceback.extract_tb(sys.exc_info()[2]))
        self.patch.set(self.core, 'print_exc', record_entries)
        for word, module, entry, shape, kwargs in launcher_engine.MODE_ROWS:
            __import__(module)
            self.patch.delete(sys.modules[module], entry)
        for attempt in range(2):
            for word in MODE_WORDS:
                self.run_core(['--mode', word])
        self.assertEqual(len(entries), 2 * len(MODE_WORDS))
        first, again = entries[:len(MODE_WORDS)], entries[len(MODE_WORDS):]
        self.assertEqual(again, first)
        lines = [tb[-1][1] for tb in first]
        self.assertEqual(len(set(lines)), len(MODE_WORDS), lines)
        # One place of the code.
        self.assertEqual(len(set([tb[-1][2] for tb in first])), 1, first)


# ---------------------------------------------------------------------------
# The scan's loop and the guards' exception match

# Statements of the module's source (launcher/lines.h) at which a failure is
# reported, as its traceback entries show them.
INSTALL_DIR_LINE = 14    # install_dir = os.path.abspath(os.path.dirname(sys.argv[0]))
SCAN_LOOP_LINE = 22      # for i in xrange(len(params)):
OUTER_PRINT_EXC_LINE = 191  # except Exception as e: print_exc()


def recursion_depth():
    """A view of the thread's recursion depth: its value, read in a frame
    (which enters no recursion level), is the depth of that frame."""
    thread = ctypes.c_void_p.in_dll(ctypes.pythonapi, '_PyThreadState_Current').value
    # PyThreadState: next, interp, frame, then recursion_depth.
    return ctypes.c_int.from_address(thread + 3 * ctypes.sizeof(ctypes.c_void_p))


def last_line(tb):
    """The source line of the last entry of a traceback: for an exception
    that left core.run, the statement that reported it."""
    return traceback.extract_tb(tb)[-1][1]


def c_level_os(dirname, abspath, exits):
    """An exact module for os whose path has the given functions and whose
    _exit records its status: list.append, a C function."""
    os_module = types.ModuleType('os')
    path = types.ModuleType('os.path')
    path.dirname = dirname
    path.abspath = abspath
    os_module.path = path
    os_module._exit = exits.append
    return os_module


def set_pending(pending):
    """Makes `pending` the pending exception's type, with None as its value,
    as C code may: ctypes then raises the exception as it stands."""
    set_object = ctypes.pythonapi.PyErr_SetObject
    set_object.argtypes = [ctypes.py_object, ctypes.py_object]
    set_object.restype = None
    set_object(pending, None)


def caught_by_except_clause(pending):
    """Whether an `except Exception` clause of Python code catches `pending`:
    the interpreter's own answer."""
    try:
        try:
            set_pending(pending)
        except Exception:
            return True
    except:
        return False
    raise AssertionError('%r was not raised' % (pending,))


class OldStyle:
    pass


BASE_EXC_SUBCLASS = 1 << 30


class FlagsDenied(Exception):
    """Cleared of its exception-class flag by deny_exception_flag: a type
    whose method resolution order holds Exception, yet no exception class
    to the interpreter's class checks."""


def type_flags_word(cls):
    """The word of the type object that holds its flags."""
    words = (ctypes.c_long * 48).from_address(id(cls))
    found = [i for i in range(48) if words[i] == cls.__flags__]
    if len(found) != 1:
        raise AssertionError('the flags of %r not found once: %r' % (cls, found))
    return words, found[0]


class ScanLoopTests(FastPathCase):

    def test_scan_loop_call_at_the_recursion_limit(self):
        # A stand-in abspath lowers the recursion limit below the depth of
        # run's caller: the scan's call of xrange, the first operation after
        # it that enters a recursion level, fails there as the call does (the
        # limit is far enough below for the outer guard's match to fail too,
        # so that the failure leaves run as it is).
        depth = recursion_depth()
        saved = sys.getrecursionlimit()
        lowered = []

        def lowering_abspath(path):
            sys.setrecursionlimit(lowered[0])
            return path
        exits = []
        self.patch.set(self.core, 'os', c_level_os(str, lowering_abspath, exits))

        def at_depth():
            lowered.append(depth.value - 4)
            try:
                self.core.run(['-v'])
            finally:
                sys.setrecursionlimit(saved)
        captured = support.Captured().start()
        try:
            try:
                at_depth()
            except RuntimeError:
                tb = sys.exc_info()[2]
            else:
                self.fail('run returned')
        finally:
            captured.stop()
        self.assertEqual(last_line(tb), SCAN_LOOP_LINE)
        self.assertEqual((exits, self.caught), ([], []))


class ExceptionMatchTests(FastPathCase):

    def test_pending_objects_that_are_not_exception_classes(self):
        # What C code may leave pending: the outer guard catches exactly what
        # an except clause for Exception catches.
        words, index = type_flags_word(FlagsDenied)
        flags = words[index]
        table = [
            ('an exception class', ValueError),
            ('an exception instance', ValueError('as the type')),
            ('an old-style class', OldStyle),
            ('an old-style instance', OldStyle()),
            ('a str', 'not a class'),
            ('a type that is no exception class', int),
            ('a type whose flags deny an exception class', FlagsDenied),
        ]
        words[index] = flags & ~BASE_EXC_SUBCLASS
        try:
            self.assertFalse(FlagsDenied.__flags__ & BASE_EXC_SUBCLASS)
            self.assertTrue(issubclass(FlagsDenied, Exception))
            seen = []
            expected = []
            for label, pending in table:
                del self.caught[:]
                del self.fake_os.exits[:]
                self.engine.behaviour['Brivane.Tools.createlivestream.main'] = (
                    lambda *args, **kwargs: set_pending(pending))
                # No finally clause on the way out: the interpreter's END_FINALLY
                # turns a pending type that is neither a class nor a str into
                # SystemError.
                captured = support.Captured().start()
                try:
                    self.core.run(['--mode', 'stream'])
                    seen.append((label, 'caught', list(self.fake_os.exits), len(self.caught)))
                except:
                    seen.append((label, 'passed', sys.exc_info()[0] is pending))
                    sys.exc_clear()
                captured.stop()
                if caught_by_except_clause(pending):
                    expected.append((label, 'caught', [1], 1))
                else:
                    expected.append((label, 'passed', True))
        finally:
            words[index] = flags
        self.assertEqual(seen, expected)
        self.assertEqual(expected[0][1], 'caught')
        self.assertEqual(expected[-1][1], 'passed')

    def test_outer_guard_match_at_the_recursion_limit(self):
        # At limits around the depth of run's caller, the outer guard catches
        # a failure exactly when an except clause of the caller's own frame
        # catches an Exception: the match asks a class's __subclasscheck__,
        # which enters recursion levels of its own (and 2.7 raises the limit
        # while it asks). dirname is int, which raises ValueError for the
        # script path (RuntimeError once the call passes the limit);
        # print_exc and os._exit are C functions.
        depth = recursion_depth()
        saved = sys.getrecursionlimit()
        exits = []
        self.patch.set(self.core, 'os', c_level_os(int, str, exits))
        self.patch.set(self.core, 'print_exc', itertools.count().next)
        error = ValueError('raised by the caller')

        def at_limit(below, reference):
            here = depth.value
            sys.setrecursionlimit(here - below)
            try:
                if reference:
                    try:
                        raise error
                    except Exception:
                        return 'caught'
                self.core.run(['--mode', 'stream'])
                return 'caught'  # and handled: os._exit returned
            finally:
                sys.setrecursionlimit(saved)

        def outcome(below, reference):
            try:
                return at_limit(below, reference)
            except Exception:
                if sys.exc_info()[1] is error:
                    return 'passed'
                line = last_line(sys.exc_info()[2])
                # print_exc failed in the handler, or the failure passed on
                return {OUTER_PRINT_EXC_LINE: 'caught', INSTALL_DIR_LINE: 'passed'}[line]

        captured = support.Captured().start()
        try:
            seen = [(below, outcome(below, False)) for below in range(-4, 7)]
            expected = [(below, outcome(below, True)) for below in range(-4, 7)]
        finally:
            captured.stop()
        self.assertEqual(seen, expected)
        self.assertTrue([entry for entry in expected if entry[1] == 'caught'])
        self.assertTrue([entry for entry in expected if entry[1] == 'passed'])


# Run in a fresh interpreter: a builtin replaced before the import of core is
# the one that its module state captures.
REPLACED_EXCEPTION = """\
import __builtin__
real_exception = __builtin__.Exception
%s
__builtin__.Exception = Catching
def reference():
    # the interpreter's own answer for the exit request
    try:
        try:
            raise SystemExit(1)
        except Catching:
            return 'caught'
    except SystemExit:
        return 'passed'
report(('reference', reference()))
"""


class ReplacedBuiltinTests(unittest.TestCase):

    def run_replaced(self, before_import, restore):
        return support.run_child(before_import=before_import, before_run=restore,
                                 call='core.run([])')

    def test_metaclass_subclasscheck_decides_the_outer_guard(self):
        # Its answer decides whether the exit request of the missing mode is
        # caught (print_exc and os._exit(1)) or passes on.
        for answer in (True, False):
            catching = textwrap.dedent("""\
                class Meta(type):
                    def __subclasscheck__(cls, derived):
                        report(('__subclasscheck__', cls.__name__, derived.__name__))
                        return %r
                class Catching(Exception):
                    __metaclass__ = Meta
                """ % answer)
            result = self.run_replaced(REPLACED_EXCEPTION % catching,
                                       '__builtin__.Exception = real_exception\n')
            check = ('__subclasscheck__', 'Catching', 'SystemExit')
            self.assertEqual(result.reports,
                             [check, ('reference', answer and 'caught' or 'passed'), check],
                             result)
            self.assertEqual(result.status, 1, result)
            self.assertEqual('SystemExit' in result.err, answer, result)

    def test_catching_class_that_is_no_exception_class(self):
        # A type, but no exception class: the match is an identity test.
        result = self.run_replaced(REPLACED_EXCEPTION % 'Catching = object',
                                   '__builtin__.Exception = real_exception\n')
        self.assertEqual(result.reports, [('reference', 'passed')], result)
        self.assertEqual((result.status, result.err), (1, ''), result)

    def test_replaced_xrange_is_called_and_iterated(self):
        result = support.run_child(before_import=textwrap.dedent("""\
            import __builtin__
            real_xrange = __builtin__.xrange
            def positions(count):
                for i in real_xrange(count):
                    report(('position', i))
                    yield i
            def recording_xrange(count):
                report(('xrange', count))
                return positions(count)
            __builtin__.xrange = recording_xrange
            """), before_run='__builtin__.xrange = real_xrange\n',
            call="report(run_caught(['a', 'b']))")
        self.assertEqual(result.reports,
                         [('xrange', 2), ('position', 0), ('position', 1), ('exit', 1)], result)


if __name__ == '__main__':
    unittest.main()
