"""A recording engine for the launcher suites (test_scanner, test_dispatcher).

recording_tree() writes an EngineTree whose engine modules record every call
they get in the top-level module `enginecalls` (written into the same tree):

  enginecalls.calls      list of (module name, entry, args, kwargs), in order
  enginecalls.behaviour  {'<module>.<entry>': callable}: when present, the
                         entry calls it with its own arguments after
                         recording, and returns what it returns (or raises
                         what it raises); otherwise the entry returns the
                         string 'ignored result'.

The modules written:
  Brivane.Tools.createlivestream, createnode, create_multi_torrent,
  createtracker                  main(*args, **kwargs)
  Brivane.Plugin.EngineConsole, EngineGtk, EngineWx
                                 start(*args, **kwargs)
  Brivane.version                VERSION = '1.0', VERSION_REV = 77
  Brivane.Core.TorrentDef        TorrentDef.load(path) records ('load') and
                                 returns a definition whose raw infohash is
                                 '\\xab\\xcd', live False, protected False,
                                 save() 'saved data'; a path starting with
                                 'bad' raises ValueError('no such torrent: ...')
  Brivane.Core.TS.Service        TSService(arg) records ('TSService');
                                 send_torrent records and returns 'cid-1'

MODE_ROWS is the mode table as the tests expect it: (mode word, module,
entry, shape, keyword arguments), shape being one of APPTYPE_PARAMS,
PARAMS_ONLY, APPTYPE_INSTALL_DIR.

In-process use: install() puts a tree first on sys.path once per process,
imports core (the probe then finds brivaneengine.pycompat, so nothing is
printed) and returns (core, enginecalls).
"""

import atexit
import sys

import support

ENGINE_CALLS_SOURCE = '''\
calls = []
behaviour = {}

def record(module, entry, args, kwargs):
    calls.append((module, entry, args, kwargs))
    action = behaviour.get(module + '.' + entry)
    if action is not None:
        return action(*args, **kwargs)
    return 'ignored result'
'''

TOOL_SOURCE = '''\
from enginecalls import record

def main(*args, **kwargs):
    return record(__name__, 'main', args, kwargs)
'''

FRONT_END_SOURCE = '''\
from enginecalls import record

def start(*args, **kwargs):
    return record(__name__, 'start', args, kwargs)
'''

VERSION_SOURCE = '''\
VERSION = '1.0'
VERSION_REV = 77
'''

TORRENT_DEF_SOURCE = '''\
from enginecalls import record

class Definition(object):
    def get_infohash(self):
        return '\\xab\\xcd'
    def get_live(self):
        return False
    def get_protected(self):
        return False
    def save(self):
        return 'saved data'

class TorrentDef(object):
    @staticmethod
    def load(path):
        record(__name__, 'load', (path,), {})
        if isinstance(path, basestring) and path.startswith('bad'):
            raise ValueError('no such torrent: %s' % (path,))
        return Definition()
'''

SERVICE_SOURCE = '''\
from enginecalls import record

class TSService(object):
    def __init__(self, *args, **kwargs):
        record(__name__, 'TSService', args, kwargs)
    def send_torrent(self, *args, **kwargs):
        record(__name__, 'send_torrent', args, kwargs)
        return 'cid-1'
'''

APPTYPE_PARAMS = 'apptype, params'
PARAMS_ONLY = 'params'
APPTYPE_INSTALL_DIR = 'apptype, install_dir'

MODE_ROWS = [
    ('stream', 'Brivane.Tools.createlivestream', 'main', APPTYPE_PARAMS, {}),
    ('node', 'Brivane.Tools.createnode', 'main', APPTYPE_PARAMS, {}),
    ('create_multi_stream', 'Brivane.Tools.create_multi_torrent', 'main', PARAMS_ONLY, {}),
    ('cnode', 'Brivane.Tools.createnode', 'main', APPTYPE_PARAMS, {'fake_client': True}),
    ('client_console', 'Brivane.Plugin.EngineConsole', 'start', APPTYPE_INSTALL_DIR, {}),
    ('client_gtk', 'Brivane.Plugin.EngineGtk', 'start', APPTYPE_INSTALL_DIR, {}),
    ('client_wx', 'Brivane.Plugin.EngineWx', 'start', APPTYPE_INSTALL_DIR, {}),
    ('tracker', 'Brivane.Tools.createtracker', 'main', APPTYPE_PARAMS, {}),
]

