"""Objects shaped to take or to leave a given path of an operation, for the
suites that check each operation of run against the interpreter's own
(test_attribute_lookup, test_comparison, test_item_access, test_calls,
test_exception_match, test_scan_loop, test_traceback_entries).

Each object stands at a call site of run in place of the plain object that
the site usually meets: its own __eq__, __getitem__ or class attribute, a
callable of another kind, a metaclass, the interpreter's recursion limit
brought close. The suites then check that the object's own behaviour, or
the interpreter's own answer, decides what run does.

OperationCase is the in-process harness (support.InProcessCase) with
print_exc recording the caught exception's text in self.caught and
set_entry(module, name, value) replacing a name of an engine module;
ChildCase gives a child test a tree of the stand-in engine (self.tree).
"""

import ctypes
import sys
import traceback
import types
import unittest

import support
from support.harness import InProcessCase


INSTALL_DIR = InProcessCase.INSTALL_DIR


class OperationCase(InProcessCase):

    def setUp(self):
        InProcessCase.setUp(self)
        self.caught = []
        self.patch.set(self.core, 'print_exc', self.record_caught)
        del ENTRY_CALLS[:]

    def record_caught(self):
        exc = sys.exc_info()[1]
        self.caught.append('%s: %s' % (type(exc).__name__, exc))

    def set_entry(self, module_name, entry_name, value):
        __import__(module_name)
        self.patch.set(sys.modules[module_name], entry_name, value)


class ChildCase(unittest.TestCase):

    def setUp(self):
        self.tree = support.EngineTree(engine=True)

    def tearDown(self):
        self.tree.cleanup()

    def run_child(self, words, before_import, call='core.run()'):
        return support.run_child(words, engine=self.tree, before_import=before_import, call=call)


# ---------------------------------------------------------------------------
# Words, word lists, modules and entries of other types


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


# ---------------------------------------------------------------------------
# Probes of the recursion accounting and hooks of a call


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


# ---------------------------------------------------------------------------
# The recursion limit brought close by a word list's own method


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


# ---------------------------------------------------------------------------
# Code for child interpreters, run before the import of core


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


# ---------------------------------------------------------------------------
# The thread's recursion depth, pending objects, exception classes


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

