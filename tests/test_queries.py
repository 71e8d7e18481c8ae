"""Tests of the version query, the infohash query and the query guard of
core.run, against the stand-in engine (the file information report has its
own suite, test_file_info.py).

Most cases run in this process (support.queries.QueryCase); the table of
endings and the demo launcher on the real torrent run child interpreters,
because there the exit status and the real streams are what is checked.
"""

import binascii
import json
import os
import subprocess
import sys
import types
import unittest

import support
from support.engine import INFOHASH_HEX, TORRENT_DEF_MODULE, VERSION_LINE
from support.queries import QueryCase, RefusingStream, Unconvertible, traceback_ending
from support.words import VERSION_OPTIONS


class InterruptedText(Exception):
    """An exception whose __str__ raises KeyboardInterrupt."""

    def __str__(self):
        raise KeyboardInterrupt()


class RefusingInit(str):
    """A text whose __init__ raises: calling the str type on an exception
    whose __str__ returns one runs it."""

    def __init__(self, *args):
        raise ValueError('no init for you')


class SubclassText(Exception):
    def __str__(self):
        return str.__new__(RefusingInit, 'subclass text')


class VersionQueryTest(QueryCase):

    def setUp(self):
        QueryCase.setUp(self)
        self.version = self.module('Brivane.version')

    def test_line_is_one_print_with_soft_spaces(self):
        class Text(object):
            def __str__(self):
                return 'text form'
        cases = [
            ('1.2', 'r7', 'version: 1.2 revision: r7\n'),
            # Values that are not strings print their text forms.
            (3, 1742, 'version: 3 revision: 1742\n'),
            ((1, 2), None, 'version: (1, 2) revision: None\n'),
            (2.5, [1], 'version: 2.5 revision: [1]\n'),
            (Text(), u'r\xe9'.encode('utf-8'), 'version: text form revision: r\xc3\xa9\n'),
            (u'1.0', u'r1', 'version: 1.0 revision: r1\n'),
            # A byte string ending in white space other than the space takes
            # the blank away; a space, an empty string or unicode keep it.
            ('1.2\t', 'r7', 'version: 1.2\trevision: r7\n'),
            ('1.2\n', 'r7', 'version: 1.2\nrevision: r7\n'),
            ('1.2\r', 'r7', 'version: 1.2\rrevision: r7\n'),
            ('1.2 ', 'r7', 'version: 1.2  revision: r7\n'),
            ('', 'r7', 'version:  revision: r7\n'),
            (u'1.2\n', 'r7', 'version: 1.2\n revision: r7\n'),
            ('1.2', 'r7\t', 'version: 1.2 revision: r7\t\n'),
        ]
        for version, revision, line in cases:
            self.patch.set(self.version, 'VERSION', version)
            self.patch.set(self.version, 'VERSION_REV', revision)
            for option in VERSION_OPTIONS:
                outcome = self.query([option])
                self.assertOutcome((0, line, ''), outcome, repr((version, revision)))
                self.assertEqual(0, outcome.softspace, repr(version))
        self.assertEqual([], self.calls())

    def test_failures_go_to_the_outer_guard(self):
        class BadText(object):
            def __str__(self):
                raise ValueError('no text form')

        def version_import_fails():
            real = __import__

            def fake(name, *args):
                if name == 'Brivane.version':
                    raise ImportError('No module named version')
                return real(name, *args)
            self.patch.set(sys.modules['__builtin__'], '__import__', fake)

        def exit_raises():
            stand_in = support.FakeSys()

            def exit(status):
                raise ValueError('exit refused %r' % (status,))
            stand_in.exit = exit
            self.patch.set(self.core, 'sys', stand_in)

        cases = [
            ('import', version_import_fails, None,
             'ImportError: No module named version'),
            ('missing VERSION_REV', lambda: self.patch.delete(self.version, 'VERSION_REV'),
             None, support.error_of(getattr, types.ModuleType('m'), 'VERSION_REV')),
            ('missing VERSION', lambda: self.patch.delete(self.version, 'VERSION'),
             None, support.error_of(getattr, types.ModuleType('m'), 'VERSION')),
            ('text form raises', lambda: self.patch.set(self.version, 'VERSION', BadText()),
             None, 'ValueError: no text form'),
            ('no sys.stdout', lambda: None, support.MISSING, 'RuntimeError: lost sys.stdout'),
            ('refusing stdout', lambda: None, RefusingStream(), 'IOError: stream refused'),
            ('exit raises', exit_raises, None, 'ValueError: exit refused 0'),
        ]
        for label, arrange, stdout, last in cases:
            arrange()
            del self.fake_os.exits[:]
            outcome = self.query(['-v'], stdout=stdout)
            self.assertEqual('os._exit(1)', outcome.ending, '%s: %r' % (label, outcome))
            self.assertTrue(traceback_ending(last)(outcome.err), '%s: %r' % (label, outcome))
            self.assertTrue('launcher/queries.cpp' in outcome.err, label)
            self.patch.restore()


