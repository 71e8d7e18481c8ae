"""The benchmark still works: one --quick run of bench/bench.py.

No timing is judged here; the run only has to finish, report every section,
and find core, the floor, the plain-Python launcher and (where cython3 is
installed) its Cython build in agreement on the output and exit status of
every path.
"""

import os
import subprocess
import unittest

import support

BENCH = os.path.join(support.SOURCE_DIR, 'bench', 'bench.py')


def run_bench(*options):
    support.check_core()
    process = subprocess.Popen([support.PYTHON, BENCH, '--quick',
                                '--build-dir', support.BUILD_DIR] + list(options),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = process.communicate()
    return process.returncode, out, err


class BenchSmokeTest(unittest.TestCase):

    def test_quick_run_reports_every_section(self):
        status, out, err = run_bench()
        self.assertEqual(status, 0, out + err)
        for heading in ('## 1. Import cost', '## 2. Per-call cost of run',
                        '## 3. Scan cost per word', '## Goals'):
            self.assertTrue(heading in out, heading)
        self.assertFalse('PROBLEM' in out, out)
        for path in ('mode tracker', 'missing mode', 'version -v', '--get-infohash',
                     '--get-file-info-with-id'):
            self.assertTrue('| %s |' % path in out, path)
        # The Cython reference is built where cython3 is on the path, and
        # skipped with a line that says so where it is not.
        have_cython = [folder for folder in os.environ.get('PATH', '').split(os.pathsep)
                       if os.access(os.path.join(folder, 'cython3'), os.X_OK)]
        if have_cython:
            self.assertTrue('| cython |' in out, out)
        else:
            self.assertTrue('- Cython reference: skipped (no cython3 on the path)' in out, out)


if __name__ == '__main__':
    unittest.main()
