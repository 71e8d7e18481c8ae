"""The stand-in engine: the engine's packages as the launcher meets them,
defined once for every suite (the tests, the allocation sweep, fuzz and the
benchmark).

The launcher reaches the engine only through the modules of its contract:
brivaneengine.pycompat, Brivane.version, Brivane.Core.TorrentDef,
Brivane.Core.TS.Service, the four tools and the three front ends. Here they
are the attributes of one Engine object, which keeps one call log and the
switches of their behaviours. This module uses the standard library alone,
so that a folder of files can carry a copy of it.

Installing
----------
As sys.modules entries, in this process:

    installed = install_modules(engine=None, pycompat=True, leave_out=())
    installed.engine      the Engine (a new one unless `engine` is given)
    installed.modules     {dotted name: module object}
    installed.uninstall() puts back what sys.modules held before

As files in a folder, for a child interpreter (or for this process, with the
folder first on sys.path):

    write_files(folder, pycompat=True, leave_out=(), record=True)

writes standin_engine.py, a copy of this module that ends by making its
engine (`standin_engine.ENGINE = Engine(record=...)`), and one file for each
module of the contract, which takes its names from that engine. Code in the
child reaches it as `import standin_engine; standin_engine.ENGINE`.
files(...) gives the same as {path relative to the folder: text}.

pycompat True installs brivaneengine and its pycompat module (PYCOMPAT_SOURCE:
compat is a path hook that records each entry it is offered in the list
pycompat.offered, unless that is None, and declines it); False installs
neither. leave_out names
modules of the contract (dotted) to leave out, so that a test can write its
own in their place or have their import fail.

The engine
----------
calls       the call log: one (module, name, args, kwargs) for every call the
            launcher makes into the engine, in order, e.g.
            ('Brivane.Core.TorrentDef', 'load', ('a.torrent',), {}),
            ('Brivane.Core.TorrentDef', 'get_infohash', (), {}),
            ('Brivane.Core.TS.Service', 'TSService', (None,), {}),
            ('Brivane.Tools.createnode', 'main', ('brivane', [...]),
             {'fake_client': True}).
            None records nothing: runs that repeat a call thousands of times
            (the soak, the sweep, fuzz, the benchmark) keep no log that grows.
behaviour   the switches: {key: callable}. A call whose key is there is
            answered by callable(*args, **kwargs), its result or what it
            raises, in place of the default answer. The key is the call's
            name ('load', 'get_infohash', 'get_live', 'get_protected', 'save',
            'TSService', 'send_torrent', 'main', 'start'), or
            '<module>.<name>' for one module's entry
            ('Brivane.Tools.createnode.main'), which comes first.
raise_at(key, exception)
            behaviour[key] = raiser(exception).
record(module, name, args=(), kwargs=None)
            adds an entry to the log (when there is one): for a test's own
            objects that the launcher calls on the way, such as a truth test.

The default answers are objects of the engine, each made once when it is
made (fresh strings, shared with nothing), so that their reference counts can
be watched; assigning one changes what later calls return:

    version, version_rev  Brivane.version.VERSION and VERSION_REV (bound when
                          the modules are made: assign those afterwards)
    definition            what TorrentDef.load returns, whose get_infohash,
                          get_live, get_protected and save return
    infohash, live, protected, torrent_data
    content_id            what send_torrent returns
    entry_result          what a tool's main or a front end's start returns
    load_error            what load raises for a path that begins with "bad"
    objects()             all of these and the engine's functions, classes
                          and modules, for reference counts

The modules that hold an entry come from the mode rows of support.words
(MODE_ROWS, MODE_WORDS and the shapes APPTYPE_PARAMS, PARAMS_ONLY,
APPTYPE_INSTALL_DIR are also names of this module); expected_args() gives
the positional arguments of a row's call. A folder's copy of this module
carries support/words.py in place of the line that imports it.
"""

import os
import sys
import types

VERSION = '3.1.4'
VERSION_REV = 'r2718'
VERSION_LINE = 'version: %s revision: %s\n' % (VERSION, VERSION_REV)
# Bytes 0x00 and 0xff and letters in both halves: the hexadecimal text shows
# two lowercase digits for every byte.
INFOHASH = '\x00\x01\xab\xcd\xef' + '\x7f\x80\xfe\xff' + '\x10' * 11
INFOHASH_HEX = '0001abcdef7f80feff' + '10' * 11
TORRENT_DATA = 'd4:infod4:name3:abcee'
CONTENT_ID = 'cid-1'
LOAD_ERROR_TEXT = 'not a torrent file'
ENTRY_RESULT = 'ignored result'

VERSION_MODULE = 'Brivane.version'
TORRENT_DEF_MODULE = 'Brivane.Core.TorrentDef'
SERVICE_MODULE = 'Brivane.Core.TS.Service'
PACKAGES = ('Brivane', 'Brivane.Core', 'Brivane.Core.TS', 'Brivane.Tools', 'Brivane.Plugin')

