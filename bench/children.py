"""Running the benchmark's child processes.

Every child starts in the fixture folder (Fixtures.root) with standard input
from /dev/null and its standard streams in files, and is reaped by wait4 for
its peak memory. A child that exits with a status other than 0 raises
ChildFailed with its command line and output.

Python 2.6 and 2.7, standard library only.
"""

import os
import subprocess
import tempfile


class ChildFailed(Exception):
    pass


class Outcome(object):
    """What one child left: its output, error output and peak RSS in KiB."""

    def __init__(self, out, err, rss):
        self.out = out
        self.err = err
        self.rss = rss


def child_env():
    """The benchmark's environment without the variables that change what
    the interpreter loads or prints at start-up."""
    env = dict(os.environ)
    for name in ('PYTHONPATH', 'PYTHONSTARTUP', 'PYTHONINSPECT', 'PYTHONVERBOSE',
                 'PYTHONHOME', 'PYTHONHASHSEED'):
        env.pop(name, None)
    return env


class Child(object):
    """One child process started in `cwd`."""

    def __init__(self, argv, cwd, scratch):
        fd, self.out_path = tempfile.mkstemp(dir=scratch, suffix='.out')
        os.close(fd)
        fd, self.err_path = tempfile.mkstemp(dir=scratch, suffix='.err')
        os.close(fd)
        self.argv = argv
        out = open(self.out_path, 'w')
        err = open(self.err_path, 'w')
        devnull = open(os.devnull)
        try:
            self.process = subprocess.Popen(argv, stdin=devnull, stdout=out, stderr=err,
                                            cwd=cwd, env=child_env(), close_fds=True)
        finally:
            out.close()
            err.close()
            devnull.close()

    def wait(self):
        pid, status, usage = os.wait4(self.process.pid, 0)
        if os.WIFEXITED(status):
            code = os.WEXITSTATUS(status)
        else:
            code = -os.WTERMSIG(status)
        self.process.returncode = code
        out = read(self.out_path)
        err = read(self.err_path)
        os.remove(self.out_path)
        os.remove(self.err_path)
        if code != 0:
            raise ChildFailed('%s\nstatus %d\n%s%s' % (' '.join(self.argv), code, out, err))
        return Outcome(out, err, usage.ru_maxrss)


def run_child(argv, cwd, scratch):
    return Child(argv, cwd, scratch).wait()


def run_side_by_side(argvs, cwd, scratch, limit):
    """Runs the commands concurrently, at most `limit` at once; their outcomes
    in the order of `argvs`."""
    outcomes = []
    pending = list(argvs)
    while pending:
        batch = [Child(argv, cwd, scratch) for argv in pending[:limit]]
        pending = pending[limit:]
        outcomes.extend([child.wait() for child in batch])
    return outcomes


def cpu_count():
    try:
        return int(subprocess.Popen(['nproc'], stdout=subprocess.PIPE).communicate()[0])
    except (OSError, ValueError):
        return os.sysconf('SC_NPROCESSORS_ONLN')


def find_program(name):
    for folder in os.environ.get('PATH', '').split(os.pathsep):
        path = os.path.join(folder, name)
        if os.access(path, os.X_OK) and not os.path.isdir(path):
            return path
    return None


def output_of(argv, cwd=None):
    """(status, standard output and error) of a helper program."""
    process = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               cwd=cwd, close_fds=True)
    output = process.communicate()[0]
    return process.returncode, output


def read(path):
    f = open(path)
    try:
        return f.read()
    finally:
        f.close()


def write(path, text):
    f = open(path, 'w')
    try:
        f.write(text)
    finally:
        f.close()
