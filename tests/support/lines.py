"""The statement lines of core.so's traceback entries, read from the tags of
launcher/program.py (`# @Name` at the end of a statement's line) by the
reader that the build uses for the C++ table (cmake/program_lines.py).

line(name)            the line of the statement tagged @name, e.g.
                      line('ScanLoop'); KeyError naming the tag when the
                      program has none
tags()                {name: line} of every tag of the program
row_tag(word)         the tag prefix of a mode row: 'create_multi_stream'
                      gives 'CreateMultiStream', whose statements carry
                      @CreateMultiStreamTest, ...Import and ...Call
program_lines()       the lines of launcher/program.py (index 0 is line 1)
source_file()         the file name of core.so's entries, as launcher/lines.h
                      writes it (kSourceFile)
reader()              the build's reader module itself (tags(path),
                      statement_lines(text), checked_tags(program, sources),
                      TagError)
"""

import os
import re

import support
from support.inprocess import module_from_file

_reader = []
_tags = {}


def reader():
    """cmake/program_lines.py, loaded once under a name of its own."""
    if not _reader:
        path = os.path.join(support.SOURCE_DIR, 'cmake', 'program_lines.py')
        _reader.append(module_from_file(path, 'core_program_lines'))
    return _reader[0]


def tags():
    if support.PROGRAM not in _tags:
        _tags[support.PROGRAM] = reader().tags(support.PROGRAM)
    return dict(_tags[support.PROGRAM])


def line(name):
    found = tags()
    if name not in found:
        raise KeyError('%s has no tag @%s' % (support.PROGRAM, name))
    return found[name]


def row_tag(word):
    return ''.join([part.capitalize() for part in word.split('_')])


def program_lines():
    f = open(support.PROGRAM)
    try:
        return f.read().splitlines()
    finally:
        f.close()


def source_file():
    path = os.path.join(support.SOURCE_DIR, 'launcher', 'lines.h')
    f = open(path)
    try:
        match = re.search(r'constexpr char kSourceFile\[\] = "([^"\\]*)";', f.read())
    finally:
        f.close()
    if match is None:
        raise AssertionError('%s defines no kSourceFile' % path)
    return match.group(1)
