"""Hostile inputs to core.run, as one table.

Each row gives the report that the launcher defines for it, or a clear Python
error, and never crashes. Every row is run inside an exception handler of the
test's own: afterwards sys.exc_info() must be what it was inside that
handler, and no exception may be left pending (probed through
ctypes.pythonapi.PyErr_Occurred, which raises a pending exception).

Rows run in-process against the stand-in engine in sys.modules, with
core.os rebound to support.FakeOs (os._exit records and returns) and the
standard streams replaced by support.Stream objects, unless the row takes them
away. Rows marked `child` run the same row runner in a fresh interpreter, so
that a crash shows as a negative status: those that need the real process
streams (a closed pipe, EPIPE), the real os._exit, or a fresh import of core.
"""

import __builtin__
import ctypes
import errno
import json
import operator
import os
import subprocess
import sys
import types
import unittest

import support
from support import engine as standin

# --------------------------------------------------------------------------
# The stand-in engine (support.engine) answers every row.

VERSION_LINE = standin.VERSION_LINE
TorrentError = standin.TorrentError


class WriteError(Exception):
    pass


def seen_calls(engine):
    """The engine's calls that the rows look at: the loads, ('load', path),
    and the entries, ('tool', args, kwargs)."""
    seen = []
    for module, name, args, kwargs in engine.calls:
        if name == 'load':
            seen.append(('load',) + args)
        elif name in ('main', 'start'):
            seen.append(('tool', args, kwargs))
    return seen


# --------------------------------------------------------------------------
# Hostile objects.

class Boom(Exception):
    pass


def raiser(exception):
    def method(*args):
        raise exception
    return method


class Words(object):
    """A word list built from methods given by keyword; missing methods are
    those of a list of `words`."""

    def __init__(self, words=(), **methods):
        self.words = list(words)
        self.methods = methods

    def __len__(self):
        if '__len__' in self.methods:
            return self.methods['__len__']()
        return len(self.words)

    def __getitem__(self, index):
        if '__getitem__' in self.methods:
            return self.methods['__getitem__'](index)
        return self.words[index]

    def __delitem__(self, index):
        if '__delitem__' in self.methods:
            return self.methods['__delitem__'](index)
        del self.words[index]


class NoDelete(object):
    def __init__(self, words):
        self.words = list(words)

    def __len__(self):
        return len(self.words)

    def __getitem__(self, index):
        return self.words[index]


class Word(object):
    """A word whose comparison is given: __eq__ returns `eq()`."""

    def __init__(self, eq):
        self.eq = eq

    def __eq__(self, other):
        return self.eq()

    def __ne__(self, other):
        return True

    def __repr__(self):
        return '<word>'


class Truth(object):
    """A comparison result whose truth test is `nonzero()`."""

    def __init__(self, nonzero):
        self.nonzero = nonzero

    def __nonzero__(self):
        return self.nonzero()


class KeyEqRaises(str):
    """A str key equal in bytes to its text, whose __eq__ raises."""

    def __eq__(self, other):
        raise Boom('key compared')

    __hash__ = str.__hash__


class RaisingStream(object):
    softspace = 0

    def write(self, text):
        raise WriteError('write refused')

    def flush(self):
        pass


# --------------------------------------------------------------------------
# The row runner, shared by the test process and its children.

class Marker(Exception):
    """Raised so that the row runs while an exception is being handled."""


def pending_exception():
    probe = ctypes.pythonapi.PyErr_Occurred
    probe.restype = ctypes.c_void_p
    try:
        return bool(probe())
    except BaseException:
        # ctypes raises the exception it finds pending after a call.
        return True


def text_of(value):
    try:
        return str(value)
    except Exception:
        return '<no text>'


def outcome(call, core, params):
    try:
        call(core, params)
    except SystemExit:
        return ('exit', sys.exc_info()[1].code)
    except BaseException:
        kind, value = sys.exc_info()[:2]
        return ('raised', kind.__name__, text_of(value))
    return ('returned', None)


