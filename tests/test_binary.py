"""Checks on the built core.so: exports, needed libraries, symbol versions,
and the compile flags of its build."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import support

GLIBC_FLOOR = (2, 5)


# The file that defines the interpreter's C API for the dynamic linker: its
# shared libpython, else the executable itself (a static libpython is linked
# with -export-dynamic, so the executable exports the API).
INTERPRETER_LIBRARY_CODE = (
    'import os, sys\n'
    'from distutils import sysconfig\n'
    'path = os.path.realpath(sys.executable)\n'
    'if sysconfig.get_config_var("Py_ENABLE_SHARED"):\n'
    '    path = os.path.join(sysconfig.get_config_var("LIBDIR"),\n'
    '                        sysconfig.get_config_var("INSTSONAME"))\n'
    'sys.stdout.write(path)\n')

_interpreter_api = {}


def interpreter_api():
    """(file, set of names) the interpreter under test defines dynamically."""
    if 'result' not in _interpreter_api:
        path = tool_output([support.PYTHON, '-c', INTERPRETER_LIBRARY_CODE])
        names = set()
        for line in tool_output(['nm', '-D', '--defined-only', path]).splitlines():
            fields = line.split()
            if len(fields) >= 2:
                names.add(fields[-1].split('@')[0])
        _interpreter_api['result'] = (path, names)
    return _interpreter_api['result']


# Interpreter C API names that appeared after Python 2.6: a module built
# against 2.7 headers must not use them either.
NEWER_THAN_26 = re.compile(
    r'^(PyCapsule_|PyMemoryView_|PyOS_double_to_string$|PyOS_string_to_double$|'
    r'PyLong_AsLongAndOverflow$|PyLong_AsLongLongAndOverflow$|'
    r'PyFrame_GetLineNumber$|PyCode_NewEmpty$|PyErr_NewExceptionWithDoc$|'
    r'PyDictViewSet_|PyLong_FromUnicode$|_PyLong_Frexp$)')

# The module's sources, and the limit modules of the benchmark, built with
# the same flags.
COMPILED_DIRS = ('module', 'launcher', 'bench')


def tool_output(args):
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = proc.communicate()
    if proc.returncode != 0:
        raise AssertionError('%s failed (%d): %s' % (' '.join(args), proc.returncode, err))
    return out


def version_tuple(text):
    return tuple([int(part) for part in text.split('.')])


def dynamic_symbols(path, *options):
    """(kind, name) of each dynamic symbol that `nm -D options` lists in path."""
    symbols = []
    for line in tool_output(['nm', '-D'] + list(options) + [path]).splitlines():
        fields = line.split()
        if len(fields) >= 2:
            symbols.append((fields[-2], fields[-1]))
    return symbols


def needed_libraries(path):
    """The NEEDED entries of path's dynamic section."""
    return re.findall(r'\(NEEDED\)\s+Shared library: \[([^\]]+)\]',
                      tool_output(['readelf', '-d', path]))


def glibc_symbols_above_floor(path):
    """The undefined symbols of path bound to a GLIBC version above the floor."""
    newer = []
    for kind, entry in dynamic_symbols(path, '--undefined-only', '--with-symbol-versions'):
        match = re.search(r'@@?GLIBC_([0-9.]+)$', entry)
        if match and version_tuple(match.group(1)) > GLIBC_FLOOR:
            newer.append(entry)
    return newer


def glibc_needs_above_floor(path):
    """The GLIBC versions that path's version needs (.gnu.version_r) name
    above the floor, or in a form that is not GLIBC_<number>."""
    section = tool_output(['readelf', '-V', '-W', path]).split('.gnu.version_r', 1)
    names = []
    if len(section) == 2:
        names = re.findall(r'Name: (\S+)', section[1])
    bad = []
    for name in names:
        match = re.match(r'GLIBC_([0-9.]+)$', name)
        if match is None:
            if re.match(r'GLIBC_', name):
                bad.append(name)
        elif version_tuple(match.group(1)) > GLIBC_FLOOR:
            bad.append(name)
    return bad


def portability_faults(path):
    """What would keep the module at path from loading wherever Python 2.6
    ran: a defined dynamic symbol besides initcore, a needed library besides
    libc, a glibc version above the floor. [] when there is none; other
    suites (test_install) check each module they build or install with it."""
    faults = []
    defined = [name for kind, name in dynamic_symbols(path, '--defined-only')]
    if defined != ['initcore']:
        faults.append('defines %s' % ' '.join(defined))
    needed = needed_libraries(path)
    if needed != ['libc.so.6']:
        faults.append('needs %s' % ' '.join(needed))
    newer = glibc_symbols_above_floor(path) + glibc_needs_above_floor(path)
    if newer:
        faults.append('asks for %s' % ' '.join(newer))
    return faults


