"""The sdist is a release tarball: unpacked in an empty folder, it configures
with the README's CMake command (tests and all), builds a Release core.so
and passes a quick part of its own suite there.

What it packs: in a git clone, the files that git tracks and MANIFEST.in
selects (every file of the clone but the CI script and version control's
own), never an untracked one, a build folder or what an earlier run of
sdist left, at the top or in a folder that MANIFEST.in grafts; elsewhere,
as in the unpacked tarball, what MANIFEST.in selects of the tree. A tree
whose MANIFEST.in is missing, or packs no file the build needs (MANIFEST.in
itself among them), fails with a message instead of making a tarball.

The same files make the same bytes, from whichever folder sdist runs in,
given setup.py by any path: entries in sorted order, owned by root, modes
0644 or 0755 by the executable bit, and one time in them and in the gzip
header ($SOURCE_DATE_EPOCH, else the last commit's, else the newest file's,
which the unpacked tarball's files all carry): the unpacked tarball packs
the very same tarball again.

The suites run in the unpacked tree are quick ones that read its demo and
tests folders; test_install runs setup.py's routes (the module alone,
BUILD_TESTING=OFF) in an unpacked tarball too.
"""

import atexit
import hashlib
import os
import re
import shutil
import stat
import struct
import subprocess
import tarfile
import tempfile
import unittest

import support
from test_install import checked, make_sdist, plain_env, run, unpack

# The unpacked tree's suites that this suite runs there.
QUICK_SUITES = ('test_scanner', 'test_file_info', 'test_demo_engine')
# What a clone holds and the tarball leaves out: the CI script, which tests
# a clone, and version control's file at the top.
LEFT_OUT = ('.ci/', '.gitignore')
# What a clone may hold besides its files and the tarball leaves out: a
# note, a packager's build folders (configured by CMake), a stray file in a
# grafted folder.
UNTRACKED = ('notes.txt', 'tests/stray.txt', 'b/CMakeCache.txt', 'b/Makefile',
             'obj-x86_64-linux-gnu/CMakeCache.txt')

_archive = []


def archive():
    """The tarball of the source tree, made once per process from an empty
    folder, and removed at its exit."""
    if not _archive:
        folder = tempfile.mkdtemp(prefix='core-sdist-')
        atexit.register(shutil.rmtree, folder, True)
        _archive.append(make_sdist(folder, os.path.join(support.SOURCE_DIR, 'setup.py')))
    return _archive[0]


def read(path):
    f = open(path, 'rb')
    try:
        return f.read()
    finally:
        f.close()


def sha256(path):
    return hashlib.sha256(read(path)).hexdigest()


def members(path):
    """{name below the top folder: (mode, digest of the content)} of a tarball."""
    found = {}
    tar = tarfile.open(path)
    try:
        for member in tar.getmembers():
            if member.isfile():
                digest = hashlib.sha1(tar.extractfile(member).read()).hexdigest()
                found[member.name.split('/', 1)[1]] = (member.mode, digest)
    finally:
        tar.close()
    return found


def git(cwd, *words):
    """git's standard output in cwd; AssertionError if it fails."""
    status, out, err = run(['git'] + list(words), cwd=cwd)
    if status != 0:
        raise AssertionError('git %s failed (%d): %s' % (' '.join(words), status, err))
    return out


def write(path, text=''):
    folder = os.path.dirname(path)
    if not os.path.isdir(folder):
        os.makedirs(folder)
    f = open(path, 'w')
    try:
        f.write(text)
    finally:
        f.close()


class SdistCase(unittest.TestCase):

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='core-sdist-test-')

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def here(self, name):
        return os.path.join(self.folder, name)


class UnpackedTreeTests(SdistCase):

    def test_configures_builds_and_tests(self):
        tree = unpack(archive(), self.here('unpacked'))
        env = plain_env()
        checked(['cmake', '-S', '.', '-B', 'b', '-DCMAKE_BUILD_TYPE=Release',
                 '-DPYTHON2=%s' % support.PYTHON], env=env, cwd=tree)
        checked(['cmake', '--build', 'b', '--target', 'core', '-j', '4'], env=env, cwd=tree)
        status, out, err = run(['ctest', '--test-dir', 'b', '--output-on-failure',
                                '-R', '^(%s)$' % '|'.join(QUICK_SUITES)], env=env, cwd=tree)
        self.assertEqual(status, 0, out + err)
        passed = re.findall(r'^\s*\d+/\d+ Test\s+#\d+: (\w+) \.+\s+Passed', out, re.MULTILINE)
        self.assertEqual(sorted(set(QUICK_SUITES) & set(passed)), sorted(QUICK_SUITES), out)


