"""launcher/program.py, core's program in plain Python, is the one source of
its statements and their lines.

- Its tags, `# @Name` on the line of each statement that core.so reports a
  failure on, follow the rules of the build's reader (cmake/program_lines.py),
  and each fault is an error that names the tag.
- Each mode row's tags sit on that row's test, import and call.
- A failure provoked at each tagged statement of run gives an entry for run
  on the tag's line, in core.so and in the program run in this process
  alike: the program's own frame shows where Python fails, so the tag sits
  on the statement that core.so says failed.
- Imported as `core` from a copy, the program ends every path of run as
  core.so does.
"""

import ast
import os
import shutil
import sys
import tempfile
import textwrap
import traceback
import unittest

import support
from support import lines
from support.engine import APPTYPE_INSTALL_DIR, MODE_ROWS, PARAMS_ONLY, raiser
from support.inprocess import MISSING, FakeSys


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


# ---------------------------------------------------------------------------
# Failures at the tagged statements of run

class Raising(object):
    """An object whose truth test raises."""

    def __nonzero__(self):
        raise ValueError('no truth')


class Word(str):
    """Compares as its text; raises at comparison number `at` (from 1), or
    when compared with `against`."""

    def __new__(cls, text, at=None, against=None):
        self = str.__new__(cls, text)
        self.at, self.against, self.count = at, against, 0
        return self

    def __eq__(self, other):
        self.count += 1
        if self.count == self.at or other == self.against:
            raise ValueError('compared with %r' % other)
        return str.__eq__(self, other)

    def __ne__(self, other):
        return not self.__eq__(other)

    __hash__ = str.__hash__


class Words(list):
    """A word list whose length operation number `length_at`, item access at
    index `get_at`, or deletion number `delete_at` raises."""

    def __init__(self, words, length_at=None, get_at=None, delete_at=None):
        list.__init__(self, words)
        self.length_at, self.get_at, self.delete_at = length_at, get_at, delete_at
        self.lengths = self.deletions = 0

    def __len__(self):
        self.lengths += 1
        if self.lengths == self.length_at:
            raise ValueError('length')
        return list.__len__(self)

    def __getitem__(self, index):
        if index == self.get_at:
            raise ValueError('item %r' % index)
        return list.__getitem__(self, index)

    def __delitem__(self, index):
        self.deletions += 1
        if self.deletions == self.delete_at:
            raise ValueError('deletion')
        list.__delitem__(self, index)


class Argv(object):
    """A sys.argv that gives its script, with no length (`length` None) or
    with a slice that raises."""

    def __init__(self, length=None):
        self.length = length

    def __len__(self):
        if self.length is None:
            raise TypeError('no length')
        return self.length

    def __getitem__(self, index):
        if isinstance(index, slice):
            raise ValueError('slice')
        return '/nonexistent/launch.py'


class RaisingExitSys(FakeSys):
    """A sys whose exit records the exception being handled, then raises."""

    def exit(self, status=None):
        FakeSys.exit(self, status)
        raise ValueError('exit(%r) failed' % (status,))


class NoExitOs(object):
    path = os.path


def printed(case, outcome):
    """The exception that the outer guard printed."""
    return case.caught[0][2]


def handled_at_exit(number):
    """The exception being handled at exit call `number` (from 0)."""
    return lambda case, outcome: case.sys.tracebacks[number]


def left(case, outcome):
    """The exception that left run."""
    return outcome.traceback


class Row(object):
    def __init__(self, tag, words=(), setup=None, read=printed, stdout=None, stderr=None,
                 exit_raises=False, hide=(), args=None, core_only=False):
        self.tag = tag
        self.words = words
        self.setup = setup
        self.read = read
        self.stdout = stdout
        self.stderr = stderr
        self.exit_raises = exit_raises
        self.hide = hide
        self.args = args
        self.core_only = core_only

    def __repr__(self):
        return 'Row(%s)' % self.tag


def raise_at(key, exception=None):
    return lambda case: case.engine.raise_at(key, exception or ValueError(key))


def engine_value(name, value):
    return lambda case: setattr(case.engine, name, value)


def core_global(name, value):
    return lambda case: case.patch.set(case.core, name, value)


def steps(*setups):
    def setup(case):
        for one in setups:
            one(case)
    return setup


def compat_on(pycompat):
    return steps(core_global('use_pycompat', True), core_global('pycompat', pycompat))


class Hook(object):
    compat = staticmethod(lambda path: None)