class InfohashQueryTest(QueryCase):

    def test_prints_lowercase_hex_of_the_raw_infohash(self):
        outcome = self.query(['--get-infohash', 'a.torrent'])
        self.assertOutcome((0, INFOHASH_HEX + '\n', ''), outcome)
        self.assertEqual([(TORRENT_DEF_MODULE, 'load', ('a.torrent',), {}),
                          (TORRENT_DEF_MODULE, 'get_infohash', (), {})], self.engine.calls)

    def test_result_and_error_lines_are_single_prints(self):
        # A soft space left by an earlier print comes first; the flag is then
        # clear while the value and the line end are written.
        cases = [
            (['--get-infohash', 't'], None, INFOHASH_HEX),
            (['--get-file-info', 't'], None, json.dumps({'live': 0, 'infohash': INFOHASH_HEX})),
            (['--get-infohash', 't'], 'load', 'boom'),
            (['--get-file-info-with-id', 't'], 'save', 'boom'),
        ]
        for words, failing_step, text in cases:
            self.engine.behaviour.clear()
            stream = support.Stream()
            stream.softspace = 1
            if failing_step:
                self.fail_at(failing_step, ValueError('boom'))
                stand_in = support.FakeSys(exit_returns=False)
                stand_in.stderr = stream
                self.patch.set(self.core, 'sys', stand_in)
                self.assertEqual(1, self.query(words).ending, words)
            else:
                self.assertEqual(0, self.query(words, stdout=stream).ending, words)
            self.assertEqual([(' ', 0), (text, 0), ('\n', 0)], stream.writes, words)
            self.assertEqual(0, stream.softspace, words)

    def test_guarded_step_failure_prints_its_text_alone(self):
        # Messages for the steps, then the conversion of the caught value.
        try:
            binascii.hexlify(None)
        except TypeError:
            hexlify_none = str(sys.exc_info()[1])
        cases = [
            ('load', ('load', ValueError('not a torrent file: a.torrent')), None,
             'not a torrent file: a.torrent'),
            ('get_infohash', ('get_infohash', KeyError('info')), None, "'info'"),
            ('hexlify of None', ('get_infohash', None), None, hexlify_none),
            ('print', None, RefusingStream(), 'stream refused'),
            ('no stdout', None, support.MISSING, 'lost sys.stdout'),
            ('empty message', ('load', ValueError('')), None, ''),
            ('no message', ('load', Exception()), None, ''),
            ('unicode ascii message', ('load', ValueError(u'plain')), None, 'plain'),
            ('unicode non-ascii message', ('load', ValueError(u'caf\xe9')), None,
             'unknown error'),
            ('__str__ raises', ('load', Unconvertible('x')), None, 'unknown error'),
            # The conversion takes every exception, and it is a call of the str type.
            ('__str__ interrupted', ('load', InterruptedText()), None, 'unknown error'),
            ('__str__ gives a str subclass whose __init__ raises', ('load', SubclassText()),
             None, 'unknown error'),
        ]
        for label, failure, stdout, message in cases:
            self.engine.behaviour.clear()
            if failure is not None:
                step, exc = failure
                if exc is None:
                    self.behave(step, lambda: None)
                else:
                    self.fail_at(step, exc)
            outcome = self.query(['--get-infohash', 'a.torrent'], stdout=stdout)
            self.assertOutcome((1, '', message + '\n'), outcome, label)
        self.assertEqual([], self.fake_os.exits)

    def test_caught_exception_is_handled_during_exit_and_then_put_back(self):
        # sys.exit(1) sees the caught exception as the one being handled,
        # also after its conversion failed; afterwards the handled exception
        # is the caller's again.
        for exc in [ValueError('boom'), Unconvertible()]:
            stand_in = self.returning_exit()
            self.fail_at('load', exc)
            marker = LookupError('handled by the caller')
            try:
                raise marker
            except LookupError:
                self.query(['--get-infohash', 'a.torrent'])
                self.assertTrue(sys.exc_info()[1] is marker, repr(sys.exc_info()))
            self.assertEqual(1, stand_in.exits[0])
            self.assertTrue(stand_in.handled[0] is exc, repr(stand_in.handled))

    def test_imports_stand_before_the_guard(self):
        builtin = sys.modules['__builtin__']
        real = builtin.__import__
        torrentdef = self.module('Brivane.Core.TorrentDef')

        def failing(module):
            def fake(name, *args):
                if name == module:
                    raise ImportError('No module named %s' % module.split('.')[-1])
                return real(name, *args)
            return lambda: self.patch.set(builtin, '__import__', fake)

        cases = [
            (failing('binascii'), 'ImportError: No module named binascii'),
            (failing('Brivane.Core.TorrentDef'), 'ImportError: No module named TorrentDef'),
            (lambda: self.patch.delete(torrentdef, 'TorrentDef'),
             support.error_of(getattr, types.ModuleType('m'), 'TorrentDef')),
        ]
        for arrange, last in cases:
            arrange()
            del self.fake_os.exits[:]
            outcome = self.query(['--get-infohash', 'a.torrent'])
            self.patch.restore()
            self.assertEqual(('os._exit(1)', ''), (outcome.ending, outcome.out), last)
            self.assertTrue(traceback_ending(last)(outcome.err), repr(outcome))
            self.assertEqual([], self.engine.calls)

    def test_handler_failures_go_to_the_outer_guard(self):
        class NoStderr(support.FakeSys):
            def __getattr__(self, name):
                if name == 'stderr':
                    raise AttributeError(name)
                return support.FakeSys.__getattr__(self, name)

        class RefusingExit(support.FakeSys):
            def exit(self, status=None):
                raise ValueError('exit refused %r' % (status,))

        cases = [
            (NoStderr(exit_returns=False), '', "AttributeError: stderr"),
            (RefusingExit(), 'boom\n', 'ValueError: exit refused 1'),
        ]
        for stand_in, printed, last in cases:
            self.patch.set(self.core, 'sys', stand_in)
            del self.fake_os.exits[:]
            self.fail_at('load', ValueError('boom'))
            outcome = self.query(['--get-infohash', 'a.torrent'])
            self.assertEqual('os._exit(1)', outcome.ending, repr(outcome))
            self.assertTrue(outcome.err.startswith(printed), repr(outcome))
            self.assertTrue(traceback_ending(last)(outcome.err[len(printed):]), repr(outcome))

    def test_exceptions_outside_exception_leave_run(self):
        cases = [
            ('load', KeyboardInterrupt(), 'KeyboardInterrupt'),
            ('load', SystemExit(5), 5),
            ('get_infohash', GeneratorExit(), 'GeneratorExit'),
        ]
        for step, exc, ending in cases:
            self.engine.behaviour.clear()
            self.fail_at(step, exc)
            self.assertOutcome((ending, '', ''), self.query(['--get-infohash', 'a.torrent']),
                               step)
        self.assertEqual([], self.fake_os.exits)


