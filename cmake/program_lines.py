"""The statement lines of core's program, read from the tags of
launcher/program.py, and the C++ table that the build makes of them.

    program_lines.py PROGRAM HEADER [SOURCE ...]

A statement that core.so reports a failure on carries a tag in a comment at
the end of its line, `# @Name`: a comment that holds tags alone (`# @Name
@Other` gives its line two). This script reads the tags, checks them, and
writes HEADER, which gives each tag's line as `line::kName` in C++; the file
is rewritten only when its text changes, so that an edit elsewhere in the
program rebuilds nothing.

Each SOURCE is a C++ file of the launcher, checked against the program:
- its uses of the lines: `line::kName`, or the rows of an X-macro table whose
  row macro pastes a stem into a line, as the mode table does:
  `#define ROW(stem, ...) ... line::k##stem##Test ...`, expanded by
  `TABLE(ROW)` with `#define TABLE(X) X(Stream, ...) ...`, uses
  line::kStreamTest;
- its comments: they name statements by their tags (`// @Name`) and never
  copy the program's text. A statement of the program found in a comment is
  a fault: each simple statement, and the header of each compound one, with
  runs of blanks made one (single words, such as `break`, aside).

Every fault is an error that names the tag or the statement and exits with
status 1: a tag that is doubled, one whose line holds no statement, one that
a SOURCE uses and the program lacks, one that no SOURCE uses, a comment's tag
that the program lacks, and a comment that reproduces a statement.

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
# A function-like macro, on text whose continuation lines are joined.
DEFINE = re.compile(r'^[ \t]*#[ \t]*define[ \t]+(\w+)\(([^)]*)\)(.*)$', re.M)
# A macro parameter pasted into a line: line::k##stem or line::k##stem##Test.
PASTE = re.compile(r'\bline::k\s*##\s*(\w+)(?:\s*##\s*(\w+))?')


class TagError(Exception):
    """A fault of the program's tags; its text names the tag."""


def _read(path):
    f = open(path, 'rb')
    try:
        return f.read()
    finally:
        f.close()


def _tokens(text):
    lines = iter(text.splitlines(True))
    return tokenize.generate_tokens(lambda: next(lines, ''))


def statement_lines(text, path='<program>'):
    """The lines on which a statement of the program starts."""
    tree = compile(text, path, 'exec', ast.PyCF_ONLY_AST)
    return set([node.lineno for node in ast.walk(tree) if isinstance(node, ast.stmt)])


def tags(path):
    """{name: line} of the program's tags; TagError at the first fault."""
    text = _read(path)
    on_statements = statement_lines(text, path)
    found = {}
    for kind, token, start, end, line in _tokens(text):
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


def _blanks_made_one(text):
    return ' '.join(text.split())


def statement_texts(text):
    """[(text, line)] of the program's statements as a comment could copy
    them: each simple statement and the header of each compound one (the
    pieces of a logical line between its `;` and `:` outside brackets), with
    runs of blanks made one. Single words (try, else, break) are left out."""
    found = []
    piece = []  # (start, end, token, physical line) of the piece's tokens
    depth = 0
    ends = (tokenize.COMMENT, tokenize.NL, tokenize.NEWLINE, tokenize.INDENT, tokenize.DEDENT,
            tokenize.ENDMARKER)
    for kind, token, start, end, line in _tokens(text):
        if kind == tokenize.OP and token in '([{':
            depth += 1
        elif kind == tokenize.OP and token in ')]}':
            depth -= 1
        if not (kind in ends or (kind == tokenize.OP and token in (';', ':') and depth == 0)):
            piece.append((start, end, token, line))
            continue
        if piece:
            begin, finish, physical = piece[0][0], piece[-1][1], piece[0][3]
            if begin[0] == finish[0]:
                source = physical[begin[1]:finish[1]]
            else:
                source = ' '.join([item[2] for item in piece])
            source = _blanks_made_one(source)
            if not re.match(r'^\w+$', source):
                found.append((source, begin[0]))
        piece = []
    return found