INFOHASH = ['--get-infohash', 'a.torrent']
FILE_INFO = ['--get-file-info', 'a.torrent']
WITH_ID = ['--get-file-info-with-id', 'a.torrent']
TORRENT_DEF = 'Brivane.Core.TorrentDef'


def statement_rows():
    rows = [
        # the environment
        Row('DefRun', args=([], []), read=None, core_only=True),
        Row('InstallDir', setup=lambda case: case.patch.set(sys, 'argv', [])),
        Row('UsePycompat', setup=core_global('use_pycompat', Raising())),
        Row('InsertHook', setup=compat_on(object())),
        Row('InsertArchive', setup=steps(compat_on(Hook()),
                                         lambda case: case.patch.set(sys, 'path', ()))),
        Row('ArgvLength', args=(), setup=lambda case: case.patch.set(sys, 'argv', Argv())),
        Row('ArgvSlice', args=(), setup=lambda case: case.patch.set(sys, 'argv', Argv(2))),
        # the scan: its loop, comparisons, items, deletions and missing paths
        Row('ScanLoop', args=(5,)),
        Row('ScanMode', words=Words(['--mode', 'x'], length_at=2)),
        Row('ScanModeValue', words=Words(['--mode', 'x'], get_at=1)),
        Row('ScanModeRemoveValue', words=Words(['--mode', 'x'], delete_at=1)),
        Row('ScanModeRemoveOption', words=Words(['--mode', 'x'], delete_at=2)),
        Row('InfohashMissingPathTest', words=Words(['--get-infohash'], length_at=2)),
        Row('InfohashMissingPathPrint', words=['--get-infohash'], stderr=MISSING),
        Row('InfohashMissingPathExit', words=['--get-infohash'], exit_raises=True),
        Row('InfohashValue', words=Words(INFOHASH, get_at=1)),
        Row('InfohashRemoveValue', words=Words(INFOHASH, delete_at=1)),
        Row('InfohashRemoveOption', words=Words(INFOHASH, delete_at=2)),
        Row('FileInfoMissingPathTest', words=Words(['--get-file-info'], length_at=2)),
        Row('FileInfoMissingPathPrint', words=['--get-file-info-with-id'], stderr=MISSING),
        Row('FileInfoMissingPathExit', words=['--get-file-info'], exit_raises=True),
        Row('FileInfoValue', words=Words(FILE_INFO, get_at=1)),
        Row('FileInfoRemoveValue', words=Words(WITH_ID, delete_at=1)),
        Row('FileInfoRemoveOption', words=Words(FILE_INFO, delete_at=2)),
        # the version query
        Row('VersionImport', words=['-v'], hide=['Brivane.version']),
        Row('VersionPrint', words=['-v'], stdout=MISSING),
        Row('VersionExit', words=['-v'], exit_raises=True),
        # the infohash query and its guard
        Row('InfohashImportBinascii', words=INFOHASH, hide=['binascii']),
        Row('InfohashImportTorrentDef', words=INFOHASH, hide=[TORRENT_DEF]),
        Row('InfohashLoad', words=INFOHASH, setup=raise_at('load'), read=handled_at_exit(0)),
        Row('InfohashPrint', words=INFOHASH, setup=raise_at('get_infohash'),
            read=handled_at_exit(0)),
        Row('InfohashExit', words=INFOHASH, exit_raises=True, read=handled_at_exit(1)),
        Row('InfohashHandlerPrint', words=INFOHASH, setup=raise_at('load'), stderr=MISSING),
        Row('InfohashHandlerExit', words=INFOHASH, setup=raise_at('load'), exit_raises=True),
        # the file information report and its guard
        Row('FileImportBinascii', words=FILE_INFO, hide=['binascii']),
        Row('FileImportJson', words=FILE_INFO, hide=['json']),
        Row('FileImportTorrentDef', words=WITH_ID, hide=[TORRENT_DEF]),
        Row('FileImportService', words=WITH_ID, hide=['Brivane.Core.TS.Service']),
        Row('FileLoad', words=FILE_INFO, setup=raise_at('load'), read=handled_at_exit(0)),
        Row('FileInfohash', words=FILE_INFO, setup=raise_at('get_infohash'),
            read=handled_at_exit(0)),
        Row('FileLive', words=FILE_INFO, setup=raise_at('get_live'), read=handled_at_exit(0)),
        Row('FileLive', words=FILE_INFO, setup=engine_value('live', Raising()),
            read=handled_at_exit(0)),
        Row('FileInfo', words=FILE_INFO, setup=engine_value('infohash', None),
            read=handled_at_exit(0)),
        Row('FileSave', words=WITH_ID, setup=raise_at('save'), read=handled_at_exit(0)),
        Row('FileService', words=WITH_ID, setup=raise_at('TSService'), read=handled_at_exit(0)),
        Row('FileSendTorrent', words=WITH_ID, setup=raise_at('get_protected'),
            read=handled_at_exit(0)),
        Row('FileSendTorrent', words=WITH_ID, setup=raise_at('send_torrent'),
            read=handled_at_exit(0)),
        Row('FilePrint', words=WITH_ID, setup=engine_value('content_id', object()),
            read=handled_at_exit(0)),
        Row('FilePrint', words=FILE_INFO, stdout=MISSING, read=handled_at_exit(0)),
        Row('FileExit', words=FILE_INFO, exit_raises=True, read=handled_at_exit(1)),
        Row('FileHandlerPrint', words=FILE_INFO, setup=raise_at('load'), stderr=MISSING),
        Row('FileHandlerExit', words=WITH_ID, setup=raise_at('load'), exit_raises=True),
        # the mode dispatch
        Row('MissingModePrint', stdout=MISSING),
        Row('MissingModeExit', exit_raises=True),
        Row('UnknownModePrint', words=['--mode', 'nope'], stdout=MISSING),
        Row('UnknownModeExit', words=['--mode', 'nope'], exit_raises=True),
        # the outer guard
        Row('OuterPrintExc', setup=steps(lambda case: case.patch.set(sys, 'argv', []),
                                         core_global('print_exc', raiser(RuntimeError('print_exc failed')))),
            read=None),
        Row('OuterExit', setup=steps(lambda case: case.patch.set(sys, 'argv', []),
                                     core_global('os', NoExitOs())), read=None),
        Row('StreamCall', words=['--mode', 'stream'], setup=raise_at('main', KeyboardInterrupt()),
            read=left),
        Row('MissingModeExit', read=left),
    ]
    # Each comparison that the scan makes of "--get-file-info-with-id".
    for number, tag in enumerate(['ScanVersion', 'ScanVersion', 'ScanMode', 'ScanInfohash',
                                  'ScanFileInfo', 'ScanFileInfo', 'ScanWhichFileInfo',
                                  'ScanWhichFileInfoWithId']):
        rows.append(Row(tag, words=lambda number=number: [
            Word('--get-file-info-with-id', at=number + 1), 'a.torrent']))
    for word, module, entry, shape, kwargs in MODE_ROWS:
        tag = lines.row_tag(word)
        rows.append(Row(tag + 'Test', words=lambda word=word: ['--mode', Word('x', against=word)]))
        rows.append(Row(tag + 'Import', words=['--mode', word], hide=[module]))
        rows.append(Row(tag + 'Call', words=['--mode', word],
                        setup=raise_at('%s.%s' % (module, entry))))
    return rows


