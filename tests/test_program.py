"""launcher/program.py, core's program in plain Python: its lines are the
statement lines of core.so's traceback entries, and, imported as `core`
from a copy, it ends every path of run as core.so does.

Each constant of the table of lines (support.lines) names, in its comment,
the statement on its line: the text of the program from that line on, its
`...` standing for any text; or a statement whose compound headers
(`try:`, `if x:`) stand on the lines before it, so that the comment gives
them as `try: statement`. A line may hold several statements (`a; b`).
Offsets are checked from each place where their statements stand; the mode
rows from the mode table, three lines a row, then the else clause.
"""

import os
import re
import shutil
import tempfile
import unittest

import support
from support import lines
from support.engine import APPTYPE_INSTALL_DIR, MODE_ROWS, PARAMS_ONLY

# The places of the statements that stand in more than one place, by the
# prefix of their offsets' names.
OFFSET_PLACES = {
    'kMissingPath': ('kScanInfohash', 'kScanFileInfo'),
    'kHandler': ('kInfohashGuard', 'kFileGuard'),
}
# The longest run of program lines that one comment may describe.
LONGEST_RUN = 6


def program_statements():
    """[(line number, statement)]: each line of the program stripped, a line
    with several statements split at '; ', comments and blank lines left
    out."""
    result = []
    for number, text in enumerate(lines.program_lines()):
        text = text.strip()
        if not text or text.startswith('#'):
            continue
        for statement in text.split('; '):
            result.append((number + 1, statement))
    return result


def normalised(text):
    return ' '.join(text.split())


def statement_pattern(comment):
    """The comment's statement as a pattern of whole statements: its trailing
    note in parentheses left out, `...` standing for any text."""
    text = re.sub(r'\s{2,}\(.*\)$', '', comment).strip()
    pieces = [re.escape(normalised(piece)) for piece in re.split(r'\s*\.\.\.\s*', text)]
    return re.compile('^' + '.*'.join(pieces) + '$')


def holds(number, comment, statements):
    """Whether the program holds the comment's statement on line `number`."""
    pattern = statement_pattern(comment)
    for first in range(len(statements)):
        for last in range(first, min(first + LONGEST_RUN, len(statements))):
            run = statements[first:last + 1]
            if not pattern.match(normalised(' '.join([text for line, text in run]))):
                continue
            if run[0][0] == number:
                return True
            headers = [text for line, text in run[:-1]]
            if run[-1][0] == number and [h for h in headers if h.endswith(':')] == headers:
                return True
    return False


def row_statements(word, module, entry, shape, kwargs, first):
    """The three lines of a mode row: the test, the import, the call."""
    arguments = {PARAMS_ONLY: 'params', APPTYPE_INSTALL_DIR: 'apptype, install_dir'}.get(
        shape, 'apptype, params')
    for name, value in sorted(kwargs.items()):
        arguments += ', %s=%r' % (name, value)
    return ['%s mode == %r:' % (first and 'if' or 'elif', word),
            'from %s import %s' % (module, entry),
            '%s(%s)' % (entry, arguments)]


class LineTableTests(unittest.TestCase):

    def setUp(self):
        self.statements = program_statements()
        self.program = [text.strip() for text in lines.program_lines()]

    def test_each_line_constant_names_the_line_of_its_statement(self):
        checked = []
        for constant in lines.constants('line'):
            if constant.statement.startswith('('):
                # Not a statement of the program: no line.
                self.assertEqual(constant.value, 0, constant)
                continue
            if constant.name == 'kModeRows':
                continue  # test_mode_rows
            self.assertTrue(holds(constant.value, constant.statement, self.statements),
                            '%r: line %d holds %r' % (constant, constant.value,
                                                      self.program[constant.value - 1]))
            checked.append(constant.name)
        self.assertTrue('kDefRun' in checked and 'kOuterExit' in checked, checked)
        self.assertEqual((lines.line('kDefRun'), lines.line('kInstallDir'),
                          lines.line('kSelfRun'), lines.line('kTestDict')), (12, 14, 194, 195))

    def test_each_offset_names_its_statement_in_every_place(self):
        offsets = lines.constants('offset')
        for constant in offsets:
            prefix = [p for p in OFFSET_PLACES if constant.name.startswith(p)]
            self.assertEqual(len(prefix), 1, constant)
            for place in OFFSET_PLACES[prefix[0]]:
                number = lines.line(place) + constant.value
                self.assertTrue(holds(number, constant.statement, self.statements),
                                '%r from %s: line %d holds %r' % (
                                    constant, place, number, self.program[number - 1]))
        # The notes that give the lines of a place's statements.
        for constant in lines.constants('line'):
            for note in constant.notes:
                found = re.search(r'lines (\d+)-(\d+)', note)
                if found:
                    span = [constant.value + o.value for o in offsets
                            if o.name.startswith('kMissingPath')]
                    self.assertEqual((min(span), max(span)),
                                     (int(found.group(1)), int(found.group(2))), constant)

    def test_mode_rows(self):
        first = lines.line('kModeRows')
        expected = []
        for row, (word, module, entry, shape, kwargs) in enumerate(MODE_ROWS):
            expected.extend(row_statements(word, module, entry, shape, kwargs, row == 0))
        expected.extend(['else:', "print 'unknown mode:', mode", 'sys.exit(1)'])
        self.assertEqual(self.program[first - 1:first - 1 + len(expected)], expected)


def run_with(core_folder, engine, words, before_run, call, script):
    result = support.run_child(words, engine=engine, core_folder=core_folder,
                               before_run=before_run, call=call, script=script)
    err = result.err
    if err.startswith('Traceback (most recent call last):\n'):
        # The entries differ (core.so's name core.run and no source text):
        # the error is the traceback's last line.
        err = ('traceback', support.last_line(err))
    return result.status, result.out, err, result.reports


