"""The traceback entries of run: a failure repeated gives the same traceback,
and every mode row fails at one place of the code, on its own row's line,
the same one each time. (test_differential checks the line of every failing
statement of run against the program's tags.)
"""

import sys
import traceback
import unittest

import support
from support import lines
from support.words import MODE_ROWS, MODE_WORDS
from support.shaped import OperationCase


class TracebackEntryTests(OperationCase):

    def test_repeated_failure_gives_the_same_traceback(self):
        texts = []
        captured = support.Captured().start()
        try:
            for words in (['-v'], ['-v'], []):
                try:
                    self.core.run(words)
                except SystemExit:
                    texts.append(''.join(traceback.format_exception(*sys.exc_info())))
        finally:
            captured.stop()
        self.assertEqual(texts[0], texts[1])
        self.assertNotEqual(texts[0], texts[2])
        self.assertTrue('core.run (' in texts[0], texts[0])


class RowTracebackTests(OperationCase):
    """Every mode row fails at the same place of the code, each on the line
    of its own row's import (a missing entry point), and on the same line
    when it fails again."""

    def test_rows_keep_their_lines(self):
        entries = []

        def record_entries():
            entries.append(traceback.extract_tb(sys.exc_info()[2]))
        self.patch.set(self.core, 'print_exc', record_entries)
        for word, module, entry, shape, kwargs in MODE_ROWS:
            __import__(module)
            self.patch.delete(sys.modules[module], entry)
        for attempt in range(2):
            for word in MODE_WORDS:
                self.run_core(['--mode', word])
        self.assertEqual(len(entries), 2 * len(MODE_WORDS))
        first, again = entries[:len(MODE_WORDS)], entries[len(MODE_WORDS):]
        self.assertEqual(again, first)
        self.assertEqual([tb[-1][1] for tb in first],
                         [lines.line(lines.row_tag(word) + 'Import') for word in MODE_WORDS])
        # One place of the code.
        self.assertEqual(len(set([tb[-1][2] for tb in first])), 1, first)


if __name__ == '__main__':
    unittest.main()
