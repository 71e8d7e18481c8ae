"""Allocation-failure sweep of core: the import and every path of core.run.

For each path, n goes from 1 until a call completes without reaching its
n-th allocation; the n-th allocation that the interpreter requests during the
call fails (tests/alloc/failmalloc.cpp, preloaded into the workers). Every
failure must give:

- no crash and no fatal interpreter error;
- the ending that the launcher's guards give for it (the outer guard:
  print_exc called and os._exit(1); the query guard: one line on standard
  error and exit status 1), a MemoryError, another exception propagating out
  of run (or out of the import), or the path's ordinary ending when the
  failure was absorbed;
- never a result with an exception pending, never SystemError;
- the caller's exception state untouched, and the next call without a
  failure ending as the path does;
- on an interpreter with sys.gettotalrefcount (a --with-pydebug build): the
  same failure repeated moves the total reference count exactly as the same
  number of calls without a failure does.

A violation whose failing allocation was requested by interpreter code that
mishandles it is set aside when it matches INTERPRETER_FAULTS below (by the
requesting function and its callers inside the interpreter, before the first
frame in core.so, and by the kind of violation); every other violation fails
the run. Sites are named with addr2line (binutils), else by exported symbols.

Workers: one process per path (python sweep.py --worker PATH), started with
the injector in LD_PRELOAD. A worker prepares the interpreter once (the
stand-in engine of support.engine in sys.modules, recording nothing, core.os a support.FakeOs whose _exit records
and returns, core.print_exc counting its calls before calling the real one,
sys.stdout and sys.stderr replaced by support.Stream objects around each
call), warms the path up, and then forks once per n: every n starts from the
same interpreter state, and a crash ends only that copy, which the worker
records with the site of the failed allocation (written by the injector
before the crash) and the copy's standard error. The import path forks from a
worker that has not imported core: a fresh interpreter per n. It is armed
around imp.load_dynamic('core', <build>/core.so), the loader that `import
core` uses for the extension module it finds on sys.path (the search of
sys.path is the interpreter's and is left out). Its leak check repeats the
module's initialisation itself: initcore called again on the loaded library
(through alloc_failure_call_void), failing at the same n, against as many
calls without a failure; a repeated import would find the module that the
failed one left in sys.modules.

Garbage collection is off in the workers, so that a collection neither runs
while armed nor moves the reference counts between measurements.

Usage: sweep.py --injector LIB [--jobs N] [--path NAME ...] [--list]
       sweep.py --injector LIB --worker NAME [--n N]   (one path; --n: one failure, no fork)
Environment: CORE_BUILD_DIR, CORE_SOURCE_DIR as for the suites.
"""

import ctypes
import gc
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

import support  # noqa: E402
from support import engine as standin  # noqa: E402
from support.words import MODE_WORDS, OPTION_WORDS  # noqa: E402

MAX_N = 50000
LEAK_REPEATS = 2
REPEATS = tuple(range(LEAK_REPEATS))


def install_engine():
    """The stand-in engine in sys.modules, its compatibility package among
    them, so that importing core finds it without a search of sys.path;
    nothing it is asked is kept (no call log, no list of offered entries),
    so that repeated calls leave no reference behind. The engine."""
    installed = standin.install_modules(standin.Engine(record=False), pycompat=True)
    installed.modules['brivaneengine.pycompat'].offered = None
    return installed.engine


def first_traceback_line():
    try:
        raise ValueError('x')
    except ValueError:
        return traceback.format_exc().splitlines()[0]

# What print_exc writes first, in this interpreter's words.
TRACEBACK_HEADER = first_traceback_line()

# ---------------------------------------------------------------------------
# Interpreter faults: violations that the interpreter's own code causes when
# an allocation it requests fails. (functions, violation kinds, reason): the
# entry matches a violation of one of the kinds whose failed allocation was
# requested through `functions`, a run of consecutive callers (innermost
# first) among the frames before the first frame in core.so.

