"""The differential check of core's two renditions: core.so, and
launcher/program.py loaded as the module `core`. A scenario runs on each, on
the same stand-in engine and in the same kind of process, and everything a
host can observe is compared; the differences that are meant are made alike
by support.differences, the one place that lists them.

Scenarios
---------
Scenario(name, words=(), setup='', call='core.run(WORDS)', argv=(), tag=None,
         child=False, before_import='', pycompat=PYCOMPAT_OK, path=False)

  words          the word list: a list whose strings become recording words
                 (Word), or the text of an expression that makes the object
                 (e.g. "Words(['--mode', 'x'], length_at=2)")
  setup          code run before the call: it may rebind the module's
                 globals (`core.sys = RaisingExitSys()`), change sys
                 (`del sys.stdout`) or the engine (`ENGINE.raise_at(...)`)
  call           the expression that calls run; WORDS is the word list
  argv           sys.argv[1:] (sys.argv[0] is the launching script)
  tag            the tag of the statement whose failure the scenario reaches:
                 core.so's observation must hold an entry for run on its line
  child          run in a child interpreter of each rendition (a process end:
                 the real os._exit, the interpreter's handling of what leaves
                 run, an import of core); before_import is code run before
                 the import, pycompat the engine tree's compatibility package
  path           one of the main paths of run (test_one_binary runs these in
                 the other interpreters)

The code runs with these names: core (the rendition), sys, os, ENGINE (the
stand-in engine), WORDS, report (children: support.children's report), and
the fixtures of this module (FIXTURES).

In this process
---------------
observe(scenario, module) runs a scenario on a rendition (import_core() or
import_program()) and gives an Observation. Before the call the harness
makes core.os a support.FakeOs (the outer guard's os._exit records and
returns), core.use_pycompat False and sys.argv [SCRIPT] + argv, captures the
standard streams, and installs a fresh stand-in engine; then it runs the
setup and hooks what it observes:

  - every __import__ call made with the rendition's globals;
  - every comparison made by a recording word (and the truth test of the
    comparison's result where a word answers with a Truth);
  - every attribute read and write, item access and deletion, length and
    call on the module's os, sys and print_exc (and what they give: os.path,
    sys.argv, sys.path, sys.path_hooks, their functions), on the word list,
    on the torrent definition, the service class and the service, each
    call with the exception being handled at that moment;
  - every call into the engine (its call log), with the exception being
    handled;
  - every write on the captured standard streams;

and after the call: how run ended (its result, or the exception that left it
with its traceback), sys.exc_info() as the caller sees it (run is called
inside a handler of the harness's own), what run put in front of sys.path
and sys.path_hooks, the word list's contents and the soft-space flags.
Everything is put back afterwards.

In a child
----------
observe_child(scenario, folder) runs it in a fresh interpreter whose `import
core` finds core.so (folder None) or folder/core.py, a copy of the program,
and gives the exit status, both streams and what the child reported (the
engine's calls, one report each).

Comparing
---------
compare(scenario, core_so, program) gives '' when the two observations agree
once support.differences has made the meant differences alike, else a
report: the fields that differ, line by line, and a command that runs the
scenario again (reproduction(scenario)).
"""

import __builtin__
import os
import shutil
import sys
import tempfile
import traceback
import types

try:
    from StringIO import StringIO
except ImportError:  # pragma: no cover
    from io import StringIO

import support
from support import engine as standin
from support.inprocess import FakeOs, FakeSys, InterpreterState

INSTALL_DIR = '/nonexistent/brivane-install'
SCRIPT = INSTALL_DIR + '/launch.py'


class Scenario(object):
    def __init__(self, name, words=(), setup='', call='core.run(WORDS)', argv=(), tag=None,
                 child=False, before_import='', pycompat=support.PYCOMPAT_OK, path=False):
        self.name = name
        self.words = words
        self.setup = setup
        self.call = call
        self.argv = list(argv)
        self.tag = tag
        self.child = child
        self.before_import = before_import
        self.pycompat = pycompat
        self.path = path

    def __repr__(self):
        return 'Scenario(%r)' % self.name