class FallThroughTest(QueryCase):
    """sys.exit replaced by a function that returns: each query, ended well
    or badly, goes on to the later checks and so to the mode dispatch, whose
    own exits then return too."""

    def test_queries_fall_through_to_the_mode_dispatch(self):
        dispatch = 'missing --mode parameter\nunknown mode: None\n'
        info = '{"live": 0, "infohash": "%s"}' % INFOHASH_HEX
        cases = [
            (['-v'], None, VERSION_LINE, '', 0),
            (['-v', '--mode', 'client_gtk'], None, VERSION_LINE, '', 0),
            (['--get-infohash', 't'], None, INFOHASH_HEX + '\n', '', 0),
            (['--get-infohash', 't'], 'load', '', 'boom\n', 1),
            (['--get-file-info', 't'], None, None, '', 0),
            (['--get-file-info', 't'], 'get_live', '', 'boom\n', 1),
            (['--get-file-info-with-id', 't'], 'send_torrent', '', 'boom\n', 1),
        ]
        for words, failing_step, out, err, first_exit in cases:
            self.engine.behaviour.clear()
            if failing_step:
                self.fail_at(failing_step, ValueError('boom'))
            stand_in = self.returning_exit()
            marker = LookupError('handled by the caller')
            try:
                raise marker
            except LookupError:
                outcome = self.query(words)
                self.assertTrue(sys.exc_info()[1] is marker, words)
            self.assertEqual(('returned', err, [first_exit, 1, 1]),
                             (outcome.ending, outcome.err, stand_in.exits), repr(words))
            if out is None:
                lines = outcome.out.splitlines(True)
                self.assertEqual({'live': 0, 'infohash': INFOHASH_HEX}, json.loads(lines[0]))
                self.assertEqual(dispatch, ''.join(lines[1:]), words)
            else:
                self.assertEqual(out + dispatch, outcome.out, words)
            # Only the query the words asked for ran.
            self.assertEqual(words[0] == '--get-file-info-with-id',
                             'TSService' in self.calls(), words)
            self.patch.restore()
            del self.engine.calls[:]
        self.assertEqual([], self.fake_os.exits)