def default_call(core, params):
    core.run(params)


class Context(object):
    """What a row's setup may change; `patch` is restored after the row."""

    def __init__(self, core, engine, patch):
        self.core = core
        self.engine = engine
        self.patch = patch


def run_row(row):
    """Runs `row` in this process and returns what it observed."""
    core = support.import_core()
    installed = standin.install_modules()
    engine = installed.engine
    state = support.InterpreterState()
    patch = support.Patch()
    fake_os = support.FakeOs(os)
    out = support.Stream()
    err = support.Stream()
    try:
        if not row.real_os:
            patch.set(core, 'os', fake_os)
        if not row.real_streams:
            patch.set(sys, 'stdout', out)
            patch.set(sys, 'stderr', err)
        if row.setup is not None:
            row.setup(Context(core, engine, patch))
        params = row.words
        if isinstance(params, list):
            params = list(params)
        elif callable(params):
            params = params()
        try:
            raise Marker('handled by the caller')
        except Marker:
            before = sys.exc_info()
            result = outcome(row.call, core, params)
            after = sys.exc_info()
            pending = pending_exception()
        same_state = before[0] is after[0] and before[1] is after[1] and before[2] is after[2]
    finally:
        patch.restore()
        state.restore()
        installed.uninstall()
    seen = []
    for call in seen_calls(engine):
        seen.append(repr(call))
    return {'outcome': result, 'out': out.getvalue(), 'err': err.getvalue(),
            'exits': list(fake_os.exits), 'same_state': same_state, 'pending': pending,
            'seen': seen}


def run_named_row(name):
    """Entry of a child interpreter: the observations of the row `name`."""
    for row in ROWS:
        if row.name == name:
            return run_row(row)
    raise KeyError(name)


# --------------------------------------------------------------------------
# The table.

class Row(object):
    """One hostile input.

    words    the list given to run (copied), a callable making the argument,
             or None.
    call     function(core, params) making the call; default run(params).
    setup    function(context) making the input hostile.
    expect   ('exit', n), ('returned', None) or ('raised', name, text);
             a text of None is not checked.
    out/err  the expected text of the stream, a test of it, or None.
    exits    the statuses os._exit received (in-process rows).
    seen     the expected calls into the engine (their repr), or None.
    child    run in a fresh interpreter; `child_options` go to run_child.
    """

    def __init__(self, name, words=None, expect=('returned', None), out='', err='',
                 exits=(), seen=None, setup=None, call=default_call, child=False,
                 child_options=None, status=None, real_os=False, real_streams=False):
        self.name = name
        self.words = words
        self.expect = expect
        self.out = out
        self.err = err
        self.exits = list(exits)
        self.seen = seen
        self.setup = setup
        self.call = call
        self.child = child
        self.child_options = child_options or {}
        self.status = status
        self.real_os = real_os
        self.real_streams = real_streams


def closed_pipe_at_exit_text():
    """The first line that the interpreter under test writes on standard
    error when the standard output that it flushes at its exit is a broken
    pipe (its own words, which differ from one version to the next)."""
    if closed_pipe_at_exit_text.text is not None:
        return closed_pipe_at_exit_text.text
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        child = subprocess.Popen(
            [support.PYTHON, '-c', 'import sys; sys.stdout.write("x")'],
            stdout=write_end, stderr=subprocess.PIPE, env=support.child_env())
        err = child.communicate()[1]
    finally:
        os.close(write_end)
    closed_pipe_at_exit_text.text = err.splitlines()[0]
    return closed_pipe_at_exit_text.text


closed_pipe_at_exit_text.text = None


def traceback_ending(last_line):
    """The outer guard's traceback: an entry for core.run, and `last_line`."""
    def check(text):
        return (text.startswith('Traceback (most recent call last):\n') and
                'in core.run (launcher/' in text and support.last_line(text) == last_line)
    return check