# ---------------------------------------------------------------------------
# Descriptions: what the observations hold is text, made at once, so that an
# observation keeps no object of the run alive and compares across runs.

class Names(object):
    """Names for the objects of one run that are compared by identity."""

    def __init__(self):
        self.names = {}

    def add(self, value, name):
        self.names[id(value)] = (value, name)

    def of(self, value):
        entry = self.names.get(id(value))
        if entry is not None and entry[0] is value:
            return entry[1]
        return None


def describe(value, names=None):
    if isinstance(value, Spy):
        return object.__getattribute__(value, '_name')
    if names is not None:
        name = names.of(value)
        if name is not None:
            return name
    if isinstance(value, Word):
        return 'Word(%r)' % str.__str__(value)
    if value is None or isinstance(value, (bool, int, long, float, str, unicode)):
        return repr(value)
    if isinstance(value, list):
        return '[%s]' % ', '.join([describe(item, names) for item in value])
    if isinstance(value, tuple):
        return '(%s)' % ''.join([describe(item, names) + ', ' for item in value])
    if isinstance(value, dict):
        items = sorted([(describe(k, names), describe(v, names)) for k, v in value.items()])
        return '{%s}' % ', '.join(['%s: %s' % item for item in items])
    if isinstance(value, slice):
        return 'slice(%s, %s, %s)' % (describe(value.start), describe(value.stop),
                                      describe(value.step))
    if isinstance(value, BaseException):
        return exception_text(value)
    if isinstance(value, types.ModuleType):
        return '<module %s>' % getattr(value, '__name__', '?')
    if isinstance(value, (types.FunctionType, types.BuiltinFunctionType, types.MethodType)):
        return '<function %s>' % getattr(value, '__name__', '?')
    if isinstance(value, type):
        return '<class %s>' % value.__name__
    return '<%s>' % type(value).__name__


def exception_text(value):
    """'Name: text' of an exception, as a printed traceback ends."""
    try:
        text = str(value)
    except Exception:
        text = '<str() failed>'
    name = type(value).__name__
    return name + (': ' + text if text else '')


class Exc(object):
    """An exception seen: its 'Name: text' and its traceback's entries,
    (file, line, function, source text)."""

    def __init__(self, text, entries):
        self.text = text
        self.entries = entries

    @classmethod
    def of(cls, triple):
        kind, value, tb = triple
        if kind is None:
            return None
        return cls(exception_text(value), [tuple(entry) for entry in traceback.extract_tb(tb)])

    def __repr__(self):
        return 'Exc(%r, %r)' % (self.text, self.entries)


# ---------------------------------------------------------------------------
# The recording: one log of events per run.

CALLERS = "the caller's"


class Log(object):
    """The events of one run, in order, while `on`; `caller` is the
    exception that the caller of run is handling, described as CALLERS."""

    def __init__(self, names, caller=None):
        self.events = []
        self.names = names
        self.caller = caller
        self.on = False

    def add(self, *event):
        if self.on:
            self.events.append(event)

    def handled(self):
        """The exception being handled now (described with the log off: its
        text may be a scenario's own code)."""
        on, self.on = self.on, False
        try:
            triple = sys.exc_info()
            if triple[1] is not None and triple[1] is self.caller:
                return CALLERS
            return Exc.of(triple)
        finally:
            self.on = on


_log = [None]


def _current():
    return _log[0]


def start(log):
    """Records into `log` from here on."""
    _log[0] = log
    log.on = True


def stop():
    """Records no more."""
    log = _log[0]
    if log is not None:
        log.on = False
    _log[0] = None


class Word(str):
    """A word whose comparisons are logged: ('eq', word, other) for ==,
    ('ne', ...) for !=; it compares as its text, or answers with
    `answer(other)` when one is given."""

    def __new__(cls, text, answer=None):
        self = str.__new__(cls, text)
        self.answer = answer
        return self

    def __eq__(self, other):
        log = _current()
        if log is not None:
            log.add('eq', describe(self), describe(other, log.names))
        if self.answer is not None:
            return self.answer(other)
        return str.__eq__(self, other)

    def __ne__(self, other):
        log = _current()
        if log is not None:
            log.add('ne', describe(self), describe(other, log.names))
        return str.__ne__(self, other)

    __hash__ = str.__hash__


