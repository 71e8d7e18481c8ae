"""The option scan of core.run: which option it recognises, the value it
takes, and what is left of the caller's own word list.

The scan is observed in-process through what follows it: the call log of
the stand-in engine shows the dispatched entry (and the word list it
receives) and the torrent path that the query paths hand to TorrentDef.load;
the version line, "missing --mode parameter" and "unknown mode: X" show the
rest.
"""

import itertools
import json
import sys

import support
from support import lines
from support.engine import CONTENT_ID, INFOHASH_HEX
from support.words import MODE_ROWS, MODE_WORDS, QUERY_OPTIONS

VERSION = ('version', None)
MISSING_MODE = ('mode', None)


def mode(value):
    return ('mode', value)


def infohash(path):
    return ('infohash', path)


def file_info(path):
    return ('file_info', path)


def content_id(path):
    return ('content_id', path)


def scan_choice(outcome):
    """What the scan chose, as the later stages show it: (kind, value)."""
    if outcome.out.startswith('version: '):
        return VERSION
    loads = [call for call in outcome.calls if call[1] == 'load']
    if loads:
        path = loads[0][2][0]
        if [call for call in outcome.calls if call[1] == 'TSService']:
            return content_id(path)
        if outcome.out.startswith('{'):
            return file_info(path)
        return infohash(path)
    for module, entry, args, kwargs in outcome.calls:
        for word, row_module, row_entry, shape, row_kwargs in MODE_ROWS:
            if (module, entry, kwargs) == (row_module, row_entry, row_kwargs):
                return mode(word)
    if outcome.out == 'missing --mode parameter\n':
        return MISSING_MODE
    if outcome.out.startswith('unknown mode: ') and outcome.out.endswith('\n'):
        return mode(outcome.out[len('unknown mode: '):-1])
    return ('unrecognised outcome', outcome)


# How each kind of choice ends when nothing fails.
def expected_ending(choice):
    kind, value = choice
    if kind != 'mode':
        return 0
    if value in MODE_WORDS:
        return 'returned'
    return 1


class Word(object):
    """A word that is not a string; its comparisons answer `answer(other)`."""

    def __init__(self, answer, text='word'):
        self.answer = answer
        self.text = text

    def __eq__(self, other):
        return self.answer(other)

    def __ne__(self, other):
        return not self.answer(other)

    def __str__(self):
        return self.text


class Truthy(object):
    """A comparison result that is neither True nor False but tests true."""

    def __nonzero__(self):
        return True


class Untestable(object):
    """A comparison result whose truth test raises."""

    def __nonzero__(self):
        raise ZeroDivisionError('no truth here')


TRUTHY_VERSION = Word(lambda other: other == '--version' and Truthy(), 'truthy')
MODE_WORD = Word(lambda other: other == '--mode', 'mode word')
ZERO_WORD = Word(lambda other: 0, 'zero')
# Equal to "--get-file-info-with-id" at every other asking: at the scan's test,
# and not when the file case asks again which of the two options it is.
_with_id_askings = itertools.count()
WITH_ID_ONCE = Word(lambda other: other == '--get-file-info-with-id'
                    and _with_id_askings.next() % 2 == 0, 'with id once')


def same_words(left, right):
    """List equality, with Word objects (whose == is odd) taken by identity."""
    if len(left) != len(right):
        return False
    for a, b in zip(left, right):
        if isinstance(a, Word) or isinstance(b, Word):
            if a is not b:
                return False
        elif not (a == b and type(a) == type(b)):
            return False
    return True


