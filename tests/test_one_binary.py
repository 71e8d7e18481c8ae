"""One core.so for every release interpreter of 2.6 and 2.7: the module
built for the interpreter under test, loaded into each other interpreter of
$CORE_OTHER_PYTHONS (2.7's into 2.6, 2.6's into 2.7, either into a
2-byte-Unicode 2.6), ends every path of run there exactly as it does here:
the same status, standard output, standard error (a traceback whole, with
core.run's entry and its statement line) and calls into the engine. The
paths are the main paths of test_differential's table (those marked
`path`): every query and mode, and failing ones.

$CORE_OTHER_PYTHONS holds interpreter paths separated by spaces; ./test sets
it for each interpreter of CORE_PYTHONS to the other ones, with those of
the variable as it found it. A --with-pydebug interpreter is left out, on
either side: its objects have another layout, so it needs a core.so built
for it (and a release one cannot serve it). With no other release
interpreter the suite skips and says why.

The support refuses to load a core.so built for another interpreter; this
suite does it on purpose (run_child with core_folder and python given).
"""

import os
import sys
import unittest

import support
from support import differential
from test_differential import SCENARIOS


def other_pythons():
    """([release interpreter], [why one is left out]) of $CORE_OTHER_PYTHONS,
    without the interpreter under test."""
    own = support.interpreter_identity()
    pythons, left_out = [], []
    for python in os.environ.get('CORE_OTHER_PYTHONS', '').split():
        fault = support.interpreter_fault('CORE_OTHER_PYTHONS', python)
        if fault:
            raise AssertionError(fault)
        if support.interpreter_identity(python) == own or python in pythons:
            continue
        if support.is_debug(python):
            left_out.append('%s: a --with-pydebug interpreter needs its own build' % python)
        else:
            pythons.append(python)
    return pythons, left_out


class OtherInterpreterTests(unittest.TestCase):

    def setUp(self):
        self.trees = differential.Trees()

    def tearDown(self):
        self.trees.cleanup()

    def ending(self, python, scenario):
        """(status, out, err, reports) of one path, core.so loaded by `python`.
        The trees give every interpreter one script path: the same install
        directory, and the same file names in the tracebacks."""
        seen = differential.observe_child(scenario, self.trees, python=python,
                                          core_folder=support.BUILD_DIR)
        return seen.status, seen.out, seen.err, seen.reports

    def test_every_path_ends_alike_in_the_other_interpreters(self):
        if support.skip_unless_built(self):
            return
        if support.is_debug():
            return support.skip(self, '%s is a --with-pydebug interpreter: its core.so serves '
                                'it alone' % support.PYTHON)
        pythons, left_out = other_pythons()
        if not pythons:
            return support.skip(self, 'no other release interpreter in CORE_OTHER_PYTHONS (%s)'
                                % ('; '.join(left_out) or 'empty'))
        paths = [scenario for scenario in SCENARIOS if scenario.path]
        here = {}
        for scenario in paths:
            here[scenario.name] = self.ending(support.PYTHON, scenario)
        # The paths show what they should: a traceback with core.run's
        # entry, the import's line without the compatibility package.
        entries = [name for name in here if 'in core.run (' in here[name][2]]
        self.assertTrue(entries, here)
        self.assertTrue(here['import without the compatibility package'][1].startswith(
            'not using pycompat\n'))
        for python in pythons:
            differ = []
            for scenario in paths:
                there = self.ending(python, scenario)
                if there != here[scenario.name]:
                    differ.append('%s:\n  here  %r\n  there %r' % (scenario.name,
                                                                    here[scenario.name], there))
            self.assertEqual(differ, [], '%s/core.so in %s:\n%s' % (
                support.BUILD_DIR, python, '\n'.join(differ)))
        for reason in left_out:
            sys.stderr.write('left out: %s\n' % reason)


if __name__ == '__main__':
    support.main()