class Truth(object):
    """A comparison's result whose truth test is logged: ('truth', name)."""

    def __init__(self, name, value):
        self.name = name
        self.value = value

    def __nonzero__(self):
        log = _current()
        if log is not None:
            log.add('truth', self.name)
        if isinstance(self.value, BaseException):
            raise self.value
        return self.value


def _wraps(value):
    """Whether an attribute's value is observed in its turn: modules, lists,
    functions and the fixtures that stand for them (`observed`) are; texts,
    numbers, streams and other objects are not."""
    return (isinstance(value, (types.ModuleType, list, types.FunctionType,
                               types.BuiltinFunctionType, types.MethodType))
            or getattr(type(value), 'observed', False))


def _spy_log(spy, *event):
    log = _current()
    if log is not None:
        log.add('spy', object.__getattribute__(spy, '_name'), *event)


def _spy_raised(spy, operation):
    _spy_log(spy, operation, 'raised', exception_text(sys.exc_info()[1]))


class Spy(object):
    """Stands for `target` and logs each operation on it as
    ('spy', name, operation, ...): getattr, setattr, delattr, getitem,
    setitem, delitem, len, iter, truth and call (with the exception being
    handled); an operation that raises adds ('spy', name, operation,
    'raised', 'Name: text'). A module, list or function that an attribute
    read gives is a Spy in its turn, named name.attribute; `results` makes a
    call's result a Spy named name(). The target's own answers pass
    through unchanged."""

    __slots__ = ('_target', '_name', '_results')

    def __init__(self, target, name, results=False):
        object.__setattr__(self, '_target', target)
        object.__setattr__(self, '_name', name)
        object.__setattr__(self, '_results', results)

    def __getattribute__(self, attribute):
        target = object.__getattribute__(self, '_target')
        name = object.__getattribute__(self, '_name')
        _spy_log(self, 'getattr', attribute)
        try:
            value = getattr(target, attribute)
        except BaseException:
            _spy_raised(self, 'getattr')
            raise
        if _wraps(value):
            return Spy(value, name + '.' + attribute)
        return value

    def __setattr__(self, attribute, value):
        _spy_log(self, 'setattr', attribute, describe(value))
        try:
            setattr(object.__getattribute__(self, '_target'), attribute, value)
        except BaseException:
            _spy_raised(self, 'setattr')
            raise

    def __delattr__(self, attribute):
        _spy_log(self, 'delattr', attribute)
        try:
            delattr(object.__getattribute__(self, '_target'), attribute)
        except BaseException:
            _spy_raised(self, 'delattr')
            raise

    def __getitem__(self, index):
        _spy_log(self, 'getitem', describe(index))
        try:
            return object.__getattribute__(self, '_target')[index]
        except BaseException:
            _spy_raised(self, 'getitem')
            raise

    def __setitem__(self, index, value):
        _spy_log(self, 'setitem', describe(index), describe(value))
        try:
            object.__getattribute__(self, '_target')[index] = value
        except BaseException:
            _spy_raised(self, 'setitem')
            raise

    def __delitem__(self, index):
        _spy_log(self, 'delitem', describe(index))
        try:
            del object.__getattribute__(self, '_target')[index]
        except BaseException:
            _spy_raised(self, 'delitem')
            raise

    def __len__(self):
        _spy_log(self, 'len')
        try:
            return len(object.__getattribute__(self, '_target'))
        except BaseException:
            _spy_raised(self, 'len')
            raise

    def __iter__(self):
        _spy_log(self, 'iter')
        try:
            return iter(object.__getattribute__(self, '_target'))
        except BaseException:
            _spy_raised(self, 'iter')
            raise

    def __nonzero__(self):
        _spy_log(self, 'truth')
        try:
            return bool(object.__getattribute__(self, '_target'))
        except BaseException:
            _spy_raised(self, 'truth')
            raise

    def __call__(self, *args, **kwargs):
        name = object.__getattribute__(self, '_name')
        log = _current()
        if log is not None:
            log.add('spy', name, 'call', describe(args, log.names), describe(kwargs, log.names),
                    log.handled())
        try:
            result = object.__getattribute__(self, '_target')(*args, **kwargs)
        except BaseException:
            _spy_raised(self, 'call')
            raise
        if log is not None:
            log.add('spy', name, 'returned', describe(result, log.names))
        if object.__getattribute__(self, '_results'):
            return Spy(result, name + '()')
        return result

    def __repr__(self):
        return '<Spy %s>' % object.__getattribute__(self, '_name')


