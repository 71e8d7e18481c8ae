"""The Python route to building and installing core (distutils alone, so the
standard library of Python 2.6 is enough; pip and setuptools drive the same
file where they are installed):

    python setup.py build
    python setup.py build_ext --inplace
    python setup.py install --prefix P      (also --root R, --user)
    python -m pip install --prefix P .      (and pip uninstall core)
    python setup.py sdist

build_ext builds core.so with the project's CMake build (CMakeLists.txt holds
the module's flags: it exports initcore alone and needs libc alone), configured
in build_ext's build_temp for the interpreter that runs this file, and hands
that file to distutils, whose install commands put it in place. The version is
the one of CMakeLists.txt's project() line.
"""

import multiprocessing
import os
import re
import sys
from distutils import log
from distutils.command.build_ext import build_ext
from distutils.command.sdist import sdist
from distutils.core import Extension, setup
from distutils.dir_util import remove_tree
from distutils.errors import DistutilsSetupError

TOP = os.path.dirname(os.path.abspath(__file__))


def read(name):
    f = open(os.path.join(TOP, name))
    try:
        return f.read()
    finally:
        f.close()


def cmake_version():
    """The VERSION of CMakeLists.txt's project(core VERSION x.y.z) line."""
    match = re.search(r'^project\(core\s+VERSION\s+([0-9][0-9.]*)\b', read('CMakeLists.txt'),
                      re.MULTILINE)
    if match is None:
        raise DistutilsSetupError('CMakeLists.txt has no project(core VERSION x.y.z) line')
    return match.group(1)


def configured_source(folder):
    """The source tree that the CMake build folder `folder` was configured
    for, or None when it holds no build."""
    try:
        f = open(os.path.join(folder, 'CMakeCache.txt'))
    except IOError:
        return None
    try:
        for line in f:
            if line.startswith('CMAKE_HOME_DIRECTORY:'):
                return line.split('=', 1)[1].rstrip('\n')
    finally:
        f.close()
    return None


def packager_flags():
    """(compile flags, link flags) from the environment, as a distutils build
    takes them: CXXFLAGS (else CFLAGS, which distutils gives C++ sources too)
    and CPPFLAGS, which CMake does not read itself; LDFLAGS."""
    compile_flags = [os.environ.get('CXXFLAGS', os.environ.get('CFLAGS', '')),
                     os.environ.get('CPPFLAGS', '')]
    return ' '.join([f for f in compile_flags if f.strip()]), os.environ.get('LDFLAGS', '')


class cmake_build_ext(build_ext):
    """Builds core.so with the CMake build: a Release build of the module
    alone (RelWithDebInfo with --debug; --force builds it all again)."""

    def build_extension(self, ext):
        folder = os.path.abspath(self.build_temp)
        # A build folder copied along with its tree (pip copies the tree it
        # installs) is configured for the other tree: CMake refuses it.
        source = configured_source(folder)
        if source is not None and os.path.realpath(source) != os.path.realpath(TOP):
            log.info('%s is a build of %s: building afresh', folder, source)
            remove_tree(folder, dry_run=self.dry_run)
        self.mkpath(folder)
        cxxflags, ldflags = packager_flags()
        build_type = 'Release'
        if self.debug:
            build_type = 'RelWithDebInfo'
        self.spawn(['cmake', '-S', TOP, '-B', folder,
                    '-DPYTHON2=%s' % sys.executable,
                    '-DBUILD_TESTING=OFF',
                    '-DCMAKE_BUILD_TYPE=%s' % build_type,
                    '-DCMAKE_CXX_FLAGS=%s' % cxxflags,
                    '-DCMAKE_MODULE_LINKER_FLAGS=%s' % ldflags])
        command = ['cmake', '--build', folder, '--parallel', str(multiprocessing.cpu_count())]
        if self.force:
            command.append('--clean-first')
        self.spawn(command)

        if self.inplace:
            build_py = self.get_finalized_command('build_py')
            target = os.path.join(build_py.get_package_dir(''), self.get_ext_filename(ext.name))
        else:
            target = os.path.join(self.build_lib, self.get_ext_filename(ext.name))
        self.mkpath(os.path.dirname(target) or os.curdir)
        self.copy_file(os.path.join(folder, 'core.so'), target)


def tree_files(skip):
    """The files under the current folder, relative to it, without the
    folders in `skip`, CMake's build folders (which hold a CMakeCache.txt) and
    hidden ones (version control's)."""
    found = []
    for root, dirs, files in os.walk(os.curdir):
        dirs[:] = [d for d in dirs if not d.startswith('.')
                   and os.path.normpath(os.path.join(root, d)) not in skip
                   and not os.path.exists(os.path.join(root, d, 'CMakeCache.txt'))]
        for name in files:
            found.append(os.path.normpath(os.path.join(root, name)))
    return found


class sources_sdist(sdist):
    """sdist, whose walk of the tree leaves out the build folders (distutils'
    and CMake's, whatever their names) and the dist folder: nothing in them is
    packed, and walking them costs time, or fails when a run that is under way
    removes a file."""

    def get_file_list(self):
        skip = [os.path.normpath(self.get_finalized_command('build').build_base),
                os.path.normpath(self.dist_dir)]

        def findall(dir=os.curdir):
            self.filelist.allfiles = tree_files(skip)
        self.filelist.findall = findall
        sdist.get_file_list(self)


setup(
    name='core',
    version=cmake_version(),
    description='Start-up module of the Brivane streaming engine (CPython 2 extension)',
    ext_modules=[Extension('core', sources=[])],
    cmdclass={'build_ext': cmake_build_ext, 'sdist': sources_sdist},
)
