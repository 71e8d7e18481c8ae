"""What the differential check (support.differential) records of one run:
one log of events, and the objects that write to it. This module uses the
standard library alone, so that a child interpreter loads it from its file
without the rest of the support (child_fixtures).

Names() and describe(value, names) turn what a run hands around into text at
once, so that a log keeps no object of the run alive; Exc is an exception
seen (its 'Name: text' and traceback entries). Log(names, caller) holds the
events; start(log) and stop() make it the one that the recorders write to:

  Word(text)           a word whose == and != are logged ('eq', 'ne')
  Truth(name, value)   a comparison's result whose truth test is logged
  Spy(target, name)    every operation on target logged ('spy', ...)
  Stream(name)         a standard stream whose writes are logged ('write')
  EngineCalls()        the stand-in engine's call log, each call logged
  recording_import(real, globals)
                       an __import__ that logs the rendition's imports

FIXTURES are the objects that the scenarios' code names (word lists whose
operations fail, stand-ins for sys, os and os.path, ...).
"""

import os
import sys
import traceback
import types

try:
    from StringIO import StringIO
except ImportError:  # pragma: no cover
    from io import StringIO

INSTALL_DIR = '/nonexistent/brivane-install'
SCRIPT = INSTALL_DIR + '/launch.py'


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
    ('import', name, locals, (the from-list's kind, its items), level), an
    absent level as -1, its default; then calls `real`."""
    def __import__(name, globals=None, locals=None, fromlist=None, level=-1, *more):
        log = _current()
        if log is not None and globals is globals_of_rendition:
            log.add('import', describe(name), *_import_arguments(locals, fromlist, level,
                                                                 log.names))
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
    index `get_at`, or deletion number `delete_at` raises."""

    def __init__(self, words, length_at=None, get_at=None, delete_at=None):
        list.__init__(self, words)
        self.length_at, self.get_at, self.delete_at = length_at, get_at, delete_at
        self.lengths = self.deletions = 0

    def __len__(self):
        self.lengths += 1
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


class ReturningExitSys(object):
    """A sys whose exit returns; its other attributes are the real sys's."""

    def exit(self, status=None):
        pass

    def __getattr__(self, name):
        return getattr(sys, name)


class RaisingExitSys(ReturningExitSys):
    """A sys whose exit raises ValueError."""

    def exit(self, status=None):
        raise ValueError('exit(%r) failed' % (status,))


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


def delete_global(module, name):
    """Deletes the global `name` of a rendition; for the program, also the
    builtins' entry of that name ('builtins fallback' of support.differences)."""
    delattr(module, name)
    if getattr(module, '__file__', '').endswith('.py'):
        import __builtin__
        delattr(__builtin__, name)


FIXTURES = dict([(fixture.__name__, fixture) for fixture in (
    Word, Truth, Stream, Raising, CountingWord, Words, Argv, RaisingExitSys, ReturningExitSys,
    SysWith, OsWith, Path, RaisingInsert, Hook, NoExitOs, NoHexlify, StrFails, Unserialisable,
    NoPositions, UnaddablePositions, deleting, then, delete_global)])
FIXTURES.update(SCRIPT=SCRIPT, INSTALL_DIR=INSTALL_DIR)


# ---------------------------------------------------------------------------
# A child's names

def child_fixtures(report):
    """The names of a child's code: FIXTURES, the engine (ENGINE, whose
    calls are reported one by one: ('engine', module, name, args, kwargs)),
    report_handled() (reports the exception being handled: ('handled',
    text, entries)) and ReportingStream(stream) (whose writes report it)."""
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

    names = dict(FIXTURES)
    names.update(ENGINE=engine.ENGINE, raiser=engine.raiser, report_handled=report_handled,
                 ReportingStream=ReportingStream)
    return names


def _as_tuple(exc):
    if exc is None:
        return (None, [])
    return (exc.text, exc.entries)

