"""Configuring, building and installing core, and loading a core.so only
with its own interpreter.

`cmake --install <build>` puts core.so into CORE_INSTALL_DIR when that is
set; else, when a prefix is given (CMAKE_INSTALL_PREFIX when configuring, or
--prefix when installing), into <prefix>/lib/python2.X/site-packages; else
into the platform-specific site-packages of the interpreter the build is for;
check-engine likewise into CORE_SCRIPTS_DIR, <prefix>/bin or the
interpreter's own folder; DESTDIR stages any of them under a root, and
--strip strips the installed module. The installed check-engine, run from
its install folder, checks a copy of the demo engine with the program it
carries: no clone beside it is needed. One Release build of core alone (BUILD_TESTING=OFF: nothing else is
configured or built), configured again for each setting, is installed into
temporary folders (the interpreter's own site-packages through DESTDIR), and
core is imported from each by the interpreter under test with nothing else
on its path.

PYTHON2 takes a path or a name on PATH; a value that names no Python 2
interpreter fails the configuration with one message that says how to set
another, and configuring again with a good one succeeds.

The Python route, setup.py, builds the same binary through the CMake build:
from the files that its sdist packs (made from an empty folder and unpacked
in a temporary one), `setup.py install` with --prefix,
--root and --user, `build_ext --inplace`, and `pip install --prefix P .`
then `pip uninstall` where the interpreter has pip, each lay down where
distutils puts it the file that `cmake --install --strip` of the CMake
build lays down, with the same mode (--no-strip and --debug keep the
symbols), which imports from there and passes test_binary's portability
checks, and the check-engine it installs into the scripts folder checks the
demo engine. So does a build with the hardening flags of
dpkg-buildflags, which reach the compiler and the linker; `setup.py
--version` is the CMake project's VERSION. build_ext's jobs are -j N
(--parallel N), else CMAKE_BUILD_PARALLEL_LEVEL, else the CPUs that the
process may run on; a count that is not a positive number fails.

The support refuses to load a core.so whose core.python names another
interpreter, or that has none: shown on a copy of the built module. It
allows for the "[N refs]" line of a debug interpreter's exit on a debug
interpreter only.
"""

import atexit
import json
import os
import re
import shutil
import stat
import subprocess
import sys
import tarfile
import tempfile
import unittest

import support
import test_binary

# A packager's flags, which the builds of these tests leave out unless they
# set them: CMake reads CXXFLAGS and LDFLAGS, setup.py these and CFLAGS and
# CPPFLAGS.
FLAG_VARIABLES = ('CFLAGS', 'CXXFLAGS', 'CPPFLAGS', 'LDFLAGS')


def plain_env(**settings):
    """This process's environment without a packager's flags, with `settings`."""
    env = dict(os.environ)
    for name in FLAG_VARIABLES:
        env.pop(name, None)
    env.update(settings)
    return env


def run(args, env=None, cwd=None):
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=env, cwd=cwd)
    out, err = proc.communicate()
    return proc.returncode, out, support.without_refs_line(err)


def checked(args, env=None, cwd=None):
    status, out, err = run(args, env, cwd)
    if status != 0:
        raise AssertionError('%s failed (%d):\n%s%s' % (' '.join(args), status, out, err))
    return out


def files_under(folder):
    found = []
    for root, dirs, files in os.walk(folder):
        for name in files:
            found.append(os.path.join(root, name))
    return sorted(found)


def configure(build, *settings, **kwargs):
    """Configures core alone in `build` for the interpreter under test."""
    return run(['cmake', '-S', support.SOURCE_DIR, '-B', build, '-DBUILD_TESTING=OFF',
                '-DPYTHON2=%s' % support.PYTHON] + list(settings), **kwargs)


def cached(build, name):
    f = open(os.path.join(build, 'CMakeCache.txt'))
    try:
        for line in f:
            if line.startswith(name + ':'):
                return line.split('=', 1)[1].rstrip('\n')
    finally:
        f.close()
    return None


