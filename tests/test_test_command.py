"""./test, the test command, and what the suites and the heavy runs take
from the environment.

./test passes on to ctest the options that the installed ctest's --help
lists, with their values, in their order; any other argument (which ctest
would drop without a word) ends it with one message, status 2, before it
builds or runs anything. After ctest's summary it names each suite that
CTest shows as skipped, with its reasons: a suite whose every test skipped
ends with support.SKIPPED, one that also failed a test fails, one that
passed a test passes (support.main). A CORE_PYTHONS leg that does not
configure leaves no build folder, and its message names the entry.

./test runs in a scratch tree: a copy of it and of cmake/, with a CMake
project of three small suites of its own, configured for the interpreter
under test, and a `ctest` first on PATH that notes its arguments and runs
the real one.

A suite run by hand whose CORE_PYTHON names no interpreter that can be
started ends with one message, status 2; so does a heavy run given a count
from the environment that is not a positive whole number (CORE_JOBS,
CORE_FUZZ_SECONDS), before it does anything.
"""

import os
import shutil
import sys
import tempfile
import unittest

import support
from test_install import checked, run

SUITES = {
    'skips': ('return support.skip(self, "reason a")', 'return support.skip(self, "reason b")'),
    'fails_and_skips': ('return support.skip(self, "reason c")', 'self.fail("on purpose")'),
    'passes_and_skips': ('return support.skip(self, "reason d")', 'pass'),
}
SUITE = '''\
import unittest

import support


class Tests(unittest.TestCase):

    def test_a(self):
        %s

    def test_b(self):
        %s


if __name__ == '__main__':
    support.main()
'''
PROJECT = '''\
cmake_minimum_required(VERSION 3.20)
project(fixture NONE)
include(cmake/python2.cmake)
enable_testing()
foreach(name %(names)s)
  add_test(NAME ${name} COMMAND "${PYTHON2}" "${CMAKE_SOURCE_DIR}/${name}.py")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE %(skipped)d
    ENVIRONMENT "PYTHONPATH=%(tests)s")
endforeach()
'''
# Notes each call but --help on a line, its arguments separated by tabs.
CTEST = '''\
#!/bin/sh
[ "$1" = --help ] || { printf '%%s\\t' "$@"; echo; } >>"%(calls)s"
exec "%(ctest)s" "$@"
'''
HEAVY_RUNS = os.path.join(support.SOURCE_DIR, 'tests', 'heavy')


def write(path, text, mode=0644):
    f = open(path, 'w')
    try:
        f.write(text)
    finally:
        f.close()
    os.chmod(path, mode)


