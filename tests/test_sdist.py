"""The sdist is a release tarball: unpacked in an empty folder, it configures
with the README's CMake command (tests and all), builds a Release core.so
and passes a quick part of its own suite there. `setup.py sdist` makes the
same tarball from whichever folder it runs in, given setup.py by any path,
and packs every file of the clone but the CI script and version control's
own; a tree whose MANIFEST.in is missing, or packs no file the build needs,
fails with a message instead of making a tarball.

The suites run in the unpacked tree are quick ones that read its demo and
tests folders; test_install runs setup.py's routes (the module alone,
BUILD_TESTING=OFF) in an unpacked tarball too.
"""

import atexit
import hashlib
import os
import re
import shutil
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

_archive = []


def archive():
    """The tarball of the source tree, made once per process from an empty
    folder, and removed at its exit."""
    if not _archive:
        folder = tempfile.mkdtemp(prefix='core-sdist-')
        atexit.register(shutil.rmtree, folder, True)
        _archive.append(make_sdist(folder, os.path.join(support.SOURCE_DIR, 'setup.py')))
    return _archive[0]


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

    def test_the_same_tarball_from_any_folder(self):
        packed = members(archive())
        tree = unpack(archive(), self.here('unpacked'))
        beside = self.here('beside')
        os.mkdir(beside)
        # (label, current folder, setup.py as given)
        for label, cwd, setup_py in (
                ('in the unpacked tree', tree, 'setup.py'),
                ('beside it, by a relative path', beside,
                 os.path.join(os.pardir, 'unpacked', os.path.basename(tree), 'setup.py'))):
            again = members(make_sdist(cwd, setup_py))
            self.assertEqual(sorted(again), sorted(packed), label)
            self.assertEqual(again, packed, label)
        self.assertTrue('tests/CMakeLists.txt' in packed and 'test' in packed, sorted(packed))

    def test_every_file_of_the_clone_is_packed(self):
        if support.which('git') is None:
            return support.skip(self, 'git not found on PATH')
        top = subprocess.Popen(['git', 'rev-parse', '--show-toplevel'], cwd=support.SOURCE_DIR,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE).communicate()[0]
        if os.path.realpath(top.strip() or '/') != os.path.realpath(support.SOURCE_DIR):
            return support.skip(self, '%s is not a git clone' % support.SOURCE_DIR)
        proc = subprocess.Popen(['git', 'ls-files', '-z', '--cached', '--others',
                                 '--exclude-standard'], cwd=support.SOURCE_DIR,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = proc.communicate()
        self.assertEqual(proc.returncode, 0, err)
        tracked = [name for name in out.split('\0') if name
                   and os.path.isfile(os.path.join(support.SOURCE_DIR, name))]
        expected = [name for name in tracked if not name.startswith(LEFT_OUT)] + ['PKG-INFO']
        self.assertEqual(sorted(members(archive())), sorted(expected))

    def test_a_tree_it_cannot_pack_fails(self):
        # (label, MANIFEST.in's text or None for none, what the message names)
        for label, template, named in (
                ('no MANIFEST.in', None, 'MANIFEST.in'),
                ('CMakeLists.txt not packed', 'include setup.py MANIFEST.in\n', 'CMakeLists.txt')):
            tree = self.here(label.replace(' ', '-'))
            os.mkdir(tree)
            for name in ('setup.py', 'CMakeLists.txt'):
                shutil.copy(os.path.join(support.SOURCE_DIR, name), tree)
            if template is not None:
                f = open(os.path.join(tree, 'MANIFEST.in'), 'w')
                try:
                    f.write(template)
                finally:
                    f.close()
            work = self.here(label.replace(' ', '-') + '-work')
            os.mkdir(work)
            status, out, err = run([support.PYTHON, os.path.join(tree, 'setup.py'), 'sdist',
                                    '--dist-dir', os.path.join(work, 'dist')],
                                   env=plain_env(), cwd=work)
            self.assertNotEqual(status, 0, label)
            self.assertTrue(named in err, '%s: %s' % (label, err))
            self.assertFalse(os.path.exists(os.path.join(work, 'dist')) and
                             os.listdir(os.path.join(work, 'dist')), label)


if __name__ == '__main__':
    unittest.main()
