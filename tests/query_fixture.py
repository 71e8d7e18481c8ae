"""Fake engine and helpers shared by the query suites (test_queries.py,
test_file_info.py).  Runs under Python 2.6 and 2.7, standard library only.

Fake engine
-----------
make_tree(without=()) writes, with support.EngineTree, the engine modules the
queries use ("Brivane.version", "Brivane.Core.TorrentDef",
"Brivane.Core.TS.Service") plus "Brivane.Core.log", leaving out the dotted
names in `without`.  Every engine step that the queries call appends a tuple
to log.CALLS:

    ('load', path)  ('get_infohash',)  ('get_live',)  ('get_protected',)
    ('save',)  ('TSService', args, kwargs)  ('send_torrent', args, kwargs)

and then returns its default (INFOHASH, False, False, 'saved bytes',
'cid-1'), unless log.BEHAVIOUR[name] holds a callable without arguments,
whose result (or exception) replaces the default.  log.raiser(exc) makes
such a callable that raises `exc`.

In-process cases
----------------
QueryCase imports core once, in this process, with the fake engine first on
sys.path (its tree is removed when the process exits).  Each test starts
with an empty log and no behaviour, with core.use_pycompat False and core.os
a support.FakeOs, so the outer guard records its os._exit(1) and returns.
self.query(words, stdout=None) runs core.run on the words with sys.stdout and
sys.stderr captured (`stdout` replaces the captured standard output; MISSING
deletes it) and returns an Outcome:

    ending    the SystemExit code; 'os._exit(1)' when the outer guard ended
              the run; 'returned' when run returned without either; the class
              name of any other exception outside Exception that left run
    out/err   the captured text
    exits     the statuses given to a returning sys.exit stand-in, if any
    softspace the captured standard output's soft-space flag afterwards

FakeSys(exit_returns=True) stands in for `sys` (rebind core.sys to it): its
exit records the status and the exception being handled at that moment,
and returns; every other attribute is read from the real sys at use.
"""

import atexit
import os
import sys
import unittest

import support

INFOHASH = '\x00\x01\xab\xcd\xef' + '\x7f\x80\xfe\xff' + '\x10' * 11
INFOHASH_HEX = '0001abcdef7f80feff' + '10' * 11

LOG_SOURCE = '''\
"""Call log and behaviour switches of the fake engine."""
CALLS = []
BEHAVIOUR = {}

def step(name, default, *args):
    CALLS.append((name,) + args)
    act = BEHAVIOUR.get(name)
    if act is None:
        return default
    return act()

def raiser(exc):
    def act():
        raise exc
    return act
'''

VERSION_SOURCE = '''\
VERSION = '1.2'
VERSION_REV = 'r7'
'''

TORRENTDEF_SOURCE = '''\
from Brivane.Core.log import step

INFOHASH = %r


class TorrentDef(object):

    def __init__(self, path):
        self.path = path

    def load(cls, path):
        return step('load', cls(path), path)
    load = classmethod(load)

    def get_infohash(self):
        return step('get_infohash', INFOHASH)

    def get_live(self):
        return step('get_live', False)

    def get_protected(self):
        return step('get_protected', False)

    def save(self):
        return step('save', 'saved bytes')
''' % (INFOHASH,)

SERVICE_SOURCE = '''\
from Brivane.Core.log import step


class TSService(object):

    def __init__(self, *args, **kwargs):
        step('TSService', None, args, kwargs)

    def send_torrent(self, *args, **kwargs):
        return step('send_torrent', 'cid-1', args, kwargs)
'''

ENGINE = {
    'Brivane.Core.log': LOG_SOURCE,
    'Brivane.version': VERSION_SOURCE,
    'Brivane.Core.TorrentDef': TORRENTDEF_SOURCE,
    'Brivane.Core.TS.Service': SERVICE_SOURCE,
}


def make_tree(without=(), extra=None):
    """An EngineTree with the fake engine, less the modules in `without`."""
    modules = {}
    for name, source in ENGINE.items():
        if name not in without:
            modules[name] = source
    modules.update(extra or {})
    return support.EngineTree(modules=modules)


def behaviour_code(behaviour):
    """Child code that sets log.BEHAVIOUR from {step: 'expression'}."""
    lines = ['import Brivane.Core.log as _log']
    for name in sorted(behaviour):
        lines.append('_log.BEHAVIOUR[%r] = %s' % (name, behaviour[name]))
    return '\n'.join(lines)