def guard(last_line, **options):
    """The outer guard's answer: its traceback and os._exit(1)."""
    return dict(expect=('returned', None), err=traceback_ending(last_line), exits=[1],
                **options)


def _target(context, obj_name):
    return {'sys': sys, '__builtin__': __builtin__, 'core': context.core}[obj_name]


def set_attr(obj_name, attribute, value):
    """A setup that rebinds <obj_name>.<attribute>: sys, __builtin__ or core."""
    def setup(context):
        context.patch.set(_target(context, obj_name), attribute, value)
    return setup


def delete_attr(obj_name, attribute):
    def setup(context):
        context.patch.delete(_target(context, obj_name), attribute)
    return setup


def engine_raises(step, exception):
    def setup(context):
        context.engine.raise_at(step, exception)
    return setup


def both(*setups):
    def setup(context):
        for one in setups:
            one(context)
    return setup


def returning_exit(context):
    context.patch.set(sys, 'exit', lambda *args: None)


def tool_seen(*args, **kwargs):
    return [repr(('tool', args, kwargs))]


def million_words():
    words = ['plain'] * 999999
    words.append('-v')
    return words


RECORDED_IMPORTS = []


def recording_import(context):
    real = __builtin__.__import__
    del RECORDED_IMPORTS[:]

    def replacement(name, globals=None, locals=None, fromlist=None, level=-1):
        if globals is context.core.__dict__:
            RECORDED_IMPORTS.append((name, locals, fromlist))
        return real(name, globals, locals, fromlist, level)
    context.patch.set(__builtin__, '__import__', replacement)