INTERPRETER_FAULTS = [
    (['PyFile_SoftSpace'], ['ended'],
     'Objects/fileobject.c PyFile_SoftSpace clears a failure to read or to set the '
     'softspace attribute (as the print statement relies on): a blank between items '
     'goes missing, or one too many is written'),
    (['PyDict_GetItemString', 'import_submodule'],
     ['import printed', 'import returned', 'ended', 'crash'],
     'Python/import.c import_submodule takes a failed lookup in sys.modules '
     '(PyDict_GetItemString) for a module not yet imported and loads it again: '
     'a builtin module such as sys is reset to its start-up dictionary, sys.stdout '
     'and sys.path among it'),
    (['PyDict_GetItemString', '_PyImport_LoadDynamicModule'], ['SystemError'],
     'Python/importdl.c reports a failed lookup of the initialised module in '
     'sys.modules as SystemError "dynamic module not initialized properly"'),
    (['_PyImport_FixupExtension'], ['SystemError', 'result with an exception pending'],
     'Python/import.c _PyImport_FixupExtension reports a failed lookup in sys.modules as '
     'SystemError "module not loaded", and ignores a failure to store the copy of the '
     'module dictionary, returning the module with MemoryError pending'),
    (['PyDict_GetItemString', 'PyEval_EvalFrameEx'], ['result with an exception pending'],
     'Python/ceval.c PyEval_EvalFrameEx of a debug build (LLTRACE) looks up __lltrace__ '
     'in the globals of every frame it starts and leaves the failure of that lookup '
     'pending while the frame runs and returns its result'),
    (['PyTuple_New', 'load_args'], ['crash'],
     'Python/ceval.c call_function of 2.6 passes the null argument tuple of a failed '
     'load_args on to the called C function (here isinstance, in StringIO.write of the '
     'captured standard output), which reads through it'),
]

# ---------------------------------------------------------------------------
# The paths.

V, VERSION, MODE, INFOHASH, FILE_INFO, WITH_ID = OPTION_WORDS

QUERY = 'query'    # ends inside a query guard
PLAIN = 'plain'


def run_paths():
    """[(name, words or None, kwargs, argv or None, kind)]"""
    paths = []
    for word in MODE_WORDS:
        paths.append(('mode ' + word, [MODE, word], None, None, PLAIN))
    paths += [
        ('missing mode', [], None, None, PLAIN),
        ('unknown mode', [MODE, 'nosuch'], None, None, PLAIN),
        ('-v', [V], None, None, PLAIN),
        ('--get-infohash', [INFOHASH, 'GOOD'], None, None, QUERY),
        ('--get-infohash failing', [INFOHASH, 'BAD'], None, None, QUERY),
        ('--get-file-info', [FILE_INFO, 'GOOD'], None, None, QUERY),
        ('--get-file-info-with-id', [WITH_ID, 'GOOD'], None, None, QUERY),
        ('missing path', [INFOHASH], None, None, PLAIN),
        ('binding error', [], {'bogus': 1}, None, PLAIN),
        ('words from sys.argv', None, None, ['launch.py', MODE, MODE_WORDS[-1]], PLAIN),
    ]
    return paths


IMPORT_PATHS = ['import core, pycompat found', 'import core, pycompat missing']


def all_path_names():
    return IMPORT_PATHS + [p[0] for p in run_paths()]


# ---------------------------------------------------------------------------
# The injector.

def load_injector(path):
    lib = ctypes.PyDLL(path)
    lib.alloc_failure_call.restype = ctypes.py_object
    lib.alloc_failure_call.argtypes = [ctypes.py_object, ctypes.py_object, ctypes.py_object,
                                       ctypes.c_long]
    lib.alloc_failure_site_fd.restype = None
    lib.alloc_failure_site_fd.argtypes = [ctypes.c_int]
    return lib


def check_injector(lib):
    """The injector is live: a list fails at its first allocation."""
    answer = lib.alloc_failure_call(list, ((1, 2, 3),), None, 1)
    if answer[1] is not MemoryError or not answer[5]:
        raise SystemExit('the injector does not fail allocations (is it preloaded?): %r'
                         % (answer[:6],))
    answer = lib.alloc_failure_call(list, ((1, 2, 3),), None, 0)
    if answer[0] != [1, 2, 3] or answer[5]:
        raise SystemExit('the injector fails a call it should only count: %r' % (answer[:6],))


def without_traceback(answer):
    """The answer without its traceback: the module's traceback entries are
    frames whose f_back is the caller's frame, so a traceback kept in the
    caller's locals makes a cycle that, with the collector off, would pass
    for leaked references."""
    return answer[:3] + (None,) + answer[4:]