# (words, what the scan chose, what is left of the caller's list)
SCAN_CASES = [
    # nothing recognised
    ([], MISSING_MODE, []),
    (['a', 'b'], MISSING_MODE, ['a', 'b']),
    # the version words remove nothing and stop the scan
    (['-v'], VERSION, ['-v']),
    (['--version', 'x'], VERSION, ['--version', 'x']),
    (['a', '-v', '--get-infohash', 'p'], VERSION, ['a', '-v', '--get-infohash', 'p']),
    (['-v', '--mode', 'stream'], VERSION, ['-v', '--mode', 'stream']),
    # --mode takes the next word; both go, the rest keep their order
    (['--mode', 'stream'], mode('stream'), []),
    (['a', '--mode', 'stream', 'b'], mode('stream'), ['a', 'b']),
    (['--mode', 'stream', '-v'], mode('stream'), ['-v']),
    (['--mode', 'node', '--mode', 'tracker'], mode('node'), ['--mode', 'tracker']),
    # a final --mode counts as not recognised and stays
    (['--mode'], MISSING_MODE, ['--mode']),
    (['a', 'b', '--mode'], MISSING_MODE, ['a', 'b', '--mode']),
    (['--get-infohash', 'p', '--mode'], infohash('p'), ['--mode']),
    # the value is taken whatever it is
    (['--mode', '-v'], mode('-v'), []),
    (['--mode', '--mode', 'stream'], mode('--mode'), ['stream']),
    (['--mode', '--get-infohash', 'p'], mode('--get-infohash'), ['p']),
    (['--get-infohash', '--mode'], infohash('--mode'), []),
    (['--get-file-info', '--get-infohash', 'q'], file_info('--get-infohash'), ['q']),
    # the three query options
    (['--get-infohash', 'p'], infohash('p'), []),
    (['a', '--get-infohash', 'p', 'b'], infohash('p'), ['a', 'b']),
    (['--get-file-info', 'p'], file_info('p'), []),
    (['--get-file-info-with-id', 'p', 'x'], content_id('p'), ['x']),
    # two query options: only the first counts, the second stays
    (['--get-infohash', 'p', '--get-file-info', 'q'], infohash('p'), ['--get-file-info', 'q']),
    (['--get-file-info-with-id', 'q', '--get-infohash', 'p'], content_id('q'),
     ['--get-infohash', 'p']),
    (['--get-file-info', 'q', '-v'], file_info('q'), ['-v']),
    # whole words only: joined, abbreviated, other letter case, padded
    (['--mode=stream'], MISSING_MODE, ['--mode=stream']),
    (['--get-infohash=p'], MISSING_MODE, ['--get-infohash=p']),
    (['--mod', 'stream', '--get-file', 'p', '--version=1'], MISSING_MODE,
     ['--mod', 'stream', '--get-file', 'p', '--version=1']),
    (['-V', '--VERSION', '--Mode', 'stream', '--GET-INFOHASH', 'p'], MISSING_MODE,
     ['-V', '--VERSION', '--Mode', 'stream', '--GET-INFOHASH', 'p']),
    ([' -v', '--mode ', 'stream'], MISSING_MODE, [' -v', '--mode ', 'stream']),
    (['--get-file-info-with-ID', 'p'], MISSING_MODE, ['--get-file-info-with-ID', 'p']),
    # words that are not strings compare unequal and are passed over
    ([5, None, 1.5, ('-v',), ['--mode'], '--mode', 'stream'], mode('stream'),
     [5, None, 1.5, ('-v',), ['--mode']]),
    (['--mode', 7], mode('7'), []),
    (['--get-infohash', 42], infohash(42), []),
    # unicode words equal to an option word are recognised
    ([u'-v'], VERSION, [u'-v']),
    ([u'--mode', u'stream', u'x'], mode('stream'), [u'x']),
    ([u'caf\xe9', u'--get-infohash', u'p\xe9'], infohash(u'p\xe9'), [u'caf\xe9']),
    ([u'--get-file-info-with-id', 'p'], content_id('p'), []),
    ([u'--MODE', u'stream'], MISSING_MODE, [u'--MODE', u'stream']),
    # equality is the word's own rich comparison, its result truth-tested
    ([TRUTHY_VERSION, 'x'], VERSION, [TRUTHY_VERSION, 'x']),
    ([MODE_WORD, 'stream'], mode('stream'), []),
    ([ZERO_WORD, '--mode', 'stream'], mode('stream'), [ZERO_WORD]),
    # the file case sets the flag of the option that the word is when asked
    # again: neither, here; its words still go, and no query runs
    ([WITH_ID_ONCE, 'p'], MISSING_MODE, []),
]


class ScanTableTests(support.InProcessCase):

    def test_scan_table(self):
        for words, choice, rest in SCAN_CASES:
            params = list(words)
            outcome = self.run_core(params)
            where = '%r: %r' % (words, outcome)
            self.assertEqual(scan_choice(outcome), choice, where)
            self.assertEqual(outcome.ending, expected_ending(choice), where)
            self.assertEqual(outcome.err, '', where)
            self.assertEqual(outcome.exits, [], where)
            self.assertTrue(same_words(params, rest), '%s; left %r' % (where, params))
            for module, entry, args, kwargs in outcome.calls:
                if entry == 'main':
                    # the entry gets the caller's list itself, with the removals
                    self.assertTrue(args[-1] is params, where)

    def test_query_path_reaches_the_query_unchanged(self):
        path = u'p\xe9'
        for option in QUERY_OPTIONS:
            outcome = self.run_core([option, path])
            loads = [call for call in outcome.calls if call[1] == 'load']
            self.assertEqual(len(loads), 1, option)
            self.assertTrue(loads[0][2][0] is path, option)

    def test_mode_value_reaches_the_report_unchanged(self):
        value = Word(lambda other: False, 'odd mode')
        outcome = self.run_core(['--mode', value])
        self.assertEqual(outcome.out, 'unknown mode: odd mode\n')
        self.assertEqual(outcome.ending, 1)


