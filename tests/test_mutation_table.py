"""The mutation table (tests/mutation/mutants.py) still applies to the source:
every replacement's old text occurs exactly once in its file, so that no
mutant silently stops testing anything after an edit of the code."""

import os
import sys
import unittest

import support

sys.path.insert(0, os.path.join(support.TESTS_DIR, 'mutation'))
import mutants  # noqa: E402
import mutate  # noqa: E402


class MutationTableTests(unittest.TestCase):

    def test_every_mutant_applies_once(self):
        stale = []
        for mutant in mutants.MUTANTS:
            path = os.path.join(support.SOURCE_DIR, mutant.path)
            f = open(path, 'rb')
            try:
                text = f.read()
            finally:
                f.close()
            try:
                changed = mutate.mutated_text(text, mutant)
            except ValueError:
                stale.append('%s: %s' % (mutant.name, sys.exc_info()[1]))
                continue
            if changed == text:
                stale.append('%s: changes nothing' % mutant.name)
        self.assertEqual(stale, [])

    def test_names_are_unique(self):
        names = [mutant.name for mutant in mutants.MUTANTS]
        self.assertEqual(sorted(set(names)), sorted(names))


if __name__ == '__main__':
    unittest.main()