def _rows():
    rows = []
    add = rows.append
    missing_mode = dict(expect=('exit', 1), out='missing --mode parameter\n')
    stream_seen = lambda words: dict(seen=tool_seen('brivane', words))

    # Word lists that are no list.
    add(Row('tuple, -v', words=('-v',), expect=('exit', 0), out=VERSION_LINE))
    add(Row('tuple, --mode stream', words=('--mode', 'stream'),
            **guard("TypeError: 'tuple' object doesn't support item deletion")))
    add(Row('dict with positions as keys', words=lambda: {0: '--mode', 1: 'stream', 2: 'x'},
            seen=tool_seen('brivane', {2: 'x'})))
    add(Row('dict without positions', words=lambda: {'a': 1}, **guard('KeyError: 0')))
    add(Row('string holding an option', words='--get-infohash', **missing_mode))
    add(Row('unicode string', words=u'-v', **missing_mode))
    add(Row('generator', words=lambda: (w for w in ['-v']),
            **guard("TypeError: object of type 'generator' has no len()")))
    add(Row('object without item deletion', words=lambda: NoDelete(['--mode', 'stream']),
            **guard("TypeError: 'NoDelete' object doesn't support item deletion")))

    # __len__, __getitem__, __delitem__, __eq__ and __nonzero__ that raise or
    # return odd types.
    add(Row('__len__ raises', words=lambda: Words(__len__=raiser(Boom('len'))),
            **guard('Boom: len')))
    add(Row('__len__ returns a str', words=lambda: Words(__len__=lambda: '2'),
            **guard(support.error_of(len, Words(__len__=lambda: '2')))))
    add(Row('__len__ returns -1', words=lambda: Words(__len__=lambda: -1),
            **guard(support.error_of(len, Words(__len__=lambda: -1)))))
    add(Row('__len__ returns 2**70', words=lambda: Words(__len__=lambda: 2 ** 70),
            **guard(support.error_of(len, Words(__len__=lambda: 2 ** 70)))))
    # The interpreter's length operation truncates a float: 2 positions, no words.
    add(Row('__len__ returns a float', words=lambda: Words(__len__=lambda: 2.5),
            **guard(support.error_of(operator.getitem, [], 0))))
    add(Row('__len__ larger than the items', words=lambda: Words(['plain'], __len__=lambda: 3),
            **guard(support.error_of(operator.getitem, [], 0))))
    add(Row('__len__ shrinks after the first call',
            words=lambda: Words(['--get-infohash', 'p'],
                                __len__=iter([2, 1, 1, 1]).next),
            expect=('exit', 1), err='missing path\n'))
    add(Row('__getitem__ raises', words=lambda: Words(['x'], __getitem__=raiser(Boom('item'))),
            **guard('Boom: item')))
    add(Row('__getitem__ returns None', words=lambda: Words(['x', 'y'], __getitem__=lambda i: None),
            **missing_mode))
    add(Row('__getitem__ raises KeyboardInterrupt',
            words=lambda: Words(['x'], __getitem__=raiser(KeyboardInterrupt())),
            expect=('raised', 'KeyboardInterrupt', ''), err=''))
    add(Row('__delitem__ raises', words=lambda: Words(['--mode', 'stream'],
                                                     __delitem__=raiser(Boom('del'))),
            **guard('Boom: del')))
    add(Row('__delitem__ returns an odd value',
            words=lambda: Words(['--mode', 'stream'], __delitem__=lambda i: 'odd'),
            seen=None))
    add(Row('__eq__ raises', words=lambda: [Word(raiser(Boom('eq')))], **guard('Boom: eq')))
    add(Row('__eq__ returns NotImplemented', words=lambda: [Word(lambda: NotImplemented)],
            **missing_mode))
    add(Row('__eq__ returns a true str', words=lambda: [Word(lambda: 'yes')],
            expect=('exit', 0), out=VERSION_LINE))
    add(Row('__eq__ returns None', words=lambda: [Word(lambda: None)], **missing_mode))
    add(Row('__nonzero__ raises', words=lambda: [Word(lambda: Truth(raiser(Boom('truth'))))],
            **guard('Boom: truth')))
    add(Row('__nonzero__ returns a str', words=lambda: [Word(lambda: Truth(lambda: 'yes'))],
            **guard('TypeError: __nonzero__ should return bool or int, returned str')))
    add(Row('__nonzero__ returns 2', words=lambda: [Word(lambda: Truth(lambda: 2))],
            expect=('exit', 0), out=VERSION_LINE))
    add(Row('mode word whose __eq__ raises', words=lambda: ['--mode', Word(raiser(Boom('mode')))],
            **guard('Boom: mode')))
    add(Row('keyword key: str subclass whose __eq__ raises',
            call=lambda core, params: core.run(**{KeyEqRaises('params'): ['-v']}),
            expect=('exit', 0), out=VERSION_LINE))
    add(Row('keyword key: not a str', call=lambda core, params: core.run(**{1: ['-v']}),
            expect=('raised', 'TypeError', 'run() keywords must be strings')))

    # Words of every type.
    add(Row('unicode words', words=[u'--mode', u'stream'], seen=tool_seen('brivane', [])))
    add(Row('non-ASCII unicode mode', words=[u'--mode', u'caf\xe9'], expect=('exit', 1),
            out=u'unknown mode: caf\xe9\n'))
    add(Row('non-ASCII bytes mode', words=['--mode', 'caf\xc3\xa9\xff'], expect=('exit', 1),
            out='unknown mode: caf\xc3\xa9\xff\n'))
    add(Row('non-ASCII words', words=['\xff', u'\u20ac', '-v'], expect=('exit', 0),
            out=VERSION_LINE))
    add(Row('None as the mode', words=['--mode', None], **missing_mode))
    add(Row('None words', words=[None, None], **missing_mode))
    add(Row('integer mode', words=['--mode', 3], expect=('exit', 1), out='unknown mode: 3\n'))
    add(Row('integer path', words=['--get-infohash', 7], expect=('exit', 1),
            err='not a torrent file\n', setup=engine_raises('load', TorrentError('not a torrent file')),
            seen=[repr(('load', 7))]))
    add(Row('object mode', words=lambda: ['--mode', Exception('m')], expect=('exit', 1),
            out='unknown mode: m\n'))
    add(Row('a million words, option last', words=million_words, expect=('exit', 0),
            out=VERSION_LINE))

    # sys.argv missing, empty, or not a sequence.
    # The interpreter words these errors itself (2.6 and 2.7 differently for
    # an integer): the expected line is the error of the same operation here.
    add(Row('sys.argv missing', setup=delete_attr('sys', 'argv'),
            **guard(support.error_of(getattr, types.ModuleType('sys'), 'argv'))))
    add(Row('sys.argv empty', setup=set_attr('sys', 'argv', []),
            **guard(support.error_of(operator.getitem, [], 0))))
    add(Row('sys.argv an integer', setup=set_attr('sys', 'argv', 5),
            **guard(support.error_of(operator.getitem, 5, 0))))
    add(Row('sys.argv a string', setup=set_attr('sys', 'argv', 'launch'), **missing_mode))
    add(Row('sys.argv without a length', setup=set_attr('sys', 'argv', Words(['x'], __len__=raiser(Boom('argv')))),
            **guard('Boom: argv')))

    # sys.exit replaced by a function that returns.
    add(Row('exit returns after the version', words=['-v'], setup=returning_exit,
            out=VERSION_LINE + 'missing --mode parameter\nunknown mode: None\n'))
    add(Row('exit returns after missing path', words=['--get-infohash'], setup=returning_exit,
            expect=('returned', None), exits=[1],
            err=lambda text: text.startswith('missing path\n') and
            traceback_ending(support.error_of(operator.getitem, [], 0))(text[13:])))
    add(Row('exit returns after a failed query', words=['--get-file-info', 'bad.torrent'],
            setup=returning_exit, err='not a torrent file\n',
            out='missing --mode parameter\nunknown mode: None\n'))
    add(Row('exit returns after the file info', words=['--get-file-info', 'good.torrent'],
            setup=returning_exit,
            out=lambda text: text.splitlines()[1:] == ['missing --mode parameter',
                                                        'unknown mode: None'] and
            json.loads(text.splitlines()[0]) == {'live': 0, 'infohash': standin.INFOHASH_HEX}))

    # __builtin__.__import__ replaced, or raising.
    add(Row('__import__ replaced', words=['-v'], setup=recording_import, expect=('exit', 0),
            out=VERSION_LINE))
    add(Row('__import__ raising ImportError', words=['-v'],
            setup=set_attr('__builtin__', '__import__', raiser(ImportError('no imports'))),
            **guard('ImportError: no imports')))
    add(Row('__import__ raising KeyboardInterrupt', words=['--get-infohash', 'good.torrent'],
            setup=set_attr('__builtin__', '__import__', raiser(KeyboardInterrupt())),
            expect=('raised', 'KeyboardInterrupt', '')))
    add(Row('__import__ not callable', words=['--mode', 'stream'],
            setup=set_attr('__builtin__', '__import__', None),
            **guard(support.error_of(None))))
    add(Row('__import__ deleted', words=['--mode', 'stream'],
            setup=delete_attr('__builtin__', '__import__'),
            **guard(support.error_of(getattr, types.ModuleType('m'), '__import__'))))

    # Engine code raising.
    add(Row('tool raises Exception', words=['--mode', 'stream'],
            setup=engine_raises('main', Boom('tool')), **guard('Boom: tool')))
    add(Row('tool raises KeyboardInterrupt', words=['--mode', 'stream'],
            setup=engine_raises('main', KeyboardInterrupt()),
            expect=('raised', 'KeyboardInterrupt', '')))
    add(Row('tool raises SystemExit(4)', words=['--mode', 'stream'],
            setup=engine_raises('main', SystemExit(4)), expect=('exit', 4)))
    add(Row('load raises Exception', words=['--get-infohash', 'good.torrent'],
            setup=engine_raises('load', Boom('load')), expect=('exit', 1), err='load\n'))
    add(Row('load raises KeyboardInterrupt', words=['--get-file-info', 'good.torrent'],
            setup=engine_raises('load', KeyboardInterrupt()),
            expect=('raised', 'KeyboardInterrupt', '')))
    add(Row('load raises SystemExit(5)', words=['--get-file-info-with-id', 'good.torrent'],
            setup=engine_raises('load', SystemExit(5)), expect=('exit', 5)))

    rows.extend(_stream_rows())
    for row in rows:
        if row.__class__ is not Row:
            raise TypeError(row)
    return rows


