"""The build step that ./brivane, ./test and bench/run share
(cmake/build_step.sh), in a fresh copy of the tree: four ./brivane started
at once all succeed (one builds, the others wait for it), and a source
edited after the build is built before the next run."""

import os
import shutil
import subprocess
import tempfile
import unittest

import support

# What ./brivane needs to configure and build a fresh tree.
TREE = ['CMakeLists.txt', 'brivane', 'cmake', 'module', 'launcher', 'tests', 'bench', 'demo']


class BuildStepTests(unittest.TestCase):

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='core-build-step-')
        self.tree = os.path.join(self.folder, 'tree')
        os.mkdir(self.tree)
        for name in TREE:
            source = os.path.join(support.SOURCE_DIR, name)
            if os.path.isdir(source):
                shutil.copytree(source, os.path.join(self.tree, name),
                                ignore=shutil.ignore_patterns('*.pyc'))
            else:
                shutil.copy2(source, os.path.join(self.tree, name))
        self.env = dict(os.environ)
        self.env.pop('CORE_BUILD_DIR', None)
        self.env.pop('PYTHONUNBUFFERED', None)

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def start(self, *words):
        return subprocess.Popen([os.path.join(self.tree, 'brivane')] + list(words),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env)

    def test_four_at_once_then_an_edited_source(self):
        # From a tree with no build folder, as a fresh clone is: the first
        # one configures for the default interpreter.
        children = [self.start('-v') for i in range(4)]
        results = [(child.wait(), child.stdout.read(), child.stderr.read()) for child in children]
        version = 'version: 3.1.0 revision: 1742\n'
        for status, out, err in results:
            self.assertEqual((status, out), (0, version), err)

        names = os.path.join(self.tree, 'launcher', 'names.h')
        f = open(names)
        text = f.read()
        f.close()
        f = open(names, 'w')
        f.write(text.replace('"version:"', '"Version:"'))
        f.close()
        child = self.start('-v')
        out, err = child.communicate()
        self.assertEqual((child.returncode, out), (0, 'V' + version[1:]), err)


if __name__ == '__main__':
    support.main()