class TestCommandTests(unittest.TestCase):

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='core-test-command-')
        self.tree = os.path.join(self.folder, 'tree')
        shutil.copytree(os.path.join(support.SOURCE_DIR, 'cmake'),
                        os.path.join(self.tree, 'cmake'), ignore=shutil.ignore_patterns('*.pyc'))
        shutil.copy2(os.path.join(support.SOURCE_DIR, 'test'), self.tree)
        names = sorted(SUITES)
        write(os.path.join(self.tree, 'CMakeLists.txt'), PROJECT % {
            'names': ' '.join(names), 'skipped': support.SKIPPED,
            'tests': os.path.join(support.SOURCE_DIR, 'tests')})
        for name in names:
            write(os.path.join(self.tree, name + '.py'), SUITE % SUITES[name])
        self.calls = os.path.join(self.folder, 'ctest-calls')
        os.mkdir(os.path.join(self.tree, 'bin'))
        write(os.path.join(self.tree, 'bin', 'ctest'),
              CTEST % {'calls': self.calls, 'ctest': support.which('ctest')}, 0755)
        self.env = dict(os.environ)
        self.env['PATH'] = os.path.join(self.tree, 'bin') + os.pathsep + self.env['PATH']
        self.env.pop('CORE_PYTHONS', None)
        self.env.pop('PYTHONUNBUFFERED', None)
        checked(['cmake', '-S', self.tree, '-B', os.path.join(self.tree, 'build'),
                 '-DPYTHON2=%s' % support.PYTHON])

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def run_test_command(self, *words, **settings):
        env = dict(self.env)
        env.update(settings)
        return run([os.path.join(self.tree, 'test')] + list(words), env=env, cwd=self.folder)

    def ctest_calls(self):
        if not os.path.exists(self.calls):
            return []
        f = open(self.calls)
        try:
            return [line.rstrip('\n').split('\t')[:-1] for line in f]
        finally:
            f.close()

    def test_passes_the_options_of_ctest_on(self):
        words = ['-R', '^skips$', '-j', '2', '--timeout', '60', '--show-only=human']
        status, out, err = self.run_test_command(*words)
        self.assertEqual(status, 0, out + err)
        [call] = self.ctest_calls()
        self.assertEqual(call[-len(words):], words)
        self.assertTrue('Test #3: skips' in out and 'Total Tests: 1' in out, out)

    def test_refuses_what_ctest_would_drop(self):
        # (arguments, the word the one message names)
        for words, named in ((['--bogus'], "'--bogus'"),
                             (['-R', 'scanner', '--bogus'], "'--bogus'"),
                             (['scanner'], "'scanner'"),
                             (['-Rscanner'], "'-Rscanner'"),
                             (['--timeout=60'], "'--timeout=60'"),
                             (['-j', '2', '-R'], '-R needs a value')):
            status, out, err = self.run_test_command(*words)
            self.assertEqual((status, out), (2, ''), words)
            self.assertEqual(len(err.splitlines()), 1, err)
            self.assertTrue(named in err, err)
        self.assertEqual(self.ctest_calls(), [])

    def test_names_each_skipped_suite(self):
        python = 'x=%s=none' % support.PYTHON
        for label, settings in (('build/', {}), ('a leg', {'CORE_PYTHONS': python})):
            status, out, err = self.run_test_command(**settings)
            self.assertNotEqual(status, 0, label)
            for name, ending in (('skips', '***Skipped'), ('fails_and_skips', '***Failed'),
                                 ('passes_and_skips', ' Passed')):
                self.assertTrue([line for line in out.splitlines()
                                 if ': %s ' % name in line and ending in line], (name, out))
            skipped = ('\nSkipped suites:\n'
                       '  skips: Tests.test_a: reason a\n'
                       '  skips: Tests.test_b: reason b\n')
            self.assertTrue(skipped in out, '%s: %s' % (label, out))
            self.assertFalse('reason d' in out[out.index(skipped):], out)
        self.assertTrue(out.endswith('tests failed out of 3; skipped: skips\n'), out)

    def test_a_leg_that_does_not_configure_leaves_no_folder(self):
        # CORE_PYTHONS splits at blanks, which the test's own folder may hold.
        entry = 'x=/nonexistent/no-such-python'
        status, out, err = self.run_test_command(CORE_PYTHONS=entry)
        self.assertEqual(status, 1, out + err)
        self.assertTrue("in the CORE_PYTHONS entry '%s'" % entry in ' '.join(out.split()), out)
        self.assertTrue(out.endswith('\npython x: configure failed\n'), out)
        self.assertFalse(os.path.exists(os.path.join(self.tree, 'build-x')))


class EnvironmentTests(unittest.TestCase):

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='core-environment-')

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_core_python_names_an_interpreter(self):
        not_executable = os.path.join(self.folder, 'python')
        write(not_executable, '')
        suite = os.path.join(support.SOURCE_DIR, 'tests', 'test_run_entry.py')
        for python, fault in ((os.path.join(self.folder, 'none'), 'not a file'),
                              (not_executable, 'not executable')):
            env = dict(os.environ)
            env['CORE_PYTHON'] = python
            status, out, err = run([sys.executable, suite], env=env)
            self.assertEqual((status, out), (2, ''), err)
            self.assertEqual(err, 'test_run_entry: CORE_PYTHON names %s, which is %s\n'
                             % (python, fault))

    def test_heavy_runs_refuse_a_bad_count(self):
        build = os.path.join(self.folder, 'build')
        # (heavy run, variable, value); a run that took its value would fail
        # soon after all the same: no core.so, no compiler.
        for name, variable, value in (('valgrind', 'CORE_JOBS', '0'),
                                      ('alloc', 'CORE_JOBS', '1.5'),
                                      ('sanitizers', 'CORE_JOBS', 'two'),
                                      ('fuzz', 'CORE_JOBS', '-2'),
                                      ('fuzz', 'CORE_FUZZ_SECONDS', '0'),
                                      ('fuzz', 'CORE_FUZZ_SECONDS', 'abc'),
                                      ('threads', 'CORE_THREADS_SECONDS', '2s')):
            env = dict(os.environ)
            env.update({'CORE_SOURCE_DIR': support.SOURCE_DIR, 'CORE_BUILD_DIR': build,
                        'CORE_PYTHON': support.PYTHON, 'CXX': 'no-such-compiler',
                        'CORE_FUZZ_CXX': 'no-such-compiler', variable: value})
            status, out, err = run(['bash', os.path.join(HEAVY_RUNS, name + '.sh')], env=env)
            self.assertEqual((status, out, err), (
                2, '', "%s: %s must be a positive whole number, not '%s'\n"
                % (name, variable, value)))
            self.assertFalse(os.path.exists(build), name)


if __name__ == '__main__':
    support.main()