def fresh(text):
    """A text of its own equal to `text`: a log keeps no object of a run."""
    if isinstance(text, unicode):
        return u''.join(list(text))
    if isinstance(text, str):
        return ''.join(list(text))
    return describe(text)


class Stream(object):
    """A standard stream that logs each write: ('write', name, text, the
    soft-space flag at that moment); it keeps the text (getvalue()) unless
    `keep` is false, and raises `write_error` at each write when given."""

    def __init__(self, name, write_error=None, softspace=0, keep=True):
        self.name = name
        self.buffer = keep and StringIO() or None
        self.softspace = softspace
        self.write_error = write_error

    def write(self, text):
        log = _current()
        if log is not None:
            log.add('write', self.name, fresh(text), getattr(self, 'softspace', None))
        if self.write_error is not None:
            raise self.write_error
        if self.buffer is not None:
            self.buffer.write(text)

    def flush(self):
        pass

    def getvalue(self):
        return self.buffer.getvalue()


class EngineCalls(list):
    """The stand-in engine's call log, each call also an event:
    ('engine', module, name, args, kwargs, exception being handled); it
    keeps the calls themselves unless `keep` is false."""

    def __init__(self, keep=True):
        list.__init__(self)
        self.keep = keep

    def append(self, call):
        if self.keep:
            list.append(self, call)
        log = _current()
        if log is not None:
            module, name, args, kwargs = call
            log.add('engine', module, name, describe(args, log.names),
                    describe(kwargs, log.names), log.handled())


def recording_import(real, globals_of_rendition):
    """An __import__ that logs the calls made with the rendition's globals:
    ('import', name, locals, from-list, level), each argument as given
    (absent ones as the text 'absent'), then calls `real`."""
    def __import__(name, globals=None, locals=None, fromlist=None, level=-1, *more):
        log = _current()
        if log is not None and globals is globals_of_rendition:
            arguments = _import_arguments
            log.add('import', describe(name), *arguments(locals, fromlist, level, log.names))
        return real(name, globals, locals, fromlist, level, *more)
    return __import__


def _import_arguments(locals, fromlist, level, names):
    if isinstance(fromlist, list):
        kind = 'list'
    elif isinstance(fromlist, tuple):
        kind = 'tuple'
    else:
        kind = describe(fromlist)
    items = ()
    if isinstance(fromlist, (list, tuple)):
        items = tuple([describe(item) for item in fromlist])
    return (describe(locals, names), (kind, items), level)


# ---------------------------------------------------------------------------
# Fixtures the scenarios use.

class Raising(object):
    """An object whose truth test raises."""

    def __nonzero__(self):
        raise ValueError('no truth')


class CountingWord(str):
    """Compares as its text; raises at its comparison number `at` (from 1),
    or when compared with `against`."""

    def __new__(cls, text, at=None, against=None):
        self = str.__new__(cls, text)
        self.at, self.against, self.count = at, against, 0
        return self

    def __eq__(self, other):
        self.count += 1
        if self.count == self.at or other == self.against:
            raise ValueError('compared with %r' % other)
        return str.__eq__(self, other)

    def __ne__(self, other):
        return not self.__eq__(other)

    __hash__ = str.__hash__


