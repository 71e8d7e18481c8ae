"""The traceback entries of run: a failure repeated gives the same traceback,
every comparison of the option scan fails on the line of its own
statement, and every mode row fails on a statement line of its own, the
same one each time.
"""

import sys
import traceback
import unittest

import support
from support import lines
from support.engine import MODE_ROWS, MODE_WORDS
from support.shaped import OperationCase


class FailsAtComparison(str):
    """A word that compares as its text and raises at its comparison
    number `fail_at` (counted from 1)."""

    def __new__(cls, text, fail_at):
        self = str.__new__(cls, text)
        self.fail_at = fail_at
        self.count = 0
        return self

    def __eq__(self, other):
        self.count += 1
        if self.count == self.fail_at:
            raise ValueError('comparison %d' % self.count)
        return str.__eq__(self, other)

    def __ne__(self, other):
        return not self.__eq__(other)

    __hash__ = str.__hash__


# The comparisons that the scan makes of the word "--get-file-info-with-id",
# in order, by the statement each stands in.
FILE_INFO_WITH_ID_COMPARISONS = [
    'kScanVersion', 'kScanVersion', 'kScanMode', 'kScanInfohash', 'kScanFileInfo',
    'kScanFileInfo', 'kScanWhichFileInfo', 'kScanWhichFileInfoWithId']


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


class ScanTracebackTests(OperationCase):

    def test_each_comparison_fails_on_its_own_line(self):
        entries = []

        def record_entry():
            entries.extend([entry for entry in traceback.extract_tb(sys.exc_info()[2])
                            if entry[2].startswith('core.run (')])
        self.patch.set(self.core, 'print_exc', record_entry)
        for number, constant in enumerate(FILE_INFO_WITH_ID_COMPARISONS):
            word = FailsAtComparison('--get-file-info-with-id', number + 1)
            self.run_core([word, 'a.torrent'])
            self.assertEqual(self.fake_os.exits, [1], constant)
            self.assertEqual(entries[-1][1], lines.line(constant), constant)
            self.assertEqual(word.count, number + 1, constant)
        self.assertEqual(len(entries), len(FILE_INFO_WITH_ID_COMPARISONS))


class RowTracebackTests(OperationCase):
    """Every mode row fails at the same place of the code, one statement line
    for each row: each failure's traceback entry shows its own row's line,
    and the same one when it fails again."""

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
        lines = [tb[-1][1] for tb in first]
        self.assertEqual(len(set(lines)), len(MODE_WORDS), lines)
        # One place of the code.
        self.assertEqual(len(set([tb[-1][2] for tb in first])), 1, first)


if __name__ == '__main__':
    unittest.main()
