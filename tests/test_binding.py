"""Binding of run's one argument `params` and the four TypeError texts."""

import sys
import traceback

import support

COUNT_2 = 'run() takes at most 1 positional argument (2 given)'
COUNT_3 = 'run() takes at most 1 positional argument (3 given)'
MULTIPLE = "run() got multiple values for keyword argument 'params'"
UNEXPECTED_FOO = "run() got an unexpected keyword argument 'foo'"
KEY_TYPE = 'run() keywords must be strings'
# A "params" that is not the interned string: the binding finds it by its bytes.
FRESH_PARAMS = ''.join(['par', 'ams'])


class Argv(list):
    """A sys.argv that records whether its length was taken."""

    def __init__(self, words):
        list.__init__(self, words)
        self.lengths = 0

    def __len__(self):
        self.lengths += 1
        return list.__len__(self)


BindingCase = support.InProcessCase


class TypeErrorTests(BindingCase):

    CASES = [
        # (positional, keywords, text)
        ((1, 2), {}, COUNT_2),
        ((None, None), {}, COUNT_2),
        ((1, 2, 3), {}, COUNT_3),
        ((1, 2), {'foo': 1}, COUNT_2),
        ((1, 2), {'params': 1}, COUNT_2),
        (([],), {'params': []}, MULTIPLE),
        ((None,), {'params': None}, MULTIPLE),
        (([],), {FRESH_PARAMS: []}, MULTIPLE),
        (([],), {u'params': []}, KEY_TYPE),
        ((), {'foo': 1}, UNEXPECTED_FOO),
        (([],), {'foo': 1}, UNEXPECTED_FOO),
        ((), {'params': [], 'foo': 1}, UNEXPECTED_FOO),
        ((), {'params': None, 'foo': None}, UNEXPECTED_FOO),
        ((), {1: 2}, KEY_TYPE),
        (([],), {1: 2}, KEY_TYPE),
        ((), {'params': [], 1: 2}, KEY_TYPE),
    ]

    def test_texts(self):
        for args, kwargs, text in self.CASES:
            argv = self.patch.set(sys, 'argv', Argv(['prog', '--mode']))
            try:
                self.run_core_with(args, kwargs)
            except TypeError:
                value = sys.exc_info()[1]
                tb = sys.exc_info()[2]
            else:
                self.fail('no TypeError for %r %r' % (args, kwargs))
            case = '%r %r' % (args, kwargs)
            self.assertTrue(type(value) is TypeError, case)
            self.assertEqual(str(value), text, case)
            # One entry for core.run, nothing printed, nothing looked up.
            names = [entry[2] for entry in traceback.extract_tb(tb)]
            self.assertEqual(len([n for n in names if n.startswith('core.run')]), 1, case)
            self.assertEqual(names[-1].split(' ')[0], 'core.run', case)
            self.assertEqual((self.captured.out, self.captured.err), ('', ''), case)
            self.assertEqual(argv.lengths, 0, case)
            self.assertEqual(self.fake_os.exits, [], case)

    def test_order_decides_between_two_errors(self):
        # u'params' is not a str: the walk reports it when it comes first.
        for kwargs in ({u'params': [], 'foo': 1}, {'foo': 1, u'params': []}):
            first = list(kwargs.keys())[0]
            if first == 'foo' and type(first) is str:
                text = UNEXPECTED_FOO
            else:
                text = KEY_TYPE
            try:
                self.run_core_with((), kwargs)
            except TypeError:
                self.assertEqual(str(sys.exc_info()[1]), text, repr(kwargs))
            else:
                self.fail('no TypeError for %r' % (kwargs,))
        # With a positional argument, the keyword `params` (or `foo`) that
        # comes first in the dictionary decides.
        kwargs = {'params': 1, 'foo': 1}
        first = list(kwargs.keys())[0]
        expected = {'params': MULTIPLE, 'foo': UNEXPECTED_FOO}[first]
        try:
            self.run_core_with(([],), kwargs)
        except TypeError:
            self.assertEqual(str(sys.exc_info()[1]), expected)
        else:
            self.fail('no TypeError')

    def test_exception_being_handled_untouched(self):
        try:
            raise ValueError('outer')
        except ValueError:
            outer = sys.exc_info()[1]
            try:
                try:
                    self.run_core(1, 2)
                finally:
                    self.assertTrue(sys.exc_info()[1] is outer)
            except TypeError:
                pass


class BoundValueTests(BindingCase):
    """Which value is bound shows in whether sys.argv is consulted and in what
    the scanner removes from the bound list."""

    def test_none_takes_sys_argv(self):
        for args, kwargs in [((), {}), ((None,), {}), ((), {'params': None}),
                             ((), {u'params': None})]:
            argv = self.patch.set(sys, 'argv', Argv(['prog', '--mode', 'zz']))
            outcome = self.run_core_with(args, kwargs)
            self.assertEqual(outcome.ending, 1)
            self.assertTrue(argv.lengths >= 1, '%r %r' % (args, kwargs))
            self.assertEqual(outcome.out.splitlines()[-1], 'unknown mode: zz')
            self.assertEqual(list(argv), ['prog', '--mode', 'zz'])

    def test_given_value_is_used(self):
        for how in ('position', 'keyword', 'unicode keyword'):
            argv = self.patch.set(sys, 'argv', Argv(['prog']))
            words = ['a', '--mode', 'yy', 'b']
            if how == 'position':
                outcome = self.run_core(words)
            elif how == 'keyword':
                outcome = self.run_core(params=words)
            else:
                outcome = self.run_core_with((), {u'params': words})
            self.assertEqual(outcome.ending, 1, how)
            self.assertEqual(argv.lengths, 0, how)
            self.assertEqual(outcome.out, 'unknown mode: yy\n', how)
            self.assertEqual(words, ['a', 'b'], how)

    def test_str_subclass_keyword(self):
        class Key(str):
            pass
        words = ['--mode', 'q']
        outcome = self.run_core_with((), {Key('params'): words})
        self.assertEqual(outcome.ending, 1)
        self.assertEqual(words, [])
        self.assertEqual(outcome.out, 'unknown mode: q\n')


if __name__ == '__main__':
    support.main()
