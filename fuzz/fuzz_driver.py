"""The Python side of the fuzz harness (harness.cpp).

setup(core) runs once: it puts the stand-in engine of the test suites
(tests/support/engine.py; tests/ goes first on sys.path) into sys.modules,
its calls logged as text alone, keeps the objects that the engine hands
back, and loads launcher/program.py. prepare(data) turns one fuzz input into
a call of core.run: it installs the hostile settings that the input chooses
and returns (args, kwargs, watched); the harness makes the call itself,
checks the interpreter's state, hands the ending to ended(), then calls
restore() and compares the reference counts of `watched`, and last calls
compare().

Input layout: the first four bytes are settings (a missing byte reads as 0),
the rest is split on NUL and newline into words.

  byte 0  bits 0-2  call shape (CALLS)
          bits 3-4  word container: list, tuple, hostile sequence, other type
          bit 5     sys.exit replaced by a function that records and returns
          bits 6-7  sys.stdout: sink, None, raising on write, deleted
  byte 1  bits 0-1  sys.stderr: sink, None, raising on write, deleted
          bits 2-3  __builtin__.__import__: real, raising ImportError,
                    raising KeyboardInterrupt, a wrapper that passes through
          bits 4-5  the engine misbehaves: no, raises Exception, raises
                    KeyboardInterrupt, raises SystemExit(3)
          bits 6-7  core.os: a stand-in whose _exit records and returns; one
                    whose _exit raises; one without _exit; print_exc raising
  byte 2  bits 0-1  core.use_pycompat: True, False, raising truth test, deleted
          bit 2     core.apptype deleted
          bits 3-5  where the engine misbehaves (SPOTS)
          bits 6-7  get_infohash returns bytes, None, unicode, an int
  byte 3  bits 0-2  the hostile sequence's fault (SEQUENCE_FAULTS)
          bits 3-4  sys.argv for run(): words, missing, empty, not a sequence
          bits 5-7  the other container type (OTHER_CONTAINERS)

A word that is one byte below 0x20 is a word of DICTIONARY.  A word that
begins with \\x01 is unicode (its latin-1 text), \\x02 an int, \\x03 None,
\\x04 an object whose == raises, \\x05 one whose == returns an object whose
truth test raises, \\x06 a str subclass, \\x07 a word with a failing str().

DICTIONARY is made from the option words and mode rows of support.words:
each word, and the near misses of some (another letter case, a value
joined with "=", an ending added or taken away), with the plain words that
the inputs need. `python fuzz_driver.py --dictionary` writes it in
libFuzzer's format (tests/heavy/fuzz.sh passes that file as -dict).

The differential: each input also runs on launcher/program.py, loaded once
as a module of its own (outside sys.modules), with the same settings made on
that module. prepare() starts the recording of core.so's call
(support.recording: imports, engine calls, operations on the module's os,
sys and print_exc, writes), ended() takes how the call ended, and
compare() makes the program's call and gives None when both agree once
support.differences has made the meant differences alike, else the report,
which the harness prints as a finding. The recording keeps text only, so
that the reference counts that the harness compares are those of the call.
"""

import __builtin__
import os
import sys

TESTS_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, 'tests')
sys.path.insert(0, os.path.abspath(TESTS_DIR))

import support  # noqa: E402
from support import differential, recording, words as launcher_words  # noqa: E402
from support import engine as standin  # noqa: E402
from support.inprocess import module_from_file  # noqa: E402


def dictionary():
    """The launcher's words (support.words), their near misses, and the plain
    words that the inputs need."""
    v, version, mode, infohash, file_info, with_id = launcher_words.OPTION_WORDS
    modes = launcher_words.MODE_WORDS
    near_misses = [
        modes[0].capitalize(), v.upper(), mode.upper(),  # another letter case
        mode + '=' + modes[0], infohash + '=a',  # an option joined with its value
        [word for word in modes if '_' in word][0].replace('_', '-'),
        modes[1] + ' ', modes[-1] + 's', with_id + '-',  # an ending added
    ] + [module.rsplit('.', 1)[1]  # the module's name in place of the mode word
         for word, module, entry, shape, kwargs in launcher_words.MODE_ROWS
         if shape == launcher_words.PARAMS_ONLY]
    return (launcher_words.OPTION_WORDS + modes + near_misses
            + ['/no/such.torrent', 'a.torrent', '', 'x', '-', '--', 'None'])


DICTIONARY = dictionary()


