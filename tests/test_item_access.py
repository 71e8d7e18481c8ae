"""Item access and item deletion of run, each the interpreter's own: a list
subclass as the word list or as sys.argv answers every fetch and removal
itself, in the order of the statements, and an index out of range raises
the list's own error.
"""

import sys

import support
from support.engine import VERSION_LINE
from support.shaped import INSTALL_DIR, OperationCase, RecordingList


class ItemTests(OperationCase):
    """Item access on the word list and on sys.argv is the object's own."""

    def test_list_subclass_as_word_list(self):
        # Every fetch and removal goes through the subclass, in statement order.
        words = RecordingList(['--mode', 'stream', 'rest'])
        outcome = self.run_core(words)
        self.assertEqual(words.ops, [('get', 0)] * 3 + [('get', 1), ('del', 1), ('del', 0)])
        self.assertEqual(list.__iter__(words).next(), 'rest')
        self.assertEqual(outcome.calls[0][2], ('brivane', words))

        # Its __getitem__ answers: position 0 reads as "-v".
        words = RecordingList(['plain'], answer=lambda index: '-v')
        outcome = self.run_core(words)
        self.assertEqual(outcome.ending, 0, outcome)
        self.assertEqual(outcome.out, VERSION_LINE)

    def test_list_subclass_as_sys_argv(self):
        argv = RecordingList([INSTALL_DIR + '/launch.py', '--mode', 'stream'])
        self.patch.set(sys, 'argv', argv)
        outcome = self.run_core()
        # argv[0] for the install directory through the subclass; the words
        # are a slice, a plain list.
        self.assertEqual(argv.ops, [('get', 0)])
        self.assertEqual(outcome.calls[0][2], ('brivane', []))

    def test_out_of_range_items_raise_the_lists_own_error(self):
        # An exact list and an exact int that is out of range: the error is
        # the general subscript's.
        self.patch.set(sys, 'argv', [])
        outcome = self.run_core(['--mode', 'stream'])
        self.assertEqual(self.caught, [support.error_of(lambda: [][0])])
        self.assertEqual(outcome.exits, [1])


if __name__ == '__main__':
    support.main()
