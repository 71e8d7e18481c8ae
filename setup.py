"""The Python route to building and installing core (distutils alone, so the
standard library of Python 2.6 is enough; pip and setuptools drive the same
file where they are installed):

    python setup.py build
    python setup.py build_ext --inplace
    python setup.py build_ext -j N          (--parallel N: N build jobs)
    python setup.py install --prefix P      (also --root R, --user)
    python -m pip install --prefix P .      (and pip uninstall core)
    python setup.py sdist

build_ext builds core.so with the project's CMake build (CMakeLists.txt holds
the module's flags: it exports initcore alone and needs libc alone), configured
in build_ext's build_temp for the interpreter that runs this file, and hands
that file to distutils, whose install commands put it in place; build_scripts
hands them the check-engine that the same build writes (the checker of engine
trees with the program built in, started by this interpreter), which install
puts into the scripts folder (<prefix>/bin). Its jobs are
--parallel N (-j N), else $CMAKE_BUILD_PARALLEL_LEVEL, else one per CPU that
this process may run on. The version is the one of CMakeLists.txt's project()
line.

sdist packs the files of this file's folder that MANIFEST.in lists, from
whichever folder it is run; dist/ and MANIFEST are written in the current
folder, as distutils does.
"""

import multiprocessing
import os
import re
import subprocess
import sys
from distutils import dir_util, log
from distutils.command.build_ext import build_ext
from distutils.command.build_scripts import build_scripts
from distutils.command.sdist import sdist
from distutils.core import Extension, setup
from distutils.dir_util import remove_tree
from distutils.errors import DistutilsFileError, DistutilsOptionError, DistutilsSetupError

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


def cpu_list_size(text):
    """The number of CPUs in a list such as "0-3,8" (Cpus_allowed_list)."""
    count = 0
    for part in text.strip().split(','):
        first, dash, last = part.partition('-')
        if dash:
            count += int(last) - int(first) + 1
        else:
            count += 1
    return count


def allowed_cpus():
    """How many CPUs this process may run on: its affinity (Python 2 has no
    os.sched_getaffinity), from /proc/self/status, else nproc, else all of
    the machine's."""
    try:
        f = open('/proc/self/status')
        try:
            for line in f:
                if line.startswith('Cpus_allowed_list:'):
                    return cpu_list_size(line.split(':', 1)[1])
        finally:
            f.close()
    except (IOError, ValueError):
        pass
    try:
        proc = subprocess.Popen(['nproc'], stdout=subprocess.PIPE)
        count = int(proc.communicate()[0])
        if proc.returncode == 0 and count > 0:
            return count
    except (OSError, ValueError):
        pass
    return multiprocessing.cpu_count()


def job_count(text, source):
    """The positive number of jobs in `text`; `source` names where it came from."""
    try:
        count = int(text)
    except ValueError:
        count = 0
    if count < 1:
        raise DistutilsOptionError('%s must be a positive number of jobs, not %r' % (source, text))
    return count


class cmake_build_ext(build_ext):
    """Builds core.so with the CMake build: a Release build of the module
    alone (RelWithDebInfo with --debug; --force builds it all again), with
    --parallel jobs."""

    user_options = build_ext.user_options + [
        ('parallel=', 'j',
         'number of build jobs (default: $CMAKE_BUILD_PARALLEL_LEVEL, '
         'else one per CPU this process may run on)')]

    def initialize_options(self):
        build_ext.initialize_options(self)
        self.parallel = None

    def finalize_options(self):
        build_ext.finalize_options(self)
        # A bare --parallel of CMake means no limit: the count is always given.
        if self.parallel is not None:
            self.parallel = job_count(self.parallel, '--parallel')
        elif os.environ.get('CMAKE_BUILD_PARALLEL_LEVEL', ''):
            self.parallel = job_count(os.environ['CMAKE_BUILD_PARALLEL_LEVEL'],
                                      'CMAKE_BUILD_PARALLEL_LEVEL')
        else:
            self.parallel = allowed_cpus()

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
        command = ['cmake', '--build', folder, '--parallel', str(self.parallel)]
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


class checker_build_scripts(build_scripts):
    """The installed check-engine is the one that the CMake build of
    build_ext writes, not the clone's ./check-engine, which runs the clone's
    files."""

    def run(self):
        self.run_command('build_ext')
        folder = os.path.abspath(self.get_finalized_command('build_ext').build_temp)
        self.mkpath(self.build_dir)
        self.copy_file(os.path.join(folder, 'check-engine'), self.build_dir)


def tree_files(skip):
    """The files under TOP, relative to it, without the folders in `skip`
    (real paths), CMake's build folders (which hold a CMakeCache.txt) and
    hidden ones (version control's)."""
    found = []
    for root, dirs, files in os.walk(TOP):
        dirs[:] = [d for d in dirs if not d.startswith('.')
                   and os.path.realpath(os.path.join(root, d)) not in skip
                   and not os.path.exists(os.path.join(root, d, 'CMakeCache.txt'))]
        for name in files:
            found.append(os.path.relpath(os.path.join(root, name), TOP))
    return found


# What a tarball must hold for either route to build it.
SDIST_NEEDS = ('setup.py', 'MANIFEST.in', 'CMakeLists.txt')


class sources_sdist(sdist):
    """sdist of the files under TOP that MANIFEST.in lists, and only those:
    the same tarball from whichever folder it is run (dist/ and MANIFEST in
    the current folder, as distutils has them). The manifest is made again
    each time, without distutils' defaults; the walk of the tree leaves out
    the build folders (distutils' and CMake's, whatever their names) and the
    dist folder: nothing in them is packed, and walking them costs time, or
    fails when a run that is under way removes a file."""

    def finalize_options(self):
        sdist.finalize_options(self)
        self.template = os.path.join(TOP, 'MANIFEST.in')

    def get_file_list(self):
        if not os.path.isfile(self.template):
            raise DistutilsFileError('%s not found: it lists what sdist packs' % self.template)
        skip = [os.path.realpath(self.get_finalized_command('build').build_base),
                os.path.realpath(self.dist_dir)]
        self.filelist.allfiles = tree_files(skip)
        self.read_template()
        if self.prune:
            self.prune_file_list()
        self.filelist.sort()
        self.filelist.remove_duplicates()
        missing = [name for name in SDIST_NEEDS if name not in self.filelist.files]
        if missing:
            raise DistutilsFileError('%s packs no %s: the tarball would not build'
                                     % (self.template, ', '.join(missing)))
        self.write_manifest()

    def make_release_tree(self, base_dir, files):
        # distutils' own, with the files taken from TOP (and copied: a hard
        # link may not reach the current folder).
        self.mkpath(base_dir)
        dir_util.create_tree(base_dir, files, dry_run=self.dry_run)
        for name in files:
            self.copy_file(os.path.join(TOP, name), os.path.join(base_dir, name))
        self.distribution.metadata.write_pkg_info(base_dir)


setup(
    name='core',
    version=cmake_version(),
    description='Start-up module of the Brivane streaming engine (CPython 2 extension)',
    ext_modules=[Extension('core', sources=[])],
    scripts=['check-engine'],
    cmdclass={'build_ext': cmake_build_ext, 'build_scripts': checker_build_scripts,
              'sdist': sources_sdist},
)
