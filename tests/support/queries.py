"""Helpers of the query suites (test_queries, test_file_info).

QueryCase is the in-process harness (support.harness.InProcessCase) with
the shorthands these suites use:

  self.query(words, stdout=None)   run_core on a copy of the words; `stdout`
                                   stands in for the captured standard
                                   output (MISSING deletes it); an Outcome
  self.behave(step, act)           the engine's step answers act(), called
                                   without arguments
  self.fail_at(step, exception)    the engine's step raises `exception`
  self.calls()                     the names of the engine's calls so far
  self.module(name)                the engine's module of that name
  self.assertOutcome((ending, out, err), outcome, label)
                                   err may be a predicate on the text

traceback_ending(last) is a predicate for an outer-guard traceback whose
last line is `last`; Unconvertible is an exception whose text cannot be
made; Truth(engine, value) is a get_live result whose truth test is logged
(or raises); RefusingStream a stream whose every write raises.
"""

import support
from support.harness import InProcessCase


class QueryCase(InProcessCase):

    def behave(self, step, act):
        self.engine.behaviour[step] = lambda *args, **kwargs: act()

    def fail_at(self, step, exception):
        self.engine.raise_at(step, exception)

    def calls(self):
        return [call[1] for call in self.engine.calls]

    def module(self, name):
        return self.installed.modules[name]

    def query(self, words, stdout=None):
        return self.run_core_with((list(words),), {}, stdout=stdout)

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

    def __init__(self, engine, value):
        self.engine = engine
        self.value = value

    def __nonzero__(self):
        self.engine.record(None, 'truth')
        if isinstance(self.value, BaseException):
            raise self.value
        return self.value


class RefusingStream(support.Stream):
    """A stream whose every write raises IOError('stream refused')."""

    def write(self, text):
        raise IOError('stream refused')
