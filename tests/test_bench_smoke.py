"""The benchmark still works: one --quick run of bench/bench.py.

No timing is judged here; the run only has to finish, report every section,
and find core, the floor and the plain-Python launcher in agreement on the
output and exit status of every path.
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


if __name__ == '__main__':
    unittest.main()
