"""Counting instructions with valgrind's callgrind.

Two ways to count:

- the whole process: `whole_argv` runs the command under callgrind, and
  `total` reads the instructions of everything it ran, from the start of
  the interpreter to its exit;
- stretches: `marked_argv` has callgrind dump a profile part each time the
  child calls os.getppid(), so that a child that calls it right before and
  right after a measured stretch gives that stretch a part of its own;
  `parts` reads the instructions of every part, part 1 first.

Instruction counts do not depend on the load of the machine, so callgrind
children may run side by side.

Python 2.6 and 2.7, standard library only.
"""

import os
import re

from children import ChildFailed, find_program, output_of


def available():
    return find_program('valgrind') is not None


def version():
    return output_of(['valgrind', '--version'])[1].strip()


def whole_argv(base, argv):
    return ['valgrind', '--tool=callgrind', '--callgrind-out-file=' + base] + argv


def marked_argv(base, argv):
    return ['valgrind', '--tool=callgrind', '--dump-before=posix_getppid',
            '--callgrind-out-file=' + base] + argv


def total(path):
    """The instructions of one profile file."""
    f = open(path)
    try:
        for line in f:
            match = re.match(r'(?:summary|totals):\s*(\d+)', line)
            if match:
                return int(match.group(1))
    finally:
        f.close()
    raise ChildFailed('no totals in ' + path)


def whole(base):
    """The instructions of a process run by whole_argv; the file is removed."""
    count = total(base)
    os.remove(base)
    return count


def parts(base):
    """The instructions of the parts of a child run by marked_argv, part 1
    (everything before the first marker) first and the final part last; the
    files are removed."""
    counts = []
    index = 1
    while os.path.exists('%s.%d' % (base, index)):
        counts.append(total('%s.%d' % (base, index)))
        os.remove('%s.%d' % (base, index))
        index += 1
    return counts
