"""The in-process harness: core.run called in this process against the
stand-in engine, with what it did as one Outcome.

InProcessCase is a TestCase. Its setUp imports core (the first time with the
engine's compatibility package in sys.modules, so that importing core prints
nothing), or the rendition that the class's `load_core` gives
(support.import_program: launcher/program.py in plain Python), and prepares,
for each test:

  self.engine     a new stand-in engine (support.engine), its modules in
                  sys.modules (self.installed) until tearDown
  self.fake_os    a FakeOs in place of core.os: the outer guard's os._exit(1)
                  records its status and returns, so that run returns
  self.patch      a Patch for the test's own changes; restoring it keeps
                  the harness's: core.os, core.use_pycompat False, and
                  sys.argv [INSTALL_DIR/launch.py]
  self.state      a snapshot of sys.path, sys.path_hooks, the importer
                  cache and sys.argv
  self.captured   a Captured: the streams of the last call of run_core
                  (also when an exception left it), or for a test that
                  calls core.run itself

tearDown undoes all of it. Each test method may change any of it through
self.patch.

self.run_core(*args, **kwargs) calls core.run(*args, **kwargs) with the
standard streams captured; self.run_core_with(args, kwargs, stdout=None,
stderr=None) passes the tuple and dictionary as they are (keys such as 1 or
u'params' reach run unchanged), and `stdout` or `stderr` given stand in for
the captured stream (MISSING: the stream deleted). Both return an Outcome:

  ending     how run ended: the code of an exit request (SystemExit) that
             left it; 'os._exit(1)' when run returned after the outer
             guard's call of the stand-in os._exit (the statuses it got,
             comma-separated); 'returned' when it returned without one;
             the class name of another exception outside Exception that
             left it. An Exception that leaves run leaves run_core too.
  result     what run returned (None unless it returned)
  out, err   the text on the captured streams ('' for a stream given)
  softspace  the soft-space flag of sys.stdout afterwards (None if none)
  calls      the engine's calls during this call (support.engine's log)
  exits      the statuses given to the stand-in os._exit
  traceback  the traceback of the exit request or other exception outside
             Exception that left run, or None

self.record_print_exc() rebinds core.print_exc to a recorder that appends
sys.exc_info() to self.caught (an empty list at setUp) at each call.
run_entry_lines(tb) gives the lines of run's entries in a traceback: those
named core.run (...) of core.so, or those of the function run in
launcher/program.py.

self.returning_exit() rebinds core.sys to a FakeSys whose exit records its
status and returns, and gives the FakeSys (.exits, .handled).
"""

import sys
import traceback
import unittest

import support
from support import engine as standin
from support.inprocess import (Captured, FakeOs, FakeSys, InterpreterState, MISSING, Patch,
                               import_core, import_program)


_RETURNED = object()


class Outcome(object):
    """What one in-process call of core.run did; see the module docstring."""

    def __init__(self, ending, result, out, err, softspace, calls, exits, traceback=None):
        self.traceback = traceback
        self.ending = ending
        self.result = result
        self.out = out
        self.err = err
        self.softspace = softspace
        self.calls = calls
        self.exits = exits

    def __repr__(self):
        return 'Outcome(ending=%r, out=%r, err=%r, calls=%r, exits=%r)' % (
            self.ending, self.out, self.err, self.calls, self.exits)


def _imported_core():
    """core, imported the first time with the engine's compatibility
    package found, so that the import prints nothing."""
    if 'core' not in sys.modules:
        installed = standin.install_modules()
        try:
            return import_core()
        finally:
            installed.uninstall()
    return import_core()


def run_entry_lines(tb):
    """The lines of run's entries in the traceback `tb`, of either rendition."""
    return [number for path, number, function, text in traceback.extract_tb(tb)
            if function.startswith('core.run (') or function == 'core.run'
            or (function == 'run' and path == support.PROGRAM)]


class InProcessCase(unittest.TestCase):
    """core.run in this process against the stand-in engine."""

    INSTALL_DIR = '/nonexistent/brivane-install'
    # What the test runs: core.so, or staticmethod(support.import_program)
    # for the plain rendition.
    load_core = staticmethod(_imported_core)

    def setUp(self):
        self.core = self.load_core()
        self.installed = standin.install_modules()
        self.engine = self.installed.engine
        self.state = InterpreterState()
        # The harness's own settings, apart from the test's: a test that
        # undoes its changes (self.patch.restore()) keeps them.
        self._settings = Patch()
        self.fake_os = self._settings.set(self.core, 'os', FakeOs())
        self._settings.set(self.core, 'use_pycompat', False)
        self._settings.set(sys, 'argv', [self.INSTALL_DIR + '/launch.py'])
        self.patch = Patch()
        self.captured = Captured()
        self.caught = []

    def tearDown(self):
        self.captured.stop()
        self.patch.restore()
        self._settings.restore()
        self.state.restore()
        self.installed.uninstall()

    def record_print_exc(self):
        def print_exc():
            self.caught.append(sys.exc_info())
        self.patch.set(self.core, 'print_exc', print_exc)

    def returning_exit(self):
        """core.sys becomes a FakeSys whose exit returns; the FakeSys."""
        return self.patch.set(self.core, 'sys', FakeSys())

    def run_core(self, *args, **kwargs):
        return self.run_core_with(args, kwargs)

    def run_core_with(self, args, kwargs, stdout=None, stderr=None):
        calls = self.engine.calls
        if calls is not None:
            del calls[:]
        del self.fake_os.exits[:]
        captured = self.captured = Captured().start()
        result = None
        left = None
        try:
            for name, given in (('stdout', stdout), ('stderr', stderr)):
                if given is MISSING:
                    delattr(sys, name)
                elif given is not None:
                    setattr(sys, name, given)
            try:
                result = self.core.run(*args, **kwargs)
                ending = _RETURNED
            except SystemExit:
                ending = sys.exc_info()[1].code
                left = sys.exc_info()[2]
            except Exception:
                raise
            except BaseException:
                ending = sys.exc_info()[0].__name__
                left = sys.exc_info()[2]
            softspace = getattr(getattr(sys, 'stdout', None), 'softspace', None)
        finally:
            captured.stop()
        exits = list(self.fake_os.exits)
        if ending is _RETURNED:
            if exits:
                ending = 'os._exit(%s)' % ', '.join([repr(status) for status in exits])
            else:
                ending = 'returned'
        if calls is not None:
            calls = list(calls)
        return Outcome(ending, result, captured.out, captured.err, softspace, calls, exits,
                       left)