from support.words import (APPTYPE_INSTALL_DIR, APPTYPE_PARAMS, MODE_ROWS,
                           MODE_WORDS, PARAMS_ONLY)

# The modules that hold an entry, each once (node and cnode share one).
ENTRY_MODULES = []
for _word, _module, _entry, _shape, _kwargs in MODE_ROWS:
    if (_module, _entry) not in ENTRY_MODULES:
        ENTRY_MODULES.append((_module, _entry))
del _word, _module, _entry, _shape, _kwargs

PYCOMPAT_SOURCE = '''\
"""Stand-in compatibility package: a path hook that declines every entry."""
offered = []  # the entries offered to it, in order; None: not recorded

def compat(entry):
    if offered is not None:
        offered.append(entry)
    raise ImportError('compat declines %r' % (entry,))
'''

# The name of the copy of this module in a folder of files.
FILE_MODULE = 'standin_engine'


def expected_args(shape, apptype, params, install_dir):
    """The positional arguments a mode row's entry receives."""
    if shape == PARAMS_ONLY:
        return (params,)
    if shape == APPTYPE_PARAMS:
        return (apptype, params)
    return (apptype, install_dir)


def fresh(text):
    """A new string object equal to `text`, shared with nothing else."""
    return ''.join(list(text))


def raiser(exception):
    """A behaviour that raises `exception`, whatever it is called with."""
    def act(*args, **kwargs):
        raise exception
    return act


class TorrentError(Exception):
    """What the stand-in's TorrentDef.load raises for a torrent it rejects."""


_DEFAULT = object()


class Engine(object):
    """The engine's packages as one object; see the module docstring."""

    def __init__(self, record=True):
        self.calls = [] if record else None
        self.behaviour = {}
        self.version = fresh(VERSION)
        self.version_rev = fresh(VERSION_REV)
        self.infohash = fresh(INFOHASH)
        self.live = False
        self.protected = False
        self.torrent_data = fresh(TORRENT_DATA)
        self.content_id = fresh(CONTENT_ID)
        self.entry_result = fresh(ENTRY_RESULT)
        self.load_error = TorrentError(fresh(LOAD_ERROR_TEXT))
        engine = self

        class Definition(object):
            """A loaded torrent."""

            def get_infohash(self):
                return engine.answer(TORRENT_DEF_MODULE, 'get_infohash', (), None,
                                     engine.infohash)

            def get_live(self):
                return engine.answer(TORRENT_DEF_MODULE, 'get_live', (), None, engine.live)

            def get_protected(self):
                return engine.answer(TORRENT_DEF_MODULE, 'get_protected', (), None,
                                     engine.protected)

            def save(self):
                return engine.answer(TORRENT_DEF_MODULE, 'save', (), None, engine.torrent_data)

        class TorrentDef(object):
            @staticmethod
            def load(path):
                answer = engine.step(TORRENT_DEF_MODULE, 'load', (path,), None)
                if answer is not _DEFAULT:
                    return answer
                if isinstance(path, basestring) and path.startswith('bad'):
                    raise engine.load_error
                return engine.definition

        class TSService(object):
            def __init__(self, *args, **kwargs):
                engine.step(SERVICE_MODULE, 'TSService', args, kwargs)

            def send_torrent(self, *args, **kwargs):
                return engine.answer(SERVICE_MODULE, 'send_torrent', args, kwargs,
                                     engine.content_id)

        self.definition = Definition()
        self.TorrentDef = TorrentDef
        self.TSService = TSService
        self.entries = {}
        for module, entry in ENTRY_MODULES:
            self.entries[module] = self._entry(module, entry)

    def _entry(self, module, name):
        engine = self
        key = module + '.' + name

        def entry(*args, **kwargs):
            return engine.answer(module, name, args, kwargs, engine.entry_result, key)
        entry.__name__ = name
        return entry

    # -- the call log and the switches -------------------------------------

    def record(self, module, name, args=(), kwargs=None):
        if self.calls is not None:
            if kwargs is None:
                kwargs = {}
            self.calls.append((module, name, args, kwargs))

    def step(self, module, name, args, kwargs, key=None):
        """Records one call; the answer of its behaviour, or _DEFAULT."""
        if self.calls is not None:
            self.record(module, name, args, kwargs)
        behaviour = self.behaviour
        if behaviour:
            act = behaviour.get(key or module + '.' + name)
            if act is None:
                act = behaviour.get(name)
            if act is not None:
                return act(*args, **(kwargs or {}))
        return _DEFAULT

    def answer(self, module, name, args, kwargs, default, key=None):
        answer = self.step(module, name, args, kwargs, key)
        if answer is _DEFAULT:
            return default
        return answer

    def raise_at(self, key, exception):
        self.behaviour[key] = raiser(exception)

    # -- the modules -------------------------------------------------------

    def attributes(self, name):
        """The names of the engine's module `name`: {attribute: value}."""
        if name == VERSION_MODULE:
            return {'VERSION': self.version, 'VERSION_REV': self.version_rev}
        if name == TORRENT_DEF_MODULE:
            return {'TorrentDef': self.TorrentDef}
        if name == SERVICE_MODULE:
            return {'TSService': self.TSService}
        for module, entry in ENTRY_MODULES:
            if module == name:
                return {entry: self.entries[module]}
        return {}

    def objects(self):
        """Every object the engine hands back or raises, and its functions
        and classes."""
        result = [self.version, self.version_rev, self.infohash, self.live, self.protected,
                  self.torrent_data, self.content_id, self.entry_result, self.load_error,
                  self.definition, self.TorrentDef, self.TSService]
        result.extend([self.entries[module] for module, entry in ENTRY_MODULES])
        return result


