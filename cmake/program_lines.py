"""The statement lines of core's program, read from the tags of
launcher/program.py, and the C++ table that the build makes of them.

    program_lines.py PROGRAM HEADER [SOURCE ...]

A statement that core.so reports a failure on carries a tag in a comment at
the end of its line, `# @Name`: a comment that holds tags alone (`# @Name
@Other` gives its line two). This
script reads the tags, checks them, and writes HEADER, which gives each tag's
line as `line::kName` in C++; the file is rewritten only when its text
changes, so that an edit elsewhere in the program rebuilds nothing. Each
SOURCE is a C++ file whose `line::kName` uses are checked against the tags.

Every fault is an error that names the tag and exits with status 1:
a tag that is doubled, one whose line holds no statement, one that a SOURCE
uses and the program lacks, and one that no SOURCE uses.

The test support reads the tags with `tags(path)` of this file, so that the
build and the tests take a statement's line from the same reader.

Python 2.6 and 2.7, standard library only.
"""

import ast
import os
import re
import sys
import tokenize

# A tag comment holds tags alone: `# @Name` or `# @Name @Other`. A comment
# with any other text holds none.
TAG_COMMENT = re.compile(r'^#(\s*@[A-Za-z][A-Za-z0-9]*)+\s*$')
TAG = re.compile(r'@([A-Za-z][A-Za-z0-9]*)')
USE = re.compile(r'\bline::k([A-Za-z0-9]+)\b')
CXX_COMMENT = re.compile(r'//[^\n]*|/\*.*?\*/', re.DOTALL)


class TagError(Exception):
    """A fault of the program's tags; its text names the tag."""


def _read(path):
    f = open(path, 'rb')
    try:
        return f.read()
    finally:
        f.close()


def statement_lines(text, path='<program>'):
    """The lines on which a statement of the program starts."""
    tree = compile(text, path, 'exec', ast.PyCF_ONLY_AST)
    return set([node.lineno for node in ast.walk(tree) if isinstance(node, ast.stmt)])


def tags(path):
    """{name: line} of the program's tags; TagError at the first fault."""
    text = _read(path)
    on_statements = statement_lines(text, path)
    found = {}
    lines = iter(text.splitlines(True))
    for kind, token, start, end, line in tokenize.generate_tokens(lambda: next(lines, '')):
        if kind != tokenize.COMMENT or not TAG_COMMENT.match(token):
            continue
        number = start[0]
        for name in TAG.findall(token):
            where = '%s:%d' % (path, number)
            if name in found:
                raise TagError('%s: tag @%s doubled (first on line %d)' % (where, name, found[name]))
            if number not in on_statements:
                raise TagError('%s: tag @%s is not on a line that starts a statement' % (where, name))
            found[name] = number
    return found


def uses(sources):
    """{name: the first SOURCE that uses line::kName}, comments aside."""
    used = {}
    for source in sources:
        for name in USE.findall(CXX_COMMENT.sub(' ', _read(source))):
            used.setdefault(name, source)
    return used


def checked_tags(program, sources):
    """The program's tags, checked against the uses in `sources`."""
    found = tags(program)
    used = uses(sources)
    for name in sorted(used):
        if name not in found:
            raise TagError('%s uses line::k%s, but %s has no tag @%s' % (
                used[name], name, program, name))
    for name in sorted(found, key=found.get):
        if name not in used:
            folders = sorted(set([os.path.dirname(source) or os.curdir for source in sources]))
            raise TagError('%s:%d: tag @%s is used by no source (of %s)' % (
                program, found[name], name, ', '.join(folders) or 'none given'))
    return found


def header(found, program):
    rows = ['  k%s = %d,' % (name, found[name]) for name in sorted(found, key=found.get)]
    return '\n'.join([
        '// The statement lines of %s, made from its tags by' % os.path.basename(program),
        '// cmake/program_lines.py: edit the program, not this file.',
        '#ifndef CORE_PROGRAM_LINES_H',
        '#define CORE_PROGRAM_LINES_H',
        '',
        'namespace core {',
        'namespace line {',
        'enum : int {',
    ] + rows + [
        '};',
        '}  // namespace line',
        '}  // namespace core',
        '',
        '#endif',
        '',
    ])


def write_if_changed(path, text):
    try:
        if _read(path) == text:
            return
    except IOError:
        pass
    folder = os.path.dirname(path)
    if folder and not os.path.isdir(folder):
        os.makedirs(folder)
    temporary = path + '.new'
    f = open(temporary, 'wb')
    try:
        f.write(text)
    finally:
        f.close()
    os.rename(temporary, path)


def main(argv):
    if len(argv) < 2:
        sys.stderr.write('usage: program_lines.py PROGRAM HEADER [SOURCE ...]\n')
        return 2
    program, output, sources = argv[0], argv[1], argv[2:]
    try:
        found = checked_tags(program, sources)
    except (TagError, SyntaxError, tokenize.TokenError):
        sys.stderr.write('program_lines: %s\n' % sys.exc_info()[1])
        return 1
    write_if_changed(output, header(found, program))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