class StatementLines(object):
    """The table's test, for an InProcessCase of either rendition; the
    rows marked core_only run only where RUNS_CORE_ONLY is true."""

    def entry_lines(self, row):
        """The lines of run's entries in the traceback that `row` reads."""
        # A fresh engine for each row.
        self.installed.uninstall()
        self.installed = support.engine.install_modules()
        self.engine = self.installed.engine
        del self.caught[:]
        self.record_print_exc()
        self.sys = self.patch.set(self.core, 'sys',
                                  row.exit_raises and RaisingExitSys() or FakeSys(False))
        words = row.words
        if callable(words):
            words = words()
        args = row.args
        if args is None:
            args = (list(words),) if not isinstance(words, Words) else (words,)
        hidden = [(name, sys.modules.get(name)) for name in row.hide]
        try:
            for name in row.hide:
                sys.modules[name] = None
            if row.setup:
                row.setup(self)
            try:
                outcome = self.run_core_with(args, {}, stdout=row.stdout, stderr=row.stderr)
            except Exception:
                return support.run_entry_lines(sys.exc_info()[2])
        finally:
            self.patch.restore()
            for name, old in hidden:
                if old is None:
                    sys.modules.pop(name, None)
                else:
                    sys.modules[name] = old
        if row.read is None:
            return 'no exception left run: %r' % outcome
        try:
            return support.run_entry_lines(row.read(self, outcome))
        except (IndexError, TypeError):
            return 'nothing to read: %r, %r' % (sys.exc_info()[1], outcome)

    def test_each_failure_names_the_line_of_its_tagged_statement(self):
        rows = [row for row in statement_rows() if self.RUNS_CORE_ONLY or not row.core_only]
        wrong = []
        for row in rows:
            seen = self.entry_lines(row)
            if seen != [lines.line(row.tag)]:
                wrong.append('%r: entries on %r, the tag on %d' % (row, seen, lines.line(row.tag)))
        self.assertEqual(wrong, [], '\n'.join(wrong))
        # Every tag of run that a failure can reach in this process.
        untested = set([tag for tag, number in lines.tags().items()
                        if number >= lines.line('DefRun')]) - set([row.tag for row in rows])
        self.assertEqual(sorted(untested), sorted(self.UNREACHED))


