"""The comparisons of run, each the interpreter's rich comparison for equality
with its result truth-tested: a str subclass with its own __eq__ decides as
a word and as a mode, words that hold a NUL byte are not the words they
begin with, and a comparison right below the recursion limit fails where
the interpreter's own comparison fails.
"""

import sys

import support
from support.engine import VERSION_LINE
from support.words import MODE_WORDS, OPTION_WORDS, mode_row
from support.shaped import (EqStr, LimitAtSecondLength, LimitAtValue, NeverEqualStr,
                            OperationCase, PlainStr)


class ComparisonTests(OperationCase):
    """The comparisons of the option words and the mode words are the word's
    own rich comparison, its result truth-tested."""

    def test_str_subclass_with_own_eq_as_word(self):
        # Its __eq__ is asked at every option word, in the table's order, and
        # its answer decides: it claims to be "--version".
        word = EqStr('not-an-option', claim='--version')
        outcome = self.run_core([word])
        self.assertEqual(word.seen, ['-v', '--version'])
        self.assertEqual(outcome.ending, 0, outcome)
        self.assertEqual(outcome.out, VERSION_LINE)

        # Claiming nothing, it is compared with every option word, and then
        # the missing mode is reported.
        word = EqStr('--versio')
        outcome = self.run_core([word])
        self.assertEqual(word.seen, OPTION_WORDS)
        self.assertEqual(outcome.ending, 1, outcome)

    def test_str_subclass_with_own_eq_as_mode(self):
        # It claims to be the last mode word.
        last = mode_row(MODE_WORDS[-1])
        mode = EqStr('no-such-mode', claim=last[0])
        outcome = self.run_core(['--mode', mode])
        self.assertEqual(mode.seen, MODE_WORDS)
        self.assertEqual([call[:2] for call in outcome.calls], [last[1:3]], outcome)

        # An equal text that says it is not equal is not the mode it spells.
        mode = NeverEqualStr('stream')
        outcome = self.run_core(['--mode', mode])
        self.assertEqual(mode.seen, MODE_WORDS)
        self.assertEqual(outcome.calls, [])
        self.assertTrue('unknown mode:' in outcome.out, outcome)

    def test_words_with_a_nul_byte_are_not_the_words_they_begin_with(self):
        table = [
            (['--version\0junk'], 1, 'missing --mode parameter\n'),
            (['-v\0'], 1, 'missing --mode parameter\n'),
            (['--mode', 'stream\0x'], 1, 'unknown mode: stream\0x\n'),
        ]
        for words, code, out in table:
            outcome = self.run_core(words)
            self.assertEqual((outcome.ending, outcome.out, outcome.calls), (code, out, []), words)


class RecursionLimitTests(OperationCase):
    """A comparison right after the word list's own method has brought the
    recursion limit within one level fails as the general comparison does,
    before anything is printed. Printing to a real file makes no call, so a
    comparison that wrongly passed would show at once in what is printed."""

    def printed(self, words):
        out, err = support.real_file(), support.real_file()
        limit = sys.getrecursionlimit()
        streams = sys.stdout, sys.stderr
        sys.stdout, sys.stderr = out, err
        try:
            try:
                try:
                    self.core.run(words)
                finally:
                    # Before the except clause: matching it may make calls.
                    sys.setrecursionlimit(limit)
            except (RuntimeError, SystemExit):
                pass
        finally:
            sys.stdout, sys.stderr = streams
        return support.file_text(out) + support.file_text(err)

    def test_comparisons_meet_the_limit_where_the_general_comparison_does(self):
        # (label, word list at a slack, what it prints when no comparison fails)
        table = [
            ('the general comparison of a str subclass as the mode',
             lambda slack: LimitAtValue(['--mode', PlainStr('x')], slack), 'unknown mode: x\n'),
            ('two exact strs: the mode and a mode word',
             lambda slack: LimitAtValue(['--mode', 'x'], slack), 'unknown mode: x\n'),
            ('two exact ints: the position and the last one',
             lambda slack: LimitAtSecondLength(['--get-infohash'], slack), 'missing path\n'),
        ]
        slacks = range(12)
        printed = {}
        for label, words, text in table:
            printed[label] = [text in self.printed(words(slack)) for slack in slacks]
        general = printed[table[0][0]]
        # The slacks reach from a failing comparison to one that works.
        self.assertTrue(True in general and False in general, general)
        for label, words, text in table[1:]:
            self.assertEqual(printed[label], general, label)


if __name__ == '__main__':
    support.main()
