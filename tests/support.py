"""Shared infrastructure for the test suites of the `core` module.

Runs under Python 2.6 and 2.7 with the standard library only.

Paths
-----
PYTHON      the interpreter under test: $CORE_PYTHON, else sys.executable.
SOURCE_DIR  the repository root: $CORE_SOURCE_DIR, else the parent of tests/.
BUILD_DIR   the folder holding core.so: $CORE_BUILD_DIR, else SOURCE_DIR/build.
CORE_SO     BUILD_DIR/core.so.
TESTS_DIR   this folder.

Which interpreter a core.so is for
----------------------------------
The build writes BUILD_DIR/core.python beside core.so: the real path,
sys.version and debug-ness of the interpreter it was built for (the text of
cmake/interpreter_identity.py). import_core() and run_child() refuse, by
raising WrongInterpreter, to load a core.so whose core.python is missing or
names another interpreter than the one that would load it (this process, or
PYTHON); check_core(python, build_dir) is that check for tests that start
interpreters by other means. interpreter_identity(python) gives the text for
an interpreter (asked once per process), is_debug(python) whether it is a
--with-pydebug build.

A --with-pydebug interpreter writes "[N refs]" on standard error when it
exits. without_refs_line(err, python) removes one such trailing line from a
child's standard error when `python` (default PYTHON) is a debug build, and
only then: from a release build that line is a fault. run_child applies it to
the child's standard error (to its standard output when stderr=STDOUT).

Engine package trees
--------------------
EngineTree(pycompat=PYCOMPAT_OK, modules=None) writes a tree of engine
packages into a new temporary folder (`tree.root`); `tree.cleanup()` removes
it.  `pycompat` chooses the compatibility package:

  PYCOMPAT_OK       brivaneengine/__init__.py and brivaneengine/pycompat.py;
                    pycompat.compat is a path hook that records each entry
                    it is offered in pycompat.offered and declines it by
                    raising ImportError, so it never disturbs imports.
  PYCOMPAT_MISSING  no brivaneengine package at all.
  PYCOMPAT_ABSENT   the package brivaneengine without a pycompat module.
  raising('Cls')    brivaneengine/pycompat.py raises `Cls` on import, e.g.
                    raising('Exception'), raising('KeyboardInterrupt'),
                    raising('SystemExit(3)'), raising('MyError', prelude=...).

`modules` maps a dotted module name ("Brivane.Tools.createnode") or a
relative path ("Brivane/Tools/createnode.py", "bin/launch.py") to its source
text.  Every folder between the root and a written file receives an empty
__init__.py unless one is written explicitly, so "Brivane.Tools.createnode"
also creates Brivane/__init__.py and Brivane/Tools/__init__.py.  A dotted
name that is the prefix of another written name is written as that
package's __init__.py.  `tree.write(name, source)` adds files later;
`tree.path(rel)` gives an absolute path inside the tree.

Child interpreters
------------------
run_child(words=(), ...) starts a fresh interpreter (subprocess.Popen, then
communicate) whose sys.argv[1:] are `words`, which imports core and calls
core.run(); it returns a Result, a 3-tuple (status, stdout bytes, stderr
bytes; '' for a stream that is not a pipe) with the attributes .status,
.out, .err and .reports.  Options:

  engine        an EngineTree (or a folder) put first on PYTHONPATH;
                None means no engine packages at all.
  env           {name: value} added to the child's environment; a value
                of None removes the name.  PYTHONUNBUFFERED is always
                removed unless unbuffered=True, because it hides faults of
                buffered standard streams.  PYTHONPATH is the engine root,
                BUILD_DIR and TESTS_DIR, then whatever `env` or the
                caller's environment held.
  stdin         PIPE (default; the child reads EOF), or a stream choice.
  stdout,       PIPE (default), CLOSED (the descriptor is closed in the
  stderr        child), DEVNULL, DEVFULL (/dev/full: every flush fails),
                STDOUT (stderr only: joined with stdout), an open file or a
                file descriptor.
  before_import Python code run in the child before `import core`.
  before_run    code run after `import core`, before the call.
  call          the call expression, default 'core.run()'; use e.g.
                'core.run([])' or 'core.run(params=words)'.
  after_run     code run after the call returned normally.
  script        path of the child's script file, absolute or relative to
                `cwd`; it is the child's sys.argv[0] exactly as given, so
                the install directory can be chosen.  By default a new
                temporary folder holds "launch.py".
  cwd           the child's working directory.
  timeout       seconds before the child is ended (by its own alarm,
                SIGALRM, set before the exec; default 60).
  options       the interpreter's own options, before the script: ['-R'].

The code fragments are dedented and run at module level of the script, so
they can rebind core.sys, delete sys.stdout, and so on.  Inside the child the
function report(value) appends repr(value) to a side file; the parent finds
the evaluated values in Result.reports (a list), whatever happened to the
child's standard streams.  run_caught(*args, **kwargs) calls core.run and
returns ('returned', result) or ('exit', code) for a SystemExit, e.g.
call='report(run_caught([]))'.  `sys` is imported before before_import.

In-process helpers
------------------
import_core()          imports core from BUILD_DIR (put first on sys.path).
FakeOs(real_os)        stands in for `os`: _exit(status) records the status
                       in .exits and returns None; every other attribute,
                       `path` included, is the real module's.
which(name)            the path of a program on PATH, or None.
json_bytes(value)      JSON data read as latin-1 with its texts turned back
                       into byte strings: paths from a JSON file compare as
                       bytes with the folders of this module.
error_of(f, *args)     'Name: text' of the exception f(*args) raises here: the
                       interpreter's own wording, for expected messages;
                       exception_of(f, *args) gives the exception itself.
RETURNED               sentinel returned by call_run when run returned.
call_run(*a, **kw)     calls core.run; returns the code of a SystemExit it
                       raised, else RETURNED (the returned value is kept in
                       call_run.last_result).
call_run_with(args, kwargs)
                       the same with the tuple and dictionary passed as they
                       are (keys such as 1 or u'params' reach run unchanged).
Stream()               a StringIO with a `softspace` attribute that records
                       each write with the soft-space flag seen at that
                       moment in .writes: [(text, softspace), ...].
real_file() / file_text(f)
                       a real temporary file object (whose soft-space flag is
                       the interpreter's own field) and its whole content.
InProcessCase          a TestCase whose setUp imports core, rebinds core.os to
                       a FakeOs (self.fake_os) through a Patch (self.patch),
                       snapshots the interpreter's lists (self.state) and
                       prepares a Captured (self.captured); tearDown undoes
                       all of it.  self.call(*a, **kw) and
                       self.call_with(args, kwargs) run core.run with the
                       streams captured, as call_run_with does.
Captured()             replaces sys.stdout and sys.stderr by Stream objects;
                       .stop() puts the originals back; .out and .err give the
                       text.  Use start/stop in try/finally, or `with`.
Patch()                .set(obj, name, value) and .delete(obj, name) remember
                       the old attribute; .restore() puts everything back in
                       reverse order.  Call restore in tearDown.
InterpreterState()     snapshot of sys.path, sys.path_hooks,
                       sys.path_importer_cache and sys.argv (contents, and
                       the list objects themselves); .restore() puts them back.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import unittest

try:
    from StringIO import StringIO
except ImportError:  # pragma: no cover - Python 2 always has it
    from io import StringIO

TESTS_DIR = os.path.dirname(os.path.abspath(__file__))
PYTHON = os.environ.get('CORE_PYTHON') or sys.executable
SOURCE_DIR = os.environ.get('CORE_SOURCE_DIR') or os.path.dirname(TESTS_DIR)
BUILD_DIR = os.environ.get('CORE_BUILD_DIR') or os.path.join(SOURCE_DIR, 'build')
CORE_SO = os.path.join(BUILD_DIR, 'core.so')

IDENTITY_SCRIPT = os.path.join(SOURCE_DIR, 'cmake', 'interpreter_identity.py')

PIPE = subprocess.PIPE
STDOUT = subprocess.STDOUT
CLOSED = 'closed'
DEVNULL = 'devnull'
DEVFULL = 'devfull'

# ---------------------------------------------------------------------------
# Which interpreter a core.so is for

class WrongInterpreter(Exception):
    """A core.so about to be loaded by an interpreter it was not built for."""


_identities = {}
_checked = set()


def _identity_functions():
    namespace = {'__name__': 'interpreter_identity'}
    f = open(IDENTITY_SCRIPT)
    try:
        exec compile(f.read(), IDENTITY_SCRIPT, 'exec') in namespace
    finally:
        f.close()
    return namespace


def interpreter_identity(python=None):
    """core.python's text for `python` (default PYTHON), asked once."""
    python = python or PYTHON
    if python not in _identities:
        if os.path.realpath(python) == os.path.realpath(sys.executable):
            functions = _identity_functions()
            text = functions['text'](functions['identity']())
        else:
            proc = subprocess.Popen([python, IDENTITY_SCRIPT],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            text, err = proc.communicate()
            if proc.returncode != 0:
                raise AssertionError('%s could not say which interpreter it is (%d): %s'
                                     % (python, proc.returncode, err))
        _identities[python] = text
    return _identities[python]


def is_debug(python=None):
    """Whether `python` (default PYTHON) is a --with-pydebug build."""
    return 'debug: True\n' in interpreter_identity(python).splitlines(True)


def check_core(python=None, build_dir=None):
    """Raises WrongInterpreter unless build_dir's core.so (default BUILD_DIR)
    was built for `python` (default PYTHON). No core.so: nothing to check."""
    python = python or PYTHON
    build_dir = build_dir or BUILD_DIR
    if (python, build_dir) in _checked:
        return
    if not os.path.exists(os.path.join(build_dir, 'core.so')):
        return
    record = os.path.join(build_dir, 'core.python')
    if not os.path.exists(record):
        raise WrongInterpreter(
            '%s/core.so has no core.python beside it, so which interpreter it was '
            'built for is unknown; rebuild it' % build_dir)
    f = open(record)
    try:
        built_for = f.read()
    finally:
        f.close()
    running = interpreter_identity(python)
    if built_for != running:
        raise WrongInterpreter(
            'refusing to load %s/core.so with %s: it was built for another '
            'interpreter.\nBuilt for:\n%sInterpreter under test:\n%sBuild it for this '
            'interpreter in a folder of its own: cmake -S <source> -B <folder> -DPYTHON2=%s'
            % (build_dir, python, _indented(built_for), _indented(running), python))
    _checked.add((python, build_dir))


def _indented(text):
    return ''.join(['  ' + line + '\n' for line in text.splitlines()])


# One trailing line, exactly as the debug interpreter writes it at exit.
_REFS_LINE = re.compile(r'(?:\A|(?<=\n))\[[0-9]+ refs\]\n\Z')


def without_refs_line(err, python=None):
    """`err` without the trailing "[N refs]" line, if `python` (default
    PYTHON) is a debug build; unchanged otherwise."""
    if err and is_debug(python):
        match = _REFS_LINE.search(err)
        if match:
            return err[:match.start()]
    return err


# ---------------------------------------------------------------------------
# Engine package trees

PYCOMPAT_OK = 'ok'
PYCOMPAT_MISSING = 'missing'
PYCOMPAT_ABSENT = 'absent'

PYCOMPAT_SOURCE = '''\
"""Stand-in compatibility package: a path hook that declines every entry."""
offered = []

def compat(entry):
    offered.append(entry)
    raise ImportError('compat declines %r' % (entry,))
'''


class raising(object):
    """A pycompat choice whose module raises `expression` on import."""

    def __init__(self, expression, prelude=''):
        self.expression = expression
        self.prelude = prelude

    def source(self):
        return '%s\nraise %s\n' % (self.prelude, self.expression)


def _is_path(name):
    return '/' in name or name.endswith('.py')


class EngineTree(object):
    """A temporary folder with engine packages; see the module docstring."""

    def __init__(self, pycompat=PYCOMPAT_OK, modules=None, root=None):
        if root is None:
            root = tempfile.mkdtemp(prefix='core-engine-')
        self.root = root
        self._owned = True
        files = {}
        if pycompat != PYCOMPAT_MISSING:
            files['brivaneengine/__init__.py'] = ''
            if pycompat == PYCOMPAT_OK:
                files['brivaneengine/pycompat.py'] = PYCOMPAT_SOURCE
            elif isinstance(pycompat, raising):
                files['brivaneengine/pycompat.py'] = pycompat.source()
            elif pycompat != PYCOMPAT_ABSENT:
                raise ValueError('unknown pycompat choice %r' % (pycompat,))
        files.update(self._files_of(modules or {}))
        for rel in sorted(files):
            self._write_file(rel, files[rel])

    @staticmethod
    def _files_of(modules):
        dotted = [n for n in modules if not _is_path(n)]
        files = {}
        for name, source in modules.items():
            if _is_path(name):
                files[name] = source
                continue
            parts = name.split('.')
            is_package = False
            for other in dotted:
                if other.startswith(name + '.'):
                    is_package = True
            if is_package:
                rel = '/'.join(parts) + '/__init__.py'
            else:
                rel = '/'.join(parts) + '.py'
            files[rel] = source
        return files

    def _write_file(self, rel, source):
        full = self.path(rel)
        folder = os.path.dirname(full)
        if not os.path.isdir(folder):
            os.makedirs(folder)
        # Every folder between the root and the file becomes a package.
        here = folder
        while len(here) > len(self.root):
            init = os.path.join(here, '__init__.py')
            if not os.path.exists(init) and init != full:
                f = open(init, 'w')
                f.close()
            here = os.path.dirname(here)
        f = open(full, 'w')
        try:
            f.write(textwrap.dedent(source))
        finally:
            f.close()
        return full

    def write(self, name, source):
        """Adds a module (dotted name) or a file (relative path)."""
        files = self._files_of({name: source})
        result = None
        for rel in files:
            result = self._write_file(rel, files[rel])
        return result

    def path(self, rel=''):
        return os.path.join(self.root, *rel.split('/'))

    def cleanup(self):
        if self._owned and os.path.isdir(self.root):
            shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.cleanup()
        return False


# ---------------------------------------------------------------------------
# Child interpreters

class Result(tuple):
    """(status, out, err) of a child, plus .reports from report()."""

    def __new__(cls, status, out, err, reports):
        self = tuple.__new__(cls, (status, out, err))
        self.reports = reports
        return self

    status = property(lambda self: self[0])
    out = property(lambda self: self[1])
    err = property(lambda self: self[2])

    def __repr__(self):
        return 'Result(status=%r, out=%r, err=%r, reports=%r)' % (
            self[0], self[1], self[2], self.reports)


_CHILD_TEMPLATE = '''\
import os as _support_os
import sys
def report(value, _path=_support_os.environ.get('CORE_TEST_REPORT')):
    _f = open(_path, 'a')
    try:
        _f.write(repr(value) + '\\n')
    finally:
        _f.close()
del _support_os
%(before_import)s
import core
def run_caught(*args, **kwargs):
    try:
        return ('returned', core.run(*args, **kwargs))
    except SystemExit:
        return ('exit', sys.exc_info()[1].code)
%(before_run)s
%(call)s
%(after_run)s
'''


def _code(text):
    return textwrap.dedent(text or '').strip('\n') + '\n'


def child_script(before_import='', before_run='', call='core.run()', after_run=''):
    """The text of the script that run_child runs."""
    return _CHILD_TEMPLATE % {
        'before_import': _code(before_import),
        'before_run': _code(before_run),
        'call': _code(call),
        'after_run': _code(after_run),
    }


def child_env(env=None, engine=None, unbuffered=False):
    """The environment run_child gives its child."""
    result = dict(os.environ)
    if not unbuffered:
        result.pop('PYTHONUNBUFFERED', None)
    result.setdefault('PYTHONDONTWRITEBYTECODE', '1')
    extra = dict(env or {})
    base_path = extra.pop('PYTHONPATH', result.get('PYTHONPATH'))
    for name, value in extra.items():
        if value is None:
            result.pop(name, None)
        else:
            result[name] = value
    path = []
    if engine is not None:
        path.append(getattr(engine, 'root', engine))
    path.extend([BUILD_DIR, TESTS_DIR])
    if base_path:
        path.append(base_path)
    result['PYTHONPATH'] = os.pathsep.join(path)
    return result


def _open_choice(choice, mode, closers):
    if choice == DEVNULL:
        f = open(os.devnull, mode)
        closers.append(f)
        return f
    if choice == DEVFULL:
        f = open('/dev/full', mode)
        closers.append(f)
        return f
    if choice == CLOSED:
        return None
    return choice


def run_child(words=(), engine=None, env=None, stdin=PIPE, stdout=PIPE,
              stderr=PIPE, before_import='', before_run='', call='core.run()',
              after_run='', script=None, cwd=None, timeout=60,
              unbuffered=False, input_data='', options=()):
    """Runs core in a fresh interpreter; see the module docstring."""
    check_core(PYTHON, BUILD_DIR)
    work = tempfile.mkdtemp(prefix='core-child-')
    closers = []
    try:
        text = child_script(before_import, before_run, call, after_run)
        if script is None:
            script = os.path.join(work, 'launch.py')
        script_file = script
        if cwd is not None and not os.path.isabs(script):
            script_file = os.path.join(cwd, script)
        folder = os.path.dirname(os.path.abspath(script_file))
        if not os.path.isdir(folder):
            os.makedirs(folder)
        f = open(script_file, 'w')
        try:
            f.write(text)
        finally:
            f.close()
        report_path = os.path.join(work, 'report')
        environment = child_env(env, engine, unbuffered)
        environment['CORE_TEST_REPORT'] = report_path

        close_fds = []
        if stdin == CLOSED:
            close_fds.append(0)
        if stdout == CLOSED:
            close_fds.append(1)
        if stderr == CLOSED:
            close_fds.append(2)

        def preexec():
            for fd in close_fds:
                try:
                    os.close(fd)
                except OSError:
                    pass
            # The child's own alarm, kept across the exec, ends it at the
            # timeout: no timer thread in this process, since a thread that
            # is still ending while the next child is forked can leave an
            # allocator lock (a sanitizer runtime's) held in that child.
            signal.alarm(timeout)

        proc = subprocess.Popen(
            [PYTHON] + list(options) + [script] + list(words),
            stdin=_open_choice(stdin, 'r', closers),
            stdout=_open_choice(stdout, 'w', closers),
            stderr=_open_choice(stderr, 'w', closers),
            cwd=cwd, env=environment, preexec_fn=preexec, close_fds=True)
        if stdin == PIPE:
            out, err = proc.communicate(input_data)
        else:
            out, err = proc.communicate()
        if proc.returncode == -signal.SIGALRM:
            raise AssertionError('child killed after %s seconds' % timeout)
        reports = []
        if os.path.exists(report_path):
            f = open(report_path)
            try:
                for line in f.read().splitlines():
                    try:
                        reports.append(eval(line))
                    except Exception:
                        reports.append(line)
            finally:
                f.close()
        out, err = out or '', err or ''
        if stderr == PIPE:
            err = without_refs_line(err)
        elif stderr == STDOUT:
            out = without_refs_line(out)
        return Result(proc.returncode, out, err, reports)
    finally:
        for f in closers:
            f.close()
        shutil.rmtree(work, ignore_errors=True)


def exception_of(function, *args):
    """The exception that function(*args) raises in this interpreter."""
    try:
        function(*args)
    except Exception:
        return sys.exc_info()[1]
    raise AssertionError('%r%r raised nothing' % (function, args))


def error_of(function, *args):
    """'Name: text' of the exception that function(*args) raises in this
    interpreter: how the interpreter under test words an error, for tests
    that expect its message (2.6 and 2.7 word some differently)."""
    value = exception_of(function, *args)
    return '%s: %s' % (value.__class__.__name__, value)


def which(name):
    """The path of the program `name` on PATH, or None."""
    for folder in os.environ.get('PATH', '').split(os.pathsep):
        candidate = os.path.join(folder, name)
        if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return candidate
    return None


def json_bytes(value):
    """JSON data read as latin-1 text (json.load(f, encoding='latin-1')) with
    every text turned back into the byte string it was, so that paths compare
    as bytes; a text beyond latin-1 comes back with backslash escapes."""
    if isinstance(value, unicode):
        return value.encode('latin-1', 'backslashreplace')
    if isinstance(value, list):
        return [json_bytes(item) for item in value]
    if isinstance(value, dict):
        return dict([(json_bytes(k), json_bytes(v)) for k, v in value.items()])
    return value


def last_line(text):
    """The last non-empty line of `text`, or ''."""
    lines = [line for line in text.splitlines() if line.strip()]
    if lines:
        return lines[-1]
    return ''


# ---------------------------------------------------------------------------
# In-process helpers

def import_core():
    """Imports core from BUILD_DIR and returns the module."""
    check_core(sys.executable, BUILD_DIR)
    if BUILD_DIR not in sys.path:
        sys.path.insert(0, BUILD_DIR)
    import core
    return core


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


RETURNED = object()


def call_run(*args, **kwargs):
    """Calls core.run; the SystemExit code, or RETURNED when run returned."""
    return call_run_with(args, kwargs)


def call_run_with(args, kwargs):
    """call_run with the argument tuple and keyword dictionary given as they
    are, so that keys no Python function accepts (1, u'params') reach run."""
    core = import_core()
    call_run.last_result = None
    try:
        call_run.last_result = core.run(*args, **kwargs)
    except SystemExit:
        return sys.exc_info()[1].code
    return RETURNED


call_run.last_result = None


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


class InProcessCase(unittest.TestCase):
    """Calls core.run in this process with os._exit recorded, not obeyed."""

    def setUp(self):
        self.core = import_core()
        self.patch = Patch()
        self.state = InterpreterState()
        self.fake_os = self.patch.set(self.core, 'os', FakeOs())
        self.captured = Captured()

    def tearDown(self):
        self.captured.stop()
        self.patch.restore()
        self.state.restore()

    def call(self, *args, **kwargs):
        return self.call_with(args, kwargs)

    def call_with(self, args, kwargs):
        self.captured.start()
        try:
            return call_run_with(args, kwargs)
        finally:
            self.captured.stop()


def skip(test_case, reason):
    """Skips a test; use as `return skip(self, reason)`.

    Python 2.7 raises unittest's SkipTest; 2.6 has no skipping, so the reason
    is written on standard error and the test returns (and passes)."""
    if hasattr(test_case, 'skipTest'):
        test_case.skipTest(reason)
    sys.stderr.write('skipped: %s\n' % reason)


def skip_unless_built(test_case):
    """True after skipping when core.so is missing: `if skip_unless_built(self): return`."""
    if os.path.exists(CORE_SO):
        return False
    skip(test_case, 'core.so not built at %s' % CORE_SO)
    return True