# Printing paths: (name, words, setup, stream written, defined report when
# that stream works).
PRINTING_PATHS = (
    ('missing path', ['--get-infohash'], None, 'stderr'),
    ('version', ['-v'], None, 'stdout'),
    ('infohash', ['--get-infohash', 'good.torrent'], None, 'stdout'),
    ('file info', ['--get-file-info', 'good.torrent'], None, 'stdout'),
    ('query failure text', ['--get-infohash', 'bad.torrent'], None, 'stderr'),
    ('missing mode', [], None, 'stdout'),
    ('unknown mode', ['--mode', 'Stream'], None, 'stdout'),
    ('outer-guard traceback', ['--mode', 'stream'], engine_raises('main', Boom('tool')),
     'stderr'),
)

# Where the first failure of each path is handled: the query guard prints its
# text on sys.stderr; the outer guard prints the traceback.
IN_QUERY_GUARD = ('infohash', 'file info')

# The lines of the paths that print on sys.stderr with the print statement.
STDERR_MESSAGES = {'missing path': 'missing path', 'query failure text': standin.LOAD_ERROR_TEXT}

_NONE_WRITE = support.error_of(getattr, None, 'write')
HOSTILE_STREAMS = (
    ('missing', None, support.error_of(getattr, types.ModuleType('sys'), 'stderr'),
     'RuntimeError: lost sys.stdout', 'lost sys.stdout'),
    ('None', None, _NONE_WRITE, _NONE_WRITE, _NONE_WRITE.split(': ', 1)[1]),
    ('raising on write', RaisingStream, 'WriteError: write refused',
     'WriteError: write refused', 'write refused'),
)


