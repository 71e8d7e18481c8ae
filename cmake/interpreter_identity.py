"""Prints which interpreter runs this script, as the text of core.python.

The build writes that text beside core.so (cmake/python2.cmake runs this
script with PYTHON2); the tests' support (tests/support/interpreter.py) runs
it with the interpreter under test and refuses a core.so whose core.python
says otherwise. Python 2.6 and 2.7.
"""

import os
import sys


def identity():
    """The interpreter's real path, its sys.version, and whether it is a
    --with-pydebug build (those have sys.gettotalrefcount)."""
    return {
        'executable': os.path.realpath(sys.executable),
        'version': sys.version,
        'debug': hasattr(sys, 'gettotalrefcount'),
    }


def text(value):
    """core.python's text: one 'name: repr(value)' line per field, in order."""
    return ''.join(['%s: %r\n' % (name, value[name])
                    for name in ('executable', 'version', 'debug')])


if __name__ == '__main__':
    sys.stdout.write(text(identity()))
