"""The mutants of tests/mutation/run: changes that a maintainer could make by
mistake to the guards of the fast paths and to the other contracts that the
suite must hold. Each one must fail the suite (be killed) unless it is marked
equivalent, with the reason why no caller can tell it from the module.

A mutant is a name, a file of the source tree, and text replacements in that
file: each `old` text must occur exactly once (tests/test_mutation_table.py
checks that every mutant still applies). Python 2.6 and 2.7.
"""


class Mutant(object):
    def __init__(self, name, path, replacements, equivalent=None, versions=None):
        self.name = name
        self.path = path
        self.replacements = replacements  # [(old, new), ...]
        self.equivalent = equivalent      # the reason, for a mutant no test can kill
        self.versions = versions          # the interpreter versions that compile the code


MUTANTS = []


def mutant(name, path, old, new, equivalent=None, also=(), versions=None):
    """Adds a mutant; `also` holds further (old, new) pairs of the same file;
    `versions` ('2.7',) names the only interpreters whose build has the code."""
    MUTANTS.append(Mutant(name, path, [(old, new)] + list(also), equivalent, versions))


CORE_H = 'module/core.h'
HELPERS = 'module/helpers.cpp'

# ---------------------------------------------------------------------------
# equals: two exact strs compared by their bytes

mutant('equals: any str subclass on the left', CORE_H,
       'if (Py_TYPE(left) == state.str_type && Py_TYPE(right) == state.str_type &&',
       'if (PyString_Check(left) && Py_TYPE(right) == state.str_type &&')
mutant('equals: no type test of the right side', CORE_H,
       'if (Py_TYPE(left) == state.str_type && Py_TYPE(right) == state.str_type &&',
       'if (Py_TYPE(left) == state.str_type &&',
       equivalent='the right side is always one of the module\'s own names, an exact str')
mutant('equals: no recursion check', CORE_H,
       'Py_TYPE(right) == state.str_type &&\n      comparison_depth_allowed()) {',
       'Py_TYPE(right) == state.str_type) {')
mutant('equals: the same object is unequal', CORE_H,
       'if (left == right) return 1;',
       'if (left == right) return 0;')
mutant('equals: bytes compared up to the first NUL', CORE_H,
       '    if (PyString_GET_SIZE(left) != PyString_GET_SIZE(right) ||\n'
       '        PyString_AS_STRING(left)[0] != PyString_AS_STRING(right)[0])\n'
       '      return 0;\n'
       '    return _PyString_Eq(left, right);',
       '    return strcmp(PyString_AS_STRING(left), PyString_AS_STRING(right)) == 0;')
mutant('equals: sizes compared, then bytes up to the first NUL', CORE_H,
       'return _PyString_Eq(left, right);',
       'return strcmp(PyString_AS_STRING(left), PyString_AS_STRING(right)) == 0;',
       equivalent='the right side, one of the module\'s names, holds no NUL: strcmp then compares two strs of one size whole')
mutant('equals: the size and the first byte alone', CORE_H,
       'return _PyString_Eq(left, right);',
       'return 1;')
mutant('equals: sizes not compared before the bytes', CORE_H,
       'if (PyString_GET_SIZE(left) != PyString_GET_SIZE(right) ||\n        ',
       'if (',
       equivalent='_PyString_Eq compares the sizes itself')

# ---------------------------------------------------------------------------
# compare: two exact ints compared by value, and the recursion check

mutant('compare: any int on the left', CORE_H,
       'if (Py_TYPE(left) == state.int_type && Py_TYPE(right) == state.int_type &&',
       'if (PyInt_Check(left) && Py_TYPE(right) == state.int_type &&')
mutant('compare: no type test of the right side', CORE_H,
       'if (Py_TYPE(left) == state.int_type && Py_TYPE(right) == state.int_type &&',
       'if (Py_TYPE(left) == state.int_type &&')
mutant('compare: no recursion check', CORE_H,
       'Py_TYPE(right) == state.int_type &&\n      comparison_depth_allowed()) {',
       'Py_TYPE(right) == state.int_type) {')
mutant('recursion check: one level more allowed', CORE_H,
       'return PyThreadState_GET()->recursion_depth < _Py_CheckRecursionLimit;',
       'return PyThreadState_GET()->recursion_depth <= _Py_CheckRecursionLimit;')
mutant('compare: less than as less or equal', CORE_H,
       'case Py_LT: return a < b;',
       'case Py_LT: return a <= b;')
mutant('compare: greater or equal as greater', CORE_H,
       'case Py_GE: return a >= b;',
       'case Py_GE: return a > b;')

