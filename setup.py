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
in build_ext's build_temp for the interpreter that runs this file, and lays it
down in build_lib with CMake's install, stripped unless --debug or --no-strip
is given: distutils' install commands put that file in place, the file and the
mode that `cmake --install --strip` gives a packager. distutils' folders are
under build-distutils/, apart from the CMake build folder build/ of ./test
and ./brivane. Its jobs are --parallel N (-j N), else
$CMAKE_BUILD_PARALLEL_LEVEL, else one per CPU that this process may run on.
The same install lays down, in build_scripts' folder, the check-engine that
the build writes (the checker of engine trees with the program built in,
started by this interpreter), which install puts into the scripts folder
(<prefix>/bin).
The version is the one of CMakeLists.txt's project() line.

sdist packs the files of this file's folder that MANIFEST.in lists (in a git
clone, of those that git tracks), from whichever folder it is run, the same
bytes each time; dist/ and MANIFEST are written in the current folder, as
distutils does.

A number taken from the environment (CMAKE_BUILD_PARALLEL_LEVEL,
SOURCE_DATE_EPOCH) that is not one ends setup.py with one message, status 2.
"""

import bz2
import cStringIO
import multiprocessing
import os
import re
import stat
import struct
import subprocess
import sys
import tarfile
import zlib
from distutils import dir_util, log
from distutils.command.build_ext import build_ext
from distutils.command.build_scripts import build_scripts
from distutils.command.sdist import sdist
from distutils.core import Extension, setup
from distutils.dir_util import remove_tree
from distutils.errors import (DistutilsExecError, DistutilsFileError, DistutilsOptionError,
                              DistutilsSetupError)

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
    """The positive number of jobs in the option's `text`; `source` names it."""
    try:
        count = int(text)
    except ValueError:
        count = 0
    if count < 1:
        raise DistutilsOptionError('%s must be a positive number of jobs, not %r' % (source, text))
    return count


def environment_number(name, what, minimum):
    """$name as a whole number of at least `minimum`, or None when it is unset
    or empty. Any other value ends setup.py with one message that names the
    variable, and status 2."""
    text = os.environ.get(name, '')
    if not text:
        return None
    if text.isdigit() and int(text) >= minimum:
        return int(text)
    sys.stderr.write('setup.py: %s must be %s, not %r\n' % (name, what, text))
    sys.exit(2)


class cmake_build_ext(build_ext):
    """Builds core.so with the CMake build: a Release build of the module
    alone (RelWithDebInfo with --debug; --force builds it all again), with
    --parallel jobs; then lays it down where distutils wants it with CMake's
    install, as a packager's `cmake --install --strip` does: the same file,
    stripped unless --debug or --no-strip is given, with the same mode."""

    user_options = build_ext.user_options + [
        ('parallel=', 'j',
         'number of build jobs (default: $CMAKE_BUILD_PARALLEL_LEVEL, '
         'else one per CPU this process may run on)'),
        ('no-strip', None, 'keep the symbols of core.so (as --debug does)')]
    boolean_options = build_ext.boolean_options + ['no-strip']

    def initialize_options(self):
        build_ext.initialize_options(self)
        self.parallel = None
        self.no_strip = None

    def finalize_options(self):
        build_ext.finalize_options(self)
        # A bare --parallel of CMake means no limit: the count is always given.
        if self.parallel is not None:
            self.parallel = job_count(self.parallel, '--parallel')
        else:
            self.parallel = (environment_number('CMAKE_BUILD_PARALLEL_LEVEL',
                                                'a positive number of jobs', 1)
                             or allowed_cpus())

    def build_extension(self, ext):
        folder = os.path.abspath(self.build_temp)
        # A build folder copied along with its tree (pip copies the tree it
        # installs) is configured for the other tree: CMake refuses it.
        source = configured_source(folder)
        if source is not None and os.path.realpath(source) != os.path.realpath(TOP):
            log.info('%s is a build of %s: building afresh', folder, source)
            remove_tree(folder, dry_run=self.dry_run)
        self.mkpath(folder)
        if self.inplace:
            target = self.get_finalized_command('build_py').get_package_dir('')
        else:
            target = self.build_lib
        target = os.path.abspath(target or os.curdir)
        cxxflags, ldflags = packager_flags()
        build_type = 'Release'
        if self.debug:
            build_type = 'RelWithDebInfo'
        self.spawn(['cmake', '-S', TOP, '-B', folder,
                    '-DPYTHON2=%s' % sys.executable,
                    '-DBUILD_TESTING=OFF',
                    '-DCMAKE_BUILD_TYPE=%s' % build_type,
                    '-DCMAKE_CXX_FLAGS=%s' % cxxflags,
                    '-DCMAKE_MODULE_LINKER_FLAGS=%s' % ldflags,
                    '-DCORE_INSTALL_DIR=%s' % target,
                    # check-engine goes where build_scripts hands it on.
                    '-DCORE_SCRIPTS_DIR=%s' % os.path.abspath(
                        self.get_finalized_command('build_scripts').build_dir)])
        command = ['cmake', '--build', folder, '--parallel', str(self.parallel)]
        if self.force:
            command.append('--clean-first')
        self.spawn(command)

        command = ['cmake', '--install', folder]
        if not (self.debug or self.no_strip):
            command.append('--strip')
        log.info(' '.join(command))
        if not self.dry_run:
            # Into CORE_INSTALL_DIR itself: a packager's DESTDIR is for the
            # install command's root, which distutils applies.
            env = dict(os.environ)
            env.pop('DESTDIR', None)
            if subprocess.call(command, env=env) != 0:
                raise DistutilsExecError('%s failed' % ' '.join(command))