def libfuzzer_dictionary():
    """DICTIONARY in libFuzzer's -dict format, with the separators and the
    markers that the inputs use."""
    lines = ['# libFuzzer dictionary of core.run, made by fuzz/fuzz_driver.py --dictionary:',
             '# the launcher\'s words (tests/support/words.py) and the bytes that the',
             '# inputs read.']
    for word in DICTIONARY + ['\x00', '\n'] + [chr(marker) for marker in range(1, 8)]:
        if word:
            lines.append('"%s"' % ''.join(['\\x%02x' % ord(c) if c < ' ' or c in '"\\' else c
                                           for c in word]))
    return '\n'.join(lines) + '\n'

CALLS = ['words', 'params_keyword', 'argv', 'none', 'two_positional',
         'unexpected_keyword', 'params_and_other', 'int_keyword']
SPOTS = ['load', 'get_infohash', 'get_live', 'save', 'service', 'send_torrent',
         'version', 'entry']
SEQUENCE_FAULTS = ['len', 'getitem', 'delitem', 'len_negative', 'len_huge',
                   'len_str', 'getitem_late', 'none']
OTHER_CONTAINERS = ['str', 'dict', 'generator', 'int', 'unicode', 'set',
                    'xrange', 'none']

# The engine's steps where an input can have the engine misbehave (SPOTS).
SPOT_STEPS = {
    'load': ('load',), 'get_infohash': ('get_infohash',), 'get_live': ('get_live',),
    'save': ('save',), 'service': ('TSService',), 'send_torrent': ('send_torrent',),
    'version': (), 'entry': ('main', 'start'),
}

def Sink(name):
    """A stream that logs what it is given and keeps nothing of it alive."""
    return recording.Stream(name, keep=False)


def RaisingStream(name):
    return recording.Stream(name, IOError(32, 'Broken pipe'), keep=False)


class FakeOs(object):
    """core.os stand-in: _exit records (or raises, or is missing)."""

    def __init__(self, real, mode):
        self.path = real.path
        self.mode = mode
        self.exits = 0

    def _exit(self, status):
        self.exits += 1
        if self.mode == 1:
            raise OSError('fuzz: _exit refused')

    def __getattr__(self, name):
        if name == '_exit':
            raise AttributeError(name)
        return getattr(os, name)


class NoExitOs(object):
    def __init__(self, real):
        self.path = real.path


class RaisingEq(object):
    def __eq__(self, other):
        raise ValueError('fuzz: == raises')


class OddTruth(object):
    def __nonzero__(self):
        raise ValueError('fuzz: truth test raises')


class OddEq(object):
    def __eq__(self, other):
        return ODD_TRUTH

    def __ne__(self, other):
        return ODD_TRUTH


class Word(str):
    pass


class Misbehaving(object):
    """Brivane.version.VERSION: its text form is where the spot "version"
    misbehaves."""

    def __init__(self, driver):
        self.driver = driver

    def __str__(self):
        if self.driver.spot == 'version' and self.driver.fault is not None:
            raise self.driver.fault
        return 'text'


class BadStr(object):
    def __str__(self):
        raise ValueError('fuzz: str() raises')

    def __eq__(self, other):
        return False


class HostileSequence(object):
    """A word container whose length, item access or deletion misbehaves."""

    def __init__(self, words, fault):
        self.words = list(words)
        self.fault = fault
        self.gets = 0

    def __len__(self):
        if self.fault == 'len':
            raise ValueError('fuzz: len raises')
        if self.fault == 'len_negative':
            return -1
        if self.fault == 'len_huge':
            return len(self.words) + 1000
        if self.fault == 'len_str':
            return 'three'
        return len(self.words)

    def __getitem__(self, index):
        self.gets += 1
        if self.fault == 'getitem' or (self.fault == 'getitem_late' and self.gets > 3):
            raise KeyError(index)
        return self.words[index]

    def __delitem__(self, index):
        if self.fault == 'delitem':
            raise TypeError('fuzz: deletion refused')
        del self.words[index]


def replaced_import(mode, real):
    def raising_import(*args, **kwargs):
        if mode == 1:
            raise ImportError('fuzz: import refused')
        raise KeyboardInterrupt()

    def passing_import(*args, **kwargs):
        return real(*args, **kwargs)
    if mode == 3:
        return passing_import
    return raising_import


def returning_exit(*args):
    return None


def raising_print_exc(*args, **kwargs):
    raise RuntimeError('fuzz: print_exc raises')


ODD_TRUTH = OddTruth()
FAULTS = [None, ValueError('fuzz: engine raises'), KeyboardInterrupt(), SystemExit(3)]
_MISSING = object()
EXC_MIRRORS = ('exc_type', 'exc_value', 'exc_traceback')