# ---------------------------------------------------------------------------
# The loop of the option scan: the real xrange's indices counted in place

mutant('scan loop: any range function counted', HELPERS,
       'if (range_function == reinterpret_cast<PyObject *>(&PyRange_Type) &&',
       'if (true &&')
mutant('scan loop: no recursion check of the xrange call', HELPERS,
       '&PyRange_Type) &&\n      comparison_depth_allowed()) {',
       '&PyRange_Type)) {')

# ---------------------------------------------------------------------------
# The exception match of the guards

mutant('exception match: any pending object', HELPERS,
       '  if (pending != nullptr && PyType_Check(pending) &&',
       '  if (pending != nullptr &&')
mutant('exception match: any pending type', HELPERS,
       '      PyType_FastSubclass(pending_class, Py_TPFLAGS_BASE_EXC_SUBCLASS) &&',
       '      true &&')
mutant('exception match: any metaclass of the catching class', HELPERS,
       '      Py_TYPE(catches) == state.type_type &&',
       '      PyType_Check(catches) &&')
mutant('exception match: a catching class that is no exception class', HELPERS,
       '      PyType_FastSubclass(catching, Py_TPFLAGS_BASE_EXC_SUBCLASS) &&',
       '      true &&')
mutant('exception match: no recursion check', HELPERS,
       '      thread->recursion_depth + 2L <= match_recursion_limit())',
       '      true)')
mutant('exception match: one level of recursion counted', HELPERS,
       'thread->recursion_depth + 2L <= match_recursion_limit()',
       'thread->recursion_depth + 1L <= match_recursion_limit()')
mutant('exception match: one level more of the interpreter\'s lift', HELPERS,
       '  if (limit < (1L << 30)) limit += 5;',
       '  if (limit < (1L << 30)) limit += 6;',
       versions=('2.7',))

# ---------------------------------------------------------------------------
# The names laid out at build time

mutant('names: the hash of the image kept under hash randomisation', 'module/state.cpp',
       '  return _Py_HashSecret.prefix == 0 && _Py_HashSecret.suffix == 0;',
       '  return true;',
       versions=('2.7',))

# ---------------------------------------------------------------------------
# truth

mutant('truth: everything but True is false', CORE_H,
       'if (value == Py_False || value == Py_None) return 0;',
       'return 0;')
mutant('truth: no identity tests', CORE_H,
       'if (value == Py_True) return 1;\n  if (value == Py_False || value == Py_None) return 0;\n',
       '',
       equivalent='PyObject_IsTrue gives True, False and None the same answers')

# ---------------------------------------------------------------------------
# item: an exact list at an exact int

mutant('item: any list subclass', HELPERS,
       'if (Py_TYPE(sequence) == state.list_type && Py_TYPE(index) == state.int_type) {',
       'if (PyList_Check(sequence) && Py_TYPE(index) == state.int_type) {')
mutant('item: any index', HELPERS,
       'if (Py_TYPE(sequence) == state.list_type && Py_TYPE(index) == state.int_type) {',
       'if (Py_TYPE(sequence) == state.list_type) {')
mutant('item: int subclasses as indices', HELPERS,
       'if (Py_TYPE(sequence) == state.list_type && Py_TYPE(index) == state.int_type) {',
       'if (Py_TYPE(sequence) == state.list_type && PyInt_Check(index)) {',
       equivalent='the list subscript takes an int subclass at its value and asks it nothing')
mutant('item: the end of the list included', HELPERS,
       'if (position >= 0 && position < size)',
       'if (position >= 0 && position <= size)')
mutant('item: no lower bound', HELPERS,
       'if (position >= 0 && position < size)',
       'if (position < size)')
mutant('item: negative positions not counted from the end', HELPERS,
       'if (position < 0) position += size;\n',
       '',
       equivalent='a negative position then fails the range test, and the general subscript '
                  'counts it from the end the same way')

# ---------------------------------------------------------------------------
# Module attributes through the module's dictionary

mutant('module lookup: any owner', CORE_H,
       'if (Py_TYPE(owner) != state.module_type) return DictLookup::kGeneral;\n',
       '')
mutant('module lookup: any module subclass', CORE_H,
       'if (Py_TYPE(owner) != state.module_type) return DictLookup::kGeneral;',
       'if (!PyModule_Check(owner)) return DictLookup::kGeneral;')
mutant('module lookup: names the module type defines', CORE_H,
       'if (*dict_name < 0) return DictLookup::kGeneral;\n',
       '')
