"""The interpreter's own wording of an error, for the messages that tests
expect: 2.6 and 2.7 word some of them differently, so a test never writes
such a text itself.

exception_of(f, *args)  the exception that f(*args) raises here.
error_of(f, *args)      'Name: text' of that exception, as the last line of
                        a printed traceback shows it.
last_line(text)         the last non-empty line of `text` (of a traceback).
"""

import sys


def exception_of(function, *args):
    """The exception that function(*args) raises in this interpreter."""
    try:
        function(*args)
    except Exception:
        return sys.exc_info()[1]
    raise AssertionError('%r%r raised nothing' % (function, args))


def error_of(function, *args):
    """'Name: text' of the exception that function(*args) raises in this
    interpreter."""
    value = exception_of(function, *args)
    return '%s: %s' % (value.__class__.__name__, value)


def last_line(text):
    """The last non-empty line of `text`, or ''."""
    lines = [line for line in text.splitlines() if line.strip()]
    if lines:
        return lines[-1]
    return ''
