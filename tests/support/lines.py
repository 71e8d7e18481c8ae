"""The statement lines of core.so's traceback entries, as the module's table
of lines states them, and the program that holds those lines.

The table (LINES_HEADER) names each statement of core's program with a
constant: `kName = N,  // statement` in the namespace `line` (the line of
the statement in launcher/program.py), and in the namespace `offset` for a
statement that stands in more than one place, counted from the first line
of each place. A comment line right under a constant, its `//` in the same
column, adds a note to it.

constants(namespace)  the Constants of `line` or `offset`, in their order:
                      .name, .value, .statement (the text of its comment),
                      .notes (the comment lines under it)
line(name)            the value of line::name, e.g. line('kScanLoop') == 22
offset(name)          the value of offset::name
program_lines()       the lines of launcher/program.py (index 0 is line 1)
"""

import os
import re

import support

# The table of statement lines.
LINES_HEADER = os.path.join(support.SOURCE_DIR, 'module', 'source.h')

_NAMESPACE = re.compile(r'^\s*namespace\s+(\w+)\s*\{')
_END = re.compile(r'^\s*\}\s*//\s*namespace\s+(\w+)')
_CONSTANT = re.compile(r'^\s*(k\w+)\s*=\s*(\d+)\s*,\s*(?://\s?(.*))?$')
_NOTE = re.compile(r'^\s*//\s?(.*)$')


class Constant(object):
    def __init__(self, name, value, statement):
        self.name = name
        self.value = value
        self.statement = statement
        self.notes = []

    def __repr__(self):
        return '%s = %d  // %s' % (self.name, self.value, self.statement)


_parsed = {}


def _read(path):
    f = open(path)
    try:
        return f.read()
    finally:
        f.close()


def constants(namespace='line'):
    """The constants of `namespace` in LINES_HEADER, in their order."""
    if LINES_HEADER not in _parsed:
        found = {}
        inside = []
        last = None
        for text in _read(LINES_HEADER).splitlines():
            opened = _NAMESPACE.match(text)
            closed = _END.match(text)
            constant = _CONSTANT.match(text)
            note = _NOTE.match(text)
            if opened:
                inside.append(opened.group(1))
                last = None
            elif closed:
                if inside and inside[-1] == closed.group(1):
                    inside.pop()
                last = None
            elif constant and inside:
                last = Constant(constant.group(1), int(constant.group(2)),
                                (constant.group(3) or '').strip())
                column = text.find('//')
                found.setdefault(inside[-1], []).append(last)
            elif note and last is not None and text.find('//') == column:
                last.notes.append(note.group(1).strip())
            else:
                last = None
        _parsed[LINES_HEADER] = found
    return list(_parsed[LINES_HEADER].get(namespace, []))


def _value(namespace, name):
    for constant in constants(namespace):
        if constant.name == name:
            return constant.value
    raise KeyError('%s::%s is not in %s' % (namespace, name, LINES_HEADER))


def line(name):
    return _value('line', name)


def offset(name):
    return _value('offset', name)


def program_lines():
    return _read(support.PROGRAM).splitlines()