class FakeSys(object):
    """Stands in for `sys`; exit records its status and returns."""

    def __init__(self, exit_returns=True):
        self.exits = []
        self.handled = []
        self._exit_returns = exit_returns

    def exit(self, status=None):
        self.exits.append(status)
        self.handled.append(sys.exc_info()[1])
        if not self._exit_returns:
            raise SystemExit(status)

    def __getattr__(self, name):
        return getattr(sys, name)


class Outcome(object):

    def __init__(self, ending, out, err, exits):
        self.ending = ending
        self.out = out
        self.err = err
        self.exits = exits

    def __repr__(self):
        return 'Outcome(ending=%r, out=%r, err=%r, exits=%r)' % (
            self.ending, self.out, self.err, self.exits)


MISSING = object()

_tree = []


def in_process_core():
    """core, imported once with the fake engine first on sys.path."""
    if not _tree:
        _tree.append(make_tree())
        atexit.register(_tree[0].cleanup)
        sys.path.insert(0, _tree[0].root)
    captured = support.Captured().start()
    try:
        return support.import_core()
    finally:
        captured.stop()


def engine_module(name):
    __import__(name)
    return sys.modules[name]


class QueryCase(unittest.TestCase):

    def setUp(self):
        self.core = in_process_core()
        self.log = engine_module('Brivane.Core.log')
        del self.log.CALLS[:]
        self.log.BEHAVIOUR.clear()
        self.patch = support.Patch()
        self.patch.set(self.core, 'use_pycompat', False)
        self.fake_os = support.FakeOs(os)
        self.patch.set(self.core, 'os', self.fake_os)

    def tearDown(self):
        self.patch.restore()
        self.log.BEHAVIOUR.clear()

    def behave(self, name, act):
        self.log.BEHAVIOUR[name] = act

    def fail_at(self, name, exc):
        self.log.BEHAVIOUR[name] = self.log.raiser(exc)

    def returning_exit(self):
        fake = FakeSys()
        self.patch.set(self.core, 'sys', fake)
        return fake

    def calls(self):
        return [call[0] for call in self.log.CALLS]

    def query(self, words, stdout=None):
        """Runs core.run(words); `stdout` replaces the captured standard
        output (MISSING deletes sys.stdout)."""
        captured = support.Captured().start()
        try:
            if stdout is MISSING:
                del sys.stdout
            elif stdout is not None:
                sys.stdout = stdout
            try:
                code = support.call_run(list(words))
            except Exception:
                raise
            except BaseException:
                code = sys.exc_info()[0].__name__
        finally:
            captured.stop()
        if code is not support.RETURNED:
            ending = code
        elif self.fake_os.exits:
            ending = 'os._exit(%s)' % ', '.join([repr(s) for s in self.fake_os.exits])
        else:
            ending = 'returned'
        exits = getattr(self.core.sys, 'exits', None)
        outcome = Outcome(ending, captured.out, captured.err, exits)
        outcome.softspace = captured.stdout.softspace
        return outcome

    def assertOutcome(self, expected, outcome, label=''):
        """expected = (ending, out, err); err may be a predicate."""
        ending, out, err = expected
        self.assertEqual((ending, out), (outcome.ending, outcome.out),
                         '%s: %r' % (label, outcome))
        if callable(err):
            self.assertTrue(err(outcome.err), '%s: %r' % (label, outcome))
        else:
            self.assertEqual(err, outcome.err, '%s: %r' % (label, outcome))


def traceback_ending(last, prefix=False):
    """A predicate for an outer-guard traceback whose last line is `last`
    (or starts with it), with the entry that run adds for itself."""
    def check(err):
        lines = err.splitlines()
        if len(lines) < 3 or lines[0] != 'Traceback (most recent call last):':
            return False
        if prefix:
            ends = lines[-1].startswith(last)
        else:
            ends = lines[-1] == last
        return ends and ', in core.run (launcher/' in err
    return check


class Unconvertible(Exception):
    """An exception whose text cannot be made."""

    def __str__(self):
        raise RuntimeError('no text for you')


class Truth(object):
    """A get_live result whose truth test is logged (or raises)."""

    def __init__(self, log, value):
        self.log = log
        self.value = value

    def __nonzero__(self):
        self.log.CALLS.append(('truth',))
        if isinstance(self.value, BaseException):
            raise self.value
        return self.value


class RefusingStream(support.Stream):
    """A stream whose every write raises IOError('stream refused')."""

    def write(self, text):
        raise IOError('stream refused')
