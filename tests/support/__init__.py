"""Shared tools of the test suites of the `core` module, one module each;
`import support` gives the names that the suites use.

Runs under Python 2.6 and 2.7 with the standard library only.

    support.interpreter  which interpreter a core.so is for (core.python)
    support.engine       the stand-in engine: the engine's packages, one call
                         log, the switches of their behaviours
    support.trees        folders of engine packages for child interpreters
    support.children     child interpreters that import core and call run
    support.inprocess    stand-ins and snapshots for calls in this process
    support.harness      the in-process harness: InProcessCase and Outcome
    support.runner       how a suite runs and skips: main(), skip()
    support.lines        the statement lines of the program's tags
    support.errors       the interpreter's own wording of an error
    support.shaped       objects shaped to take or to leave a given path of
                         an operation, for the operation suites

Locations
---------
PYTHON      the interpreter under test: $CORE_PYTHON, else sys.executable.
SOURCE_DIR  the repository root: $CORE_SOURCE_DIR, else the parent of tests/.
BUILD_DIR   the folder holding core.so: $CORE_BUILD_DIR, else SOURCE_DIR/build.
CORE_SO     BUILD_DIR/core.so.
TESTS_DIR   the folder of the suites.
PROGRAM     launcher/program.py, core's program in plain Python.

The tools read the locations here at each use, so that a test may point
them elsewhere for a while (support.BUILD_DIR = folder; test_install does).
"""

import os
import sys

TESTS_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PYTHON = os.environ.get('CORE_PYTHON') or sys.executable
SOURCE_DIR = os.environ.get('CORE_SOURCE_DIR') or os.path.dirname(TESTS_DIR)
BUILD_DIR = os.environ.get('CORE_BUILD_DIR') or os.path.join(SOURCE_DIR, 'build')
CORE_SO = os.path.join(BUILD_DIR, 'core.so')
PROGRAM = os.path.join(SOURCE_DIR, 'launcher', 'program.py')

IDENTITY_SCRIPT = os.path.join(SOURCE_DIR, 'cmake', 'interpreter_identity.py')

from support.interpreter import (  # noqa: E402
    WrongInterpreter, interpreter_identity, is_debug, check_core, without_refs_line,
    _identities, _indented)
from support import engine  # noqa: E402
from support.trees import (  # noqa: E402
    PYCOMPAT_OK, PYCOMPAT_MISSING, PYCOMPAT_ABSENT, PYCOMPAT_SOURCE, raising, EngineTree)
from support.children import (  # noqa: E402
    PIPE, STDOUT, CLOSED, DEVNULL, DEVFULL, Result, child_script, child_env, run_child,
    ProgramCopy, renditions, which, json_bytes)
from support.inprocess import (  # noqa: E402
    import_core, import_program, module_from_file, FakeOs, FakeSys, Stream, real_file, file_text, Captured, Patch,
    InterpreterState, MISSING)
from support.errors import exception_of, error_of, last_line  # noqa: E402
from support.harness import InProcessCase, Outcome, run_entry_lines  # noqa: E402
from support.runner import (  # noqa: E402
    SKIPPED, main, skip, skip_unless_built, interpreter_fault, environment_count)