class Driver(object):
    def __init__(self, core):
        self.core = core
        e = self.engine = standin.Engine(record=False)
        # The differential's record of the engine's calls: text alone.
        e.calls = recording.EngineCalls(keep=False)
        # Objects of their own, whose counts are watched: a list for the
        # truth test, a unicode content identifier for json.
        e.live = ['live']
        e.protected = object()
        e.content_id = u'content \xe9'
        e.entry_result = object()
        self.installed = standin.install_modules(e, pycompat=True)
        # Nothing kept of what the path hook is offered.
        self.installed.modules['brivaneengine.pycompat'].offered = None
        self.version = Misbehaving(self)
        version = self.installed.modules['Brivane.version']
        version.VERSION = self.version
        version.VERSION_REV = 7700077
        self.fault = None
        self.spot = None
        # Imported now, so that the first run that reaches them does not take
        # the references that importing them makes.
        for name in ('binascii', 'json'):
            __import__(name)
        self.undo = []
        self.saved_path = None
        self.saved_hooks = None
        self.saved_cache = None
        self.script = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'launch.py')
        self.stand_ins = [RaisingEq(), OddEq(), BadStr()]
        self.infohashes = [e.infohash, None, u'\xab', 7]
        # What the engine hands back, and the module's own objects that run
        # passes around: their counts must come back to where they were.
        self.engine_objects = e.objects() + [self.version] + FAULTS[1:] + self.stand_ins
        self.engine_objects = [o for o in self.engine_objects if not shared(o)]
        # The plain rendition, with the engine's compatibility package found.
        self.program = module_from_file(support.PROGRAM, 'core')
        self.log = self.observation = self.data = None

    def cleanup(self):
        self.installed.uninstall()

    # -- settings ---------------------------------------------------------

    def set(self, obj, name, value):
        self.undo.append((obj, name, getattr(obj, name, _MISSING)))
        setattr(obj, name, value)

    def delete(self, obj, name):
        old = getattr(obj, name, _MISSING)
        self.undo.append((obj, name, old))
        if old is not _MISSING:
            delattr(obj, name)

    def restore(self):
        recording.stop()
        self.put_back_words()
        while self.undo:
            obj, name, old = self.undo.pop()
            if old is _MISSING:
                if hasattr(obj, name):
                    delattr(obj, name)
            else:
                setattr(obj, name, old)
        # run puts the compatibility hook and the archive path in front.
        sys.path[:] = self.saved_path
        sys.path_hooks[:] = self.saved_hooks
        sys.path_importer_cache.clear()
        sys.path_importer_cache.update(self.saved_cache)
        # An except clause in Python code run inside one of run's handlers
        # (linecache's, under print_exc) leaves the exception that the
        # handler is handling in these mirrors of the old sys.exc_* names,
        # with its traceback and the frames it holds; run restores the
        # thread state's fields alone.
        for name, value in zip(EXC_MIRRORS, self.saved_mirrors):
            if value is _MISSING:
                sys.__dict__.pop(name, None)
            else:
                sys.__dict__[name] = value
        # The engine's setting stays until the next prepare(): its objects
        # are among those whose counts are compared after this.

    # -- words ------------------------------------------------------------

    def word(self, token):
        if len(token) == 1 and token < '\x20':
            return DICTIONARY[ord(token) % len(DICTIONARY)]
        head, rest = token[:1], token[1:]
        if head == '\x01':
            return rest.decode('latin-1')
        if head == '\x02':
            return len(rest) - 1
        if head == '\x03':
            return None
        if head == '\x04':
            return self.stand_ins[0]
        if head == '\x05':
            return self.stand_ins[1]
        if head == '\x06':
            return Word(rest)
        if head == '\x07':
            return self.stand_ins[2]
        return token

    def words(self, text):
        tokens = text.replace('\0', '\n').split('\n')
        if tokens == ['']:
            tokens = []
        return [self.word(t) for t in tokens]

    def container(self, kind, words, fault, other):
        if kind == 0:
            return words
        if kind == 1:
            return tuple(words)
        if kind == 2:
            return HostileSequence(words, SEQUENCE_FAULTS[fault])
        other = OTHER_CONTAINERS[other]
        if other == 'str':
            return ' '.join([w for w in words if isinstance(w, str)])
        if other == 'dict':
            return dict(enumerate(words))
        if other == 'generator':
            return (w for w in words)
        if other == 'int':
            return len(words)
        if other == 'unicode':
            return u'--mode \xe9'
        if other == 'set':
            return set([w for w in words if isinstance(w, basestring)])
        if other == 'xrange':
            return xrange(len(words))
        return None

    @staticmethod
    def content(params):
        if isinstance(params, list):
            return list(params)
        if isinstance(params, HostileSequence):
            return list(params.words)
        if isinstance(params, dict):
            return dict(params)
        return None

    def put_back_words(self):
        """Undoes run's removal of the words it consumed, so that the words'
        counts can be compared with their counts before the call."""
        params, content = self.params, self.params_content
        if isinstance(params, list):
            params[:] = content
        elif isinstance(params, HostileSequence):
            params.words[:] = content
        elif isinstance(params, dict):
            params.clear()
            params.update(content)

    # -- one input --------------------------------------------------------

    def prepare(self, data, module=None):
        """The settings of `data` made on `module` (core.so's, by default) and
        in the interpreter, the recording of the call started; (args, kwargs,
        watched)."""
        if module is None:
            module, self.data = self.core, data
        core = module
        settings = [ord(c) for c in data[:4]] + [0] * (4 - len(data[:4]))
        b0, b1, b2, b3 = settings
        self.saved_path = list(sys.path)
        self.saved_hooks = list(sys.path_hooks)
        self.saved_cache = dict(sys.path_importer_cache)
        self.saved_mirrors = [sys.__dict__.get(n, _MISSING) for n in EXC_MIRRORS]
        self.argv = None

        words = self.words(data[4:])
        params = self.container((b0 >> 3) & 3, words, b3 & 7, (b3 >> 5) & 7)
        self.params = params
        self.params_content = self.content(params)
        call = CALLS[b0 & 7]

        # The engine.
        engine = self.engine
        self.fault = FAULTS[(b1 >> 4) & 3]
        self.spot = SPOTS[(b2 >> 3) & 7]
        engine.behaviour.clear()
        if self.fault is not None:
            for step in SPOT_STEPS[self.spot]:
                engine.raise_at(step, self.fault)
        engine.infohash = self.infohashes[(b2 >> 6) & 3]

        # core's globals: os always has a stand-in, so that the outer guard
        # never ends the fuzzing process.
        os_mode = (b1 >> 6) & 3
        if os_mode == 2:
            self.set(core, 'os', NoExitOs(os))
        else:
            self.set(core, 'os', FakeOs(os, os_mode))
        if os_mode == 3:
            self.set(core, 'print_exc', raising_print_exc)
        pycompat = b2 & 3
        if pycompat == 1:
            self.set(core, 'use_pycompat', False)
        elif pycompat == 2:
            self.set(core, 'use_pycompat', ODD_TRUTH)
        elif pycompat == 3:
            self.delete(core, 'use_pycompat')
        if b2 & 4:
            self.delete(core, 'apptype')

        # The interpreter.
        if b0 & 0x20:
            self.set(sys, 'exit', returning_exit)
        argv_mode = (b3 >> 3) & 3
        if argv_mode == 0:
            # Kept until the next input, so that restore() does not release
            # the references to the words that it holds.
            self.argv = [self.script] + words
            self.set(sys, 'argv', self.argv)
        elif argv_mode == 1:
            self.delete(sys, 'argv')
        elif argv_mode == 2:
            self.set(sys, 'argv', [])
        else:
            self.set(sys, 'argv', 42)
        for name, mode in (('stdout', (b0 >> 6) & 3), ('stderr', b1 & 3)):
            if mode == 0:
                self.set(sys, name, Sink(name))
            elif mode == 1:
                self.set(sys, name, None)
            elif mode == 2:
                self.set(sys, name, RaisingStream(name))
            else:
                self.delete(sys, name)
        import_mode = (b1 >> 2) & 3
        if import_mode:
            # Last, so that nothing above imports through the replacement.
            self.set(__builtin__, '__import__',
                     replaced_import(import_mode, __builtin__.__import__))

        kwargs = None
        if call == 'words':
            args = (params,)
        elif call == 'params_keyword':
            args, kwargs = (), {'params': params}
        elif call in ('argv', 'none'):
            args = ()
            if call == 'none':
                args = (None,)
        elif call == 'two_positional':
            args = (params, params)
        elif call == 'unexpected_keyword':
            args, kwargs = (), {'paramz': params}
        elif call == 'params_and_other':
            args, kwargs = (params,), {'params': params, 'other': 1}
        else:
            args, kwargs = (), {1: params}

        watched = [o for o in [params] + words if not shared(o)] + self.engine_objects
        if kwargs is not None:
            watched.append(kwargs)
        self.start_recording(core, params, kwargs)
        return args, kwargs, watched

    # -- the differential ---------------------------------------------------

    def start_recording(self, module, params, kwargs):
        """Observes the call from here on (support.differential): the
        module's os, sys and print_exc, its imports, the engine's calls and
        the writes, with names for the objects compared by identity."""
        names = self.names = recording.Names()
        names.add(params, 'WORDS')
        for value, name in [(self.engine.definition, 'tdef'), (self.version, 'VERSION')]:
            names.add(value, name)
        for name in ('os', 'sys', 'print_exc'):
            if name in module.__dict__:
                self.set(module, name, recording.Spy(getattr(module, name), name))
        self.set(__builtin__, '__import__',
                 recording.recording_import(__builtin__.__import__, module.__dict__))
        self.words_before = recording.describe(self.content(params), names)
        self.keywords = len(kwargs or {})
        self.log = recording.Log(names, caller=_marker[1])
        self.program_file = differential.rendition_file(module)
        recording.start(self.log)

    def ended(self, result, kind, value, traceback):
        """How the call ended: its result, or the exception that left it."""
        if kind is None:
            ending = ('returned', recording.describe(result, self.names))
        else:
            ending = ('raised', recording.Exc.of((kind, value, traceback)))
        recording.stop()
        names = self.names
        streams = [(name, sys.__dict__.get(name)) for name in ('stdout', 'stderr')]
        self.observation = differential.Observation(
            program=self.program_file, events=self.log.events, ending=ending,
            handled_after=None,
            path_added=differential.added(self.saved_path, sys.path, names),
            hooks_added=differential.added(self.saved_hooks, sys.path_hooks, names),
            words_after=(self.words_before,
                         recording.describe(self.content(self.params), names)),
            softspace=[(name, getattr(stream, 'softspace', None)) for name, stream in streams])

    def compare(self):
        """Runs the input of the last prepare() on the program; None when the
        two calls agree, else the report."""
        core_so = self.observation
        args, kwargs, watched = self.prepare(self.data, self.program)
        try:
            # Inside a handler of the exception that core.so's caller was
            # handling, as the harness has it.
            try:
                raise _marker[1]
            except LookupError:
                try:
                    result = self.program.run(*args, **(kwargs or {}))
                except BaseException:
                    self.ended(None, *sys.exc_info())
                else:
                    self.ended(result, None, None, None)
        finally:
            self.restore()
        report = differential.difference(core_so, self.observation, self.keywords)
        self.observation = self.log = self.names = None
        if report:
            return report + '\nagain: core_fuzz <the input>, or %s %s --compare <the input>' % (
                sys.executable, os.path.abspath(__file__))
        return None