def missing_module(name):
    """The interpreter's error line for importing a module that sys.modules
    maps to None, as the rows below arrange for the engine's modules (`name`:
    the last part of the module's name, the part that the message names)."""
    saved = sys.modules.get(name, _ABSENT)
    sys.modules[name] = None
    try:
        return support.error_of(__import__, name)
    finally:
        if saved is _ABSENT:
            del sys.modules[name]
        else:
            sys.modules[name] = saved


_ABSENT = object()
_NO_MODULE_NAMED = missing_module('x')[:-len(' x')]


def behaviour_code(behaviour):
    """Child code that sets the stand-in engine's behaviour from
    {step: 'expression'}; the expressions may use raiser(exception)."""
    lines = ['from standin_engine import ENGINE, raiser']
    for name in sorted(behaviour):
        lines.append('ENGINE.behaviour[%r] = %s' % (name, behaviour[name]))
    return '\n'.join(lines)


# The endings, in real child processes: (label, words, engine changes
# {module: source, or None to leave it out}, behaviour {step: expression},
# code run before run(), status, stdout, stderr or a predicate on it).
_LOAD_FAILS = {'load': 'raiser(ValueError("no such torrent"))'}
_NO_STDOUT = 'del sys.stdout'
_INFO = ['--get-infohash', 'x.torrent']
_FILE = ['--get-file-info', 'x.torrent']
_WITH_ID = ['--get-file-info-with-id', 'x.torrent']
_JSON = 'json'
ENDINGS = [
    ('version printed', ['-v'], {}, {}, '', 0, VERSION_LINE, ''),
    ('infohash printed', _INFO, {}, {}, '', 0, INFOHASH_HEX + '\n', ''),
    ('file info printed', _FILE, {}, {}, '', 0, _JSON, ''),
    ('file info with id printed', _WITH_ID, {}, {}, '', 0, _JSON, ''),
    ('infohash: failure in the guard', _INFO, {}, _LOAD_FAILS, '', 1, '', 'no such torrent\n'),
    ('file info: failure in the guard', _FILE, {}, _LOAD_FAILS, '', 1, '', 'no such torrent\n'),
    ('with id: failure in the guard', _WITH_ID, {}, _LOAD_FAILS, '', 1, '', 'no such torrent\n'),
    ('infohash: no stdout', _INFO, {}, {}, _NO_STDOUT, 1, '', 'lost sys.stdout\n'),
    ('file info: no stdout', _FILE, {}, {}, _NO_STDOUT, 1, '', 'lost sys.stdout\n'),
    ('with id: no stdout', _WITH_ID, {}, {}, _NO_STDOUT, 1, '', 'lost sys.stdout\n'),
    ('version: no stdout', ['-v'], {}, {}, _NO_STDOUT, 1, '',
     traceback_ending('RuntimeError: lost sys.stdout')),
    ('version: module missing', ['-v'], {'Brivane.version': None}, {}, '', 1, '',
     traceback_ending(missing_module('version'))),
    ('infohash: module missing', _INFO, {'Brivane.Core.TorrentDef': None}, {}, '', 1, '',
     traceback_ending(missing_module('TorrentDef'))),
    ('file info: module missing', _FILE, {'Brivane.Core.TorrentDef': None}, {}, '', 1, '',
     traceback_ending(missing_module('TorrentDef'))),
    ('with id: service missing', _WITH_ID, {'Brivane.Core.TS.Service': None}, {}, '', 1, '',
     traceback_ending(_NO_MODULE_NAMED, prefix=True)),
    ('infohash: engine exits', _INFO, {}, {'load': 'raiser(SystemExit(5))'}, '', 5,
     '', ''),
    ('file info: engine exits', _FILE, {}, {'get_live': 'raiser(SystemExit(5))'}, '', 5,
     '', ''),
    ('with id: engine exits', _WITH_ID, {}, {'save': 'raiser(SystemExit(5))'}, '', 5,
     '', ''),
    ('version: engine exits', ['-v'], {'Brivane.version': 'raise SystemExit(5)'}, {}, '',
     5, '', ''),
]

