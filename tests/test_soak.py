"""Reference soak of core.run: every path of run, 10,000 times each.

Every path is first run once with captured streams, to prove that the loop
soaks the path it names (output, exit status, what the stand-in engine
received). Then it runs a warm-up round, and LOOPS calls with printing going
to a stream that drops everything. Each call must end as the first one did.
After the loop these must be as they were after the warm-up:

- sys.getrefcount of every object that goes into run or comes back from the
  stand-in engine: the words and the word list, keyword values, the engine's
  version, infohash, torrent data, protection flag, content id, torrent
  definition and entry points, every exception instance it raises, the
  module's own message and option strings that reach the streams, and None,
  True, False and the small integers that serve as scan positions;
- the number of gc-tracked objects (after gc.collect()), within GC_ALLOWANCE;
- resident memory (/proc/self/statm): flat from the middle of the loop to its
  end, within RSS_TOLERANCE bytes;
- on a --with-pydebug interpreter, the process's total of references
  (sys.gettotalrefcount()) over the whole loop, within TOTAL_ALLOWANCE: this
  also sees a leaked temporary that no tracked object holds.

The engine is the stand-in engine (support.engine), in sys.modules as plain
module objects, so imports made by run never reach the file system. os._exit is a support.FakeOs stand-in
whose _exit records and returns; print_exc is replaced where the outer guard
runs, except in one path that keeps the real one.

The import of core cannot be repeated in one process by reload(): Python 2
keeps an extension module's dictionary and never calls its init function
again. So the import path is soaked in one child interpreter: it imports core
(the real import), then calls the same library's initcore through ctypes
LOOPS times for each of its endings (compatibility package found, missing,
raising KeyboardInterrupt, and a failing initialisation), on the module
state that the first import built, with the same three measurements.

Set CORE_SOAK_REPORT=1 to have the figures of every path written on standard
error.
"""

import __builtin__
import gc
import json
import os
import sys
import types
import unittest

import support
from support import engine as standin
from support.words import MODE_ROWS

LOOPS = 10000
WARMUP = 200
GC_ALLOWANCE = 5
RSS_TOLERANCE = 64 * 1024
# The total of references over a loop may move by the measurement itself and
# by what the interpreter keeps across calls, never by the calls' own objects:
# - the measurement binds three new objects between its two readings (the
#   first reading itself and the two resident-memory figures): +3 on every
#   in-process path, as measured on 2.6-debug (the import soak's child binds
#   its names beforehand: 0, and +1 on its first path);
# - the type attribute cache owns the name of each entry; a lookup that
#   replaces an entry gives one name's reference back and takes another's,
#   which could leave a name held that was not before the loop: a few more;
# - interned strings and the code objects' zombie frames are made once, in
#   the warm-up, and take no references afterwards.
# A call that leaves one reference behind moves the total by 10,000 (an extra
# Py_INCREF of an exception class in run, which no other measurement sees,
# fails every path here with +10,003).
TOTAL_ALLOWANCE = 8
DEBUG_BUILD = hasattr(sys, 'gettotalrefcount')


def total_references():
    """sys.gettotalrefcount() on a debug build. On a release build a number
    all the same, so that the readings bind no tracked object (None, a small
    integer) in the middle of a soak."""
    if DEBUG_BUILD:
        return sys.gettotalrefcount()
    return 1 << 40


PAGE_SIZE = os.sysconf('SC_PAGE_SIZE')
REPORT = os.environ.get('CORE_SOAK_REPORT') == '1'


def resident_bytes():
    f = open('/proc/self/statm')
    try:
        return int(f.read().split()[1]) * PAGE_SIZE
    finally:
        f.close()


fresh = standin.fresh  # a new string, shared with nothing else


def refcounts(objects):
    # As text: a list of integers would itself hold references to the small
    # integers that are tracked.
    return [str(sys.getrefcount(obj)) for obj in objects]


class NullStream(object):
    """Standard stream that drops what it is given."""
    softspace = 0

    def write(self, text):
        pass

    def flush(self):
        pass


