"""One core.so for every release interpreter of 2.6 and 2.7: the module
built for the interpreter under test, loaded into each other interpreter of
$CORE_OTHER_PYTHONS (2.7's into 2.6, 2.6's into 2.7, either into a
2-byte-Unicode 2.6), ends every path of run there exactly as it does here:
the same status, standard output, standard error (a traceback whole, with
core.run's entry and its statement line) and calls into the engine. The
paths are test_program's: every query and mode, and failing ones.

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
import shutil
import sys
import tempfile
import unittest

import support
from test_program import AFTER, PATHS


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
        self.folder = tempfile.mkdtemp(prefix='core-one-binary-')
        self.trees = {}

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)
        for tree in self.trees.values():
            tree.cleanup()

    def ending(self, python, words, before_run, call, pycompat):
        """(status, out, err, reports) of one path, core.so loaded by `python`."""
        if pycompat not in self.trees:
            self.trees[pycompat] = support.EngineTree(pycompat=pycompat, engine=True)
        # One script path for every interpreter: the same install directory,
        # and the same file names in the tracebacks.
        result = support.run_child(words, engine=self.trees[pycompat], before_run=before_run,
                                   call=call + '\n' + AFTER,
                                   script=os.path.join(self.folder, 'bin', 'launch.py'),
                                   core_folder=support.BUILD_DIR, python=python)
        return result.status, result.out, result.err, result.reports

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
        paths = [(label, words, before_run, call, support.PYCOMPAT_OK)
                 for label, words, before_run, call in PATHS]
        paths.append(('import without the compatibility package', ['-v'], '', 'core.run()',
                      support.PYCOMPAT_MISSING))
        here = {}
        for label, words, before_run, call, pycompat in paths:
            here[label] = self.ending(support.PYTHON, words, before_run, call, pycompat)
        # The paths show what they should: a traceback with core.run's
        # entry, the import's line without the compatibility package.
        entries = [label for label in here if 'in core.run (' in here[label][2]]
        self.assertTrue(entries, here)
        self.assertTrue(here['import without the compatibility package'][1].startswith(
            'not using pycompat\n'))
        for python in pythons:
            differ = []
            for label, words, before_run, call, pycompat in paths:
                there = self.ending(python, words, before_run, call, pycompat)
                if there != here[label]:
                    differ.append('%s:\n  here  %r\n  there %r' % (label, here[label], there))
            self.assertEqual(differ, [], '%s/core.so in %s:\n%s' % (
                support.BUILD_DIR, python, '\n'.join(differ)))
        for reason in left_out:
            sys.stderr.write('left out: %s\n' % reason)


if __name__ == '__main__':
    support.main()