def has_symbol_table(path):
    return '.symtab' in checked(['readelf', '-S', '-W', path]).split()


_module_build = []


def module_build():
    """A Release build folder of core alone for the interpreter under test (as
    a packager makes it), made once per process and removed at its exit."""
    if not _module_build:
        folder = tempfile.mkdtemp(prefix='core-install-build-')
        atexit.register(shutil.rmtree, folder, True)
        status, out, err = configure(folder, '-DCMAKE_BUILD_TYPE=Release', env=plain_env())
        if status != 0:
            raise AssertionError('configure failed:\n%s%s' % (out, err))
        checked(['cmake', '--build', folder, '-j', '4'], env=plain_env())
        _module_build.append(folder)
    return _module_build[0]


_stripped_install = []


def stripped_install():
    """core.so as `cmake --install --strip` lays it down from module_build(),
    as a packager installs it; made once per process, removed at its exit."""
    if not _stripped_install:
        folder = tempfile.mkdtemp(prefix='core-install-strip-')
        atexit.register(shutil.rmtree, folder, True)
        build = module_build()
        status, out, err = configure(build, '-DCORE_INSTALL_DIR=%s' % folder,
                                     '-DCORE_SCRIPTS_DIR=%s' % folder)
        if status != 0:
            raise AssertionError('configure failed:\n%s%s' % (out, err))
        checked(['cmake', '--install', build, '--strip'])
        _stripped_install.append(os.path.join(folder, 'core.so'))
    return _stripped_install[0]


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


# Imports core with nothing but `folder` on the path and reports where from.
IMPORT_CODE = 'import core, sys; sys.stdout.write(core.__file__ + "\\n")'

SITE_CODE = ('import sys; from distutils import sysconfig; '
             'sys.stdout.write(sysconfig.get_python_lib(plat_specific=True))')
VERSION_CODE = 'import sys; sys.stdout.write("%d.%d" % sys.version_info[:2])'