class RecordingStream(support.Stream):
    """A Stream that also keeps the objects written, to track their counts."""

    def __init__(self):
        support.Stream.__init__(self)
        self.objects = []

    def write(self, text):
        self.objects.append(text)
        support.Stream.write(self, text)


class Unprintable(Exception):
    """An exception whose text cannot be made: the query guard's "unknown error"."""

    def __init__(self, inner):
        Exception.__init__(self)
        self.inner = inner

    def __str__(self):
        raise self.inner


class ToolError(Exception):
    pass


class SoakEngine(standin.Engine):
    """The stand-in engine with the soak's own objects, each made once: the
    paths it passes and the exceptions its paths have the engine raise. It
    records calls only while a path's first call is checked (calls is a
    list then, None in the loops); live and protected are objects of their
    own, so that their counts are watched too."""

    def __init__(self):
        standin.Engine.__init__(self, record=False)
        self.live = object()  # true, through the interpreter's truth test
        self.protected = object()
        self.good_path = fresh('good.torrent')
        self.bad_path = fresh('bad.torrent')
        self.unprintable = Unprintable(ValueError(fresh('no text')))
        self.interrupt = KeyboardInterrupt()
        self.tool_error = ToolError(fresh('tool failed'))
        self.tool_exit = SystemExit(3)
        self.tool_interrupt = KeyboardInterrupt()
        self._content_id = self.content_id

    def reset(self):
        """No switch on: the next call answers as the engine does by default."""
        self.behaviour.clear()
        self.content_id = self._content_id

    def objects(self):
        return standin.Engine.objects(self) + [
            self.good_path, self.bad_path, self.unprintable, self.unprintable.inner,
            self.interrupt, self.tool_error, self.tool_exit, self.tool_interrupt]


# The calls whose arguments a path checks: the entries and send_torrent.
CHECKED_CALLS = ('main', 'start', 'send_torrent')


class Case(object):
    """One path of run.

    words   the words of the list passed to run (refilled before each call),
            or None when run takes its words from elsewhere.
    call    function(params) making the call; default core.run(params).
    expect  ('exit', code), ('returned', None) or ('raised', class).
    out/err the text on the streams after one call, a test of that text, or
            None: not checked.
    setup   function(test) preparing the path; test.patch is restored after.
    after   function() run after each call (cleans up what the call left).
    calls   what the engine's entries and send_torrent receive (the
            engine's log of those calls), or None.
    """

    def __init__(self, name, words=None, call=None, expect=('exit', 0), out=None,
                 err=None, setup=None, after=None, calls=None, extra=()):
        self.name = name
        self.words = words
        self.call = call
        self.expect = expect
        self.out = out
        self.err = err
        self.setup = setup
        self.after = after
        self.calls = calls
        self.extra = extra


def outcome(function, *args, **kwargs):
    try:
        result = function(*args, **kwargs)
    except SystemExit:
        return ('exit', sys.exc_info()[1].code)
    except KeyboardInterrupt:
        return ('raised', KeyboardInterrupt)
    except Exception:
        return ('raised', sys.exc_info()[0])
    return ('returned', result)