BEHAVE = 'from standin_engine import ENGINE, raiser\n'

# (label, words, code before the call, the call): every path of run.
PATHS = [
    ('missing mode', [], '', 'core.run()'),
    ('missing mode, --mode last', ['a', '--mode'], '', 'core.run()'),
    ('unknown mode', ['--mode', 'Stream'], '', 'core.run()'),
    ('version', ['-v'], '', 'core.run()'),
    ('--version', ['--version', 'x'], '', 'core.run()'),
    ('infohash', ['--get-infohash', 'a.torrent'], '', 'core.run()'),
    ('infohash, rejected torrent', ['--get-infohash', 'bad.torrent'], '', 'core.run()'),
    ('infohash, text conversion fails', ['--get-infohash', 'a.torrent'],
     BEHAVE + 'class E(Exception):\n    def __str__(self):\n        raise ValueError()\n'
     'ENGINE.raise_at("load", E())\n', 'core.run()'),
    ('missing path', ['--get-file-info'], '', 'core.run()'),
    ('file info', ['--get-file-info', 'a.torrent'], '', 'core.run()'),
    ('file info, live', ['--get-file-info', 'a.torrent'], BEHAVE + 'ENGINE.live = [1]\n',
     'core.run()'),
    ('file info, get_live fails', ['--get-file-info', 'a.torrent'],
     BEHAVE + 'ENGINE.raise_at("get_live", ValueError("no live"))\n', 'core.run()'),
    ('file info with id', ['--get-file-info-with-id', 'a.torrent'], '', 'core.run()'),
    ('file info with id, no content id', ['--get-file-info-with-id', 'a.torrent'],
     BEHAVE + 'ENGINE.content_id = None\n', 'core.run()'),
    ('file info with id, service missing', ['--get-file-info-with-id', 'a.torrent'],
     'sys.modules["Brivane.Core.TS.Service"] = None\n', 'core.run()'),
    ('words from the caller', [], '', "report(run_caught(['x', '--mode', 'node', 'y']))"),
    ('two positional arguments', [], '',
     "try:\n    core.run([], [])\nexcept TypeError:\n    report('TypeError')"),
    ('tool prints, then raises', ['--mode', 'tracker'],
     BEHAVE + 'def main(*args):\n    print "tool line"\n    raise ValueError("tool failed")\n'
     'ENGINE.behaviour["main"] = main\nprint "launcher line"\n', 'core.run()'),
    ('tool exits', ['--mode', 'stream'], BEHAVE + 'ENGINE.raise_at("main", SystemExit(3))\n',
     'core.run()'),
    ('load interrupted', ['--get-infohash', 'a.torrent'],
     BEHAVE + 'ENGINE.raise_at("load", KeyboardInterrupt())\n', 'core.run()'),
    ('sys.exit returns', ['-v'], 'sys.exit = lambda *args: None\n', 'report(run_caught())'),
    ('no sys.stdout', ['-v'], 'del sys.stdout\n', 'core.run()'),
    ('compatibility importer', ['--mode', 'client_gtk'], 'core.use_pycompat = True\n',
     'report(run_caught())\n'
     'report(sys.path[0] == os.path.join(os.path.dirname(os.path.abspath(sys.argv[0])),'
     ' "pycompat27.pyd"))\n'
     'report(sys.path_hooks[0] is sys.modules["brivaneengine.pycompat"].compat)'),
    ('apptype rebound', ['--mode', 'cnode', 'w'], 'core.apptype = "other"\n', 'core.run()'),
]
for _word, _module, _entry, _shape, _kwargs in MODE_ROWS:
    PATHS.append(('mode ' + _word, ['--mode', _word, 'w'], '', 'core.run()'))

# What run passed to the engine, reported after the call.
AFTER = ('import standin_engine\n'
         'report(standin_engine.ENGINE.calls)\n')


class PlainRenditionTests(unittest.TestCase):
    """The program as core.py in a folder of its own, against core.so, on the
    same engine: the same status, standard output, standard error (of a
    traceback, its last line) and calls into the engine."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='core-program-')
        shutil.copy(support.PROGRAM, os.path.join(self.folder, 'core.py'))
        self.trees = {}

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)
        for tree in self.trees.values():
            tree.cleanup()

    def tree(self, pycompat):
        if pycompat not in self.trees:
            self.trees[pycompat] = support.EngineTree(pycompat=pycompat, engine=True)
        return self.trees[pycompat]

    def compare(self, label, words, before_run, call, pycompat=support.PYCOMPAT_OK):
        engine = self.tree(pycompat)
        call = call + '\n' + AFTER
        # One script path, so that both have the same install directory.
        script = os.path.join(self.folder, 'bin', 'launch.py')
        module = run_with(None, engine, words, before_run, call, script)
        program = run_with(self.folder, engine, words, before_run, call, script)
        self.assertEqual(program, module, '%s: core.so %r, program %r' % (label, module, program))
        return module

    def test_every_path_ends_as_with_the_module(self):
        if support.skip_unless_built(self):
            return
        endings = set()
        for label, words, before_run, call in PATHS:
            endings.add(self.compare(label, words, before_run, call)[0])
        # Statuses 0 and 1, a tool's own 3, and a traceback's 1 among them.
        self.assertEqual(endings, set([0, 1, 3]))

    def test_import_without_the_compatibility_package(self):
        if support.skip_unless_built(self):
            return
        status, out, err, reports = self.compare('no pycompat', ['-v'], '', 'core.run()',
                                                 pycompat=support.PYCOMPAT_MISSING)
        self.assertTrue(out.startswith('not using pycompat\n'), out)


if __name__ == '__main__':
    unittest.main()