mutant('module lookup: the type\'s answer asked at every lookup', CORE_H,
       'if (*dict_name == 0) *dict_name =',
       '*dict_name =',
       equivalent='the module type\'s attributes are fixed: a built-in type refuses new ones')
mutant('module lookup: a module without its dictionary', CORE_H,
       'if (dict == nullptr) return DictLookup::kGeneral;\n',
       '')
mutant('module type: its own dictionary only', HELPERS,
       'for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {',
       'for (Py_ssize_t i = 0; i < 1; ++i) {')
mutant('module type: no test of a type\'s dictionary', HELPERS,
       'if (dict != nullptr && PyDict_GetItem(dict, n) != nullptr) return true;',
       'if (PyDict_GetItem(dict, n) != nullptr) return true;',
       equivalent='every type of a ready type\'s method resolution order has its dictionary')
mutant('missing module attribute: other words', HELPERS,
       '"\'%.50s\' object has no attribute \'%.400s\'"',
       '"%.50s has no attribute %.400s"')
mutant('missing module attribute: another class', HELPERS,
       'CORE_RAISE_FORMAT(PyExc_AttributeError,',
       'CORE_RAISE_FORMAT(PyExc_LookupError,')
mutant('missing global: the attribute error', CORE_H,
       'case DictLookup::kMissing: break;',
       'case DictLookup::kMissing: return missing_module_attribute(owner, name(n));')
mutant('import function: from the module globals', HELPERS,
       'Ref import = get_attribute(state.builtins, name(kDunderImport),',
       'Ref import = get_attribute(state.module, name(kDunderImport),')

# ---------------------------------------------------------------------------
# Plain Python functions called through their frame

mutant('frame call: any callable', HELPERS,
       'if (!PyFunction_Check(fn) || PyFunction_GET_DEFAULTS(fn) != nullptr ||',
       'if (PyFunction_GET_DEFAULTS(fn) != nullptr ||')
mutant('frame call: functions with defaults', HELPERS,
       'PyFunction_GET_DEFAULTS(fn) != nullptr ||\n      PyFunction_GET_CLOSURE(fn) != nullptr)',
       'PyFunction_GET_CLOSURE(fn) != nullptr)',
       equivalent='with as many arguments as parameters no default is used')
mutant('frame call: functions with a closure', HELPERS,
       ' ||\n      PyFunction_GET_CLOSURE(fn) != nullptr)',
       ')',
       equivalent='a closure comes with free variables (the function type requires one of the '
                  'code\'s length), which the tuple test rejects')
mutant('frame call: a closure and free variables', HELPERS,
       ' ||\n      PyFunction_GET_CLOSURE(fn) != nullptr)',
       ')',
       also=[(' && PyTuple_GET_SIZE(code->co_freevars) == 0;', ';')])
mutant('frame call: any parameter count', HELPERS,
       'return code->co_argcount == count &&',
       'return code->co_argcount >= count &&')
mutant('frame call: *args', HELPERS,
       'code->co_flags == (CO_OPTIMIZED | CO_NEWLOCALS | CO_NOFREE) &&',
       '(code->co_flags & ~CO_VARARGS) == (CO_OPTIMIZED | CO_NEWLOCALS | CO_NOFREE) &&')
mutant('frame call: **kwargs', HELPERS,
       'code->co_flags == (CO_OPTIMIZED | CO_NEWLOCALS | CO_NOFREE) &&',
       '(code->co_flags & ~CO_VARKEYWORDS) == (CO_OPTIMIZED | CO_NEWLOCALS | CO_NOFREE) &&')
mutant('frame call: generators', HELPERS,
       'code->co_flags == (CO_OPTIMIZED | CO_NEWLOCALS | CO_NOFREE) &&',
       '(code->co_flags & ~CO_GENERATOR) == (CO_OPTIMIZED | CO_NEWLOCALS | CO_NOFREE) &&')
mutant('frame call: CO_NOFREE not required', HELPERS,
       'code->co_flags == (CO_OPTIMIZED | CO_NEWLOCALS | CO_NOFREE) &&',
       '(code->co_flags | CO_NOFREE) == (CO_OPTIMIZED | CO_NEWLOCALS | CO_NOFREE) &&',
       equivalent='CO_NOFREE claims no cell and no free variable, which the tuple tests check')
mutant('frame call: cells', HELPERS,
       'PyTuple_GET_SIZE(code->co_cellvars) == 0 && ',
       '')
mutant('frame call: no recursion check', HELPERS,
       'if (Py_EnterRecursiveCall(kCallRecursionText)) return nullptr;\n',
       '',
       also=[('  Py_LeaveRecursiveCall();\n', '')])