# A KeyboardInterrupt leaves run; the child reports what reached it.
_CATCH = '''\
try:
    core.run()
except KeyboardInterrupt:
    report('KeyboardInterrupt')
'''


class EndingsTest(unittest.TestCase):

    def setUp(self):
        self.trees = []

    def tearDown(self):
        for tree in self.trees:
            tree.cleanup()

    def child(self, words, changes=None, behaviour=None, code='', call='core.run()'):
        changes = changes or {}
        without = [name for name in changes if changes[name] is None]
        extra = {}
        for name in changes:
            if changes[name] is not None:
                extra[name] = changes[name]
        tree = support.EngineTree(engine=True, leave_out=without, modules=extra)
        self.trees.append(tree)
        before = behaviour_code(behaviour or {}) + '\n' + code
        return support.run_child(words, engine=tree, before_run=before, call=call)

    def test_each_ending(self):
        if support.skip_unless_built(self):
            return
        for label, words, changes, behaviour, code, status, out, err in ENDINGS:
            result = self.child(words, changes, behaviour, code)
            self.assertEqual(status, result.status, '%s: %r' % (label, result))
            if out == _JSON:
                self.assertEqual(1, len(result.out.splitlines()), label)
                self.assertEqual(INFOHASH_HEX, json.loads(result.out)['infohash'], label)
            else:
                self.assertEqual(out, result.out, '%s: %r' % (label, result))
            if callable(err):
                self.assertTrue(err(result.err), '%s: %r' % (label, result))
            else:
                self.assertEqual(err, result.err, '%s: %r' % (label, result))

    def test_keyboard_interrupt_leaves_run(self):
        if support.skip_unless_built(self):
            return
        cases = [
            (_INFO, 'load'),
            (_FILE, 'get_infohash'),
            (_WITH_ID, 'get_protected'),
        ]
        for words, step in cases:
            result = self.child(words, behaviour={step: 'raiser(KeyboardInterrupt())'},
                                call=_CATCH)
            self.assertEqual((0, '', '', ['KeyboardInterrupt']),
                             (result.status, result.out, result.err, result.reports), step)


# The infohash that transmission-show reported for demo/torrents/sample.torrent,
# as recorded with its commands in tests/test_demo_engine.py (SAMPLE_INFOHASH).
SAMPLE_INFOHASH = '20b9c84efefd978cd19dabd1ee4390fe58765aa3'


class RealTorrentTest(unittest.TestCase):
    """The demo launcher on the torrent made by mktorrent."""

    def launch(self, words):
        support.check_core()
        env = support.child_env({'CORE_BUILD_DIR': support.BUILD_DIR})
        proc = subprocess.Popen(
            [support.PYTHON, os.path.join(support.SOURCE_DIR, 'demo', 'brivane.py')] + words,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        out, err = proc.communicate()
        return proc.returncode, out, support.without_refs_line(err)

    def test_queries_print_the_recorded_infohash(self):
        if support.skip_unless_built(self):
            return
        sample = os.path.join(support.SOURCE_DIR, 'demo', 'torrents', 'sample.torrent')
        status, out, err = self.launch(['--get-infohash', sample])
        self.assertEqual((0, SAMPLE_INFOHASH + '\n', ''), (status, out, err))
        for word, keys in [('--get-file-info', ['infohash', 'live']),
                           ('--get-file-info-with-id', ['content_id', 'infohash', 'live'])]:
            status, out, err = self.launch([word, sample])
            self.assertEqual((0, ''), (status, err), word)
            self.assertEqual(1, len(out.splitlines()), word)
            info = json.loads(out)
            self.assertEqual(keys, sorted(info.keys()), word)
            self.assertEqual((SAMPLE_INFOHASH, 0), (info['infohash'], info['live']), word)


if __name__ == '__main__':
    support.main()
