"""The build step that ./brivane, ./test and bench/run share
(cmake/build_step.sh), and the table of lines that the build makes from the
program's tags (cmake/program_lines.py), in a fresh copy of the tree:

- four ./brivane started at once in it all succeed (one builds, the others
  wait for it), and a source edited after the build is built before the
  next run;
- the step lets go of its lock before the launcher runs: a ./brivane whose
  launcher waits on a FIFO holds up no other;
- a build folder whose configuration failed is configured again, never
  trusted: ./brivane prints the error once and exits 1;
- a comment added to launcher/program.py rewrites no table and compiles
  nothing again, while a line added above its statements gives each tag its
  new line in the table;
- a doubled tag, or one on a line that starts no statement, fails the build
  with the reader's message, and ./brivane with status 1.

The copy is made and built (by the four at once) once per process; a test
that edits a file of it puts the file back.
"""

import atexit
import errno
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import support
from support import lines

# What ./brivane needs to configure and build a fresh tree.
TREE = ['CMakeLists.txt', 'brivane', 'cmake', 'module', 'launcher', 'tests', 'bench', 'demo']
VERSION = 'version: 3.1.0 revision: 1742\n'
# How long a ./brivane that finds the module built may take.
PATIENCE = 60

_fresh = []


def env():
    env = dict(os.environ)
    env.pop('CORE_BUILD_DIR', None)
    env.pop('PYTHONUNBUFFERED', None)
    return env


def fresh_tree():
    """(tree, the endings (status, out, err) of four `./brivane -v` started
    at once in it): a copy of the tree without a build folder, as a fresh
    clone is, made once per process and removed at its exit."""
    if not _fresh:
        folder = tempfile.mkdtemp(prefix='core-build-step-')
        atexit.register(shutil.rmtree, folder, True)
        tree = os.path.join(folder, 'tree')
        os.mkdir(tree)
        for name in TREE:
            source = os.path.join(support.SOURCE_DIR, name)
            if os.path.isdir(source):
                shutil.copytree(source, os.path.join(tree, name),
                                ignore=shutil.ignore_patterns('*.pyc'))
            else:
                shutil.copy2(source, os.path.join(tree, name))
        # The first one configures for the default interpreter.
        children = [start(tree, '-v') for i in range(4)]
        _fresh.append((tree, [(child.wait(), child.stdout.read(), child.stderr.read())
                              for child in children]))
    return _fresh[0]


def start(tree, *words, **settings):
    environment = env()
    environment.update(settings)
    return subprocess.Popen([os.path.join(tree, 'brivane')] + list(words),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment)


def read(path):
    f = open(path)
    try:
        return f.read()
    finally:
        f.close()


def write(path, text):
    f = open(path, 'w')
    try:
        f.write(text)
    finally:
        f.close()