class FolderCase(unittest.TestCase):
    """A temporary folder for what a test installs, and the import from it."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='core-install-')

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def import_from(self, site):
        env = dict(os.environ)
        env['PYTHONPATH'] = site
        env.pop('PYTHONHOME', None)
        status, out, err = run([support.PYTHON, '-c', IMPORT_CODE], env=env, cwd=self.folder)
        self.assertEqual((status, err), (0, ''), out)
        # Importing core without the compatibility package says so first.
        self.assertEqual(out.splitlines(), ['not using pycompat',
                                            os.path.join(site, 'core.so')])

    def check_engine_runs(self, script):
        """The installed check-engine, run from its folder, passes a copy of
        the demo engine with the program it carries."""
        tree = support.EngineTree(pycompat=support.PYCOMPAT_MISSING,
                                  base=os.path.join(support.SOURCE_DIR, 'demo', 'engine'))
        try:
            status, out, err = run([script, tree.root], cwd=os.path.dirname(script))
        finally:
            tree.cleanup()
        lines = out.splitlines()
        self.assertEqual((status, err), (0, ''), out)
        self.assertTrue(lines[0].endswith(', program (built in)'), lines[0])
        self.assertTrue(re.match(r'^(\d+) items: \1 ok$', lines[-1]), lines[-1])


class InstallTests(FolderCase):

    def test_destinations(self):
        build = module_build()
        site = checked([support.PYTHON, '-c', SITE_CODE])
        version = checked([support.PYTHON, '-c', VERSION_CODE])
        layout = os.path.join('lib', 'python' + version, 'site-packages')

        def here(name):
            return os.path.join(self.folder, name)
        p, q, d, s, stage = here('p'), here('q'), here('d'), here('s'), here('stage')
        own = os.path.dirname(support.PYTHON)
        # (label, prefix when configuring, CORE_INSTALL_DIR, CORE_SCRIPTS_DIR,
        #  install options, DESTDIR, where core.so goes, where check-engine goes)
        cases = [
            ("no prefix: the interpreter's site-packages", None, '', '', [], stage, stage + site,
             stage + own),
            ('--prefix at install time', None, '', '', ['--prefix', p], None,
             os.path.join(p, layout), os.path.join(p, 'bin')),
            ('prefix when configuring', q, '', '', [], None, os.path.join(q, layout),
             os.path.join(q, 'bin')),
            ('--prefix over the configured prefix', q, '', '', ['--prefix', p], None,
             os.path.join(p, layout), os.path.join(p, 'bin')),
            ('prefix under DESTDIR', q, '', '', [], stage, stage + os.path.join(q, layout),
             stage + os.path.join(q, 'bin')),
            ('/usr/local when configuring, a prefix', '/usr/local', '', '', [], stage,
             stage + os.path.join('/usr/local', layout), stage + '/usr/local/bin'),
            ('--prefix /usr/local, a prefix', None, '', '', ['--prefix', '/usr/local'], stage,
             stage + os.path.join('/usr/local', layout), stage + '/usr/local/bin'),
            ('CORE_INSTALL_DIR over both', q, d, '', ['--prefix', p], None, d,
             os.path.join(p, 'bin')),
            ('CORE_INSTALL_DIR under DESTDIR', None, d, '', [], stage, stage + d, stage + own),
            ('CORE_SCRIPTS_DIR over both', q, '', s, ['--prefix', p], None,
             os.path.join(p, layout), s),
        ]
        for label, prefix, install_dir, scripts_dir, options, destdir, expected, scripts in cases:
            if prefix is None:
                # CMake's default again, as when no prefix was ever given.
                settings = ['-UCMAKE_INSTALL_PREFIX']
            else:
                settings = ['-DCMAKE_INSTALL_PREFIX=%s' % prefix]
            status, out, err = configure(build, '-DCORE_INSTALL_DIR=%s' % install_dir,
                                         '-DCORE_SCRIPTS_DIR=%s' % scripts_dir, *settings)
            self.assertEqual(status, 0, '%s: %s%s' % (label, out, err))
            env = dict(os.environ)
            env.pop('DESTDIR', None)
            if destdir is not None:
                env['DESTDIR'] = destdir
            checked(['cmake', '--install', build] + options, env=env)
            self.assertEqual(files_under(self.folder),
                             sorted([os.path.join(expected, 'core.so'),
                                     os.path.join(scripts, 'check-engine')]), label)
            self.import_from(expected)
            if label == '--prefix at install time':
                self.check_engine_runs(os.path.join(scripts, 'check-engine'))
            shutil.rmtree(self.folder)
            os.mkdir(self.folder)

    def test_strip(self):
        if support.which('readelf') is None:
            return support.skip(self, 'readelf not found on PATH')
        build = module_build()
        status, out, err = configure(build, '-DCORE_INSTALL_DIR=', '-DCORE_SCRIPTS_DIR=',
                                     '-UCMAKE_INSTALL_PREFIX')
        self.assertEqual(status, 0, out + err)
        checked(['cmake', '--install', build, '--prefix', self.folder, '--strip'])
        [installed] = [path for path in files_under(self.folder) if path.endswith('.so')]
        self.assertTrue(has_symbol_table(os.path.join(build, 'core.so')))
        self.assertFalse(has_symbol_table(installed))
        self.import_from(os.path.dirname(installed))

    def test_without_tests_only_the_module_is_built(self):
        build = module_build()
        built = [os.path.relpath(path, build) for path in files_under(build)
                 if path.endswith('.so') or path.endswith('.a')]
        self.assertEqual(built, ['core.so'])
        self.assertFalse(os.path.exists(os.path.join(build, 'tests')))
        self.assertFalse(os.path.exists(os.path.join(build, 'CTestTestfile.cmake')))


_sdist_tree = []


def make_sdist(cwd, setup_py):
    """The tarball that `python setup_py sdist` makes with `cwd` as its
    current folder, in cwd/dist (which must hold nothing else)."""
    dist = os.path.join(cwd, 'dist')
    checked([support.PYTHON, setup_py, 'sdist', '--formats=gztar', '--dist-dir', dist],
            env=plain_env(), cwd=cwd)
    [archive] = os.listdir(dist)
    return os.path.join(dist, archive)


def unpack(archive, folder):
    """The tree that the tarball holds, unpacked into the new folder `folder`."""
    os.mkdir(folder)
    tar = tarfile.open(archive)
    try:
        tar.extractall(folder)
    finally:
        tar.close()
    [tree] = os.listdir(folder)
    return os.path.join(folder, tree)


def sdist_tree():
    """A folder holding what `setup.py sdist` packs, unpacked: sdist run from
    an empty folder (nothing is written into the source tree), and the
    archive unpacked. Made once per process and removed at its exit."""
    if not _sdist_tree:
        folder = tempfile.mkdtemp(prefix='core-sdist-')
        atexit.register(shutil.rmtree, folder, True)
        made = os.path.join(folder, 'made')
        os.mkdir(made)
        archive = make_sdist(made, os.path.join(support.SOURCE_DIR, 'setup.py'))
        _sdist_tree.append(unpack(archive, os.path.join(folder, 'unpacked')))
    return _sdist_tree[0]


def implementation_file_names(path):
    """The source file names (*.cpp) among the strings of path's .rodata."""
    return sorted(re.findall(r'\]\s+(\S+\.cpp)$',
                             checked(['readelf', '-p', '.rodata', '-W', path]), re.MULTILINE))


