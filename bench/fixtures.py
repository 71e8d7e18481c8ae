"""The benchmark's fixture folder: the stand-in engine, the renditions of the
launcher, in one scratch folder under TMPDIR.

Every child starts in that folder and gets its paths relative to it, and the
launching script's path (SCRIPT) is the same string in every run, so that no
count depends on where TMPDIR is. The absolute directory of sys.argv[0],
which run computes, costs os.path.normpath's loop in Python once per
component of the path: a script under TMPDIR made every count grow with the
length of TMPDIR (by over a thousand instructions per component).

The engine is the stand-in of every suite (tests/support/engine.py), written
as files without its call log, so that repeated calls keep nothing; its
entries return at once and it reads no torrent file, so that the figures are
the launcher's.

The renditions of the launcher, each a folder that holds a module `core`:

- core: core.so of the build folder;
- plain: the same program in plain Python, launcher/program.py, as core.py
  with its byte code;
- cython: that file compiled by `cython3 -2` and `gcc -O2 -shared -fPIC`,
  left out with its reason when cython3, gcc or Python.h is missing or a
  step fails;
- limit, limit+symbols: the limit modules of the build (bench/limit_module.cpp):
  an empty extension built with core.so's flags, alone and binding every
  symbol that core.so binds;
- limit row: the empty extension and beside it limit_work.py, the work of
  the measured paths written in Python.

Python 2.6 and 2.7, standard library only.
"""

import compileall
import os
import shutil
import sys
import tempfile

from children import find_program, output_of

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(BENCH_DIR)
# The program that core.so performs, statement by statement, in Python.
PROGRAM = os.path.join(SOURCE_DIR, 'launcher', 'program.py')
LIMIT_WORK = os.path.join(BENCH_DIR, 'limit_work.py')

sys.path.append(os.path.join(SOURCE_DIR, 'tests'))
from support import engine  # noqa: E402

# sys.argv[0] of every measured call: the same string in every run. It need
# not exist: run only takes the absolute path of its folder.
SCRIPT = '/opt/brivane/brivane.py'

# The folders of the fixture, relative to its root.
ENGINE = 'engine'
ENGINE_NO_COMPAT = 'engine-no-pycompat'
LIB = {'core': 'core', 'plain': 'plain', 'cython': 'cython', 'limit': 'limit',
       'limit+symbols': 'limit-symbols', 'limit row': 'limit-row'}
# The limit modules in the build folder.
LIMIT_BUILT = {'limit': os.path.join('limit', 'empty'),
               'limit+symbols': os.path.join('limit', 'symbols'),
               'limit row': os.path.join('limit', 'empty')}
# The torrent path of the queries (the stand-in engine opens no file).
TORRENT = 'sample.torrent'


class Fixtures(object):

    def __init__(self, build_dir, python_include):
        self.build_dir = build_dir
        self.root = tempfile.mkdtemp(prefix='core-bench-')
        self.scratch = self.path('scratch')
        os.mkdir(self.scratch)
        self.left_out = {}
        self.cython_version = None
        try:
            self.make(build_dir, python_include)
        except:
            self.cleanup()
            raise

    def make(self, build_dir, python_include):
        for folder, pycompat in ((ENGINE, True), (ENGINE_NO_COMPAT, False)):
            engine.write_files(self.path(folder), pycompat=pycompat, record=False)
            compileall.compile_dir(self.path(folder), quiet=True)
        self.install('core', [os.path.join(build_dir, 'core.so')])
        self.install('plain', [], python={'core.py': PROGRAM})
        for impl in ('limit', 'limit+symbols', 'limit row'):
            built = os.path.join(build_dir, LIMIT_BUILT[impl], 'core.so')
            if not os.path.exists(built):
                self.left_out[impl] = 'the build folder has no %s' % os.path.relpath(
                    built, build_dir)
                continue
            python = {}
            if impl == 'limit row':
                python = {'limit_work.py': LIMIT_WORK}
            self.install(impl, [built], python)
        self.build_cython(python_include)

    def path(self, name):
        return os.path.join(self.root, name)

    def install(self, impl, files, python={}):
        """Copies files into the folder of `impl`, and Python sources under
        their new names, compiled as they are in an installed engine."""
        folder = self.path(LIB[impl])
        os.mkdir(folder)
        for source in files:
            shutil.copy(source, folder)
        for name, source in python.items():
            shutil.copy(source, os.path.join(folder, name))
        compileall.compile_dir(folder, quiet=True)

    def build_cython(self, include):
        """Compiles the program with Cython; the reason in left_out when it
        cannot. Cython and gcc run in the folder on relative file names:
        the generated code then holds no path of this machine, and a path
        that is not UTF-8 (TMPDIR, a clone's folder) never reaches cython3."""
        reason = self.compile_cython(include)
        if reason:
            self.left_out['cython'] = reason
            shutil.rmtree(self.path(LIB['cython']), ignore_errors=True)

    def compile_cython(self, include):
        cython, gcc = find_program('cython3'), find_program('gcc')
        if cython is None:
            return 'no cython3 on the path'
        if gcc is None:
            return 'no gcc on the path'
        if not os.path.exists(os.path.join(include, 'Python.h')):
            return 'no Python.h in %s' % include
        folder = self.path(LIB['cython'])
        os.mkdir(folder)
        shutil.copy(PROGRAM, os.path.join(folder, 'core.py'))
        for argv in ([cython, '-2', 'core.py', '-o', 'core.c'],
                     [gcc, '-O2', '-shared', '-fPIC', '-I' + include, 'core.c', '-o', 'core.so']):
            try:
                status, output = output_of(argv, cwd=folder)
            except OSError, e:
                return '%s: %s' % (os.path.basename(argv[0]), e)
            if status != 0:
                lines = [line for line in output.splitlines() if line.strip()] or ['']
                return '%s failed with status %d: %s' % (os.path.basename(argv[0]), status,
                                                         lines[-1].strip())
        # Only the extension is left, so that `import core` cannot find core.py.
        os.remove(os.path.join(folder, 'core.py'))
        os.remove(os.path.join(folder, 'core.c'))
        self.cython_version = output_of([cython, '--version'])[1].strip()
        return None

    def has(self, impl):
        return impl not in self.left_out

    def present(self, impls):
        return [impl for impl in impls if self.has(impl)]

    def lib(self, impl):
        """The folder of `impl`, relative to the root."""
        return LIB[impl]

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)