def shared(value):
    """True for the interpreter's shared constants, whose counts anything
    may change: None, the booleans, small integers, the empty tuple and the
    strings of at most one character."""
    if value is None or isinstance(value, (bool, int)):
        return True
    if type(value) is tuple and len(value) == 0:
        return True
    if type(value) in (str, unicode) and len(value) <= 1:
        return True
    return False


_driver = None


def setup(core):
    global _driver
    _driver = Driver(core)
    return _driver


_marker = [None, None, None]


def make_marker():
    """An exception triple to stand as the caller's exception being handled."""
    try:
        raise LookupError('fuzz: the caller is handling this')
    except LookupError:
        _marker[:] = sys.exc_info()
        return sys.exc_info()


def compare_files(paths):
    """Each input file on core.so (from CORE_BUILD_DIR) and on the program,
    in this interpreter: the harness's comparison without the harness."""
    driver = setup(None)
    driver.core = support.import_core()
    run = driver.core.run
    differ = 0
    for path in paths:
        f = open(path, 'rb')
        try:
            data = f.read()
        finally:
            f.close()
        make_marker()
        args, kwargs, watched = driver.prepare(data)
        try:
            try:
                raise _marker[1]
            except LookupError:
                try:
                    result = run(*args, **(kwargs or {}))
                except BaseException:
                    driver.ended(None, *sys.exc_info())
                else:
                    driver.ended(result, None, None, None)
        finally:
            driver.restore()
        report = driver.compare()
        sys.stdout.write('%s: %s\n' % (path, report or 'alike'))
        differ += report is not None
    return differ and 1 or 0


if __name__ == '__main__':
    if sys.argv[1:] == ['--dictionary']:
        sys.stdout.write(libfuzzer_dictionary())
    elif sys.argv[1:2] == ['--compare']:
        sys.exit(compare_files(sys.argv[2:]))
    else:
        sys.exit('usage: fuzz_driver.py --dictionary | --compare INPUT...')