class CoreLineTests(StatementLines, support.InProcessCase):
    # The conversion's own failure is caught and discarded, with its entry;
    # a dictionary item that is set cannot fail but for memory; a new list
    # likewise. The module-level statements: ModuleLineTests.
    RUNS_CORE_ONLY = True
    UNREACHED = ['FileContentId', 'FileConvert', 'InfohashConvert', 'ParamsEmpty',
                 'SelfRun', 'TestDict']


class ProgramLineTests(StatementLines, support.InProcessCase):
    load_core = staticmethod(support.import_program)
    # Python raises run's argument errors before run's frame exists.
    RUNS_CORE_ONLY = False
    UNREACHED = CoreLineTests.UNREACHED + ['DefRun']


# ---------------------------------------------------------------------------
# Failures at the tagged module-level statements, in a child

MODULE_FAILURE = '''
import os
import traceback
try:
    import core
except BaseException:
    report([(entry[1], entry[2]) for entry in traceback.extract_tb(sys.exc_info()[2])
            if entry[2].startswith('init core')
            or (entry[2] == '<module>' and os.path.basename(entry[0]) == 'core.py')])
    raise SystemExit(7)
'''

# (tag, code before the import, the compatibility package)
MODULE_ROWS = [
    ('ImportOs', '''
        import __builtin__
        real_import = __builtin__.__import__
        def refusing(name, globals=None, *args):
            if name == 'os' and (globals or {}).get('__name__') == 'core':
                raise ImportError('refused')
            return real_import(name, globals, *args)
        __builtin__.__import__ = refusing
        ''', support.PYCOMPAT_OK),
    ('ImportPrintExc', 'import traceback\ndel traceback.print_exc\n', support.PYCOMPAT_OK),
    ('ProbeMessage', 'del sys.stdout\n', support.PYCOMPAT_MISSING),
]


class ProgramCopyCase(unittest.TestCase):
    """A copy of the program as core.py in a folder of its own (self.folder),
    and engine trees for child interpreters, one per variant of the
    compatibility package (self.tree(pycompat))."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='core-program-')
        shutil.copy(support.PROGRAM, os.path.join(self.folder, 'core.py'))
        self.trees = {}

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)
        for tree in self.trees.values():
            tree.cleanup()

    def tree(self, pycompat, engine=False):
        if pycompat not in self.trees:
            self.trees[pycompat] = support.EngineTree(pycompat=pycompat, engine=engine)
        return self.trees[pycompat]


class ModuleLineTests(ProgramCopyCase):

    def test_each_failure_names_the_line_of_its_tagged_statement(self):
        if support.skip_unless_built(self):
            return
        for tag, before_import, pycompat in MODULE_ROWS:
            for core_folder, name in ((None, 'init core ('), (self.folder, '<module>')):
                result = support.run_child(engine=self.tree(pycompat), core_folder=core_folder,
                                           before_import=textwrap.dedent(before_import)
                                           + MODULE_FAILURE, call='')
                self.assertEqual(result.status, 7, (tag, result))
                entries = [number for number, function in result.reports[0]
                           if function.startswith(name)]
                self.assertEqual(entries, [lines.line(tag)], (tag, name, result.reports))


# ---------------------------------------------------------------------------
# Every path of run, with the program as core.py and with core.so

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
    ('sys.stderr None, missing path', ['--get-infohash'], 'sys.stderr = None\n', 'core.run()'),
    ('sys.stderr None, rejected torrent', ['--get-infohash', 'bad.torrent'],
     'sys.stderr = None\n', 'core.run()'),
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


class PlainRenditionTests(ProgramCopyCase):
    """The program as core.py in a folder of its own, against core.so, on the
    same engine: the same status, standard output, standard error (of a
    traceback, its last line) and calls into the engine."""

    def tree(self, pycompat):
        return ProgramCopyCase.tree(self, pycompat, engine=True)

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
    support.main()