class BuildStepTests(unittest.TestCase):

    def setUp(self):
        self.tree, self.first_runs = fresh_tree()
        self.folder = tempfile.mkdtemp(prefix='core-build-step-test-')
        self.edited = {}

    def tearDown(self):
        self.restore()
        shutil.rmtree(self.folder, ignore_errors=True)

    def restore(self):
        for path, text in self.edited.items():
            write(path, text)
        self.edited.clear()

    def edit(self, name, change):
        """Changes the tree's file `name` by change(text), until restore()."""
        path = os.path.join(self.tree, name)
        text = read(path)
        self.edited.setdefault(path, text)
        write(path, change(text))
        return path

    def brivane(self, *words, **settings):
        child = start(self.tree, *words, **settings)
        out, err = child.communicate()
        return child.returncode, out, err

    def test_four_at_once_then_an_edited_source(self):
        for status, out, err in self.first_runs:
            self.assertEqual((status, out), (0, VERSION), err)
        self.edit(os.path.join('launcher', 'names.h'),
                  lambda text: text.replace('"version:"', '"Version:"'))
        status, out, err = self.brivane('-v')
        self.assertEqual((status, out), (0, 'V' + VERSION[1:]), err)

    def test_the_lock_is_let_go_before_the_launcher_runs(self):
        fifo = os.path.join(self.folder, 'sample.torrent')
        os.mkfifo(fifo)
        waiting = start(self.tree, '--get-infohash', fifo)
        try:
            # Its launcher has the FIFO open once a writer can open it.
            deadline = time.time() + PATIENCE
            while True:
                try:
                    writer = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
                    break
                except OSError, error:
                    if error.errno != errno.ENXIO or waiting.poll() is not None:
                        raise
                self.assertTrue(time.time() < deadline, 'the launcher never opened the FIFO')
                time.sleep(0.05)
            other = start(self.tree, '-v')
            deadline = time.time() + PATIENCE
            while other.poll() is None and time.time() < deadline:
                time.sleep(0.05)
            if other.poll() is None:
                other.kill()
                other.wait()
                self.fail('a second ./brivane waited for the first one\'s launcher')
            self.assertEqual((other.returncode, other.stdout.read()), (0, VERSION),
                             other.stderr.read())
            os.write(writer, read(os.path.join(self.tree, 'demo', 'torrents', 'sample.torrent')))
            os.close(writer)
            out, err = waiting.communicate()
            self.assertEqual((waiting.returncode, out),
                             (0, '20b9c84efefd978cd19dabd1ee4390fe58765aa3\n'), err)
        finally:
            if waiting.poll() is None:
                waiting.kill()
                waiting.wait()

    def test_a_failed_configuration_is_not_trusted(self):
        build = os.path.join(self.folder, 'build')
        configure = subprocess.Popen(['cmake', '-S', self.tree, '-B', build, '-DPYTHON2=/bin/false'],
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertNotEqual(configure.wait(), 0, configure.stdout.read())
        status, out, err = self.brivane('-v', CORE_BUILD_DIR=build)
        self.assertEqual((status, out), (1, ''), err)
        self.assertEqual(err.count('PYTHON2 is /bin/false'), 1, err)
        self.assertFalse('brivane: python' in err, err)

    def test_a_comment_rebuilds_nothing_a_new_line_moves_the_table(self):
        program = os.path.join('launcher', 'program.py')
        header = os.path.join(self.tree, 'build', 'generated', 'program_lines.h')
        objects = os.path.join(self.tree, 'build', 'CMakeFiles', 'core.dir')

        def built():
            """{file: modification time} of the table and the objects, and the
            objects that include the table (their dependency files say so)."""
            times, users = {header: os.stat(header).st_mtime}, []
            for root, dirs, files in os.walk(objects):
                for name in files:
                    if name.endswith('.o'):
                        path = os.path.join(root, name)
                        times[path] = os.stat(path).st_mtime
                        if 'program_lines.h' in read(path + '.d'):
                            users.append(path)
            return times, users

        def table():
            return dict([(name, int(number)) for name, number
                         in re.findall(r'^  k(\w+) = (\d+),$', read(header), re.MULTILINE)])
        self.assertEqual(self.brivane('-v')[:2], (0, VERSION))
        (before, users), lines_before = built(), table()
        self.assertTrue(users)
        self.edit(program, lambda text: text + '# A note at the end.\n')
        self.assertEqual(self.brivane('-v')[:2], (0, VERSION))
        self.assertEqual(built()[0], before)

        path = self.edit(program, lambda text: '# A note at the top.\n' + text)
        status, out, err = self.brivane('-v')
        self.assertEqual((status, out), (0, VERSION), err)
        moved = built()[0]
        self.assertEqual(sorted([name for name in before if moved[name] != before[name]]),
                         sorted([header] + users))
        self.assertEqual(table(), lines.reader().tags(path))
        self.assertEqual(table(), dict([(name, line + 1) for name, line in lines_before.items()]))

    def test_a_bad_tag_fails_the_build(self):
        program = os.path.join('launcher', 'program.py')
        text = read(os.path.join(self.tree, program))
        first, second = re.findall(r'  # @(\w+)$', text, re.MULTILINE)[:2]
        # (label, the program's change, what the reader's message says)
        for label, change, said in (
                ('doubled', lambda text: text.replace('# @%s\n' % second,
                                                      '# @%s @%s\n' % (second, first), 1),
                 'tag @%s doubled' % first),
                ('on a comment line', lambda text: text.replace('# @%s\n' % first,
                                                                '\n# @%s\n' % first, 1),
                 'tag @%s is not on a line that starts a statement' % first)):
            self.edit(program, change)
            status, out, err = self.brivane('-v')
            self.assertEqual((status, out), (1, ''), '%s: %s' % (label, err))
            self.assertEqual(err.count('program_lines: '), 1, err)
            self.assertTrue(said in err, '%s: %s' % (label, err))
            self.restore()


if __name__ == '__main__':
    support.main()
