"""Child interpreters that import core and call run.

run_child(words=(), ...) starts a fresh interpreter (subprocess.Popen, then
communicate) whose sys.argv[1:] are `words`, which imports core and calls
core.run(); it returns a Result, a 3-tuple (status, stdout bytes, stderr
bytes; '' for a stream that is not a pipe) with the attributes .status,
.out, .err and .reports.  Options:

  engine        an EngineTree (or a folder) put first on PYTHONPATH;
                None means no engine packages at all.
  core_folder   the folder whose core `import core` finds: BUILD_DIR (the
                default, checked against its core.python first), or a
                folder holding a copy of launcher/program.py as core.py
                (given, it is not checked: a suite may load BUILD_DIR's
                core.so into another interpreter on purpose).
  python        the child's interpreter, default PYTHON.
  env           {name: value} added to the child's environment; a value
                of None removes the name.  PYTHONUNBUFFERED is always
                removed unless unbuffered=True, because it hides faults of
                buffered standard streams.  PYTHONPATH is the engine root,
                the core folder and TESTS_DIR, then whatever `env` or the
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

ProgramCopy() is a new temporary folder (.folder) holding a copy of
launcher/program.py as core.py, the plain rendition of core for
run_child(core_folder=copy.folder); .cleanup() removes it. renditions(copy)
gives both choices as (label, options of run_child): ('core.so', {}) and
('program', {'core_folder': copy.folder, 'python': sys.executable}). The
program's children run on the interpreter itself, so that where PYTHON is a
wrapper of it (the valgrind run's), only core.so's are traced.

which(name) is the path of a program on PATH, or None. json_bytes(value)
turns JSON data read as latin-1 back into byte strings, so that paths read
from a child's JSON records compare as bytes.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap

import support
from support.interpreter import check_core, without_refs_line

PIPE = subprocess.PIPE
STDOUT = subprocess.STDOUT
CLOSED = 'closed'
DEVNULL = 'devnull'
DEVFULL = 'devfull'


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


def child_env(env=None, engine=None, unbuffered=False, core_folder=None):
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
    path.extend([core_folder or support.BUILD_DIR, support.TESTS_DIR])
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
              unbuffered=False, input_data='', core_folder=None, options=(),
              python=None):
    """Runs core in a fresh interpreter; see the module docstring."""
    python = python or support.PYTHON
    if core_folder is None:
        check_core(python, support.BUILD_DIR)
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
        environment = child_env(env, engine, unbuffered, core_folder)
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
            [python] + list(options) + [script] + list(words),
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
            err = without_refs_line(err, python)
        elif stderr == STDOUT:
            out = without_refs_line(out, python)
        return Result(proc.returncode, out, err, reports)
    finally:
        for f in closers:
            f.close()
        shutil.rmtree(work, ignore_errors=True)


class ProgramCopy(object):
    """The plain rendition in a folder of its own; see the module docstring."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix='core-program-')
        shutil.copy(support.PROGRAM, os.path.join(self.folder, 'core.py'))

    def cleanup(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def renditions(copy):
    return [('core.so', {}), ('program', {'core_folder': copy.folder, 'python': sys.executable})]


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