class Words(list):
    """A word list whose length operation number `length_at`, item access at
    index `get_at`, or deletion number `delete_at` raises, and whose length
    operation number `length_hook` calls `hook` first."""

    def __init__(self, words, length_at=None, get_at=None, delete_at=None, length_hook=None,
                 hook=None):
        list.__init__(self, words)
        self.length_at, self.get_at, self.delete_at = length_at, get_at, delete_at
        self.length_hook, self.hook = length_hook, hook
        self.lengths = self.deletions = 0

    def __len__(self):
        self.lengths += 1
        if self.lengths == self.length_hook:
            self.hook()
        if self.lengths == self.length_at:
            raise ValueError('length')
        return list.__len__(self)

    def __getitem__(self, index):
        if index == self.get_at:
            raise ValueError('item %r' % index)
        return list.__getitem__(self, index)

    def __delitem__(self, index):
        self.deletions += 1
        if self.deletions == self.delete_at:
            raise ValueError('deletion')
        list.__delitem__(self, index)


class Argv(object):
    """A sys.argv that gives its script, with no length (`length` None) or
    with a slice that raises; `on_length` is called at each length."""

    def __init__(self, length=None, on_length=None):
        self.length = length
        self.on_length = on_length

    def __len__(self):
        if self.on_length is not None:
            self.on_length()
        if self.length is None:
            raise TypeError('no length')
        return self.length

    def __getitem__(self, index):
        if isinstance(index, slice):
            raise ValueError('slice')
        return SCRIPT


class RaisingExitSys(FakeSys):
    """A sys whose exit raises ValueError."""

    def exit(self, status=None):
        FakeSys.exit(self, status)
        raise ValueError('exit(%r) failed' % (status,))


class ReturningExitSys(FakeSys):
    """A sys whose exit returns."""


class SysWith(object):
    """A sys with some attributes of its own, SysWith(path_hooks=...), and
    the real one's others."""
    observed = True

    def __init__(self, **attributes):
        self.__dict__.update(attributes)

    def __getattr__(self, name):
        return getattr(sys, name)


class OsWith(object):
    """An os with the path given, whose _exit records and returns."""
    observed = True

    def __init__(self, path):
        self.path = path
        self.exits = []

    def _exit(self, status):
        self.exits.append(status)


class Path(object):
    """An os.path with the functions given in place of the real ones, and
    without those named in `missing`."""
    observed = True

    def __init__(self, missing=(), **functions):
        for name in ('abspath', 'dirname', 'join'):
            if name not in missing:
                setattr(self, name, functions.get(name, getattr(os.path, name)))


class RaisingInsert(list):
    """A list whose insert raises."""

    def insert(self, index, value):
        raise ValueError('insert refused')


class Hook(object):
    compat = staticmethod(lambda path: None)


class NoExitOs(object):
    path = os.path


class NoHexlify(types.ModuleType):
    """A binascii without hexlify."""


class StrFails(Exception):
    """An exception whose text cannot be made; the attempt is logged as a
    call of StrFails.__str__, with the exception being handled."""

    def __str__(self):
        log = _current()
        if log is not None:
            log.add('spy', 'StrFails.__str__', 'call', '()', '{}', log.handled())
        raise ValueError('no text')


class Unserialisable(object):
    """A content identifier that json cannot write."""

    def __repr__(self):
        return 'Unserialisable()'


class NoPositions(object):
    """An xrange whose positions cannot be iterated."""

    def __init__(self, count):
        pass

    def __iter__(self):
        raise ValueError('no positions')


class Unaddable(int):
    """A position to which nothing can be added."""

    def __add__(self, other):
        raise ValueError('no sum')


class UnaddablePositions(object):
    """An xrange whose positions are Unaddable."""

    def __init__(self, count):
        self.count = count

    def __iter__(self):
        return iter([Unaddable(i) for i in range(self.count)])


def deleting(holder, name):
    """A function that deletes holder.name, then gives None."""
    def act(*args):
        delattr(holder, name)
    return act


def then(first, second):
    """A function that calls first(*args), then gives second(*args)."""
    def act(*args):
        first(*args)
        return second(*args)
    return act


FIXTURES = dict([(fixture.__name__, fixture) for fixture in (
    Word, Truth, Stream, Raising, CountingWord, Words, Argv, RaisingExitSys, ReturningExitSys,
    SysWith, OsWith, Path, RaisingInsert, Hook, NoExitOs, NoHexlify, StrFails, Unserialisable,
    NoPositions, UnaddablePositions, deleting, then)])