class SoakCase(unittest.TestCase):

    def setUp(self):
        if support.skip_unless_built(self):
            self.core = None
            return
        self.core = support.import_core()
        self.engine = SoakEngine()
        self.state = support.InterpreterState()
        self.patch = support.Patch()
        self.installed = standin.install_modules(self.engine, pycompat=False)
        self.fake_os = support.FakeOs(os)
        self.print_exc_seen = []
        self.figures = []

    def tearDown(self):
        if self.core is None:
            return
        self.patch.restore()
        self.state.restore()
        self.installed.uninstall()
        if REPORT:
            for line in self.figures:
                sys.stderr.write(line + '\n')

    # -- stand-ins that paths install -----------------------------------

    def use_fake_os(self, test=None):
        self.patch.set(self.core, 'os', self.fake_os)

    def recording_print_exc(self):
        # Checks that the exception being handled is the caught one; records
        # nothing that grows.
        seen = self.print_exc_seen

        def print_exc():
            if not seen:
                seen.append(sys.exc_info()[0])
        return print_exc

    def outer_guard_stand_ins(self, test=None):
        self.use_fake_os()
        self.patch.set(self.core, 'print_exc', self.recording_print_exc())

    def check_one_exit(self):
        exits = self.fake_os.exits
        if exits != [1]:
            raise AssertionError('os._exit calls: %r' % (exits,))
        del exits[:]

    # -- the soak --------------------------------------------------------

    def run_case(self, case):
        core = self.core
        engine = self.engine
        words = case.words
        params = None
        if words is not None:
            params = list(words)
        call = case.call
        if call is None:
            call = core.run
        after = case.after
        self.patch = support.Patch()
        engine.reset()
        try:
            self.soak_case(case, call, params, words, after)
        finally:
            self.patch.restore()
            engine.reset()

    def soak_case(self, case, call, params, words, after):
        engine = self.engine
        if case.setup is not None:
            case.setup(self)

        # One call with captured streams: the path is the one named.
        captured = support.Captured()
        captured.stdout = RecordingStream()
        captured.stderr = RecordingStream()
        engine.calls = []
        captured.start()
        try:
            first = outcome(call, params)
        finally:
            captured.stop()
        calls, engine.calls = engine.calls, None
        calls = [entry for entry in calls if entry[1] in CHECKED_CALLS]
        if after is not None:
            after()
        self.assertEqual(first, case.expect, '%s: %r' % (case.name, first))
        for label, expected, text in (('out', case.out, captured.out),
                                      ('err', case.err, captured.err)):
            if callable(expected):
                self.assertTrue(expected(text), '%s: %s %r' % (case.name, label, text))
            elif expected is not None:
                self.assertEqual(text, expected, '%s: %s %r' % (case.name, label, text))
        if case.calls is not None:
            self.assertEqual(calls, case.calls(params), '%s: calls %r' % (case.name, calls))
        written = captured.stdout.objects + captured.stderr.objects
        del calls, captured

        tracked = [params, None, True, False, 0, 1, 2, 3]
        tracked.extend(words or ())
        tracked.extend(case.extra)
        tracked.extend(engine.objects())
        tracked.extend(self.installed.modules.values())
        # The module's own strings that reached the streams (messages, words).
        for obj in written:
            if type(obj) is str and not [t for t in tracked if t is obj]:
                tracked.append(obj)
        del written

        null = NullStream()
        saved_streams = sys.stdout, sys.stderr
        sys.stdout = sys.stderr = null
        try:
            self.loop(case, call, params, words, after, WARMUP)
            sys.exc_clear()
            gc.collect()
            objects_before = len(gc.get_objects())
            counts_before = refcounts(tracked)
            half = LOOPS // 2
            total_before = total_references()
            self.loop(case, call, params, words, after, half)
            rss_middle = resident_bytes()
            self.loop(case, call, params, words, after, LOOPS - half)
            rss_end = resident_bytes()
            sys.exc_clear()
            gc.collect()
            total_after = total_references()
            objects_after = len(gc.get_objects())
            counts_after = refcounts(tracked)
        finally:
            sys.stdout, sys.stderr = saved_streams

        total_text = ''
        if DEBUG_BUILD:
            total_text = '; total references %+d' % (total_after - total_before)
        self.figures.append(
            '%-44s refcounts %s; gc objects %d -> %d; rss %d -> %d KiB%s' % (
                case.name, 'unchanged' if counts_before == counts_after else 'CHANGED',
                objects_before, objects_after, rss_middle // 1024, rss_end // 1024,
                total_text))
        changed = []
        for obj, before, after_count in zip(tracked, counts_before, counts_after):
            if before != after_count:
                changed.append('%r: %s -> %s' % (obj, before, after_count))
        self.assertEqual(changed, [], '%s: reference counts changed: %s' % (case.name, changed))
        self.assertTrue(objects_after - objects_before <= GC_ALLOWANCE,
                        '%s: gc-tracked objects %d -> %d' % (case.name, objects_before,
                                                             objects_after))
        self.assertTrue(rss_end - rss_middle <= RSS_TOLERANCE,
                        '%s: resident memory %d -> %d bytes' % (case.name, rss_middle, rss_end))
        if DEBUG_BUILD:
            self.assertTrue(abs(total_after - total_before) <= TOTAL_ALLOWANCE,
                            '%s: total references %d -> %d after %d calls' % (
                                case.name, total_before, total_after, LOOPS))

    def loop(self, case, call, params, words, after, count):
        expect = case.expect
        for i in xrange(count):
            if words is not None:
                params[:] = words
            result = outcome(call, params)
            if after is not None:
                after()
            if result != expect:
                raise AssertionError('%s: call %d ended %r' % (case.name, i, result))

    def soak(self, cases):
        for case in cases:
            self.run_case(case)


