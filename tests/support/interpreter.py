"""Which interpreter a core.so is for.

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
"""

import os
import re
import subprocess
import sys

import support


class WrongInterpreter(Exception):
    """A core.so about to be loaded by an interpreter it was not built for."""


_identities = {}
_checked = set()


def _identity_functions():
    namespace = {'__name__': 'interpreter_identity'}
    f = open(support.IDENTITY_SCRIPT)
    try:
        exec compile(f.read(), support.IDENTITY_SCRIPT, 'exec') in namespace
    finally:
        f.close()
    return namespace


def interpreter_identity(python=None):
    """core.python's text for `python` (default PYTHON), asked once."""
    python = python or support.PYTHON
    if python not in _identities:
        if os.path.realpath(python) == os.path.realpath(sys.executable):
            functions = _identity_functions()
            text = functions['text'](functions['identity']())
        else:
            proc = subprocess.Popen([python, support.IDENTITY_SCRIPT],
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
    python = python or support.PYTHON
    build_dir = build_dir or support.BUILD_DIR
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
