"""Every path of import and run under hash randomisation (-R and
PYTHONHASHSEED): the string objects of the module's names are the
interpreter's own, hashed by it, so the attribute and dictionary lookups that
find them give the same outcome as without randomisation.

Only for interpreters that randomise (2.6.8+, 2.7.3+)."""

import json
import sys
import unittest

import support
from support import engine, words

# One child runs them all in turn: no path ends the process.
PATHS_SOURCE = '''
report(hash('run'))
for words in %r:
    report((words, run_caught(list(words))))
report(('keyword', run_caught(params=['-v'])))
''' % ([
    ['-v'],
    ['--get-infohash', 'a.torrent'],
    ['--get-infohash', 'bad.torrent'],
    ['--get-file-info', 'a.torrent'],
    ['--get-file-info-with-id', 'a.torrent'],
    ['--get-file-info'],
    [],
    ['--mode', 'Stream'],
] + [['--mode', word, 'x'] for word in words.MODE_WORDS],)

SETTINGS = [
    # (label, interpreter options, environment)
    ('-R', ['-R'], {'PYTHONHASHSEED': None}),
    ('PYTHONHASHSEED=12345', [], {'PYTHONHASHSEED': '12345'}),
]


def lines(out):
    """The lines of standard output, a JSON object read as its value: the
    order of its members is the dictionary's, which the hashes decide."""
    return [line.startswith('{') and json.loads(line) or line for line in out.splitlines()]


class HashRandomisationTests(unittest.TestCase):

    def run_paths(self, options, env):
        tree = support.EngineTree(engine=True)
        try:
            return support.run_child(engine=tree, env=env, options=options, call='',
                                     after_run=PATHS_SOURCE)
        finally:
            tree.cleanup()

    def test_every_path_as_without_randomisation(self):
        if getattr(sys.flags, 'hash_randomization', None) is None:
            return support.skip(self, 'this interpreter has no hash randomisation')
        plain = self.run_paths([], {'PYTHONHASHSEED': None})
        self.assertEqual(plain.status, 0, plain)
        plain_hash, outcomes = plain.reports[0], plain.reports[1:]
        self.assertEqual(len(outcomes), 9 + len(words.MODE_WORDS), plain)
        self.assertTrue(plain.out.startswith(engine.VERSION_LINE), plain)
        for label, options, env in SETTINGS:
            result = self.run_paths(options, env)
            self.assertEqual((result.status, lines(result.out), result.err),
                             (plain.status, lines(plain.out), plain.err), label)
            salted_hash, rest = result.reports[0], result.reports[1:]
            # The interpreter's str hash is salted in this child.
            self.assertNotEqual(salted_hash, plain_hash, label)
            self.assertEqual(rest, outcomes, label)


if __name__ == '__main__':
    support.main()