FIXTURES.update(raiser=standin.raiser, SCRIPT=SCRIPT, INSTALL_DIR=INSTALL_DIR)


# ---------------------------------------------------------------------------
# One scenario on one rendition, in this process

class Observation(object):
    """What one run showed: `events` (the log), `ending` ('returned', result)
    or ('raised', Exc), `handled_after` (the caller's sys.exc_info() after the
    call, an Exc or None), `path_added` and `hooks_added` (what run put in
    front of sys.path and sys.path_hooks), `words_after` and `softspace`
    (the flag of each captured stream); for a child: `status`, `out`, `err`,
    `reports`. `program` is the rendition's file, None for core.so."""

    def __init__(self, program=None, **fields):
        self.program = program
        self.__dict__.update(fields)


class _Marker(Exception):
    """The exception that the caller of run is handling."""


def rendition_file(module):
    path = getattr(module, '__file__', '')
    if path.endswith('.py'):
        return path
    return None


def observe(scenario, module):
    """Runs `scenario` on the rendition `module` in this process."""
    for name in ('binascii', 'json'):
        __import__(name)  # their first import would be the first run's alone
    installed = standin.install_modules()
    engine = installed.engine
    names = Names()
    log = Log(names)
    engine.calls = EngineCalls()
    state = InterpreterState()
    saved = _Saved(module)
    streams = (Stream('stdout'), Stream('stderr'))
    try:
        fake_os = FakeOs()
        module.os = fake_os
        module.use_pycompat = False
        sys.argv = [SCRIPT] + [Word(word) for word in scenario.argv]
        sys.stdout, sys.stderr = streams
        namespace = dict(FIXTURES)
        namespace.update(core=module, sys=sys, os=os, ENGINE=engine)
        words = scenario.words
        if isinstance(words, str):
            words = eval(words, namespace)
        elif isinstance(words, (list, tuple)):
            words = [isinstance(word, str) and Word(word) or word for word in words]
        if words is not None:
            names.add(words, 'WORDS')
            words_before = describe(list_content(words), names)
            namespace['WORDS'] = Spy(words, 'WORDS')
        exec scenario.setup in namespace
        _name_objects(names, module, engine, streams)
        _hook(module, installed)
        call = compile(scenario.call, '<scenario %s>' % scenario.name, 'eval')
        __builtin__.__import__ = recording_import(__builtin__.__import__, module.__dict__)
        ending, handled_after = _call(log, call, namespace)
        __builtin__.__import__ = saved.builtins['__import__']
        path_added = added(state.lists['path'][1], sys.path, names)
        hooks_added = added(state.lists['path_hooks'][1], sys.path_hooks, names)
        softspace = [(stream.name, getattr(stream, 'softspace', None)) for stream in streams]
        words_after = None
        if words is not None:
            words_after = (words_before, describe(list_content(words), names))
    finally:
        stop()
        saved.restore()
        state.restore()
        installed.uninstall()
    return Observation(program=rendition_file(module), events=log.events, ending=ending,
                       handled_after=handled_after, path_added=path_added,
                       hooks_added=hooks_added, words_after=words_after, softspace=softspace,
                       out=streams[0].getvalue(), err=streams[1].getvalue())


def list_content(words):
    """The items of a word list, read past its own methods; None for another
    kind of object."""
    if isinstance(words, list):
        return list(list.__iter__(words))
    return None


def _call(log, call, namespace):
    """Calls run inside a handler of the harness's own; (ending, the
    exception being handled as the caller sees it afterwards)."""
    try:
        raise _Marker('the caller is handling this')
    except _Marker:
        log.caller = sys.exc_info()[1]
        start(log)
        try:
            try:
                result = eval(call, namespace)
            finally:
                stop()
                handled_after = log.handled()
        except BaseException:
            return ('raised', Exc.of(sys.exc_info())), handled_after
        return ('returned', describe(result, log.names)), handled_after


