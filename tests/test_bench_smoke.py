"""The benchmark still works: --quick runs of bench/bench.py.

The report's head names the module and the interpreter by paths relative to
the clone, or with ~ for the home folder, never by this machine's folders.

No figure is judged here; the run only has to finish, report every section,
the whole fresh process with its limit row and a verdict for each goal, and
find core, the floor, the plain rendition and (where cython3 works) its
Cython build in agreement on the output and exit status of every path. A
Cython that is missing or fails is a left-out column with its reason, never
a failure, and one from a TMPDIR whose path is not UTF-8 still works.
"""

import os
import shutil
import subprocess
import tempfile
import unittest

import support

BENCH = os.path.join(support.SOURCE_DIR, 'bench', 'bench.py')
PATHS = ('--mode stream', '--get-infohash')
FAILING_CYTHON = '''\
#!/bin/sh
echo "cython3 stand-in: refuses to compile" >&2
exit 3
'''


def on_path(name, path=None):
    for folder in (path or os.environ.get('PATH', '')).split(os.pathsep):
        if os.access(os.path.join(folder, name), os.X_OK):
            return True
    return False


def run_bench(options=(), env=None):
    support.check_core()
    process = subprocess.Popen([support.PYTHON, BENCH, '--quick', '--build-dir',
                                support.BUILD_DIR] + list(options),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=env or dict(os.environ))
    out, err = process.communicate()
    return process.returncode, out, err


def verdicts(out):
    """{(path, peer): verdict} of the goals table of a report."""
    found = {}
    for line in out[out.index('## Goals'):].splitlines():
        cells = [cell.strip() for cell in line.strip('| ').split(' | ')]
        if len(cells) == 3 and ': core at or below ' in cells[0]:
            path, peer = cells[0].split(', ', 1)[1].split(': core at or below ')
            found[(path, peer)] = cells[2]
    return found


class BenchSmokeTest(unittest.TestCase):

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix='bench-smoke-')

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def assertRan(self, status, out, err):
        self.assertEqual(status, 0, out + err)
        self.assertFalse('PROBLEM' in out, out)

    def assertFreshRows(self, out, impls):
        for path in PATHS:
            for impl in impls:
                self.assertTrue('| %s | %s |' % (path, impl) in out, (path, impl, out))

    def test_quick_run_reports_every_section(self):
        status, out, err = run_bench()
        self.assertRan(status, out, err)
        # The report names no folder of this machine: the module relative
        # to the clone (or a placeholder), the home folder as ~.
        for folder in (support.SOURCE_DIR, os.path.expanduser('~')):
            self.assertFalse(folder + os.sep in out, (folder, out[:out.index('## 1.')]))
        for heading in ('## 1. The whole fresh process', '## 2. The import',
                        '## 3. Per-call cost of run', '## 4. Scan cost per word', '## Goals'):
            self.assertTrue(heading in out, heading)
        self.assertFreshRows(out, ('interpreter', 'limit row', 'core', 'plain'))
        for path in ('mode tracker', 'missing mode', 'version -v', '--get-infohash',
                     '--get-file-info-with-id'):
            self.assertTrue('| %s |' % path in out, path)
        found = verdicts(out)
        self.assertEqual(sorted(found.keys()), sorted(
            [(path, peer) for path in PATHS for peer in ('plain', 'cython')]), out)
        for goal, verdict in found.items():
            self.assertTrue(verdict in ('MET', 'MISSED') or verdict.startswith('n/a: '),
                            (goal, verdict))
        if on_path('cython3'):
            self.assertFreshRows(out, ('cython',))
            self.assertTrue('| cython |' in out[out.index('## 3. Per-call'):], out)
        else:
            self.assertTrue('- Cython reference: left out (no cython3 on the path)' in out, out)

    def test_failing_cython_is_left_out_with_its_reason(self):
        fake = os.path.join(self.scratch, 'bin')
        os.mkdir(fake)
        script = os.path.join(fake, 'cython3')
        f = open(script, 'w')
        f.write(FAILING_CYTHON)
        f.close()
        os.chmod(script, 0755)
        env = dict(os.environ)
        env['PATH'] = fake + os.pathsep + env.get('PATH', '')
        status, out, err = run_bench(['--sections', 'fresh'], env)
        self.assertRan(status, out, err)
        self.assertTrue('- Cython reference: left out (cython3 failed with status 3: '
                        'cython3 stand-in: refuses to compile)' in out, out)
        self.assertFreshRows(out, ('limit row', 'core', 'plain'))
        self.assertFalse('| cython |' in out, out)
        for path in PATHS:
            verdict = verdicts(out)[(path, 'cython')]
            if on_path('valgrind'):
                self.assertTrue(verdict.startswith('n/a: cython left out (cython3 failed'),
                                verdict)

    def test_cython_from_a_tmpdir_that_is_not_utf8(self):
        if not on_path('cython3'):
            return support.skip(self, 'no cython3 on the path')
        tmpdir = os.path.join(self.scratch, 'not \xff utf-8')
        os.mkdir(tmpdir)
        env = dict(os.environ)
        env['TMPDIR'] = tmpdir
        status, out, err = run_bench(['--sections', 'fresh', '--no-callgrind'], env)
        self.assertRan(status, out, err)
        self.assertFreshRows(out, ('core', 'plain', 'cython'))
        self.assertEqual(os.listdir(tmpdir), [])


if __name__ == '__main__':
    support.main()