def split_answer(answer):
    """(answer without its traceback, the function names of the traceback)."""
    return without_traceback(answer), [entry[2] for entry in traceback.extract_tb(answer[3])]


# Records travel as JSON, their byte strings (paths of objects, which may hold
# any byte, a child's standard error) written as latin-1 text and turned back
# into the same bytes by support.json_bytes.
RECORD_ENCODING = 'latin-1'


def site_text(site):
    if site is None:
        return None
    entry, size, frames = site
    return [entry, size, [list(frame) for frame in frames]]


# ---------------------------------------------------------------------------
# Worker: one path.

class Worker(object):

    def __init__(self, lib, name, out):
        self.lib = lib
        self.name = name
        self.out = out
        self.debug = hasattr(sys, 'gettotalrefcount')
        self.work = tempfile.mkdtemp(prefix='core-alloc-')
        self.site_path = os.path.join(self.work, 'site')
        self.err_path = os.path.join(self.work, 'stderr')

    def emit(self, record):
        self.out.write(json.dumps(record, encoding=RECORD_ENCODING) + '\n')
        self.out.flush()

    # -- forking ------------------------------------------------------------

    def in_copy(self, n):
        """Runs self.attempt(n) in a forked copy; its record, or a crash record."""
        read_end, write_end = os.pipe()
        sys.stdout.flush()
        sys.stderr.flush()
        pid = os.fork()
        if pid == 0:
            try:
                os.close(read_end)
                err = os.open(self.err_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
                os.dup2(err, 2)
                site = os.open(self.site_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
                self.lib.alloc_failure_site_fd(site)
                try:
                    record = self.attempt(n)
                except BaseException:
                    record = {'n': n, 'violation': 'driver error', 'detail': traceback.format_exc()}
                self.lib.alloc_failure_site_fd(-1)
                data = json.dumps(record, encoding=RECORD_ENCODING)
                while data:
                    data = data[os.write(write_end, data):]
            finally:
                os._exit(0)
        os.close(write_end)
        chunks = []
        while True:
            chunk = os.read(read_end, 65536)
            if not chunk:
                break
            chunks.append(chunk)
        os.close(read_end)
        status = os.waitpid(pid, 0)[1]
        if chunks and status == 0:
            return support.json_bytes(json.loads(''.join(chunks)))
        if os.WIFSIGNALED(status):
            how = 'killed by signal %d' % os.WTERMSIG(status)
        else:
            how = 'exit status %d' % os.WEXITSTATUS(status)
        lines = read_text(self.site_path).strip().split('\n')
        failed = [line for line in lines if line and not line.startswith('crash\t')]
        crashed = [line for line in lines if line.startswith('crash\t')]
        return {'n': n, 'reached': True, 'kind': 'crash', 'violation': 'crash (%s)' % how,
                'site_line': failed and failed[0] or None,
                'crash_line': crashed and crashed[0] or None,
                'failures_before_crash': len(failed),
                'detail': read_text(self.err_path)[-3000:]}

    def sweep(self):
        try:
            self.sweep_path()
        finally:
            shutil.rmtree(self.work, ignore_errors=True)

    def sweep_path(self):
        self.prepare()
        n = 1
        while n <= MAX_N:
            record = self.in_copy(n)
            record['path'] = self.name
            self.emit(record)
            if not record.get('reached', True):
                break
            n += 1
        else:
            self.emit({'path': self.name, 'n': n, 'reached': True, 'kind': 'no end',
                       'violation': 'still reaching n after %d tries' % MAX_N})


def read_text(path):
    try:
        f = open(path)
    except IOError:
        return ''
    try:
        return f.read()
    finally:
        f.close()


class ImportWorker(Worker):
    """`import core` in a fresh interpreter per n."""

    def prepare(self):
        import imp
        self.load_dynamic = imp.load_dynamic
        self.found = self.name.endswith('found')
        if self.found:
            install_engine()
        # Only the build folder: the probe's search stays short when the
        # package is missing.
        sys.path[:] = [support.BUILD_DIR]
        gc.disable()
        if 'core' in sys.modules:
            raise SystemExit('core imported before the sweep')
        self.expected_out = '' if self.found else 'not using pycompat\n'

    def load(self, n):
        stream = support.Stream()
        saved = sys.stdout
        sys.stdout = stream
        try:
            answer, tb_names = split_answer(self.lib.alloc_failure_call(
                self.load_dynamic, ('core', support.CORE_SO), None, n))
        finally:
            sys.stdout = saved
        return answer, stream.getvalue(), tb_names

    def init_leak(self, n):
        """The same failure repeated: initcore, called again on the loaded
        library (as the soak does), failing at its n-th allocation; the total
        reference count it moves against as many calls without a failure."""
        init = ctypes.cast(ctypes.PyDLL(support.CORE_SO).initcore, ctypes.c_void_p).value
        call_void = self.lib.alloc_failure_call_void
        call_void.restype = ctypes.py_object
        call_void.argtypes = [ctypes.c_void_p, ctypes.c_long]

        def once(m):
            saved = sys.stdout
            sys.stdout = support.Stream()
            try:
                without_traceback(call_void(init, m))
            finally:
                sys.stdout = saved
            sys.exc_clear()

        def delta(m):
            once(m)
            before = sys.gettotalrefcount()
            for i in REPEATS:
                once(m)
            return sys.gettotalrefcount() - before
        normal = delta(0)
        return delta(n) - normal

    def attempt(self, n):
        answer, out, tb_names = self.load(n)
        result, etype, evalue, etb, pending, reached, count, site = answer
        record = {'n': n, 'reached': reached, 'count': count, 'site': site_text(site)}
        violation = None
        if pending:
            violation = 'result with an exception pending (%s)' % (etype.__name__,)
        if sys.exc_info()[0] is not None:
            violation = violation or 'exception being handled changed'
        if etype is None:
            kind = 'imported'
            if result is not sys.modules.get('core') or not hasattr(result, 'run'):
                violation = violation or 'import returned %r' % (result,)
            elif out != self.expected_out:
                if self.found and out == 'not using pycompat\n' and result.use_pycompat is False:
                    kind = 'imported, probe failed'
                else:
                    violation = violation or 'import printed %r' % (out,)
        else:
            kind = 'raised ' + etype.__name__
            if etype is ImportError and str(evalue) == 'init core':
                kind = 'ImportError "init core"'
            names = [frame[2] for frame in (site and site[2] or ())]
            if [name for name in names if name and name.startswith('Py_InitModule4')]:
                # The module object was not made: initcore returns at once,
                # leaving the exception pending (ImportError "init core" only
                # when there is none), and adds no traceback entry.
                kind += ' before the module existed'
                if 'init core' in tb_names:
                    violation = violation or 'a traceback entry "init core" before the module existed'
            if issubclass(etype, SystemError):
                violation = violation or 'SystemError: %s' % (evalue,)
            left = sys.modules.get('core')
            if violation is None and left is not None and hasattr(left, 'run'):
                # A module left behind by a failed initialisation refuses to
                # run; one whose initialisation completed (the failure came
                # after it, in the interpreter) binds its arguments.
                try:
                    left.run(1, 2)
                except ImportError:
                    if str(sys.exc_info()[1]) != 'init core':
                        violation = 'run after the failed import: %r' % (sys.exc_info()[1],)
                    record['left module refused'] = True
                except TypeError:
                    pass
                except BaseException:
                    violation = 'run after the failed import: %r' % (sys.exc_info()[1],)
                else:
                    violation = 'run after the failed import returned'
                sys.exc_clear()
        if not reached and (etype is not None or out != self.expected_out):
            violation = violation or 'the call without a failure did not import core'
        record['kind'] = kind
        if violation is None and self.debug and reached:
            record['leak'] = leak = self.init_leak(n)
            if leak:
                violation = ('reference leak: %+d over %d repeated failing initialisations, '
                             'against as many without a failure' % (leak, LEAK_REPEATS))
        record['violation'] = violation
        return record


class RunWorker(Worker):
    """One path of core.run."""

    def prepare(self):
        for name, words, kwargs, argv, kind in run_paths():
            if name == self.name:
                break
        else:
            raise SystemExit('unknown path %r' % (self.name,))
        self.kind = kind
        self.kwargs = kwargs
        self.engine = install_engine()
        import binascii  # noqa: F401  (the queries find them imported)
        import json as json_module  # noqa: F401
        self.core = core = support.import_core()
        if core.use_pycompat is not True:
            raise SystemExit('the stand-in compatibility package was not found')
        self.fake_os = support.FakeOs(os)
        core.os = self.fake_os
        print_exc_calls = self.print_exc_calls = [0]
        real_print_exc = traceback.print_exc

        def print_exc():
            print_exc_calls[0] += 1
            real_print_exc()
        core.print_exc = print_exc
        if words is not None:
            # Made once: the words of every call are these objects.
            paths = {'GOOD': standin.fresh('good.torrent'), 'BAD': standin.fresh('bad.torrent')}
            words = [paths.get(w, w) for w in words]
        self.words = words
        if argv is not None:
            sys.argv[:] = argv
        self.state = support.InterpreterState()
        gc.disable()
        sys.exc_clear()
        for i in range(3):
            self.call(0)
        self.normal = self.ending(self.call(0))
        if self.normal[0] is not None:
            raise SystemExit('%s: the call without a failure is not clean: %r'
                             % (self.name, self.normal))
        self.normal_delta = self.delta(0)

    def call(self, n):
        args = ()
        if self.words is not None:
            args = (list(self.words),)
        del self.fake_os.exits[:]
        self.print_exc_calls[0] = 0
        out, err = support.Stream(), support.Stream()
        saved = sys.stdout, sys.stderr
        sys.stdout, sys.stderr = out, err
        try:
            answer = without_traceback(
                self.lib.alloc_failure_call(self.core.run, args, self.kwargs, n))
        finally:
            sys.stdout, sys.stderr = saved
        self.state.restore()
        return (answer, out.getvalue(), err.getvalue(), list(self.fake_os.exits),
                self.print_exc_calls[0])

    def ending(self, outcome):
        """(violation, kind, detail) of one call."""
        answer, out, err, exits, print_exc_calls = outcome
        result, etype, evalue, etb, pending, reached, count, site = answer
        if pending:
            return ('result with an exception pending (%s: %s)' % (etype.__name__, evalue),
                    'pending', None)
        if sys.exc_info()[0] is not None:
            return ('exception being handled changed: %r' % (sys.exc_info()[:2],), 'odd', None)
        if etype is None:
            if result is None and exits == [1] and print_exc_calls == 1:
                # print_exc's traceback, after what the launcher had written
                # (a line the failure may have cut short).
                lines = err.splitlines()
                if TRACEBACK_HEADER + '\n' not in err or not lines[-1].strip():
                    return ('the outer guard printed %r' % (err,), 'odd', None)
                return (None, 'outer guard', None)
            if result is None and exits == [] and print_exc_calls == 0:
                return (None, 'returned', (out, err))
            return ('run returned %r with os._exit calls %r, print_exc calls %d'
                    % (result, exits, print_exc_calls), 'odd', None)
        if exits:
            return ('os._exit(%r) called, then %s raised' % (exits, etype.__name__), 'odd', None)
        if issubclass(etype, SystemError):
            return ('SystemError: %s' % (evalue,), 'SystemError', None)
        if etype is SystemExit:
            return (None, 'exit %r' % (evalue.code,), (out, err))
        return (None, 'raised ' + etype.__name__, None)

    def delta(self, n):
        """Total reference count moved by LEAK_REPEATS calls (debug builds)."""
        if not self.debug:
            return None
        sys.exc_clear()
        before = sys.gettotalrefcount()
        for i in REPEATS:
            self.call(n)
        sys.exc_clear()
        return sys.gettotalrefcount() - before

    def attempt(self, n):
        outcome = self.call(n)
        answer, out, err = outcome[:3]
        reached, count, site = answer[5:8]
        record = {'n': n, 'reached': reached, 'count': count, 'site': site_text(site)}
        violation, kind, detail = self.ending(outcome)
        if violation is None and detail is not None:
            if (kind, detail) == self.normal[1:]:
                kind = 'ordinary ending'
            elif (kind == 'exit 1' and self.kind == QUERY and
                  self.normal[2][0].startswith(detail[0]) and
                  detail[1].endswith('\n') and detail[1].count('\n') == 1):
                # The guard's message line; the query's own line may have
                # been cut short by the failure.
                kind = 'query guard'
            else:
                violation = 'ended %s with out %r, err %r (ordinary: %s, %r)' % (
                    kind, detail[0], detail[1], self.normal[1], self.normal[2])
        if violation is None and not reached and kind != 'ordinary ending':
            violation = 'the call without a failure ended %s' % (kind,)
        if violation is None:
            # The module is unharmed: a call without a failure ends as before.
            later = self.ending(self.call(0))
            if later[0] is not None or later[1:] != self.normal[1:]:
                violation = 'the next call without a failure ended %r' % (later,)
        if violation is None and self.debug and reached:
            self.call(n)  # the same failure once more, as the warm-up was
            record['leak'] = leak = self.delta(n) - self.normal_delta
            if leak:
                violation = ('reference leak: %+d against %d calls without a failure'
                             % (leak, LEAK_REPEATS))
        record['kind'] = kind
        record['violation'] = violation
        return record


def worker_main(injector, name, only_n=None):
    lib = load_injector(injector)
    check_injector(lib)
    if name in IMPORT_PATHS:
        worker = ImportWorker(lib, name, sys.stdout)
    else:
        worker = RunWorker(lib, name, sys.stdout)
    if only_n is None:
        worker.sweep()
    else:
        # One failure in this process, for a closer look.
        try:
            worker.prepare()
            worker.emit(worker.attempt(only_n))
        finally:
            shutil.rmtree(worker.work, ignore_errors=True)


# ---------------------------------------------------------------------------
# Parent: runs the workers, classifies and reports.

class Symbols(object):
    """Function names of (object file, offset) frames, through addr2line."""

    def __init__(self):
        self.cache = {}

    def resolve(self, frames):
        wanted = {}
        for path, offset, symbol in frames:
            if (path, offset) not in self.cache and os.path.exists(path):
                wanted.setdefault(path, []).append(offset)
        for path, offsets in wanted.items():
            names = []
            try:
                proc = subprocess.Popen(['addr2line', '-f', '-e', path] +
                                        ['0x%x' % (o - 1) for o in offsets],
                                        stdout=subprocess.PIPE, stderr=open(os.devnull, 'w'))
                names = proc.communicate()[0].splitlines()[0::2]
            except OSError:
                pass
            for offset, name in zip(offsets, names):
                self.cache[(path, offset)] = name != '??' and name or None
        result = []
        for path, offset, symbol in frames:
            name = self.cache.get((path, offset)) or symbol or '?'
            result.append((os.path.basename(path), name))
        return result


def parse_site_line(line):
    """The injector's site line: 'entry size object+0xoffset ...', the fields
    separated by tabs (an object's path may hold spaces)."""
    parts = (line or '').rstrip('\n').split('\t')
    if len(parts) < 2:
        return None
    frames = []
    for part in parts[2:]:
        path, _, offset = part.rpartition('+')
        try:
            frames.append((path, int(offset, 16), None))
        except ValueError:
            pass
    return [parts[0], parts[1], frames]


def interpreter_fault(violation, named_frames):
    """The INTERPRETER_FAULTS entry that covers a violation, or None."""
    inner = []
    for obj, function in named_frames:
        if obj == 'core.so':
            break
        inner.append(function)
    for functions, kinds, reason in INTERPRETER_FAULTS:
        matched = [k for k in kinds if violation.startswith(k)]
        runs = [i for i in range(len(inner)) if inner[i:i + len(functions)] == functions]
        if matched and runs:
            return (' <- '.join(functions), matched[0], reason)
    return None


def describe(named_frames, limit=6):
    shown = []
    for obj, function in named_frames[:limit]:
        shown.append('%s:%s' % (obj, function))
    return ' <- '.join(shown)


def parent_main(injector, jobs, names):
    started = time.time()
    env = dict(os.environ)
    # The loader splits LD_PRELOAD at spaces, which the build folder may hold:
    # the injector goes by its name, found through LD_LIBRARY_PATH.
    env['LD_PRELOAD'] = os.path.basename(injector)
    env['LD_LIBRARY_PATH'] = os.pathsep.join(
        [os.path.dirname(injector)] + [p for p in [env.get('LD_LIBRARY_PATH')] if p])
    env.pop('PYTHONUNBUFFERED', None)
    env['PYTHONDONTWRITEBYTECODE'] = '1'
    env['PYTHONPATH'] = os.pathsep.join([support.BUILD_DIR, support.TESTS_DIR])
    pending = list(names)
    running = []
    records = {}
    failures = []
    while pending or running:
        while pending and len(running) < jobs:
            name = pending.pop(0)
            out = tempfile.TemporaryFile()
            err = tempfile.TemporaryFile()
            proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), '--worker', name,
                                     '--injector', injector], stdout=out, stderr=err, env=env)
            running.append((name, proc, out, err, time.time()))
        time.sleep(0.05)
        for item in running[:]:
            name, proc, out, err, start = item
            if proc.poll() is None:
                continue
            running.remove(item)
            out.seek(0)
            err.seek(0)
            lines = out.read().splitlines()
            records[name] = [support.json_bytes(json.loads(line))
                             for line in lines if line.startswith('{')]
            records[name + ' seconds'] = time.time() - start
            if proc.returncode != 0 or not records[name]:
                failures.append('%s: worker ended with status %s: %s' % (
                    name, proc.returncode, err.read()[-3000:]))
    symbols = Symbols()
    if hasattr(sys, 'gettotalrefcount'):
        build = 'debug build, reference leaks checked'
    else:
        build = 'release build'
    print('alloc sweep: %s (%s, %s)' % (sys.executable, sys.version.split()[0], build))
    print('%-32s %6s %7s  %s' % ('path', 'tried', 'seconds', 'outcomes'))
    set_aside = {}
    totals = {}
    for name in names:
        recs = records.get(name, [])
        kinds = {}
        for record in recs:
            if not record.get('reached', True):
                continue
            violation = record.get('violation')
            site = record.get('site') or parse_site_line(record.get('site_line'))
            named = site and symbols.resolve(site[2]) or []
            fault = violation and interpreter_fault(violation, named)
            kind = record['kind']
            if fault:
                kind += ' (interpreter fault)'
            kinds[kind] = kinds.get(kind, 0) + 1
            totals[kind] = totals.get(kind, 0) + 1
            if not violation:
                continue
            where = '%s (%s of %s bytes) at %s' % (
                name, site and site[0], site and site[1], describe(named))
            if fault:
                set_aside.setdefault(fault, []).append('n=%d %s: %s' % (
                    record['n'], where, violation))
                continue
            crash = parse_site_line(record.get('crash_line'))
            if crash:
                violation += ', after %d failed allocation(s), at %s' % (
                    record.get('failures_before_crash', 0), describe(symbols.resolve(crash[2])[2:], 12))
            failures.append('%s, n=%d: %s\n    requested by %s\n    %s' % (
                name, record['n'], violation, describe(named, 12),
                (record.get('detail') or '').strip().replace('\n', '\n    ')))
        refused = len([r for r in recs if r.get('left module refused')])
        if refused:
            kinds['(then run of the module left behind: ImportError "init core")'] = refused
        tried = len([r for r in recs if r.get('reached', True)])
        print('%-32s %6d %7.1f  %s' % (name, tried, records.get(name + ' seconds', 0),
                                       ', '.join(['%s %d' % (k, kinds[k]) for k in sorted(kinds)])))
    print('%-32s %6d %7.1f  %s' % ('total', sum(totals.values()), time.time() - started,
                                   ', '.join(['%s %d' % (k, totals[k]) for k in sorted(totals)])))
    if set_aside:
        print('interpreter faults set aside:')
        for (function, kind, reason), where in sorted(set_aside.items()):
            print('  %s, in %s (%d failures): %s' % (kind, function, len(where), reason))
            for line in where[:3]:
                print('      %s' % (line,))
    if failures:
        print('%d violation(s):' % len(failures))
        for failure in failures:
            print('  ' + failure)
        return 1
    print('alloc sweep: no violations (%.0fs wall time, %d workers at a time)'
          % (time.time() - started, jobs))
    return 0


def main(argv):
    args = list(argv)
    injector = None
    jobs = 2
    names = []
    worker = None
    only_n = None
    while args:
        word = args.pop(0)
        if word == '--injector':
            injector = os.path.abspath(args.pop(0))
        elif word == '--jobs':
            jobs = int(args.pop(0))
        elif word == '--path':
            names.append(args.pop(0))
        elif word == '--worker':
            worker = args.pop(0)
        elif word == '--n':
            only_n = int(args.pop(0))
        elif word == '--list':
            print('\n'.join(all_path_names()))
            return 0
        else:
            raise SystemExit('unknown argument %r' % (word,))
    if injector is None:
        raise SystemExit('--injector LIB is required')
    if worker is not None:
        worker_main(injector, worker, only_n)
        return 0
    return parent_main(injector, jobs, names or all_path_names())


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