def _stream_setup(stream, how, factory):
    def setup(context):
        if how == 'missing':
            context.patch.delete(sys, stream)
        elif how == 'None':
            context.patch.set(sys, stream, None)
        else:
            context.patch.set(sys, stream, factory())
    return setup


def _stream_rows():
    rows = []
    for path, words, path_setup, stream in PRINTING_PATHS:
        for how, factory, stderr_error, stdout_error, stdout_text in HOSTILE_STREAMS:
            setup = _stream_setup(stream, how, factory)
            if path_setup is not None:
                setup = both(path_setup, setup)
            name = 'sys.%s %s: %s' % (stream, how, path)
            if stream == 'stderr' and how == 'None' and path in STDERR_MESSAGES:
                # The print statement's stream None is standard output.
                rows.append(Row(name, words=words, setup=setup, expect=('exit', 1),
                                out=STDERR_MESSAGES[path] + '\n'))
            elif stream == 'stderr':
                # The outer guard's print_exc fails in turn: its error leaves run
                # and os._exit is never called.
                name_of, text = stderr_error.split(': ', 1)
                rows.append(Row(name, words=words, setup=setup, err=None,
                                out=None, expect=('raised', name_of, text)))
            elif path in IN_QUERY_GUARD:
                rows.append(Row(name, words=words, setup=setup, out=None,
                                expect=('exit', 1), err=stdout_text + '\n'))
            else:
                rows.append(Row(name, words=words, setup=setup, out=None,
                                **guard(stdout_error)))
    # "not using pycompat" is printed while core is imported: a fresh child.
    import_code = {
        'missing': 'del sys.stdout',
        'None': 'sys.stdout = None',
        'raising on write': 'import test_hostile; sys.stdout = test_hostile.RaisingStream()',
    }
    import_errors = {
        'missing': ('RuntimeError', 'lost sys.stdout'),
        'None': tuple(_NONE_WRITE.split(': ', 1)),
        'raising on write': ('WriteError', 'write refused'),
    }
    for how in ('missing', 'None', 'raising on write'):
        rows.append(Row('sys.stdout %s: not using pycompat' % how, child=True,
                        child_options={'import_code': import_code[how]},
                        expect=('import failed',) + import_errors[how]))
    # A closed pipe: the real process streams. Standard output is buffered,
    # so its prints succeed and the broken pipe shows when the interpreter
    # closes the stream at its end; unbuffered, the write itself fails.
    for path, words, path_setup, stream in PRINTING_PATHS:
        for unbuffered in (False, True):
            if unbuffered and stream == 'stderr':
                continue  # standard error is unbuffered anyway
            name = 'sys.%s closed pipe%s: %s' % (stream, unbuffered and ' (unbuffered)' or '',
                                                   path)
            rows.append(Row(name, words=words, setup=path_setup, child=True, real_os=True,
                            real_streams=True, expect=None,
                            child_options={'broken': stream, 'unbuffered': unbuffered,
                                           'path': path}))
    rows.append(Row('sys.stdout closed pipe: not using pycompat', child=True, expect=None,
                    real_streams=True, child_options={'broken': 'stdout', 'import_only': True,
                                                      'path': 'not using pycompat'}))
    return rows