def allowed_cpus():
    """The CPUs that this process may run on, from /proc/self/status."""
    f = open('/proc/self/status')
    try:
        for line in f:
            if line.startswith('Cpus_allowed_list:'):
                cpus = []
                for part in line.split(':', 1)[1].strip().split(','):
                    bounds = [int(n) for n in part.split('-')]
                    cpus.extend(range(bounds[0], bounds[-1] + 1))
                return cpus
    finally:
        f.close()
    raise AssertionError('/proc/self/status has no Cpus_allowed_list')


def has_pip():
    return run([support.PYTHON, '-c', 'import pip'])[0] == 0


class PythonRouteTests(FolderCase):
    """setup.py, run by the interpreter under test on what its sdist packs."""

    def check_module(self, path, label):
        """The module at path is the file that CMake's stripped install of
        its build lays down, with the same mode, imports from its folder
        outside the tree, and passes the portability checks."""
        installed = stripped_install()
        self.assertEqual(open(path, 'rb').read(), open(installed, 'rb').read(),
                         '%s: %s differs from %s' % (label, path, installed))
        self.assertEqual(oct(mode(path)), oct(mode(installed)), label)
        self.import_from(os.path.dirname(path))
        if support.which('nm') and support.which('readelf'):
            self.assertEqual(test_binary.portability_faults(path), [], label)

    def test_version_is_the_cmake_projects(self):
        version = checked([support.PYTHON, 'setup.py', '--version'],
                          cwd=support.SOURCE_DIR).strip()
        self.assertEqual(version, cached(module_build(), 'CMAKE_PROJECT_VERSION'))
        self.assertTrue(os.path.basename(sdist_tree()).endswith('-' + version))

    def test_routes(self):
        tree = sdist_tree()
        version = checked([support.PYTHON, '-c', VERSION_CODE])
        layout = os.path.join('lib', 'python' + version, 'site-packages')
        p, r, u = [os.path.join(self.folder, name) for name in ('p', 'r', 'u')]
        setup = [support.PYTHON, 'setup.py']
        pip = [support.PYTHON, '-m', 'pip']
        # (label, command run in the tree, environment settings, the root
        #  under which it writes, the folder where core.so goes, the scripts
        #  folder)
        cases = [
            ('setup.py install --prefix', setup + ['install', '--prefix', p], {}, p,
             os.path.join(p, layout), os.path.join(p, 'bin')),
            ('setup.py install --root', setup + ['install', '--root', r, '--prefix', '/usr'], {},
             r, r + os.path.join('/usr', layout), r + '/usr/bin'),
            ('setup.py install --user', setup + ['install', '--user'], {'PYTHONUSERBASE': u}, u,
             os.path.join(u, layout), os.path.join(u, 'bin')),
            # After the builds above: pip copies the tree with its build folder.
            ('pip install --prefix P .', pip + ['install', '--prefix', p, '.'],
             {'PIP_DISABLE_PIP_VERSION_CHECK': '1',
              'XDG_CACHE_HOME': os.path.join(self.folder, 'cache')}, p, os.path.join(p, layout),
             os.path.join(p, 'bin')),
        ]
        if not has_pip():
            cases.pop()
            sys.stderr.write('skipped: pip install, %s has no pip\n' % support.PYTHON)
        record_name = 'core-%s-py%s.egg-info' % (
            cached(module_build(), 'CMAKE_PROJECT_VERSION'), version)
        for label, command, settings, root, expected, scripts in cases:
            checked(command, env=plain_env(**settings), cwd=tree)
            installed = os.path.join(expected, 'core.so')
            checker = os.path.join(scripts, 'check-engine')
            # core.so, check-engine and the record of the distribution
            # (distutils' file, or setuptools' folder), nothing else.
            record = os.path.join(expected, record_name)
            written = files_under(root)
            self.assertTrue(installed in written, '%s: %s' % (label, written))
            self.assertTrue(checker in written, '%s: %s' % (label, written))
            self.assertEqual([path for path in written if path not in (installed, checker, record)
                              and not path.startswith(record + os.sep)], [], label)
            self.check_module(installed, label)
            self.check_engine_runs(checker)
            if label.startswith('pip'):
                checked(pip + ['uninstall', '-y', 'core'],
                        env=plain_env(PYTHONPATH=expected, PIP_DISABLE_PIP_VERSION_CHECK='1'),
                        cwd=self.folder)
                self.assertEqual(files_under(root), [], 'pip uninstall')
            shutil.rmtree(root)

    def test_build_ext_inplace(self):
        tree = sdist_tree()
        inplace = os.path.join(tree, 'core.so')
        try:
            checked([support.PYTHON, 'setup.py', 'build_ext', '--inplace'], env=plain_env(),
                    cwd=tree)
            self.check_module(inplace, 'build_ext --inplace')
            # distutils' folders stay out of build/, the CMake build folder of
            # ./test and ./brivane.
            self.assertFalse(os.path.exists(os.path.join(tree, 'build')))
            self.assertTrue(os.listdir(os.path.join(tree, 'build-distutils')))
        finally:
            if os.path.exists(inplace):
                os.remove(inplace)

    def test_symbols_kept_when_asked(self):
        # Stripped by default (check_module); --no-strip lays down the
        # Release build's own file, --debug its RelWithDebInfo build, each
        # with the mode of the stripped install.
        if support.which('readelf') is None:
            return support.skip(self, 'readelf not found on PATH')
        tree = sdist_tree()
        release = os.path.join(module_build(), 'core.so')
        for label, options in (
                ('--no-strip', ['--no-strip']),
                ('--debug', ['--debug', '--build-temp', os.path.join(self.folder, 'temp')])):
            lib = os.path.join(self.folder, label.strip('-'))
            checked([support.PYTHON, 'setup.py', 'build_ext', '--build-lib', lib] + options,
                    env=plain_env(), cwd=tree)
            module = os.path.join(lib, 'core.so')
            self.assertTrue(has_symbol_table(module), label)
            self.assertEqual(open(module, 'rb').read() == open(release, 'rb').read(),
                             label == '--no-strip', label)
            self.assertEqual(oct(mode(module)), oct(mode(stripped_install())), label)

    def test_build_jobs(self):
        # The jobs of `cmake --build`, as build_ext logs the command: -j N
        # (--parallel N), else CMAKE_BUILD_PARALLEL_LEVEL, else the CPUs that
        # the process may run on (taskset), never a bare --parallel.
        if support.which('taskset') is None:
            return support.skip(self, 'taskset not found on PATH (Debian: util-linux)')
        tree = sdist_tree()
        cpus = allowed_cpus()

        def taskset(chosen):
            return ['taskset', '-c', ','.join([str(cpu) for cpu in chosen])]
        one, two = taskset(cpus[:1]), taskset(cpus[:2])
        temp, lib = os.path.join(self.folder, 'temp'), os.path.join(self.folder, 'lib')
        build_ext = [support.PYTHON, 'setup.py', 'build_ext', '--build-temp', temp,
                     '--build-lib', lib]
        # (label, command prefix, environment settings, options, jobs);
        # the first builds the module, the others find it built.
        cases = [
            ('-j over the variable', [], {'CMAKE_BUILD_PARALLEL_LEVEL': '1'}, ['-j', '3'], 3),
            ('one CPU allowed', one, {}, [], 1),
            ('the variable over the CPUs', two, {'CMAKE_BUILD_PARALLEL_LEVEL': '1'}, [], 1),
            ('--parallel', two, {}, ['--parallel', '1'], 1),
            ('an empty variable', one, {'CMAKE_BUILD_PARALLEL_LEVEL': ''}, [], 1),
        ]
        if len(cpus) >= 2:
            cases.append(('two CPUs allowed', two, {}, [], 2))
        # Two CPUs apart, as `taskset -c 0,2` allows: two ranges in the list.
        if len(cpus) >= 3:
            cases.append(('two CPUs in two ranges', taskset(cpus[:3:2]), {}, [], 2))
        else:
            sys.stderr.write('left out: two CPUs in two ranges, %d CPU(s) allowed\n' % len(cpus))
        for label, prefix, settings, options, jobs in cases:
            out = checked(prefix + build_ext + options, env=plain_env(**settings), cwd=tree)
            commands = re.findall(r'^cmake --build .*$', out, re.MULTILINE)
            self.assertEqual([command.split()[-2:] for command in commands],
                             [['--parallel', str(jobs)]], '%s: %s' % (label, out))
        # A count that is not a positive number fails before any build: an
        # option as distutils' options do, the variable with one message,
        # status 2.
        for label, settings, options, named, expected in (
                ('-j 0', {}, ['-j', '0'], '--parallel', 1),
                ('--parallel x', {}, ['--parallel', 'x'], '--parallel', 1),
                ('the variable not a number', {'CMAKE_BUILD_PARALLEL_LEVEL': 'many'}, [],
                 'CMAKE_BUILD_PARALLEL_LEVEL', 2),
                ('the variable 0', {'CMAKE_BUILD_PARALLEL_LEVEL': '0'}, [],
                 'CMAKE_BUILD_PARALLEL_LEVEL', 2)):
            status, out, err = run(build_ext + options, env=plain_env(**settings), cwd=tree)
            self.assertEqual(status, expected, label)
            self.assertEqual(len(err.strip().splitlines()), 1, '%s: %s' % (label, err))
            self.assertTrue(named in err and 'positive number of jobs' in err, '%s: %s' % (label, err))
            self.assertFalse(re.search(r'^cmake ', out, re.MULTILINE), '%s: %s' % (label, out))

    def test_hardening_flags(self):
        # dpkg-buildflags' flags, with every hardening feature, reach the
        # compiler (fortify in effect: no later -U_FORTIFY_SOURCE) and the
        # linker, and the module still loads and passes the checks.
        if support.which('dpkg-buildflags') is None:
            return support.skip(self, 'dpkg-buildflags not found on PATH (Debian: dpkg-dev)')
        # As in a package's build, from the top of the tree: its maps of file
        # names name that folder.
        tree = sdist_tree()
        flags = {}
        for name in FLAG_VARIABLES:
            flags[name] = checked(['dpkg-buildflags', '--get', name],
                                  env=plain_env(DEB_BUILD_MAINT_OPTIONS='hardening=+all'),
                                  cwd=tree).strip()
        self.assertTrue('-D_FORTIFY_SOURCE=2' in flags['CPPFLAGS'].split(), flags)
        temp, lib = os.path.join(self.folder, 'temp'), os.path.join(self.folder, 'lib')
        checked([support.PYTHON, 'setup.py', 'build_ext', '--build-temp', temp, '--build-lib', lib],
                env=plain_env(CMAKE_EXPORT_COMPILE_COMMANDS='ON', **flags), cwd=tree)
        f = open(os.path.join(temp, 'compile_commands.json'))
        try:
            commands = support.json_bytes(json.load(f, encoding='latin-1'))
        finally:
            f.close()
        self.assertTrue(commands)
        for entry in commands:
            words = entry['command'].split()
            fortify = [w for w in words if '_FORTIFY_SOURCE' in w]
            self.assertEqual(fortify[-1:], ['-D_FORTIFY_SOURCE=2'], entry['command'])
            self.assertTrue('-fstack-protector-strong' in words, entry['command'])
        module = os.path.join(lib, 'core.so')
        self.import_from(lib)
        if support.which('nm') is None or support.which('readelf') is None:
            return support.skip(self, 'nm or readelf not found on PATH')
        self.assertEqual(test_binary.portability_faults(module), [])
        undefined = [name.split('@')[0] for kind, name
                     in test_binary.dynamic_symbols(module, '--undefined-only')]
        self.assertTrue('__stack_chk_fail' in undefined, undefined)
        self.assertTrue('BIND_NOW' in checked(['readelf', '-d', module]))
        # dpkg's -ffile-prefix-map leaves the implementation file names of the
        # traceback entries as the build without it has them.
        names = implementation_file_names(module)
        self.assertTrue(names)
        self.assertEqual(names, implementation_file_names(os.path.join(module_build(), 'core.so')))


