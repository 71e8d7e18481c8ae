"""Stand-ins and snapshots for calls of core.run in this process.

import_core()      imports core from BUILD_DIR (put first on sys.path).
module_from_file(path, name)
                   the Python file `path` run as a new module named `name`,
                   outside sys.modules, without writing byte code beside it.
import_program()   launcher/program.py, core's program in plain Python, as a
                   module named core that sys.modules does not hold (made
                   once, with the engine's compatibility package found).
FakeOs(real_os)    stands in for `os`: _exit(status) records the status in
                   .exits and returns None; every other attribute, `path`
                   included, is the real module's.
FakeSys(exit_returns=True)
                   stands in for `sys` (rebind core.sys to it): its exit
                   records the status in .exits, the exception being
                   handled at that moment in .handled and its traceback in
                   .tracebacks, and returns (or
                   raises SystemExit when exit_returns is false); every
                   other attribute is read from the real sys at use.
Stream()           a StringIO with a `softspace` attribute that records each
                   write with the soft-space flag seen at that moment in
                   .writes: [(text, softspace), ...].
real_file() / file_text(f)
                   a real temporary file object (whose soft-space flag is
                   the interpreter's own field) and its whole content.
Captured()         replaces sys.stdout and sys.stderr by Stream objects;
                   .stop() puts the originals back; .out and .err give the
                   text.  Use start/stop in try/finally, or `with`.
Patch()            .set(obj, name, value) and .delete(obj, name) remember the
                   old attribute; .restore() puts everything back in reverse
                   order.  Call restore in tearDown.
InterpreterState() snapshot of sys.path, sys.path_hooks,
                   sys.path_importer_cache and sys.argv (contents, and the
                   list objects themselves); .restore() puts them back.
MISSING            a value for a stream that stands for its absence.
"""

import os
import sys
import tempfile
import types

try:
    from StringIO import StringIO
except ImportError:  # pragma: no cover - Python 2 always has it
    from io import StringIO

import support
from support.interpreter import check_core

MISSING = object()


def import_core():
    """Imports core from BUILD_DIR and returns the module."""
    check_core(sys.executable, support.BUILD_DIR)
    if support.BUILD_DIR not in sys.path:
        sys.path.insert(0, support.BUILD_DIR)
    import core
    return core


def module_from_file(path, name):
    """The file `path` run as a new module `name`, outside sys.modules."""
    f = open(path)
    try:
        code = compile(f.read(), path, 'exec')
    finally:
        f.close()
    module = types.ModuleType(name)
    module.__file__ = path
    exec code in module.__dict__
    return module


_program = []


def import_program():
    """launcher/program.py as a module named core, outside sys.modules."""
    if not _program:
        from support import engine
        installed = engine.install_modules()
        try:
            _program.append(module_from_file(support.PROGRAM, 'core'))
        finally:
            installed.uninstall()
    return _program[0]


class FakeOs(object):
    """Stands in for `os`: _exit records its status and returns None."""

    def __init__(self, real_os=os):
        self._real = real_os
        self.path = real_os.path
        self.exits = []

    def _exit(self, *args):
        self.exits.append(args[0])
        if len(args) != 1:
            raise TypeError('_exit() takes exactly 1 argument')

    def __getattr__(self, name):
        return getattr(self._real, name)


class FakeSys(object):
    """Stands in for `sys`; exit records its status and returns."""

    def __init__(self, exit_returns=True):
        self.exits = []
        self.handled = []
        self.tracebacks = []
        self._exit_returns = exit_returns

    def exit(self, status=None):
        self.exits.append(status)
        self.handled.append(sys.exc_info()[1])
        self.tracebacks.append(sys.exc_info()[2])
        if not self._exit_returns:
            raise SystemExit(status)

    def __getattr__(self, name):
        return getattr(sys, name)


class Stream(StringIO):
    """A StringIO that carries `softspace` and records each write."""

    def __init__(self):
        StringIO.__init__(self)
        self.softspace = 0
        self.writes = []

    def write(self, text):
        self.writes.append((text, self.softspace))
        StringIO.write(self, text)


def real_file():
    """A real temporary file object, open for writing and reading."""
    return tempfile.TemporaryFile('w+')


def file_text(f):
    """The whole content of a file object made by real_file()."""
    f.flush()
    f.seek(0)
    text = f.read()
    f.seek(0, 2)
    return text


class Captured(object):
    """Puts Stream objects in place of sys.stdout and sys.stderr."""

    def __init__(self):
        self.stdout = Stream()
        self.stderr = Stream()
        self._saved = None

    def start(self):
        self._saved = (sys.stdout, sys.stderr)
        sys.stdout, sys.stderr = self.stdout, self.stderr
        return self

    def stop(self):
        if self._saved is not None:
            sys.stdout, sys.stderr = self._saved
            self._saved = None

    out = property(lambda self: self.stdout.getvalue())
    err = property(lambda self: self.stderr.getvalue())

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False


_MISSING = object()


class Patch(object):
    """Remembers attribute changes and undoes them in reverse order."""

    def __init__(self):
        self._undo = []

    def set(self, obj, name, value):
        self._undo.append((obj, name, getattr(obj, name, _MISSING)))
        setattr(obj, name, value)
        return value

    def delete(self, obj, name):
        old = getattr(obj, name, _MISSING)
        self._undo.append((obj, name, old))
        if old is not _MISSING:
            delattr(obj, name)

    def restore(self):
        while self._undo:
            obj, name, old = self._undo.pop()
            if old is _MISSING:
                if hasattr(obj, name):
                    try:
                        delattr(obj, name)
                    except (AttributeError, TypeError):
                        pass
            else:
                setattr(obj, name, old)


class InterpreterState(object):
    """Snapshot of sys.path, sys.path_hooks, the importer cache and sys.argv."""

    def __init__(self):
        self.lists = {}
        for name in ('path', 'path_hooks', 'argv'):
            value = getattr(sys, name)
            self.lists[name] = (value, list(value))
        self.cache = dict(sys.path_importer_cache)

    def restore(self):
        for name, (obj, content) in self.lists.items():
            obj[:] = content
            setattr(sys, name, obj)
        sys.path_importer_cache.clear()
        sys.path_importer_cache.update(self.cache)