ROWS = _rows()


# --------------------------------------------------------------------------
# The tests.

def describe(row, observed):
    return '%s: %r' % (row.name, observed)


class HostileTable(unittest.TestCase):

    def check_observed(self, row, observed):
        message = describe(row, observed)
        self.assertFalse(observed['pending'], 'exception left pending: ' + message)
        self.assertTrue(observed['same_state'], 'exception state changed: ' + message)
        result = observed['outcome']
        expect = row.expect
        if expect[0] == 'raised' and len(expect) == 3 and expect[2] is None:
            result = result[:2]
            expect = expect[:2]
        self.assertEqual(result, expect, 'outcome: ' + message)
        for label, expected in (('out', row.out), ('err', row.err)):
            text = observed[label]
            if callable(expected):
                self.assertTrue(expected(text), '%s: %s' % (label, message))
            elif expected is not None:
                self.assertEqual(text, expected, '%s: %s' % (label, message))
        self.assertEqual(observed['exits'], row.exits, 'os._exit: ' + message)
        if row.seen is not None:
            self.assertEqual(observed['seen'], row.seen, 'engine calls: ' + message)

    def test_in_process_rows(self):
        if support.skip_unless_built(self):
            return
        for row in ROWS:
            if not row.child:
                self.check_observed(row, run_row(row))

    def test_import_replaced_sees_every_import(self):
        if support.skip_unless_built(self):
            return
        row = [r for r in ROWS if r.name == '__import__ replaced'][0]
        self.check_observed(row, run_row(row))
        self.assertEqual(RECORDED_IMPORTS, [('Brivane.version', {}, ['VERSION', 'VERSION_REV'])])

    def test_odd_deletion_result_is_ignored(self):
        # __delitem__ returning a value: the words stay, the tool still runs.
        if support.skip_unless_built(self):
            return
        row = [r for r in ROWS if r.name == '__delitem__ returns an odd value'][0]
        observed = run_row(row)
        self.check_observed(row, observed)
        self.assertEqual(len(observed['seen']), 1)
        self.assertTrue(observed['seen'][0].startswith("('tool', ('brivane', <"), observed)

    def test_import_time_stdout_rows(self):
        if support.skip_unless_built(self):
            return
        engine = support.EngineTree(support.PYCOMPAT_MISSING)
        try:
            for row in ROWS:
                options = row.child_options
                if not row.child or 'import_code' not in options:
                    continue
                result = support.run_child(
                    engine=engine, before_import=options['import_code'] + '\n'
                    'try:\n'
                    '    import core\n'
                    'except BaseException:\n'
                    '    import traceback\n'
                    '    kind, value, tb = sys.exc_info()\n'
                    '    report((kind.__name__, str(value),\n'
                    '            [entry[2] for entry in traceback.extract_tb(tb)]))\n'
                    '    raise SystemExit(9)\n', call='')
                self.assertEqual(result.status, 9, describe(row, result))
                self.assertEqual(len(result.reports), 1, describe(row, result))
                kind, text, entries = result.reports[0]
                self.assertEqual((kind, text), row.expect[1:], describe(row, result))
                # The entry added for the module follows the child's own frame.
                self.assertTrue(entries[1].startswith('init core (launcher/'),
                                describe(row, result))
        finally:
            engine.cleanup()

    def test_closed_pipe_rows(self):
        if support.skip_unless_built(self):
            return
        for row in ROWS:
            options = row.child_options
            if not row.child or 'broken' not in options:
                continue
            self.check_closed_pipe(row, options)

    def check_closed_pipe(self, row, options):
        # With the compatibility package found, importing core prints nothing.
        if options.get('import_only'):
            engine = support.EngineTree(support.PYCOMPAT_MISSING)
        else:
            engine = support.EngineTree(support.PYCOMPAT_OK)
        read_end, write_end = os.pipe()
        os.close(read_end)
        streams = {'stdout': support.PIPE, 'stderr': support.PIPE}
        streams[options['broken']] = write_end
        env = {}
        if options.get('unbuffered'):
            env['PYTHONUNBUFFERED'] = '1'
        if options.get('import_only'):
            call = 'report(("imported", core.use_pycompat))'
        else:
            call = ('import test_hostile\n'
                    'report(test_hostile.run_named_row(%r))' % row.name)
        try:
            result = support.run_child(engine=engine, call=call, env=env,
                                       unbuffered=bool(options.get('unbuffered')), **streams)
        finally:
            os.close(write_end)
            engine.cleanup()
        message = describe(row, result)
        self.assertTrue(result.status >= 0, 'crashed: ' + message)
        path = options['path']
        # The interpreter's text of the failed write's IOError.
        broken_pipe = str(IOError(errno.EPIPE, os.strerror(errno.EPIPE)))
        if (options.get('unbuffered') and options['broken'] == 'stdout' and
                path not in IN_QUERY_GUARD):
            # The outer guard: traceback on standard error, and the real
            # os._exit(1) ends the child before it reports.
            self.assertEqual(result.status, 1, message)
            self.assertEqual(result.reports, [], message)
            self.assertTrue(traceback_ending('IOError: ' + broken_pipe)(result.err), message)
            return
        self.assertEqual(len(result.reports), 1, message)
        observed = result.reports[0]
        closed_stderr = closed_pipe_at_exit_text()
        if options.get('import_only'):
            # The message waits in the buffer; the pipe breaks at the end.
            self.assertEqual(observed, ('imported', False), message)
            self.assertEqual(result.status, 0, message)
            self.assertTrue(result.err.startswith(closed_stderr), message)
            return
        self.assertFalse(observed['pending'], message)
        self.assertTrue(observed['same_state'], message)
        if options['broken'] == 'stderr':
            # The write fails at once; the outer guard's print_exc fails in
            # turn, so the IOError leaves run and os._exit is never called.
            self.assertEqual(observed['outcome'], ('raised', 'IOError', broken_pipe), message)
            self.assertEqual(result.out, '', message)
            return
        defined = {
            'version': ('exit', 0), 'infohash': ('exit', 0), 'file info': ('exit', 0),
            'missing mode': ('exit', 1), 'unknown mode': ('exit', 1),
        }[path]
        if not options.get('unbuffered'):
            self.assertEqual(observed['outcome'], defined, message)
            self.assertTrue(result.err.startswith(closed_stderr), message)
        else:
            # The query guard reports the failed print on standard error.
            self.assertEqual(observed['outcome'], ('exit', 1), message)
            self.assertEqual(result.err, broken_pipe + '\n', message)


if __name__ == '__main__':
    support.main()