class InterpreterSettingTests(unittest.TestCase):
    """PYTHON2 as a name on PATH, and values that name no interpreter."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='core-configure-')
        self.build = os.path.join(self.folder, 'build')

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_a_name_on_path(self):
        bin_dir = os.path.join(self.folder, 'bin')
        os.mkdir(bin_dir)
        os.symlink(support.PYTHON, os.path.join(bin_dir, 'python-under-test'))
        env = dict(os.environ)
        env['PATH'] = bin_dir + os.pathsep + env.get('PATH', '')
        status, out, err = run(['cmake', '-S', support.SOURCE_DIR, '-B', self.build,
                                '-DBUILD_TESTING=OFF', '-DPYTHON2=python-under-test'], env=env)
        self.assertEqual(status, 0, out + err)
        self.assertEqual(cached(self.build, 'PYTHON2'),
                         os.path.join(bin_dir, 'python-under-test'))

    def test_a_bad_value_says_how_to_set_another(self):
        # A launcher that starts no interpreter, as a pyenv shim whose
        # version is not chosen: its first line says why.
        shim = os.path.join(self.folder, 'python-shim')
        f = open(shim, 'w')
        f.write('#!/bin/sh\necho "shim: python2.7: command not found" >&2\necho >&2\n'
                'echo "  to be found." >&2\nexit 127\n')
        f.close()
        os.chmod(shim, 0755)
        # (value, what the one message says of it)
        for value, said in (('no-such-python-on-path', 'on PATH'),
                            (os.path.join(self.folder, 'no-such-file'), 'no such file'),
                            (self.folder, 'a folder, not an interpreter'),
                            ('/bin/false', 'exited with status 1'),
                            ('/bin/true', 'printed 0 of the 6 fields'),
                            (shim, 'exited with status 127: shim: python2.7: command not '
                                   'found ... to be found.')):
            status, out, err = run(['cmake', '-S', support.SOURCE_DIR, '-B', self.build,
                                    '-DBUILD_TESTING=OFF', '-DPYTHON2=%s' % value])
            message = ' '.join(err.split())
            self.assertNotEqual(status, 0, value)
            self.assertEqual(err.count('CMake Error'), 1, err)
            self.assertTrue(value in message, message)
            self.assertTrue(said in message, message)
            self.assertTrue('configure again with -DPYTHON2=' in message, message)
            # The bad value gives way to the next one given.
            status, out, err = configure(self.build)
            self.assertEqual(status, 0, out + err)
            self.assertEqual(cached(self.build, 'PYTHON2'), support.PYTHON)


class WrongInterpreterTests(unittest.TestCase):
    """A copy of the built module whose core.python is changed or missing."""

    def setUp(self):
        self.folder = None
        if support.skip_unless_built(self):
            return
        self.folder = tempfile.mkdtemp(prefix='core-other-')
        shutil.copy(support.CORE_SO, self.folder)
        self.saved = support.BUILD_DIR, support.CORE_SO
        support.BUILD_DIR = self.folder
        support.CORE_SO = os.path.join(self.folder, 'core.so')

    def tearDown(self):
        if self.folder is not None:
            support.BUILD_DIR, support.CORE_SO = self.saved
            shutil.rmtree(self.folder, ignore_errors=True)

    def write_record(self, text):
        f = open(os.path.join(self.folder, 'core.python'), 'w')
        try:
            f.write(text)
        finally:
            f.close()

    def refusal(self, function):
        try:
            function()
        except support.WrongInterpreter:
            return str(sys.exc_info()[1])
        self.fail('%s loaded a core.so it should refuse' % function.__name__)

    def test_refuses_a_module_built_for_another_interpreter(self):
        if self.folder is None:
            return
        real = support.interpreter_identity()
        for changed in (real.replace("executable: '", "executable: '/elsewhere"),
                        real.replace("version: '", "version: '2.5"),
                        real.replace('debug: %s' % support.is_debug(),
                                     'debug: %s' % (not support.is_debug()))):
            self.assertNotEqual(changed, real)
            self.write_record(changed)
            for function in (support.run_child, support.import_core):
                message = self.refusal(function)
                self.assertTrue(message.startswith('refusing to load %s/core.so' % self.folder),
                                message)
                self.assertTrue(support._indented(changed) in message, message)
                self.assertTrue(support._indented(real) in message, message)
        self.write_record(real)
        self.assertEqual(support.run_child(call='').status, 0)

    def test_refuses_a_module_without_a_record(self):
        if self.folder is None:
            return
        for function in (support.run_child, support.import_core):
            message = self.refusal(function)
            self.assertTrue('has no core.python' in message, message)


class RefsLineTests(unittest.TestCase):
    """without_refs_line on a debug and on a release interpreter."""

    def setUp(self):
        self.saved = dict(support._identities)
        support._identities['debug python'] = "executable: 'd'\nversion: 'v'\ndebug: True\n"
        support._identities['release python'] = "executable: 'r'\nversion: 'v'\ndebug: False\n"

    def tearDown(self):
        support._identities.clear()
        support._identities.update(self.saved)

    def test_one_trailing_line_on_a_debug_build_only(self):
        # (standard error, what is left of it on a debug build)
        for err, debug_left in (
                ('[13062 refs]\n', ''),
                ('Traceback...\nValueError: x\n[7 refs]\n', 'Traceback...\nValueError: x\n'),
                ('[1 refs]\n[2 refs]\n', '[1 refs]\n'),
                ('[7 refs]\nmore\n', '[7 refs]\nmore\n'),
                ('x[7 refs]\n', 'x[7 refs]\n'),
                ('[7 refs]', '[7 refs]'),
                ('[-7 refs]\n', '[-7 refs]\n'),
                ('[7 refs] \n', '[7 refs] \n'),
                ('', '')):
            self.assertEqual(support.without_refs_line(err, 'debug python'), debug_left, err)
            self.assertEqual(support.without_refs_line(err, 'release python'), err, err)


if __name__ == '__main__':
    support.main()