mutant('frame call: the frame released at the caller\'s depth', HELPERS,
       '    ++thread->recursion_depth;\n    Py_DECREF(frame);\n    --thread->recursion_depth;\n',
       '    Py_DECREF(frame);\n')
mutant('frame call: the module\'s globals', HELPERS,
       'PyFunction_GET_GLOBALS(fn), nullptr);\n  if (frame != nullptr) {',
       'state.globals, nullptr);\n  if (frame != nullptr) {')
mutant('frame call: arguments not counted', HELPERS,
       '      Py_INCREF(args[i]);\n      frame->f_localsplus[i] = args[i];',
       '      frame->f_localsplus[i] = args[i];')
mutant('frame call: a null result without an error', HELPERS,
       'if (result == nullptr && pending_exception() == nullptr)',
       'if (false)',
       equivalent='the evaluation loop sets an exception whenever it returns null')
mutant('call: keyword arguments through the frame', HELPERS,
       'if (kwargs == nullptr && frame_callable(fn, PyTuple_GET_SIZE(args)))',
       'if (frame_callable(fn, PyTuple_GET_SIZE(args)))')
mutant('call: a null function', HELPERS,
       'if (fn == nullptr || args == nullptr) return Ref();',
       'if (args == nullptr) return Ref();')
mutant('call1: a null function', HELPERS,
       'if (fn == nullptr || arg == nullptr) return Ref();',
       'if (arg == nullptr) return Ref();')

# ---------------------------------------------------------------------------
# Traceback entries: the code objects kept at each failure site

mutant('entry code: any statement line of the site', HELPERS,
       'if (site->slots[i].source_line == at.source_line) slot = &site->slots[i];',
       'slot = &site->slots[i];')
mutant('entry code: a full site reuses its first slot', HELPERS,
       'if (site->used == FailureSite::kLines) return new_entry_code(traceback_name);',
       'if (site->used == FailureSite::kLines) site->used = 0;')
mutant('entry code: one code object for every traceback name', HELPERS,
       'PyObject *&code = slot->code[traceback_name];',
       'PyObject *&code = slot->code[0];',
       equivalent='a failure site is reached under one traceback name only: the probe\'s body '
                  'under "core", the rest of init under "init core", run under "core.run"')
mutant('entry code: the implementation location left out', HELPERS,
       'error_location.site != nullptr\n          ? PyString_FromFormat',
       'false\n          ? PyString_FromFormat')

# ---------------------------------------------------------------------------
# Locals of run, the thread's exception state, printing and binding

mutant('local: an unassigned local reads as null', 'launcher/launcher.h',
       'return value != nullptr ? value : Py_None;',
       'return value;')
mutant('exception state: the old triple released before the new one is in place', HELPERS,
       '  thread->exc_type = saved.type.release();\n'
       '  thread->exc_value = saved.value.release();\n'
       '  thread->exc_traceback = saved.traceback.release();\n',
       '  Py_XDECREF(old_type);\n'
       '  Py_XDECREF(old_value);\n'
       '  Py_XDECREF(old_traceback);\n'
       '  thread->exc_type = saved.type.release();\n'
       '  thread->exc_value = saved.value.release();\n'
       '  thread->exc_traceback = saved.traceback.release();\n'
       '  old_type = old_value = old_traceback = nullptr;\n')
mutant('exception state: the old triple released in reverse order', HELPERS,
       '  Py_XDECREF(old_type);\n  Py_XDECREF(old_value);\n  Py_XDECREF(old_traceback);\n}',
       '  Py_XDECREF(old_traceback);\n  Py_XDECREF(old_value);\n  Py_XDECREF(old_type);\n}')
mutant('import: temporaries released in another order', HELPERS,
       '  empty_list = Ref();\n  import = Ref();\n  locals = Ref();\n',
       '  locals = Ref();\n  import = Ref();\n  empty_list = Ref();\n')
mutant('print: a blank clears the soft space', HELPERS,
       'return isspace(last) && last != \' \';',
       'return isspace(last);')
mutant('binding: a keyword that is not a byte string', 'module/bind.cpp',
       'return PyString_Check(key) && PyString_GET_SIZE(key) == PyString_GET_SIZE(params_name) &&',
       'return PyString_GET_SIZE(key) == PyString_GET_SIZE(params_name) &&',
       equivalent='the loop has refused every key that is not a byte string before it asks')
mutant('probe guard: only an Exception caught', 'module/init.cpp',
       'nullptr, kProbeEntry,',
       'state.exception, kProbeEntry,')