def added(before, now, names):
    """What stands in front of `now` that `before` did not hold."""
    added = len(now) - len(before)
    if added < 0 or list(now[added:]) != list(before):
        return ['changed: %s' % describe(list(now), names)]
    return [describe(entry, names) for entry in now[:added]]


def _name_objects(names, module, engine, streams):
    for value, name in [(module, 'core'), (module.__dict__, 'core.__dict__'), (sys, 'sys'),
                        (os, 'os'), (os.path, 'os.path'), (sys.argv, 'sys.argv'),
                        (engine.definition, 'tdef'), (engine.TorrentDef, 'TorrentDef'),
                        (engine.TSService, 'TSService'), (engine.infohash, 'engine.infohash'),
                        (engine.torrent_data, 'engine.torrent_data'),
                        (engine.content_id, 'engine.content_id'),
                        (engine.entry_result, 'engine.entry_result'),
                        (engine.load_error, 'engine.load_error'),
                        (engine.version, 'engine.version'),
                        (engine.version_rev, 'engine.version_rev'),
                        (streams[0], 'sys.stdout'), (streams[1], 'sys.stderr')]:
        names.add(value, name)
    for module_name, entry in standin.ENTRY_MODULES:
        names.add(engine.entries[module_name], '%s.%s' % (module_name, entry))
    pycompat = sys.modules.get('brivaneengine.pycompat')
    if pycompat is not None:
        names.add(pycompat, 'pycompat')
        names.add(getattr(pycompat, 'compat', None), 'pycompat.compat')


def _hook(module, installed):
    """The module's os, sys and print_exc, the torrent definition, the
    service class and its services observed from here on."""
    for name in ('os', 'sys', 'print_exc'):
        if name in module.__dict__:
            setattr(module, name, Spy(getattr(module, name), name))
    engine = installed.engine
    engine.definition = Spy(engine.definition, 'tdef')
    service = installed.modules.get(standin.SERVICE_MODULE)
    if service is not None and hasattr(service, 'TSService'):
        service.TSService = Spy(service.TSService, 'TSService', results=True)


class _Saved(object):
    """The module's globals, sys's and the builtins' attributes and
    sys.modules as they were; restore() puts back whatever changed."""

    def __init__(self, module):
        self.module = module
        self.globals = dict(module.__dict__)
        self.sys = dict(sys.__dict__)
        self.builtins = dict(__builtin__.__dict__)
        self.modules = dict(sys.modules)

    def restore(self):
        for live, saved in ((self.module.__dict__, self.globals), (sys.__dict__, self.sys),
                            (__builtin__.__dict__, self.builtins), (sys.modules, self.modules)):
            for key in list(live.keys()):
                if key not in saved and (live is not sys.modules or live[key] is None):
                    del live[key]
            for key, value in saved.items():
                if live.get(key, _Saved) is not value:
                    live[key] = value


# ---------------------------------------------------------------------------
# One scenario on one rendition, in a child

class Trees(object):
    """The engine trees of the children, one per choice of the compatibility
    package (a support.trees choice, or the source of a pycompat module), and
    a folder with the program as core.py; cleanup() removes them."""

    def __init__(self):
        self.trees = {}
        self.folder = tempfile.mkdtemp(prefix='core-differential-')
        os.mkdir(os.path.join(self.folder, 'program'))
        shutil.copy(support.PROGRAM, os.path.join(self.folder, 'program', 'core.py'))
        self.program = os.path.join(self.folder, 'program')
        self.script = os.path.join(self.folder, 'bin', 'launch.py')

    def tree(self, pycompat):
        if pycompat not in self.trees:
            if pycompat in (support.PYCOMPAT_OK, support.PYCOMPAT_MISSING,
                            support.PYCOMPAT_ABSENT) or isinstance(pycompat, support.raising):
                tree = support.EngineTree(pycompat=pycompat, engine=True)
            else:
                tree = support.EngineTree(pycompat=support.PYCOMPAT_ABSENT, engine=True,
                                          modules={'brivaneengine/pycompat.py': pycompat})
            self.trees[pycompat] = tree
        return self.trees[pycompat]

    def cleanup(self):
        for tree in self.trees.values():
            tree.cleanup()
        shutil.rmtree(self.folder, ignore_errors=True)


