"""Shared body of the demo stand-in tools and front ends.

Every entry point of the stand-in does one thing: it writes ONE line on
standard output naming itself and the arguments it was given, then returns
None. The line format is kept stable so that scripts and tests can match it:

    <module>.<entry>: name=repr(value) name=repr(value) ...

for example

    Brivane.Tools.createnode.main: apptype='brivane' params=['x'] fake_client=True
"""

import sys


def format_call(entry, fields):
    """Return the report line (without line end) for ``entry``.

    ``fields`` is a sequence of (name, value) pairs, kept in that order.
    """
    parts = [entry + ':']
    for name, value in fields:
        parts.append('%s=%r' % (name, value))
    return ' '.join(parts)


def report(entry, *fields):
    """Write the report line of ``entry`` on the current sys.stdout."""
    out = sys.stdout
    out.write(format_call(entry, fields) + '\n')
    # The launcher may end the process right after the entry returns.
    out.flush()
