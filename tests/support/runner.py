"""How a suite runs and skips: every tests/test_*.py ends with

    if __name__ == '__main__':
        support.main()

main() takes unittest.main's command line (test names, -v). Before any test
it checks CORE_PYTHON: when it names no executable file, the suite ends at
once with one message that names the variable and the path, status 2. After
the tests it writes one line on standard error for each test that skipped,
`skipped: <Class.test>: <reason>`, and ends with

    1        a test failed or erred (whether or not others skipped);
    SKIPPED  every test that ran skipped: CTest's SKIP_RETURN_CODE of the
             suites (tests/CMakeLists.txt), which shows the suite as
             skipped, and ./test's summary with these lines;
    0        otherwise.

skip(test, reason) skips a test, `return skip(self, reason)`: Python 2.7
raises unittest's SkipTest; 2.6 has no skipping, so the test returns (and
passes), and main() counts it all the same. skip_unless_built(test) is True
after skipping when core.so is missing: `if skip_unless_built(self): return`.

interpreter_fault(setting, path) says what is wrong with an interpreter that
a setting names (missing, not executable), or gives None.

environment_count(name, default) is the positive whole number that the
environment variable `name` holds, else `default`: any other value ends the
suite at once with one message that names the variable, status 2.
"""

import os
import sys
import unittest

import support

# The status of a suite whose every test skipped: CORE_SKIP_STATUS of
# tests/CMakeLists.txt, the SKIP_RETURN_CODE of the suites and heavy runs.
SKIPPED = 77

# (test id, reason) of every skip of this process.
_skips = []


def skip(test_case, reason):
    """Skips a test; use as `return skip(self, reason)`."""
    _skips.append((test_case.id(), reason))
    if hasattr(test_case, 'skipTest'):
        test_case.skipTest(reason)


def skip_unless_built(test_case):
    """True after skipping when core.so is missing: `if skip_unless_built(self): return`."""
    if os.path.exists(support.CORE_SO):
        return False
    skip(test_case, 'core.so not built at %s' % support.CORE_SO)
    return True


def interpreter_fault(setting, path):
    """Why the interpreter at `path`, which `setting` names, cannot be
    started; None when it can."""
    if not os.path.isfile(path):
        return '%s names %s, which is not a file' % (setting, path)
    if not os.access(path, os.X_OK):
        return '%s names %s, which is not executable' % (setting, path)
    return None


def environment_count(name, default):
    """$name as a positive whole number, or `default` when it is unset or
    empty; another value ends the suite with one message, status 2."""
    text = os.environ.get(name, '')
    if not text:
        return default
    if not (text.isdigit() and int(text) > 0):
        suite = os.path.splitext(os.path.basename(sys.argv[0]))[0]
        sys.stderr.write('%s: %s must be a positive whole number, not %r\n' % (suite, name, text))
        sys.exit(2)
    return int(text)


class _Runner(unittest.TextTestRunner):
    """unittest's runner, keeping the result for main()."""

    results = []

    def run(self, test):
        result = unittest.TextTestRunner.run(self, test)
        _Runner.results.append(result)
        return result


def main():
    suite = os.path.splitext(os.path.basename(sys.argv[0]))[0]
    if os.environ.get('CORE_PYTHON'):
        fault = interpreter_fault('CORE_PYTHON', os.environ['CORE_PYTHON'])
        if fault:
            sys.stderr.write('%s: %s\n' % (suite, fault))
            sys.exit(2)
    try:
        unittest.main(module='__main__', testRunner=_Runner)
    except SystemExit:
        if not _Runner.results:
            raise  # a usage error or -h: no test ran
    result = _Runner.results[-1]
    skipped = {}
    for test_id, reason in _skips:
        name = test_id.split('.', 1)[-1]
        skipped.setdefault(name, reason)
        sys.stderr.write('skipped: %s: %s\n' % (name, reason))
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun and len(skipped) >= result.testsRun:
        sys.exit(SKIPPED)
    sys.exit(0)