def _comments(text):
    """[(line, text)] of the C++ comments of `text`."""
    return [(text.count('\n', 0, m.start()) + 1, m.group(0)) for m in CXX_COMMENT.finditer(text)]


def _code(text):
    """C++ text as the preprocessor reads it: continuation lines joined, then
    the comments blanked."""
    return CXX_COMMENT.sub(' ', text.replace('\\\n', ''))


def _arguments(text, start):
    """The top-level arguments of the macro call whose '(' is text[start]."""
    arguments, current, depth, i = [], [], 0, start + 1
    while i < len(text):
        c = text[i]
        if c in '"\'':
            close = i + 1
            while close < len(text) and text[close] != c:
                close += 2 if text[close] == '\\' else 1
            current.append(text[i:close + 1])
            i = close + 1
            continue
        if c in '([{':
            depth += 1
        elif c in ')]}':
            if depth == 0:
                break
            depth -= 1
        elif c == ',' and depth == 0:
            arguments.append(''.join(current).strip())
            current = []
            i += 1
            continue
        current.append(c)
        i += 1
    arguments.append(''.join(current).strip())
    return arguments


def _pasted_uses(code, macros):
    """The line names that the X-macro tables expanded in `code` use through
    a row macro that pastes a stem into line::k (see the module's text)."""
    used = []
    for row_macro, (parameters, body) in sorted(macros.items()):
        pasted = [(parameters.index(m.group(1)), m.group(2) or '')
                  for m in PASTE.finditer(body) if m.group(1) in parameters]
        if not pasted:
            continue
        for expansion in re.finditer(r'\b(\w+)\s*\(\s*%s\s*\)' % row_macro, code):
            table = macros.get(expansion.group(1))
            if table is None or len(table[0]) != 1:
                continue
            row_name, rows = table[0][0], table[1]
            for row in re.finditer(r'\b%s\s*\(' % re.escape(row_name), rows):
                arguments = _arguments(rows, row.end() - 1)
                for index, suffix in pasted:
                    if index < len(arguments):
                        used.append(arguments[index] + suffix)
    return used


def uses(sources):
    """{name: the first SOURCE that uses line::kName}, comments aside."""
    codes = [(source, _code(_read(source))) for source in sources]
    macros = {}
    for source, code in codes:
        for m in DEFINE.finditer(code):
            macros[m.group(1)] = ([p.strip() for p in m.group(2).split(',')], m.group(3))
    used = {}
    for source, code in codes:
        for name in USE.findall(code) + _pasted_uses(code, macros):
            used.setdefault(name, source)
    return used


def check_comments(found, program, sources):
    """TagError at the first comment of `sources` that names a tag the program
    lacks, or that reproduces one of its statements."""
    statements = statement_texts(_read(program))
    tags_on = {}
    for name in sorted(found, key=found.get):
        tags_on.setdefault(found[name], []).append('@' + name)
    places = {}
    for text, number in statements:
        places.setdefault(text, []).append(number)
    # Longest first, so that the fault names the whole statement copied.
    texts = sorted(places, key=lambda text: (-len(text), text))
    copy = re.compile(r'(?<![\w.])(%s)(?!\w)' % '|'.join([re.escape(text) for text in texts]))
    for source in sources:
        for number, comment in _comments(_read(source)):
            where = '%s:%d' % (source, number)
            for name in TAG.findall(comment):
                if name not in found:
                    raise TagError('%s: the comment names @%s, but %s has no tag @%s' % (
                        where, name, program, name))
            quoted = texts and copy.search(_blanks_made_one(comment))
            if quoted:
                text = quoted.group(1)
                lines = places[text]
                instead = sum([tags_on.get(number, []) for number in lines], [])
                raise TagError('%s: the comment copies the statement `%s` of %s (line %s); name '
                               'its tag instead (%s)' % (
                                   where, text, program, ', '.join(map(str, lines)),
                                   ', '.join(instead) or 'it has none: say what it does'))


def checked_tags(program, sources):
    """The program's tags, checked against the uses and comments of `sources`."""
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
    check_comments(found, program, sources)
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