MODE_WORDS = [row[0] for row in MODE_ROWS]


def recording_tree(pycompat=support.PYCOMPAT_OK):
    """A new EngineTree holding the recording engine; the caller cleans it up."""
    modules = {
        'enginecalls': ENGINE_CALLS_SOURCE,
        'Brivane.version': VERSION_SOURCE,
        'Brivane.Core.TorrentDef': TORRENT_DEF_SOURCE,
        'Brivane.Core.TS.Service': SERVICE_SOURCE,
    }
    for word, module, entry, shape, kwargs in MODE_ROWS:
        if entry == 'main':
            modules[module] = TOOL_SOURCE
        else:
            modules[module] = FRONT_END_SOURCE
    return support.EngineTree(pycompat=pycompat, modules=modules)


_installed = []


def install():
    """(core, enginecalls) with a recording tree first on sys.path."""
    if not _installed:
        tree = recording_tree()
        atexit.register(tree.cleanup)
        sys.path.insert(0, tree.root)
        core = support.import_core()
        import enginecalls
        _installed.append((core, enginecalls))
    return _installed[0]


def expected_args(shape, apptype, params, install_dir):
    """The positional arguments a mode row's entry receives."""
    if shape == PARAMS_ONLY:
        return (params,)
    if shape == APPTYPE_PARAMS:
        return (apptype, params)
    return (apptype, install_dir)


class Outcome(object):
    """What one in-process call of core.run did.

    code    the SystemExit code, or support.RETURNED
    result  what run returned (None unless it returned)
    out/err the text written on sys.stdout / sys.stderr
    calls   the engine calls recorded during the run
    exits   the statuses passed to the stand-in os._exit
    """

    def __init__(self, code, result, out, err, calls, exits):
        self.code = code
        self.result = result
        self.out = out
        self.err = err
        self.calls = calls
        self.exits = exits

    def __repr__(self):
        return 'Outcome(code=%r, out=%r, err=%r, calls=%r, exits=%r)' % (
            self.code, self.out, self.err, self.calls, self.exits)


class LauncherCase(object):
    """Mixin for unittest.TestCase: core.run in-process with the recording engine.

    setUp puts a support.FakeOs in place of core.os (so the outer guard records
    its exit status instead of ending the test process), turns use_pycompat
    off, and sets sys.argv to [<INSTALL_DIR>/launch.py]; tearDown undoes it."""

    INSTALL_DIR = '/nonexistent/brivane-install'

    def setUp(self):
        self.core, self.engine = install()
        self.state = support.InterpreterState()
        self.patch = support.Patch()
        self.fake_os = self.patch.set(self.core, 'os', support.FakeOs())
        self.patch.set(self.core, 'use_pycompat', False)
        sys.argv = [self.INSTALL_DIR + '/launch.py']
        del self.engine.calls[:]
        self.engine.behaviour.clear()

    def tearDown(self):
        self.patch.restore()
        self.state.restore()
        del self.engine.calls[:]
        self.engine.behaviour.clear()

    def returning_exit(self):
        """Replaces sys.exit by a function that records its arguments and returns."""
        seen = []

        def exit(*args):
            seen.append(args)
        self.patch.set(sys, 'exit', exit)
        return seen

    def run_core(self, *args, **kwargs):
        """Calls core.run with the standard streams captured; an Outcome.

        The recorded engine calls and os._exit statuses are those of this
        call alone."""
        del self.engine.calls[:]
        del self.fake_os.exits[:]
        captured = support.Captured().start()
        try:
            code = support.call_run(*args, **kwargs)
        finally:
            captured.stop()
        return Outcome(code, support.call_run.last_result, captured.out,
                       captured.err, list(self.engine.calls), list(self.fake_os.exits))