class BinaryCase(unittest.TestCase):
    tools = ()

    def setUp(self):
        self.skipped = False
        if not os.path.exists(support.CORE_SO):
            self.skipped = True
            return support.skip(self, 'core.so not built at %s' % support.CORE_SO)
        for tool in self.tools:
            if support.which(tool) is None:
                self.skipped = True
                return support.skip(self, '%s not found on PATH' % tool)


class DynamicSymbolTests(BinaryCase):
    tools = ('nm',)

    def dynamic_symbols(self, *options):
        return dynamic_symbols(support.CORE_SO, *options)

    def test_only_initcore_is_defined(self):
        if self.skipped:
            return
        names = [name for kind, name in self.dynamic_symbols('--defined-only')]
        self.assertEqual(names, ['initcore'])

    def test_initcore_is_a_global_function(self):
        if self.skipped:
            return
        kinds = dict([(name, kind) for kind, name in self.dynamic_symbols('--defined-only')])
        self.assertEqual(kinds.get('initcore'), 'T')

    def test_undefined_symbols_are_glibc_crt_or_interpreter(self):
        if self.skipped:
            return
        strays = []
        for kind, entry in self.dynamic_symbols('--undefined-only', '--with-symbol-versions'):
            name, version = entry, None
            if '@' in entry:
                name, version = entry.split('@', 1)
                version = version.lstrip('@')
            if version is not None and version.startswith('GLIBC_') and kind == 'U':
                continue
            if version is None and kind == 'U' and (name.startswith('Py') or name.startswith('_Py')):
                continue
            strays.append('%s %s' % (kind, entry))
        self.assertEqual(strays, [])

    def test_glibc_symbol_versions_at_most_floor(self):
        if self.skipped:
            return
        self.assertEqual(glibc_symbols_above_floor(support.CORE_SO), [])

    def test_interpreter_api_names_are_defined_by_the_interpreter(self):
        if self.skipped:
            return
        path, defined = interpreter_api()
        self.assertTrue('PyObject_GetItem' in defined, '%s defines no C API' % path)
        used = [name for kind, name in self.dynamic_symbols('--undefined-only')
                if name.startswith('Py') or name.startswith('_Py')]
        self.assertTrue(used, 'core.so uses no C API name')
        self.assertEqual([name for name in used if name not in defined], [], path)

    def test_interpreter_api_names_exist_in_26(self):
        if self.skipped:
            return
        newer = [name for kind, name in self.dynamic_symbols('--undefined-only')
                 if NEWER_THAN_26.match(name)]
        self.assertEqual(newer, [])

    def test_no_type_information_objects(self):
        if self.skipped:
            return
        out = tool_output(['nm', support.CORE_SO])
        if not out.strip():
            return support.skip(self, 'core.so has no static symbol table')
        rtti = [line for line in out.splitlines()
                if re.search(r'\s_ZT[ISV]', line)]
        self.assertEqual(rtti, [])


class DynamicSectionTests(BinaryCase):
    tools = ('readelf',)

    def test_needed_libraries(self):
        if self.skipped:
            return
        # Neither libstdc++ nor libgcc_s nor libpython: libc alone.
        self.assertEqual(needed_libraries(support.CORE_SO), ['libc.so.6'])

    def test_version_needs_at_most_glibc_floor(self):
        if self.skipped:
            return
        self.assertEqual(glibc_needs_above_floor(support.CORE_SO), [])

    def test_portability_faults_see_each_fault(self):
        # The summary that test_install applies to the modules it builds and
        # installs: the interpreter's own executable, built against this
        # machine's glibc, exports names, needs libraries and asks for newer
        # glibc symbols.
        if self.skipped or support.which('nm') is None:
            return
        faults = portability_faults(os.path.realpath(support.PYTHON))
        self.assertEqual([fault.split()[0] for fault in faults], ['defines', 'needs', 'asks'],
                         faults)
        self.assertEqual(portability_faults(support.CORE_SO), [])

    def test_no_start_files(self):
        # Built without the C runtime's start files: no weak references for
        # the dynamic linker to look up in vain, no init or fini function.
        if self.skipped:
            return
        out = tool_output(['readelf', '-d', '-W', support.CORE_SO])
        self.assertEqual(re.findall(r'\((INIT|FINI|INIT_ARRAY|FINI_ARRAY)\)', out), [])
        symbols = tool_output(['readelf', '--dyn-syms', '-W', support.CORE_SO])
        self.assertEqual([line for line in symbols.splitlines() if ' WEAK ' in line], [])

    def test_no_relative_relocation_table(self):
        # DT_RELR (-z pack-relative-relocs) needs glibc 2.36's dynamic linker.
        if self.skipped:
            return
        out = tool_output(['readelf', '-d', '-S', '-W', support.CORE_SO])
        self.assertEqual(re.findall(r'\(RELR[A-Z]*\)|\.relr\.dyn', out), [])

    def test_thread_storage_is_initial_exec(self):
        # The per-thread variables come from the static TLS block that the
        # dynamic linker keeps for libraries loaded later: offsets fixed at
        # load (TPOFF relocations, the STATIC_TLS flag), no module id or
        # __tls_get_addr (DTPMOD, DTPOFF), which would need ld-linux.so, and
        # a few bytes, well within that block.
        if self.skipped:
            return
        dynamic = tool_output(['readelf', '-d', '-W', support.CORE_SO])
        relocations = tool_output(['readelf', '-r', '-W', support.CORE_SO])
        segments = tool_output(['readelf', '-l', '-W', support.CORE_SO])
        tls = [line.split() for line in segments.splitlines() if line.split()[:1] == ['TLS']]
        self.assertEqual(len(tls), 1, segments)
        self.assertTrue(int(tls[0][5], 16) <= 64, tls)
        self.assertTrue(re.search(r'\(FLAGS\)\s.*\bSTATIC_TLS\b', dynamic), dynamic)
        self.assertTrue('R_X86_64_TPOFF64' in relocations, relocations)
        self.assertEqual(re.findall(r'R_X86_64_DTP\w+|__tls_get_addr', relocations), [])

    def test_no_exception_tables(self):
        if self.skipped:
            return
        out = tool_output(['readelf', '-S', '-W', support.CORE_SO])
        self.assertEqual(re.findall(r'\.gcc_except_table\S*', out), [])