def w(*texts):
    return tuple([fresh(text) for text in texts])


class QuerySoak(SoakCase):

    def test_queries(self):
        if self.core is None:
            return
        e = self.engine
        good, bad = e.good_path, e.bad_path

        def raise_at(step, value):
            def setup(test):
                e.raise_at(step, value)
            return setup

        def no_content_id(test):
            e.content_id = None

        def id_calls(params):
            return [(standin.SERVICE_MODULE, 'send_torrent', (e.torrent_data,),
                     {'protected': e.protected, 'infohash': e.infohash})]

        hex_line = standin.INFOHASH_HEX + '\n'

        def json_line(expected):
            return lambda text: text.endswith('\n') and json.loads(text) == expected
        info = {'live': 1, 'infohash': standin.INFOHASH_HEX}
        info_with_id = {'live': 1, 'infohash': standin.INFOHASH_HEX,
                        'content_id': standin.CONTENT_ID}
        self.soak([
            Case('version', w('-v'), out=standin.VERSION_LINE, err=''),
            Case('infohash', ('--get-infohash', good), out=hex_line, err=''),
            Case('infohash, load fails', ('--get-infohash', bad), expect=('exit', 1),
                 out='', err=standin.LOAD_ERROR_TEXT + '\n'),
            Case('infohash, text conversion fails', ('--get-infohash', good),
                 setup=raise_at('load', e.unprintable), expect=('exit', 1),
                 out='', err='unknown error\n'),
            Case('infohash, KeyboardInterrupt passes the query guard',
                 ('--get-infohash', good), setup=raise_at('load', e.interrupt),
                 expect=('raised', KeyboardInterrupt), out='', err=''),
            Case('file info', ('--get-file-info', good),
                 out=json_line(info), err='', calls=lambda p: []),
            Case('file info with id', ('--get-file-info-with-id', good),
                 out=json_line(info_with_id), err='', calls=id_calls),
            Case('file info with id, no content id', ('--get-file-info-with-id', good),
                 setup=no_content_id,
                 out=json_line(info), err='', calls=id_calls),
            Case('file info, get_live fails', ('--get-file-info', good),
                 setup=raise_at('get_live', e.load_error), expect=('exit', 1),
                 out='', err=standin.LOAD_ERROR_TEXT + '\n'),
            Case('file info with id, send_torrent fails', ('--get-file-info-with-id', good),
                 setup=raise_at('send_torrent', e.load_error), expect=('exit', 1),
                 out='', err=standin.LOAD_ERROR_TEXT + '\n'),
            Case('missing path, infohash', w('--get-infohash'), expect=('exit', 1),
                 out='', err='missing path\n'),
            Case('missing path, file info', w('x', '--get-file-info'), expect=('exit', 1),
                 out='', err='missing path\n'),
        ])