class RecordingWords(list):
    """A word list that records the length, item and deletion operations."""

    def __init__(self, words):
        list.__init__(self, words)
        self.trace = []

    def __len__(self):
        self.trace.append('len')
        return list.__len__(self)

    def __getitem__(self, index):
        self.trace.append(('get', index, type(index)))
        return list.__getitem__(self, index)

    def __delitem__(self, index):
        self.trace.append(('del', index, type(index)))
        list.__delitem__(self, index)


def gets(index, count):
    return [('get', index, int)] * count


class ScanProtocolTests(support.InProcessCase):
    """The order of the operations on the word list, observed on a recorder."""

    TRACES = [
        # the length once for the positions; each test fetches the word anew;
        # the bound test takes the length again; the value, then the later
        # word removed first, with int indices
        (['--mode', 'stream'],
         ['len'] + gets(0, 3) + ['len'] + gets(1, 1) +
         [('del', 1, int), ('del', 0, int)]),
        # a final --mode: the bound test fails, the later tests still run
        (['x', '--mode'],
         ['len'] + gets(0, 6) + gets(1, 3) + ['len'] + gets(1, 3)),
        (['-v', 'x'], ['len'] + gets(0, 1)),
        (['--version'], ['len'] + gets(0, 2)),
        (['a', '--get-infohash', 'p'],
         ['len'] + gets(0, 6) + gets(1, 4) + ['len'] + gets(2, 1) +
         [('del', 2, int), ('del', 1, int)]),
        # the file case fetches its option anew to tell the two apart
        (['--get-file-info', 'p'],
         ['len'] + gets(0, 5) + ['len'] + gets(0, 1) + gets(1, 1) +
         [('del', 1, int), ('del', 0, int)]),
        (['--get-file-info-with-id', 'p'],
         ['len'] + gets(0, 6) + ['len'] + gets(0, 2) + gets(1, 1) +
         [('del', 1, int), ('del', 0, int)]),
    ]

    def test_operation_order(self):
        for words, trace in self.TRACES:
            params = RecordingWords(words)
            outcome = self.run_core(params)
            self.assertEqual(outcome.err, '', '%r: %r' % (words, outcome))
            # only the scan's own operations: the later stages do not touch the
            # list except to pass it on
            self.assertEqual(params.trace, trace, '%r: %r' % (words, params.trace))

    def test_positions_are_fixed_by_the_first_length(self):
        # The list grows during the scan; positions beyond the first length
        # are never visited.
        class Growing(RecordingWords):
            def __getitem__(self, index):
                if list.__len__(self) < 4:
                    self.append('--mode')
                    self.append('stream')
                return RecordingWords.__getitem__(self, index)
        params = Growing(['a', 'b'])
        outcome = self.run_core(params)
        self.assertEqual(scan_choice(outcome), MISSING_MODE, outcome)
        self.assertEqual(list(params), ['a', 'b', '--mode', 'stream'])

    def test_failing_operations_reach_the_outer_guard(self):
        def raising(other):
            raise KeyError('compared')
        cases = [
            # (params, exception line of the traceback)
            (['x', Word(raising)], "KeyError: 'compared'"),
            ([Word(lambda other: Untestable())], 'ZeroDivisionError: no truth here'),
            (object(), 'TypeError'),
            (42, 'TypeError'),
        ]
        for params, error in cases:
            outcome = self.run_core(params)
            where = '%r: %r' % (params, outcome)
            self.assertEqual(outcome.exits, [1], where)
            self.assertEqual(outcome.out, '', where)
            self.assertEqual(outcome.calls, [], where)
            self.assertTrue(outcome.err.startswith('Traceback'), where)
            self.assertTrue('in core.run (launcher/scanner.cpp:' in outcome.err, where)
            self.assertTrue(support.last_line(outcome.err).startswith(error), where)