def module_names(pycompat=True, leave_out=()):
    """The dotted names of the modules installed, packages first."""
    names = []
    if pycompat:
        names.extend(['brivaneengine', 'brivaneengine.pycompat'])
    names.extend(PACKAGES)
    names.extend([VERSION_MODULE, TORRENT_DEF_MODULE, SERVICE_MODULE])
    names.extend([module for module, entry in ENTRY_MODULES])
    return [name for name in names if name not in leave_out]


def _is_package(name):
    return name in PACKAGES or name == 'brivaneengine'


# ---------------------------------------------------------------------------
# As sys.modules entries

class Installed(object):
    """The engine's modules in sys.modules; uninstall() puts back what was
    there before."""

    def __init__(self, engine, modules, saved):
        self.engine = engine
        self.modules = modules
        self._saved = saved

    def uninstall(self):
        for name, module in self._saved.items():
            if module is None:
                sys.modules.pop(name, None)
            else:
                sys.modules[name] = module
        self._saved = {}


def install_modules(engine=None, pycompat=True, leave_out=()):
    """Puts the engine's modules into sys.modules (module objects, so that
    the launcher's imports never reach the file system); an Installed."""
    if engine is None:
        engine = Engine()
    modules = {}
    for name in module_names(pycompat, leave_out):
        module = modules[name] = types.ModuleType(name)
        if _is_package(name):
            module.__path__ = []
        if name == 'brivaneengine.pycompat':
            exec PYCOMPAT_SOURCE in module.__dict__
        else:
            module.__dict__.update(engine.attributes(name))
        parent, _, leaf = name.rpartition('.')
        if parent in modules:
            setattr(modules[parent], leaf, module)
    saved = {}
    for name, module in modules.items():
        saved[name] = sys.modules.get(name)
        sys.modules[name] = module
    return Installed(engine, modules, saved)


# ---------------------------------------------------------------------------
# As files in a folder

STUB_SOURCE = '''\
"""%(name)s of the stand-in engine: its names are those of
standin_engine.ENGINE (tests/support/engine.py)."""
from standin_engine import ENGINE
globals().update(ENGINE.attributes(__name__))
'''


def _source_of(name):
    """The text of the module `name` of this folder."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), name + '.py')
    f = open(path)
    try:
        return f.read()
    finally:
        f.close()


def _copy_source():
    """This module's text with support/words.py in place of its import."""
    own = _source_of('engine')
    start = own.index('from support.words import')
    end = own.index('\n', own.index(')', start)) + 1
    return own[:start] + _source_of('words') + own[end:]


def files(pycompat=True, leave_out=(), record=True):
    """{path relative to the folder: text} of the engine as files."""
    result = {FILE_MODULE + '.py': '%s\n\nENGINE = Engine(record=%r)\n' % (
        _copy_source().rstrip('\n'), bool(record))}
    for name in module_names(pycompat, leave_out):
        parts = name.split('.')
        if _is_package(name):
            rel = '/'.join(parts) + '/__init__.py'
        else:
            rel = '/'.join(parts) + '.py'
        if name == 'brivaneengine.pycompat':
            result[rel] = PYCOMPAT_SOURCE
        elif _is_package(name):
            result[rel] = ''
        else:
            result[rel] = STUB_SOURCE % {'name': name}
    return result


def write_files(folder, pycompat=True, leave_out=(), record=True):
    """Writes files() into `folder`; the paths written."""
    written = []
    contents = files(pycompat, leave_out, record)
    for rel in sorted(contents):
        path = os.path.join(folder, *rel.split('/'))
        if not os.path.isdir(os.path.dirname(path)):
            os.makedirs(os.path.dirname(path))
        f = open(path, 'w')
        try:
            f.write(contents[rel])
        finally:
            f.close()
        written.append(path)
    return written


# The engine of a folder of files: its copy of this module sets it.
ENGINE = None