class PackingTests(SdistCase):

    def test_the_same_bytes_from_any_folder(self):
        tree = unpack(archive(), self.here('unpacked'))
        beside = self.here('beside')
        os.mkdir(beside)
        # (label, current folder, setup.py as given); the first run leaves
        # its MANIFEST and dist/ in the grafted folder tests/.
        for label, cwd, setup_py in (
                ('in its tests folder', os.path.join(tree, 'tests'),
                 os.path.join(os.pardir, 'setup.py')),
                ('in the unpacked tree, after that run', tree, 'setup.py'),
                ('beside it, by a relative path', beside,
                 os.path.join(os.pardir, 'unpacked', os.path.basename(tree), 'setup.py'))):
            again = make_sdist(cwd, setup_py)
            self.assertEqual(sorted(members(again)), sorted(members(archive())), label)
            self.assertEqual(sha256(again), sha256(archive()), label)
        self.assertTrue(os.path.exists(os.path.join(tree, 'tests', 'MANIFEST')))

    def test_entries_and_times_are_fixed(self):
        tree = unpack(archive(), self.here('unpacked'))
        epoch = 1000000000
        made = []
        for step in ('first', 'after every file is touched'):
            work = self.here(step.replace(' ', '-'))
            os.mkdir(work)
            status, out, err = run([support.PYTHON, os.path.join(tree, 'setup.py'), 'sdist',
                                    '--dist-dir', os.path.join(work, 'dist')],
                                   env=plain_env(SOURCE_DATE_EPOCH=str(epoch)), cwd=work)
            self.assertEqual(status, 0, err)
            made.append(os.path.join(work, 'dist', os.path.basename(archive())))
            for root, dirs, files in os.walk(tree):
                for name in files + dirs:
                    os.utime(os.path.join(root, name), (epoch + 3600, epoch + 3600))
        self.assertEqual(sha256(made[0]), sha256(made[1]))
        # The gzip header: magic, method, flags (no file name), then the time.
        head = read(made[0])[:8]
        self.assertEqual((head[:4], struct.unpack('<L', head[4:])[0]), ('\x1f\x8b\x08\x00', epoch))
        tar = tarfile.open(made[0])
        try:
            entries = tar.getmembers()
        finally:
            tar.close()
        names = [entry.name for entry in entries]
        self.assertEqual(names, sorted(names))
        top = os.path.basename(tree)
        for entry in entries:
            source = os.path.join(support.SOURCE_DIR, entry.name[len(top) + 1:])
            executable = entry.isdir() or (os.path.exists(source) and
                                           os.stat(source).st_mode & stat.S_IXUSR)
            self.assertEqual((entry.mtime, entry.uid, entry.gid, entry.uname, entry.gname,
                              entry.mode), (epoch, 0, 0, 'root', 'root',
                                            executable and 0755 or 0644), entry.name)
        self.assertTrue('%s/test' % top in names and '%s/tests' % top in names, names)

    def test_every_file_of_the_clone_is_packed(self):
        if support.which('git') is None:
            return support.skip(self, 'git not found on PATH')
        status, top, err = run(['git', 'rev-parse', '--show-toplevel'], cwd=support.SOURCE_DIR)
        if os.path.realpath(top.strip() or '/') != os.path.realpath(support.SOURCE_DIR):
            return support.skip(self, '%s is not a git clone' % support.SOURCE_DIR)
        tracked = [name for name in git(support.SOURCE_DIR, 'ls-files', '-z').split('\0')
                   if name and os.path.isfile(os.path.join(support.SOURCE_DIR, name))]
        expected = [name for name in tracked if not name.startswith(LEFT_OUT)] + ['PKG-INFO']
        self.assertEqual(sorted(members(archive())), sorted(expected))

    def test_untracked_files_are_not_packed(self):
        # A clone of the tarball's files holding untracked ones and what a
        # run of sdist in tests/ left packs the tarball again; without git,
        # the stray file that MANIFEST.in's graft selects is packed too.
        if support.which('git') is None:
            return support.skip(self, 'git not found on PATH')
        tree = unpack(archive(), self.here('clone'))
        git(tree, 'init', '-q')
        git(tree, 'add', '-A')
        for name in UNTRACKED:
            write(os.path.join(tree, name), 'untracked\n')
        make_sdist(os.path.join(tree, 'tests'), os.path.join(os.pardir, 'setup.py'))
        self.assertEqual(sha256(make_sdist(tree, 'setup.py')), sha256(archive()))
        shutil.rmtree(os.path.join(tree, '.git'))
        shutil.rmtree(os.path.join(tree, 'dist'))
        self.assertEqual(sorted(members(make_sdist(tree, 'setup.py'))),
                         sorted(list(members(archive())) + ['tests/stray.txt']))

    def test_a_bad_source_date_is_refused(self):
        for value in ('yesterday', '-1', '1.5'):
            status, out, err = run([support.PYTHON, os.path.join(support.SOURCE_DIR, 'setup.py'),
                                    'sdist', '--dist-dir', self.here('dist')],
                                   env=plain_env(SOURCE_DATE_EPOCH=value), cwd=self.folder)
            self.assertEqual(status, 2, value)
            self.assertEqual(err.strip().splitlines(),
                             ['setup.py: SOURCE_DATE_EPOCH must be a time in seconds since 1970, '
                              'not %r' % value])
            self.assertFalse(os.path.exists(self.here('dist')) and os.listdir(self.here('dist')))

    def test_a_tree_it_cannot_pack_fails(self):
        # (label, MANIFEST.in's text or None for none, what the message says)
        for label, template, said in (
                ('no MANIFEST.in', None, 'MANIFEST.in not found'),
                ('CMakeLists.txt not packed', 'include setup.py MANIFEST.in\n',
                 'packs no CMakeLists.txt'),
                ('MANIFEST.in not packed', 'include setup.py CMakeLists.txt\n',
                 'packs no MANIFEST.in')):
            tree = self.here(label.replace(' ', '-'))
            os.mkdir(tree)
            for name in ('setup.py', 'CMakeLists.txt'):
                shutil.copy(os.path.join(support.SOURCE_DIR, name), tree)
            if template is not None:
                write(os.path.join(tree, 'MANIFEST.in'), template)
            work = self.here(label.replace(' ', '-') + '-work')
            os.mkdir(work)
            status, out, err = run([support.PYTHON, os.path.join(tree, 'setup.py'), 'sdist',
                                    '--dist-dir', os.path.join(work, 'dist')],
                                   env=plain_env(), cwd=work)
            self.assertNotEqual(status, 0, label)
            self.assertTrue(said in err, '%s: %s' % (label, err))
            self.assertFalse(os.path.exists(os.path.join(work, 'dist')) and
                             os.listdir(os.path.join(work, 'dist')), label)


if __name__ == '__main__':
    support.main()