class checker_build_scripts(build_scripts):
    """The installed check-engine is the one that the CMake build of
    build_ext writes and its install lays down in build_scripts' folder, not
    the clone's ./check-engine, which runs the clone's files."""

    def run(self):
        self.run_command('build_ext')


def git_output(*words):
    """What `git WORDS` run in TOP prints, or None when it fails or git does
    not run."""
    try:
        proc = subprocess.Popen(['git'] + list(words), cwd=TOP,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    except OSError:
        return None
    out = proc.communicate()[0]
    if proc.returncode != 0:
        return None
    return out


def git_files():
    """The files that git tracks in TOP, relative to it, when TOP is the top
    of a git work tree; None when it is not (an unpacked tarball, or a tree
    inside another project's clone) or git does not run."""
    top = git_output('rev-parse', '--show-toplevel')
    if top is None or os.path.realpath(top.rstrip('\n')) != os.path.realpath(TOP):
        return None
    out = git_output('ls-files', '-z')
    if out is None:
        return None
    # A tracked file deleted from the work tree is not packed.
    return [name for name in out.split('\0') if name and os.path.isfile(os.path.join(TOP, name))]


def last_commit_time():
    """The committer time of TOP's last commit, or None (no commit, no git)."""
    out = (git_output('log', '-1', '--format=%ct') or '').strip()
    if not out.isdigit():
        return None
    return int(out)


def tree_files(skip, outputs):
    """The files under TOP, relative to it, without the folders in `skip`
    (real paths), CMake's build folders (which hold a CMakeCache.txt) and
    hidden ones (version control's), and without the files named in
    `outputs`: what earlier runs of sdist wrote in the folders they ran in."""
    found = []
    for root, dirs, files in os.walk(TOP):
        dirs[:] = [d for d in dirs if not d.startswith('.')
                   and os.path.realpath(os.path.join(root, d)) not in skip
                   and not os.path.exists(os.path.join(root, d, 'CMakeCache.txt'))]
        for name in files:
            if name not in outputs:
                found.append(os.path.relpath(os.path.join(root, name), TOP))
    return found


def tar_bytes(base_dir, mtime):
    """A tar archive of the folder base_dir (a relative path, its entries'
    names) that depends on the files' names, contents and executable bits
    alone: the entries in sorted order (a folder before what it holds), each
    with the time `mtime`, owned by root (0:0), mode 0755 for a folder or an
    executable file and 0644 for any other."""
    paths = []
    for root, dirs, files in os.walk(base_dir):
        paths.append(root)
        paths.extend([os.path.join(root, name) for name in files])
    out = cStringIO.StringIO()
    tar = tarfile.open(fileobj=out, mode='w', format=tarfile.GNU_FORMAT)
    try:
        for path in sorted(paths):
            info = tar.gettarinfo(path)
            info.mtime = mtime
            info.uid = info.gid = 0
            info.uname = info.gname = 'root'
            if info.isdir() or os.stat(path).st_mode & stat.S_IXUSR:
                info.mode = 0755
            else:
                info.mode = 0644
            if info.isfile():
                f = open(path, 'rb')
                try:
                    tar.addfile(info, f)
                finally:
                    f.close()
            else:
                tar.addfile(info)
    finally:
        tar.close()
    return out.getvalue()


def gzip_bytes(data, mtime):
    """`data` as a gzip file (RFC 1952) with the time `mtime` and no file name
    in its header: Python 2.6's gzip module takes neither, it writes the
    current time and the path it writes to."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, -zlib.MAX_WBITS)
    body = compressor.compress(data) + compressor.flush()
    # Magic, deflate, no flags; the time; best compression, unknown system.
    head = '\x1f\x8b\x08\x00' + struct.pack('<L', mtime) + '\x02\xff'
    return head + body + struct.pack('<LL', zlib.crc32(data) & 0xffffffff,
                                     len(data) & 0xffffffff)


# The archives that sdist makes: format, the file's extension, and the
# compression of the tar archive (given the tar bytes and the time).
ARCHIVES = {
    'gztar': ('.tar.gz', gzip_bytes),
    'bztar': ('.tar.bz2', lambda data, mtime: bz2.compress(data, 9)),
    'tar': ('.tar', lambda data, mtime: data),
}

# What a tarball must hold for either route to build it.
SDIST_NEEDS = ('setup.py', 'MANIFEST.in', 'CMakeLists.txt')


class sources_sdist(sdist):
    """sdist of the files under TOP that MANIFEST.in lists, and only those:
    the same tarball from whichever folder it is run (dist/ and MANIFEST in
    the current folder, as distutils has them). In a git clone, the files
    are those that git tracks, so that nothing untracked is packed (a note,
    a packager's build folder, what an earlier run left); elsewhere, as in
    an unpacked tarball, those of the tree, without the build folders
    (distutils' and CMake's, whatever their names), the dist folder and
    what earlier runs of sdist wrote. The manifest is made again each time,
    without distutils' defaults.

    The same files give the same bytes: the archive is a tar file whose
    entries have a fixed order, owner and modes (tar_bytes), and whose times
    and gzip time are $SOURCE_DATE_EPOCH, else the time of the clone's last
    commit, else that of the newest file packed (in a tree unpacked from a
    tarball, the tarball's own time)."""

    def finalize_options(self):
        sdist.finalize_options(self)
        self.template = os.path.join(TOP, 'MANIFEST.in')
        others = [name for name in self.formats if name not in ARCHIVES]
        if others:
            raise DistutilsOptionError('sdist makes only the archives %s, not %s'
                                       % (', '.join(sorted(ARCHIVES)), ', '.join(others)))
        # Python 2.7's --owner and --group: the entries belong to root.
        if getattr(self, 'owner', None) or getattr(self, 'group', None):
            raise DistutilsOptionError('--owner and --group are not taken: '
                                       "the archive's entries belong to root")
        self.source_date = environment_number('SOURCE_DATE_EPOCH',
                                              'a time in seconds since 1970', 0)

    def get_file_list(self):
        if not os.path.isfile(self.template):
            raise DistutilsFileError('%s not found: it lists what sdist packs' % self.template)
        self.tracked = git_files()
        if self.tracked is not None:
            self.filelist.allfiles = self.tracked
        else:
            # Walking a build folder costs time, or fails when a run that is
            # under way removes a file.
            skip = [os.path.realpath(self.get_finalized_command('build').build_base),
                    os.path.realpath(self.dist_dir)]
            outputs = [os.path.basename(self.manifest)] + [
                self.distribution.get_fullname() + extension
                for extension, compress in ARCHIVES.values()]
            self.filelist.allfiles = tree_files(skip, outputs)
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

    def archive_time(self):
        epoch = self.source_date
        if epoch is None and self.tracked is not None:
            epoch = last_commit_time()
        if epoch is None:
            epoch = max([int(os.path.getmtime(os.path.join(TOP, name)))
                         for name in self.filelist.files])
        return epoch

    def make_archive(self, base_name, format, root_dir=None, base_dir=None, owner=None,
                     group=None):
        # Called by sdist's make_distribution with the release tree as
        # base_dir, in the current folder.
        extension, compress = ARCHIVES[format]
        path = base_name + extension
        log.info('writing %s', path)
        if not self.dry_run:
            mtime = self.archive_time()
            self.mkpath(os.path.dirname(path))
            f = open(path, 'wb')
            try:
                f.write(compress(tar_bytes(base_dir, mtime), mtime))
            finally:
                f.close()
        return path


setup(
    name='core',
    version=cmake_version(),
    description='Start-up module of the Brivane streaming engine (CPython 2 extension)',
    ext_modules=[Extension('core', sources=[])],
    scripts=['check-engine'],
    cmdclass={'build_ext': cmake_build_ext, 'build_scripts': checker_build_scripts,
              'sdist': sources_sdist},
    # Out of build/, the CMake build folder of ./test and ./brivane.
    options={'build': {'build_base': 'build-distutils'}},
)