class ModeSoak(SoakCase):

    def test_mode_rows(self):
        if self.core is None:
            return
        e = self.engine
        rest = w('--port', '7764')
        cases = []
        for word, module, entry, shape, kwargs in MODE_ROWS:
            words = w('--mode', word) + rest

            def calls(params, module=module, word=word, entry=entry):
                install_dir = os.path.abspath(os.path.dirname(sys.argv[0]))
                if word == 'create_multi_stream':
                    return [(module, entry, (params,), {})]
                if word == 'cnode':
                    return [(module, entry, ('brivane', params), {'fake_client': True})]
                if entry == 'start':
                    return [(module, entry, ('brivane', install_dir), {})]
                return [(module, entry, ('brivane', params), {})]
            cases.append(Case('mode ' + word, words, expect=('returned', None),
                              out='', err='', calls=calls))
        self.soak(cases)

    def test_missing_and_unknown_mode(self):
        if self.core is None:
            return
        self.soak([
            Case('missing mode', (), expect=('exit', 1),
                 out='missing --mode parameter\n', err=''),
            Case('missing mode, --mode last', w('plain', '--mode'), expect=('exit', 1),
                 out='missing --mode parameter\n', err=''),
            Case('unknown mode', w('--mode', 'Stream'), expect=('exit', 1),
                 out='unknown mode: Stream\n', err=''),
        ])

    def test_word_sources_and_compat_importer(self):
        if self.core is None:
            return
        core = self.core
        e = self.engine
        argv = [fresh('launch.py'), fresh('--mode'), fresh('node'), fresh('plain')]
        hook = lambda entry: None
        pycompat = types.ModuleType('pycompat')
        pycompat.compat = hook

        def from_argv(test):
            test.patch.set(sys, 'argv', argv)

        def with_compat(test):
            test.patch.set(core, 'use_pycompat', True)
            test.patch.set(core, 'pycompat', pycompat)

        def drop_inserted():
            if sys.path_hooks[0] is not hook:
                raise AssertionError('hook not inserted: %r' % (sys.path_hooks[:1],))
            del sys.path_hooks[0]
            del sys.path[0]

        unicode_key = {u'params': None}
        self.soak([
            Case('words from sys.argv', None, call=lambda params: core.run(),
                 setup=from_argv, expect=('returned', None), extra=argv,
                 calls=lambda p: [('Brivane.Tools.createnode', 'main', ('brivane', ['plain']),
                                   {})]),
            Case('words by keyword', w('--mode', 'tracker'),
                 call=lambda params: core.run(params=params), expect=('returned', None)),
            Case('words by unicode keyword', w('--mode', 'tracker'),
                 call=lambda params: core.run(**{u'params': params}),
                 expect=('returned', None), extra=[list(unicode_key)[0]]),
            Case('compatibility importer installed', w('--mode', 'stream'),
                 setup=with_compat, after=drop_inserted, expect=('returned', None),
                 extra=[pycompat, hook]),
        ])