_fresh_build = {}


def fresh_build():
    """Configures and builds the project once in a temporary folder, with the
    compile commands exported. Returns (build output, compile commands)."""
    if 'result' in _fresh_build:
        return _fresh_build['result']
    folder = tempfile.mkdtemp(prefix='core-flags-')
    try:
        configure = subprocess.Popen(
            ['cmake', '-S', support.SOURCE_DIR, '-B', folder,
             '-DCMAKE_EXPORT_COMPILE_COMMANDS=ON', '-DPYTHON2=%s' % support.PYTHON],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        out, _ = configure.communicate()
        if configure.returncode != 0:
            raise AssertionError('configure failed:\n%s' % out)
        build = subprocess.Popen(
            ['cmake', '--build', folder, '-j', '4', '--', 'VERBOSE=1'],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        out, _ = build.communicate()
        if build.returncode != 0:
            raise AssertionError('build failed:\n%s' % out)
        f = open(os.path.join(folder, 'compile_commands.json'))
        try:
            # Read as latin-1, each character one byte of the file, so that
            # the paths come back as the bytes that the source folder is.
            commands = support.json_bytes(json.load(f, encoding='latin-1'))
        finally:
            f.close()
        _fresh_build['result'] = (out, commands)
        return _fresh_build['result']
    finally:
        shutil.rmtree(folder, ignore_errors=True)


class CompileFlagTests(unittest.TestCase):

    def setUp(self):
        self.skipped = False
        if support.which('cmake') is None:
            self.skipped = True
            return support.skip(self, 'cmake not found on PATH')

    def own_commands(self):
        out, commands = fresh_build()
        own = []
        for entry in commands:
            rel = os.path.relpath(entry['file'], support.SOURCE_DIR)
            if rel.split(os.sep)[0] in COMPILED_DIRS:
                own.append((rel, entry.get('command') or ' '.join(entry.get('arguments', []))))
        return own

    def test_build_has_no_warnings(self):
        if self.skipped:
            return
        out, commands = fresh_build()
        warnings = [line for line in out.splitlines() if 'warning:' in line]
        self.assertEqual(warnings, [])

    def test_every_source_gets_the_flags(self):
        if self.skipped:
            return
        own = self.own_commands()
        self.assertTrue(own, 'no compile command for the module sources')
        missing = []
        for rel, command in own:
            words = command.split()
            for flag in ('-fno-exceptions', '-fno-rtti', '-Wall', '-Wextra'):
                if flag not in words:
                    missing.append('%s lacks %s' % (rel, flag))
            # A later flag of the opposite sense would undo them.
            for flag, undo in (('-fno-exceptions', '-fexceptions'), ('-fno-rtti', '-frtti'),
                               ('-Wall', '-w'), ('-Wextra', '-w')):
                if flag in words and undo in words[words.index(flag):]:
                    missing.append('%s undoes %s' % (rel, flag))
            if [w for w in words if w.startswith('-Wno-')]:
                missing.append('%s silences warnings: %s' % (
                    rel, ' '.join([w for w in words if w.startswith('-Wno-')])))
        self.assertEqual(missing, [])

    def test_all_listed_sources_are_compiled(self):
        if self.skipped:
            return
        compiled = set([rel for rel, command in self.own_commands()])
        on_disk = set()
        for folder in COMPILED_DIRS:
            path = os.path.join(support.SOURCE_DIR, folder)
            if os.path.isdir(path):
                for name in os.listdir(path):
                    if name.endswith('.cpp'):
                        on_disk.add(os.path.join(folder, name))
        self.assertEqual(sorted(on_disk - compiled), [])


if __name__ == '__main__':
    support.main()