class TupleWordListTests(support.InProcessCase):
    """A tuple can be scanned but not changed."""

    def test_removal_from_a_tuple_fails(self):
        for words in [('--mode', 'stream'), ('a', '--get-infohash', 'p'),
                      ('--get-file-info', 'p'), ('--get-file-info-with-id', 'p', 'x')]:
            outcome = self.run_core(words)
            where = '%r: %r' % (words, outcome)
            self.assertEqual(outcome.exits, [1], where)
            self.assertEqual(outcome.calls, [], where)
            self.assertEqual(outcome.out, '', where)
            self.assertTrue('in core.run (launcher/scanner.cpp:' in outcome.err, where)
            self.assertEqual(support.last_line(outcome.err),
                             "TypeError: 'tuple' object doesn't support item deletion", where)

    def test_tuple_without_removal_works(self):
        for words, choice in [(('-v',), VERSION), (('--version', 'x'), VERSION),
                              ((), MISSING_MODE), (('--mode',), MISSING_MODE)]:
            outcome = self.run_core(words)
            where = '%r: %r' % (words, outcome)
            self.assertEqual(scan_choice(outcome), choice, where)
            self.assertEqual(outcome.ending, expected_ending(choice), where)
            self.assertEqual((outcome.err, outcome.exits), ('', []), where)

    def test_tuple_in_a_fresh_interpreter(self):
        tree = support.EngineTree(engine=True)
        try:
            result = support.run_child(engine=tree, call="core.run(('--mode', 'stream'))",
                                       after_run="report('returned')")
        finally:
            tree.cleanup()
        self.assertEqual(result.status, 1, result)
        self.assertEqual(result.out, '', result)
        self.assertEqual(result.reports, [], result)
        self.assertTrue('File "%s", line ' % lines.source_file() in result.err, result)
        self.assertEqual(support.last_line(result.err),
                         "TypeError: 'tuple' object doesn't support item deletion", result)


class MissingPathTests(support.InProcessCase):

    def test_query_option_as_last_word(self):
        for option in QUERY_OPTIONS:
            for words in ([option], ['a', option], ['--mode=stream', 'b', option]):
                params = list(words)
                outcome = self.run_core(params)
                where = '%r: %r' % (words, outcome)
                self.assertEqual(outcome.ending, 1, where)
                self.assertEqual(outcome.err, 'missing path\n', where)
                self.assertEqual(outcome.out, '', where)
                self.assertEqual(outcome.calls, [], where)
                self.assertEqual(params, words, where)

    def test_missing_path_goes_through_the_module_global_sys(self):
        # The stream and the exit call are those of core.sys, not the
        # interpreter's own sys module.
        class StandInSys(object):
            def __init__(self):
                self.stderr = support.Stream()
                self.exits = []

            def exit(self, *args):
                self.exits.append(args)
                raise SystemExit(*args)

            def __getattr__(self, name):
                return getattr(sys, name)
        stand_in = self.patch.set(self.core, 'sys', StandInSys())
        outcome = self.run_core(['--get-file-info'])
        self.assertEqual(stand_in.stderr.getvalue(), 'missing path\n')
        self.assertEqual(stand_in.exits, [(1,)])
        self.assertEqual((outcome.ending, outcome.out, outcome.err), (1, '', ''))

    def test_returning_exit_goes_on_to_the_value(self):
        # With sys.exit returning, the case goes on: the value fetch fails.
        for option in QUERY_OPTIONS:
            stand_in = self.returning_exit()
            params = ['a', option]
            outcome = self.run_core(params)
            where = '%s: %r' % (option, outcome)
            self.assertEqual(stand_in.exits, [1], where)
            self.assertTrue(outcome.err.startswith('missing path\nTraceback'), where)
            self.assertTrue('in core.run (launcher/scanner.cpp:' in outcome.err, where)
            self.assertEqual(support.last_line(outcome.err),
                             support.error_of(lambda: [][0]), where)
            self.assertEqual(outcome.exits, [1], where)
            self.assertEqual(outcome.calls, [], where)
            self.assertEqual(params, ['a', option], where)

    def test_returning_exit_then_the_case_completes(self):
        # A list whose length reads one short: the missing-path test fires
        # although a value follows, the exit call returns, and the case takes
        # the value, removes both words and sets its flag.
        class Short(list):
            def __len__(self):
                return max(0, list.__len__(self) - 1)

        cases = [
            ('--get-infohash', infohash('p'), INFOHASH_HEX),
            ('--get-file-info', file_info('p'), {'infohash': INFOHASH_HEX, 'live': 0}),
            ('--get-file-info-with-id', content_id('p'),
             {'content_id': CONTENT_ID, 'infohash': INFOHASH_HEX, 'live': 0}),
        ]
        for option, choice, answer in cases:
            stand_in = self.returning_exit()
            params = Short([option, 'p'])
            outcome = self.run_core(params)
            where = '%s: %r' % (option, outcome)
            self.assertEqual(outcome.err, 'missing path\n', where)
            self.assertEqual(scan_choice(outcome), choice, where)
            self.assertEqual(list(params), [], where)
            # the query's own exit returns too, so the dispatch follows
            lines = outcome.out.splitlines()
            if isinstance(answer, dict):
                lines[0] = json.loads(lines[0])
            self.assertEqual(lines, [answer, 'missing --mode parameter',
                                     'unknown mode: None'], where)
            self.assertEqual(stand_in.exits, [1, 0, 1, 1], where)
            self.assertEqual(outcome.ending, 'returned', where)


if __name__ == '__main__':
    support.main()
