"""launcher/program.py, core's program in plain Python, is the one source of
its statements and their lines.

- Its tags, `# @Name` on the line of each statement that core.so reports a
  failure on, follow the rules of the build's reader (cmake/program_lines.py),
  and each fault is an error that names the tag.
- Each mode row's tags sit on that row's test, import and call, as the mode
  rows of support.words state them.

test_differential runs every path of run, and a failure at each tagged
statement, on core.so and on the program alike.
"""

import ast
import os
import shutil
import sys
import tempfile
import textwrap
import unittest

import support
from support import lines
from support.words import APPTYPE_INSTALL_DIR, MODE_ROWS, PARAMS_ONLY


class TagRuleTests(unittest.TestCase):
    """The reader's rules, on the program and on small programs of faults."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='core-tags-')
        self.reader = lines.reader()

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def write(self, name, text):
        path = os.path.join(self.folder, name)
        f = open(path, 'w')
        try:
            f.write(textwrap.dedent(text))
        finally:
            f.close()
        return path

    def test_program_tags_agree_with_the_launcher(self):
        launcher = os.path.join(support.SOURCE_DIR, 'launcher')
        sources = [os.path.join(launcher, name) for name in sorted(os.listdir(launcher))
                   if name.endswith('.cpp') or name.endswith('.h')]
        found = self.reader.checked_tags(support.PROGRAM, sources)
        self.assertEqual(found, lines.tags())
        on_statements = self.reader.statement_lines(open(support.PROGRAM).read())
        self.assertEqual([name for name in found if found[name] not in on_statements], [])

    def test_each_fault_names_its_tag(self):
        source = self.write('user.cpp', 'int a = line::kFirst + line::kSecond;\n')
        cases = [
            ('doubled', 'x = 1  # @First\ny = 2  # @First @Second\n', '@First doubled'),
            ('on a comment line', '# @First\nx = 1  # @Second\n', '@First is not'),
            ('on a continuation line', 'x = (1,\n     2)  # @First\ny = 3  # @Second\n',
             '@First is not'),
            ('missing', 'x = 1  # @First\n', 'no tag @Second'),
            ('used by no source', 'x = 1  # @First @Second @Third\n', '@Third is used by no'),
        ]
        for label, text, fault in cases:
            program = self.write('program.py', text)
            try:
                self.reader.checked_tags(program, [source])
            except self.reader.TagError:
                self.assertTrue(fault in str(sys.exc_info()[1]), (label, str(sys.exc_info()[1])))
            else:
                self.fail('%s: no error' % label)

    def test_only_a_comment_of_tags_holds_tags(self):
        program = self.write('program.py', '''\
            x = '# @InString'  # @First
            y = 2  # note on @Other, not a tag
            ''')
        self.assertEqual(self.reader.tags(program), {'First': 1})

    # A program of two mode rows, and a source whose table pastes each row's
    # stem into its lines; `rows` and `comment` vary it.
    ROWS_PROGRAM = '''\
        if mode == 'stream':  # @StreamTest
            main(apptype, params)  # @StreamCall
        elif mode == 'node':  # @NodeTest
            main(apptype, params)  # @NodeCall
        else:
            pass
        '''

    def rows_source(self, rows, comment=''):
        return self.write('rows.cpp', '\n'.join([
            comment,
            '#define TABLE(X) \\',
            ' \\\n'.join(['  X(%s, "%s")' % row for row in rows]),
            '#define ROW(stem, word) {word, line::k##stem##Test, line::k##stem##Call},',
            'const Row kRows[] = {TABLE(ROW)};',
            '']))

    def test_rows_of_a_table_use_their_pasted_lines(self):
        program = self.write('program.py', self.ROWS_PROGRAM)
        rows = [('Stream', 'stream'), ('Node', 'node')]
        source = self.rows_source(rows, '// @StreamTest: else and pass, single words, are no copy')
        self.assertEqual(sorted(self.reader.checked_tags(program, [source])),
                         ['NodeCall', 'NodeTest', 'StreamCall', 'StreamTest'])

    def test_each_fault_of_a_source_names_it(self):
        program = self.write('program.py', self.ROWS_PROGRAM)
        rows = [('Stream', 'stream'), ('Node', 'node')]
        cases = [
            ('a row left out', [rows[0]], '', '@NodeTest is used by no source'),
            ('a misspelt stem', [rows[0], ('Nod', 'node')], '', 'uses line::kNodCall, but'),
            ('a comment naming no tag', rows, '// @StreamImport', 'names @StreamImport, but'),
            ('a statement copied', rows, '// then   main(apptype,  params) as the row says',
             '`main(apptype, params)` of %s (line 2, 4); name its tag instead (@StreamCall, '
             '@NodeCall)' % program),
            ('a compound header copied', rows, '/* elif mode == \'node\': */',
             '`elif mode == \'node\'`'),
        ]
        for label, table, comment, fault in cases:
            source = self.rows_source(table, comment)
            try:
                self.reader.checked_tags(program, [source])
            except self.reader.TagError:
                self.assertTrue(fault in str(sys.exc_info()[1]), (label, str(sys.exc_info()[1])))
            else:
                self.fail('%s: no error' % label)


def statement_at(tree, number):
    """The statement of `tree` that starts on line `number` (the innermost)."""
    found = [node for node in ast.walk(tree)
             if isinstance(node, ast.stmt) and node.lineno == number]
    return found[-1]


class ModeRowTagTests(unittest.TestCase):

    def test_each_row_tags_its_test_import_and_call(self):
        tree = ast.parse(open(support.PROGRAM).read())
        for word, module, entry, shape, kwargs in MODE_ROWS:
            tag = lines.row_tag(word)
            test = statement_at(tree, lines.line(tag + 'Test'))
            self.assertTrue(isinstance(test, ast.If), word)
            self.assertEqual(test.test.comparators[0].s, word)
            imported = statement_at(tree, lines.line(tag + 'Import'))
            self.assertEqual((imported.module, [alias.name for alias in imported.names]),
                             (module, [entry]))
            call = statement_at(tree, lines.line(tag + 'Call')).value
            arguments = {PARAMS_ONLY: ['params'], APPTYPE_INSTALL_DIR: ['apptype', 'install_dir']
                         }.get(shape, ['apptype', 'params'])
            self.assertEqual((call.func.id, [a.id for a in call.args],
                              dict([(k.arg, k.value.id) for k in call.keywords])),
                             (entry, arguments, dict([(k, repr(v)) for k, v in kwargs.items()])),
                             word)
            # Both in the row's own body, the import first.
            body = test.body
            self.assertTrue(imported in body, word)
            self.assertTrue(body.index(imported) < body.index(statement_at(tree, call.lineno)), word)


if __name__ == '__main__':
    unittest.main()