CHILD_PRELUDE = """
from support.differential import child_fixtures as _fixtures
globals().update(_fixtures(report))
"""


def child_fixtures(report):
    """The fixtures for a child's code, and its engine's calls reported one
    by one: ('engine', module, name, args, kwargs)."""
    engine = sys.modules.get(standin.FILE_MODULE)
    if engine is None:
        import standin_engine as engine

    class ReportedCalls(list):
        def append(self, call):
            list.append(self, call)
            module, name, args, kwargs = call
            report(('engine', module, name, describe(args), describe(kwargs)))
    engine.ENGINE.calls = ReportedCalls()
    def report_handled():
        report(('handled',) + _as_tuple(Exc.of(sys.exc_info())))

    class ReportingStream(object):
        """A stream whose writes report the exception being handled."""

        def __init__(self, stream):
            self.stream = stream

        def write(self, text):
            report_handled()
            self.stream.write(text)

        def __getattr__(self, name):
            return getattr(self.stream, name)

    from support.differences import delete_global
    names = dict(FIXTURES)
    names.update(ENGINE=engine.ENGINE, report_handled=report_handled,
                 ReportingStream=ReportingStream, delete_global=delete_global)
    return names


def _as_tuple(exc):
    if exc is None:
        return (None, [])
    return (exc.text, exc.entries)


def child_words(words):
    if isinstance(words, str):
        return words
    return repr(list(words))


def observe_child(scenario, trees, python=None, core_folder=None):
    """Runs `scenario` in a child whose `import core` finds core.so
    (core_folder None, or another folder that holds one) or the program
    (core_folder trees.program)."""
    before_run = 'WORDS = %s\n%s' % (child_words(scenario.words), scenario.setup)
    result = support.run_child(scenario.argv, engine=trees.tree(scenario.pycompat),
                               core_folder=core_folder, python=python,
                               before_import=CHILD_PRELUDE + scenario.before_import,
                               before_run=before_run, call=scenario.call, script=trees.script)
    program = None
    if core_folder == trees.program:
        program = os.path.join(core_folder, 'core.py')
    return Observation(program=program, status=result.status, out=result.out, err=result.err,
                       reports=result.reports)


# ---------------------------------------------------------------------------
# Comparing

def keywords_of(call):
    """The number of keywords that the call expression passes (a **{...}
    display counts its keys)."""
    import ast
    try:
        tree = ast.parse(call, mode='eval').body
    except SyntaxError:
        return 0
    if not isinstance(tree, ast.Call):
        return 0
    count = len(tree.keywords)
    if isinstance(tree.kwargs, ast.Dict):
        count += len(tree.kwargs.keys)
    return count


def canonical(scenario, observation):
    from support import differences
    return differences.canonical(observation, keywords_of(scenario.call))


def compare(scenario, core_so, program):
    """'' when the two observations of `scenario` agree, else the report."""
    report = difference(core_so, program, keywords_of(scenario.call))
    if not report:
        return ''
    return 'scenario %r:\n%s\nagain: %s' % (scenario.name, report, reproduction(scenario))


def difference(core_so, program, keywords=0):
    """'' when two observations agree (support.differences), else the fields
    that differ, line by line (- core.so, + program)."""
    import difflib
    from support import differences
    report = []
    for (field, core_lines), (_, program_lines) in zip(
            differences.canonical(core_so, keywords), differences.canonical(program, keywords)):
        if core_lines != program_lines:
            report.append('%s differs (- core.so, + program):' % field)
            report.extend(['  ' + line.rstrip('\n') for line in difflib.unified_diff(
                core_lines, program_lines, 'core.so', 'program', n=2, lineterm='')][2:])
    return '\n'.join(report)


def reproduction(scenario):
    return 'CORE_BUILD_DIR=%s %s %s --show %s' % (
        support.BUILD_DIR, support.PYTHON,
        os.path.join(support.TESTS_DIR, 'test_differential.py'), _quoted(scenario.name))


def _quoted(text):
    return "'%s'" % text.replace("'", "'\\''")
