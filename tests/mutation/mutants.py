"""The mutants of tests/mutation/run: changes that a maintainer could make by
mistake to the contracts that the suite must hold (boundaries, failures
passed on, the guards' match, release orders, texts). Each one must fail the
suite (be killed) unless it is marked equivalent, with the reason why no
caller can tell it from the module.

A mutant is a name, a file of the source tree, and text replacements in that
file: each `old` text must occur exactly once (tests/mutation/run checks that
every mutant still applies before it runs any, and reports those that do
not). Python 2.6 and 2.7.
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


OPERATIONS_H = 'module/operations.h'
OPERATIONS = 'module/operations.cpp'
EXCEPTIONS = 'module/exceptions.cpp'

# ---------------------------------------------------------------------------
# The option scan's boundaries

mutant('scan: a final --mode taken as having a value', 'launcher/scanner.cpp',
       'int has_value = index_against_last(locals, Py_LT);',
       'int has_value = index_against_last(locals, Py_LE);')
mutant('scan: the missing-path test one word late', 'launcher/scanner.cpp',
       'int missing = index_against_last(locals, Py_GE);',
       'int missing = index_against_last(locals, Py_GT);')
# A line left unused fails the build (cmake/program_lines.py), so the lines of
# the two file tests trade places.
mutant('scan: the two file tests on each other\'s lines', 'launcher/scanner.cpp',
       'if (with_id < 0) return CORE_FAIL(line::kScanWhichFileInfoWithId);',
       'if (with_id < 0) return CORE_FAIL(line::kScanWhichFileInfo);',
       also=[('if (plain < 0) return CORE_FAIL(line::kScanWhichFileInfo);',
              'if (plain < 0) return CORE_FAIL(line::kScanWhichFileInfoWithId);')])

# ---------------------------------------------------------------------------
# Names, imports and calls

mutant('names: interned entries made plain', 'module/state.cpp',
       'PyObject *object = entry.interned\n',
       'PyObject *object = false\n')
mutant('missing global: the attribute error', OPERATIONS,
       '  if (!value) PyErr_SetObject(PyExc_NameError, name);\n',
       '')
mutant('import function: from the module globals', OPERATIONS,
       'PyObject_GetAttrString(in.builtins.get(), "__import__")',
       'PyObject_GetAttrString(in.module.get(), "__import__")')
mutant('call: a null function', OPERATIONS_H,
       '  if (fn == nullptr) return Ref();\n  return Ref::steal(PyObject_Call(fn, args, kwargs));',
       '  return Ref::steal(PyObject_Call(fn, args, kwargs));')
mutant('call_with: a null function', OPERATIONS_H,
       '  if (fn == nullptr) return Ref();\n  return Ref::steal(PyObject_CallFunctionObjArgs(',
       '  return Ref::steal(PyObject_CallFunctionObjArgs(',
       equivalent='PyObject_CallFunctionObjArgs keeps the pending error of a failed lookup when '
                  'the function is null (2.6 and 2.7 test it), so the same exception leaves')

# ---------------------------------------------------------------------------
# Guards and traceback entries

mutant('guard: every exception caught', EXCEPTIONS,
       'if (catches != nullptr && !PyErr_ExceptionMatches(catches)) return false;',
       'if (false) return false;')
mutant('probe guard: only an Exception caught', 'launcher/init.cpp',
       'nullptr, kProbeTraceName,',
       'constant(kBuiltinException), kProbeTraceName,')
mutant('entry: the implementation location left out', 'module/error.cpp',
       'at.impl_line != 0\n          ? PyString_FromFormat',
       'false\n          ? PyString_FromFormat')

# ---------------------------------------------------------------------------
# Locals of run, the thread's exception state, printing and binding

mutant('local: an unassigned local reads as null', 'launcher/launcher.h',
       'return value != nullptr ? value : Py_None;',
       'return value;')
mutant('exception state: the old triple released before the new one is in place', EXCEPTIONS,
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
mutant('exception state: the old triple released in reverse order', EXCEPTIONS,
       '  Py_XDECREF(old_type);\n  Py_XDECREF(old_value);\n  Py_XDECREF(old_traceback);\n}',
       '  Py_XDECREF(old_traceback);\n  Py_XDECREF(old_value);\n  Py_XDECREF(old_type);\n}')
mutant('import: temporaries released in another order', OPERATIONS,
       '  empty_list = Ref();\n  import = Ref();\n  locals = Ref();\n',
       '  locals = Ref();\n  import = Ref();\n  empty_list = Ref();\n')
mutant('print: a blank clears the soft space', 'module/print.cpp',
       'return isspace(last) && last != \' \';',
       'return isspace(last);')

# ---------------------------------------------------------------------------
# The module state under initialisations that overlap, a second one and
# sub-interpreters; the error location under threads and re-entry

STATE = 'module/state.cpp'

mutant('state: published before it is built, a failed one too', 'launcher/init.cpp',
       '  if (!init.state) return;\n  if (initialise(init) == 0) {\n    publish(init.state.get());\n',
       '  if (!init.state) return;\n  publish(init.state.get());\n  if (initialise(init) == 0) {\n')
mutant('state: the initialising state shared by the threads', STATE,
       '__thread ModuleState *initialising = nullptr;',
       'ModuleState *initialising = nullptr;')
mutant('state: a later initialisation not published', STATE,
       '  StateRef replaced = StateRef::adopt(published);\n',
       '  if (published != nullptr) return;\n  StateRef replaced = StateRef::adopt(published);\n')
mutant('state: the replaced state never released', STATE,
       '  if (state != nullptr && --state->holders == 0) free_state(state);',
       '  if (state != nullptr) --state->holders;')
mutant('state: a call does not hold the state', STATE,
       '  state = StateRef::hold(initialising != nullptr ? initialising : published);',
       '  state = StateRef::adopt(initialising != nullptr ? initialising : published);')
mutant('state: the self-run check\'s call reads the published state', 'launcher/init.cpp',
       '  StatementsScope statements(state);\n',
       '')
mutant('calls: the module taken from the table in the initialising interpreter too', STATE,
       '  if (modules == state->modules || modules == nullptr) {',
       '  if (modules == nullptr) {')
mutant('calls: the state\'s module in every interpreter', STATE,
       '  if (modules == state->modules || modules == nullptr) {',
       '  if (true) {')
mutant('calls: the state\'s builtins in every interpreter', STATE,
       '    builtins = Ref::borrow(PyImport_AddModule("__builtin__"));',
       '    builtins = Ref::borrow(state->builtins);')
mutant('calls: a copied module keeps the first interpreter\'s globals', 'launcher/run.cpp',
       '  if (call.copied && rebind_copied_module() < 0) {',
       '  if (false && rebind_copied_module() < 0) {')
mutant('location: one for all threads', 'module/error.cpp',
       '__thread ErrorLocation error_location',
       'ErrorLocation error_location')
mutant('location: run does not put back the location it found', 'launcher/run.cpp',
       '  ErrorLocationScope location;\n',
       '')
mutant('location: initcore does not put back the location it found', 'launcher/init.cpp',
       '  ErrorLocationScope location;\n',
       '')
mutant('entry: the source file named core.py', 'launcher/lines.h',
       'constexpr char kSourceFile[] = "<launcher/program.py>";',
       'constexpr char kSourceFile[] = "core.py";')
mutant('print: a stream None taken as a stream', 'module/print.cpp',
       'if (stream == nullptr || stream == Py_None) stream = stdout_stream();',
       'if (stream == nullptr) stream = stdout_stream();')

# ---------------------------------------------------------------------------
# Behaviours that nothing else pins

mutant('file report: a failing truth test of get_live passed over', 'launcher/file_info.cpp',
       '    if (live < 0) return CORE_FAIL(line::kFileLive);\n',
       '')
mutant('query guard: the conversion takes only an Exception', 'launcher/queries.cpp',
       '      nullptr, kRunTraceName,\n',
       '      constant(kBuiltinException), kRunTraceName,\n')
mutant('query guard: the conversion by PyObject_Str, not the str type', 'launcher/queries.cpp',
       'Ref text = call_with(reinterpret_cast<PyObject *>(&PyString_Type), locals.caught.get());',
       'Ref text = Ref::steal(PyObject_Str(locals.caught.get()));')
mutant('guard: a completed body puts the saved state back', 'module/exceptions.h',
       '    saved.clear();  // completed: the saved copy is dropped, not put back\n',
       '    restore_exception_state(std::move(saved));\n')
mutant('binding: a repeated params found by identity only', 'launcher/bind.cpp',
       'if (positional == 1 && names_params(key, params_name)) {',
       'if (positional == 1 && key == params_name) {')
mutant('scan: the file case sets the identifier flag without its answer', 'launcher/scanner.cpp',
       '    if (with_id) locals.want_content_id = true;\n',
       '    locals.want_content_id = true;\n')

# ---------------------------------------------------------------------------
# The build, the test command and the Python route

mutant('tag reader: a fault ends it with status 0', 'cmake/program_lines.py',
       "        sys.stderr.write('program_lines: %s\\n' % sys.exc_info()[1])\n        return 1\n",
       "        sys.stderr.write('program_lines: %s\\n' % sys.exc_info()[1])\n        return 0\n")
mutant('tag reader: the table written again at every build', 'cmake/program_lines.py',
       '        if _read(path) == text:\n            return\n',
       '        if False:\n            return\n')
mutant('build: the table not made again when the program changes', 'cmake/module.cmake',
       'DEPENDS "${_program}" "${_script}" ${_users}',
       'DEPENDS "${_script}" ${_users}')
mutant('build step: the lock kept by the launcher', 'cmake/build_step.sh',
       'core_build_done() {\n  exec 9>&-\n',
       'core_build_done() {\n  :\n')
mutant('build step: a folder with a cache trusted whatever its configure did', 'cmake/build_step.sh',
       '[ $# -gt 0 ] || [ ! -f "$build/CMakeCache.txt" ] || [ ! -f "$build/.built" ] ||\n'
       '     [ "$build/CMakeCache.txt" -nt "$build/.built" ]; then',
       '[ $# -gt 0 ] || [ ! -f "$build/CMakeCache.txt" ]; then')
mutant('test command: an argument ctest does not list passed on', 'test',
       '          "ctest --help lists, with their values)" >&2\n        exit 2 ;;',
       '          "ctest --help lists, with their values)" >&2 ;;')
mutant('test command: a leg that does not configure leaves its folder', 'test',
       '    [ -z "$made" ] || rm -rf "$build"\n',
       '')
mutant('interpreter setting: its output quoted by the last line alone', 'cmake/python2.cmake',
       'set(_py_error "${_py_first} ... ${_py_last}")',
       'set(_py_error "${_py_last}")')
mutant('runner: a suite whose every test skipped passes', 'tests/support/runner.py',
       '        sys.exit(SKIPPED)\n',
       '        sys.exit(0)\n')
mutant('runner: a failure hidden by a skip', 'tests/support/runner.py',
       '    if not result.wasSuccessful():\n        sys.exit(1)\n    if result.testsRun',
       '    if not result.wasSuccessful() and not skipped:\n        sys.exit(1)\n'
       '    if result.testsRun')
mutant('runner: CORE_PYTHON taken unchecked', 'tests/support/runner.py',
       "    if os.environ.get('CORE_PYTHON'):\n",
       '    if False:\n')
mutant('heavy runs: any count taken from the environment', 'tests/heavy/settings.sh',
       'if ! [[ $value =~ ^[0-9]+$ ]] || [ $((10#$value)) = 0 ]; then',
       'if ! [[ $value =~ ^-?[0-9]+$ ]]; then')
mutant('build_ext: the CPUs of the first range alone', 'setup.py',
       "    for part in text.strip().split(','):\n",
       "    for part in text.strip().split(',')[:1]:\n")
mutant('build_ext: core.so laid down unstripped', 'setup.py',
       '        if not (self.debug or self.no_strip):\n',
       '        if self.no_strip:\n')
mutant('setup.py: distutils\' folders in build/', 'setup.py',
       "    options={'build': {'build_base': 'build-distutils'}},\n",
       '')
mutant('sdist: a MANIFEST.in that leaves itself out packs', 'setup.py',
       "SDIST_NEEDS = ('setup.py', 'MANIFEST.in', 'CMakeLists.txt')",
       "SDIST_NEEDS = ('setup.py', 'CMakeLists.txt')")
mutant('sdist: a clone packs its untracked files', 'setup.py',
       '        if self.tracked is not None:\n            self.filelist.allfiles = self.tracked\n',
       '        if False:\n            self.filelist.allfiles = self.tracked\n')
mutant('sdist: the gzip header without the time', 'setup.py',
       "head = '\\x1f\\x8b\\x08\\x00' + struct.pack('<L', mtime)",
       "head = '\\x1f\\x8b\\x08\\x00' + struct.pack('<L', 0)")
mutant('sdist: the entries in the order of the walk', 'setup.py',
       '        for path in sorted(paths):\n',
       '        for path in paths:\n')
mutant('sdist: the files with their own times', 'setup.py',
       '            info.mtime = mtime\n',
       '')