class GuardSoak(SoakCase):

    def test_outer_guard(self):
        if self.core is None:
            return
        core = self.core
        e = self.engine
        tool = w('--mode', 'stream')

        def tool_raises(value, stand_ins=True):
            def setup(test):
                e.raise_at('main', value)
                if stand_ins:
                    test.outer_guard_stand_ins()
            return setup

        print_exc_error = ToolError(fresh('print_exc failed'))
        exit_error = ToolError(fresh('_exit failed'))

        def print_exc_raises(test):
            e.raise_at('main', e.tool_error)
            test.use_fake_os()

            def print_exc():
                raise print_exc_error
            test.patch.set(core, 'print_exc', print_exc)

        def exit_raises(test):
            e.raise_at('main', e.tool_error)
            test.patch.set(core, 'print_exc', test.recording_print_exc())
            fake = support.FakeOs(os)

            def _exit(status):
                raise exit_error
            fake._exit = _exit
            test.patch.set(core, 'os', fake)

        class OsWithoutExit(object):
            path = os.path

        def no_exit(test):
            e.raise_at('main', e.tool_error)
            test.patch.set(core, 'print_exc', test.recording_print_exc())
            test.patch.set(core, 'os', OsWithoutExit())

        def real_print_exc(test):
            e.raise_at('main', e.tool_error)
            test.use_fake_os()

        def empty_argv(test):
            test.outer_guard_stand_ins()
            test.patch.set(sys, 'argv', [])

        class SysWithoutStderr(object):
            def __getattr__(self, attribute):
                if attribute == 'stderr':
                    raise AttributeError(attribute)
                return getattr(sys, attribute)

        def no_stderr(test):
            e.raise_at('load', e.load_error)
            test.outer_guard_stand_ins()
            test.patch.set(core, 'sys', SysWithoutStderr())

        traceback_of = lambda name: (lambda err: err.startswith('Traceback') and
                                     'in core.run (launcher/' in err and name in err)
        self.soak([
            Case('outer guard: tool raises, os._exit returns', tool,
                 setup=tool_raises(e.tool_error), after=self.check_one_exit,
                 expect=('returned', None), out='', err=''),
            Case('outer guard: real print_exc', tool, setup=real_print_exc,
                 after=self.check_one_exit, expect=('returned', None), out='',
                 err=traceback_of('ToolError: tool failed')),
            Case('outer guard: environment fails (empty sys.argv)', tool,
                 setup=empty_argv, after=self.check_one_exit, expect=('returned', None)),
            Case('outer guard: query handler fails (no sys.stderr)',
                 ('--get-infohash', e.good_path), setup=no_stderr,
                 after=self.check_one_exit, expect=('returned', None), out=''),
            Case('outer guard fails: print_exc raises', tool, setup=print_exc_raises,
                 expect=('raised', ToolError), extra=[print_exc_error]),
            Case('outer guard fails: os._exit raises', tool, setup=exit_raises,
                 expect=('raised', ToolError), extra=[exit_error]),
            Case('outer guard fails: os has no _exit', tool, setup=no_exit,
                 expect=('raised', AttributeError)),
            Case('pass-through: tool raises KeyboardInterrupt', tool,
                 setup=tool_raises(e.tool_interrupt), expect=('raised', KeyboardInterrupt),
                 out='', err=''),
            Case('pass-through: tool raises SystemExit(3)', tool,
                 setup=tool_raises(e.tool_exit), expect=('exit', 3), out='', err=''),
        ])
        self.assertEqual(self.print_exc_seen[:1], [ToolError])

    def test_exit_request_returns(self):
        if self.core is None:
            return
        e = self.engine

        def returning_exit(test):
            test.patch.set(self.core.sys, 'exit', lambda status: None)

        # The query guard completes, the checks go on to the mode dispatch.
        self.soak([
            Case('sys.exit returns after the infohash', ('--get-infohash', e.good_path),
                 setup=returning_exit, expect=('returned', None),
                 out=standin.INFOHASH_HEX + '\nmissing --mode parameter\nunknown mode: None\n',
                 err=''),
            Case('sys.exit returns after a failed query', ('--get-infohash', e.bad_path),
                 setup=returning_exit, expect=('returned', None),
                 out='missing --mode parameter\nunknown mode: None\n',
                 err=standin.LOAD_ERROR_TEXT + '\n'),
        ])


class BindingSoak(SoakCase):

    def test_binding_errors(self):
        if self.core is None:
            return
        run = self.core.run
        other = [fresh('other')]
        self.soak([
            Case('two positional arguments', w('-v'), call=lambda p: run(p, other),
                 expect=('raised', TypeError), out='', err='', extra=other),
            Case('positional and keyword params', w('-v'),
                 call=lambda p: run(p, params=other), expect=('raised', TypeError),
                 extra=other),
            Case('unexpected keyword', w('-v'), call=lambda p: run(params=p, foo=other),
                 expect=('raised', TypeError), extra=other),
            Case('keyword that is no string', w('-v'), call=lambda p: run(**{1: p}),
                 expect=('raised', TypeError)),
        ])


