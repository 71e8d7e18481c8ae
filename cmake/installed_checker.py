"""Writes the installed check-engine, which needs no clone around it: the
checker (engine/check_engine.py) with the text of the program it reads what
core calls from (launcher/program.py) built in, started by the interpreter it
is installed for.

    python installed_checker.py CHECKER PROGRAM INTERPRETER OUTPUT

The build runs it (CMakeLists.txt); `cmake --install` and setup.py's
install put OUTPUT into the scripts folder. The interpreter's path goes on
the #! line, which the system splits at a blank: an interpreter in a folder
whose path holds one runs the checker as `INTERPRETER OUTPUT ...` instead.
"""

import os
import sys

# The one line of the checker that an installed copy changes.
PLACEHOLDER = 'PROGRAM_TEXT = None\n'


def read(path):
    f = open(path)
    try:
        return f.read()
    finally:
        f.close()


def main(checker, program, interpreter, output):
    lines = read(checker).splitlines(True)
    if lines.count(PLACEHOLDER) != 1:
        sys.stderr.write('%s: no single line %r to fill in\n' % (checker, PLACEHOLDER.strip()))
        return 1
    lines[lines.index(PLACEHOLDER)] = 'PROGRAM_TEXT = %r\n' % read(program)
    text = '#!%s\n%s' % (interpreter, ''.join(lines))
    f = open(output + '.tmp', 'w')
    try:
        f.write(text)
    finally:
        f.close()
    os.chmod(output + '.tmp', 0755)
    os.rename(output + '.tmp', output)
    return 0


if __name__ == '__main__':
    if len(sys.argv) != 5:
        sys.stderr.write(__doc__)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