IMPORT_SOAK = r'''
import __builtin__, ctypes, gc, os, sys
LOOPS = %(loops)d
WARMUP = %(warmup)d
PAGE = os.sysconf('SC_PAGE_SIZE')

def rss():
    f = open('/proc/self/statm')
    try:
        return int(f.read().split()[1]) * PAGE
    finally:
        f.close()

class Null(object):
    softspace = 0
    def write(self, text):
        pass

initcore = ctypes.PyDLL(core.__file__).initcore
initcore.restype = None
initcore.argtypes = []
real_import = __builtin__.__import__
real_stdout = sys.stdout
null = Null()
interrupt = KeyboardInterrupt()
# The stand-in engine's compatibility package, as module objects.
from support import engine as standin
installed = standin.install_modules(pycompat=True)
package = installed.modules['brivaneengine']
pycompat = installed.modules['brivaneengine.pycompat']

def interrupting_import(name, *rest):
    if name == 'brivaneengine':
        raise interrupt
    return real_import(name, *rest)

def found():
    sys.modules['brivaneengine'] = package

def missing():
    sys.modules['brivaneengine'] = None

def interrupted():
    sys.modules.pop('brivaneengine', None)
    __builtin__.__import__ = interrupting_import

def failing():
    missing()
    del sys.stdout

def once(prepare):
    prepare()
    try:
        try:
            initcore()
            return 'ready %%r' %% (core.use_pycompat,)
        except RuntimeError:
            return 'failed %%s' %% (sys.exc_info()[1],)
    finally:
        __builtin__.__import__ = real_import
        sys.stdout = null

tracked = [core, core.__dict__, __builtin__, os, sys, package, pycompat, interrupt,
           core.print_exc, core.apptype, None, True, False, 0, 1]
# A number on a release build too: the readings must bind no tracked object.
total_references = getattr(sys, 'gettotalrefcount', lambda: 1 << 40)
# Bound before the first path, so that binding them there adds no reference.
i = objects = middle = end = total_before = total_after = 1 << 40
sys.stdout = null
for name, prepare in (('found', found), ('missing', missing),
                      ('KeyboardInterrupt', interrupted), ('failing', failing)):
    first = once(prepare)
    for i in xrange(WARMUP):
        once(prepare)
    sys.exc_clear(); gc.collect()
    before = [str(sys.getrefcount(obj)) for obj in tracked]
    objects = len(gc.get_objects())
    total_before = total_references()
    for i in xrange(LOOPS // 2):
        once(prepare)
    middle = rss()
    for i in xrange(LOOPS - LOOPS // 2):
        if once(prepare) != first:
            raise AssertionError('%%s: call %%d ended differently' %% (name, i))
    end = rss()
    sys.exc_clear(); gc.collect()
    total_after = total_references()
    after = [str(sys.getrefcount(obj)) for obj in tracked]
    total_moved = None
    if hasattr(sys, 'gettotalrefcount'):
        total_moved = total_after - total_before
    report((name, first, [(repr(t)[:40], b, a) for t, b, a in zip(tracked, before, after)
                          if b != a], objects, len(gc.get_objects()), middle, end,
            total_moved))
found()
initcore()
sys.stdout = real_stdout
report(('after', core.use_pycompat, core.apptype, sorted(core.__test__)))
'''


class ImportSoak(unittest.TestCase):

    def test_initialisation_repeated_on_one_module_state(self):
        if support.skip_unless_built(self):
            return
        result = support.run_child(
            before_run=IMPORT_SOAK % {'loops': LOOPS, 'warmup': WARMUP}, call='')
        self.assertEqual(result.status, 0, result)
        reports = result.reports
        self.assertEqual(reports[-1], ('after', True, 'brivane', []))
        endings = {}
        for (name, first, changed, objects_before, objects_after, middle, end,
             total_moved) in reports[:-1]:
            endings[name] = first
            if REPORT:
                sys.stderr.write('%-44s refcounts %s; gc objects %d -> %d; rss %d -> %d KiB%s\n'
                                 % ('initcore, pycompat ' + name,
                                    changed and 'CHANGED' or 'unchanged', objects_before,
                                    objects_after, middle // 1024, end // 1024,
                                    total_moved is not None and
                                    '; total references %+d' % total_moved or ''))
            self.assertEqual(changed, [], '%s: reference counts changed: %r' % (name, changed))
            self.assertTrue(objects_after - objects_before <= GC_ALLOWANCE,
                            '%s: gc-tracked objects %d -> %d' % (name, objects_before,
                                                                 objects_after))
            self.assertTrue(end - middle <= RSS_TOLERANCE,
                            '%s: resident memory %d -> %d bytes' % (name, middle, end))
            self.assertEqual(total_moved is not None, support.is_debug())
            if total_moved is not None:
                self.assertTrue(abs(total_moved) <= TOTAL_ALLOWANCE,
                                '%s: total references moved by %d in %d calls'
                                % (name, total_moved, LOOPS))
        self.assertEqual(endings, {
            'found': 'ready True',
            'missing': 'ready False',
            'KeyboardInterrupt': 'ready False',
            'failing': 'failed lost sys.stdout',
        })


if __name__ == '__main__':
    support.main()
