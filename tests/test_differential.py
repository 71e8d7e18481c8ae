"""core.so and launcher/program.py, core's program in plain Python, behave
alike: every scenario of the table runs on both, on the same stand-in engine
and in the same kind of process (support.differential), and all that a host
can see must agree once the differences that are meant have been made alike
(support.differences, the one list of them).

The table covers every path of run, a failure at every tagged statement that
a failure can reach (its `tag`: core.so's entry stands on the tag's line, so
the tag sits on the statement whose failure the program's own frame shows),
and the failure branches that only hostile hosts reach. Scenarios marked
`child` need a process end and run in child interpreters.

    python tests/test_differential.py --show NAME

runs one scenario on both renditions and prints what each showed.
"""

import sys
import unittest

import support
from support import differences, differential, lines, recording
from support.differential import Scenario as S
from support.words import (APPTYPE_INSTALL_DIR, MODE_ROWS, MODE_WORDS, OPTION_WORDS,
                           PARAMS_ONLY)

V, VERSION, MODE, INFOHASH, FILE_INFO, WITH_ID = OPTION_WORDS


def mode_word(shape=None, keywords=False):
    """The first mode word of a row of `shape` (any, if None), with keyword
    arguments or without."""
    return [word for word, module, entry, row_shape, kwargs in MODE_ROWS
            if shape in (None, row_shape) and bool(kwargs) == keywords][0]


FRONT_END = mode_word(APPTYPE_INSTALL_DIR)
WORD_LIST_ONLY = mode_word(PARAMS_ONLY)
FAKE_CLIENT = mode_word(keywords=True)
TORRENT_DEF = support.engine.TORRENT_DEF_MODULE
SERVICE = support.engine.SERVICE_MODULE
WANTS_PATH = [INFOHASH, 'a.torrent']
FILE = [FILE_INFO, 'a.torrent']
ID = [WITH_ID, 'a.torrent']
RAISING_EXIT = 'core.sys = RaisingExitSys()'
RETURNING_EXIT = 'core.sys = ReturningExitSys()'


def raise_at(key, exception=None):
    return 'ENGINE.raise_at(%r, %s)' % (key, exception or 'ValueError(%r)' % key)


def hide(module):
    return 'sys.modules[%r] = None' % module


def main_paths():
    """Every way run ends without a hostile host."""
    scenarios = [
        S('missing mode', [], path=True),
        S('missing mode, --mode last', ['a', MODE], path=True),
        S('unknown mode', [MODE, MODE_WORDS[0].capitalize()], path=True),
        S('version', [V], path=True),
        S('--version', [VERSION, 'x'], path=True),
        S('infohash', WANTS_PATH, path=True),
        S('infohash, rejected torrent', [INFOHASH, 'bad.torrent'], path=True),
        S('infohash, text conversion fails', WANTS_PATH,
          setup=raise_at('load', 'StrFails()'), path=True),
        S('missing path', [FILE_INFO], path=True),
        S('file info', FILE, path=True),
        S('file info, live', FILE, setup='ENGINE.live = [1]', path=True),
        S('file info, get_live raises', FILE, setup=raise_at('get_live'), path=True),
        S('file info with id', ID, path=True),
        S('file info with id, no content id', ID, setup='ENGINE.content_id = None', path=True),
        S('file info with id, service missing', ID, setup=hide(SERVICE), path=True),
        S('file info with id, conversion fails', ID, setup=raise_at('send_torrent', 'StrFails()')),
        S('words from sys.argv', argv=[WITH_ID, 'a.torrent'], call='core.run()', path=True),
        S('words from the caller', ['x', MODE, MODE_WORDS[1], 'y'], path=True),
        S('sys.exit returns', [V], setup='sys.exit = lambda *args: None', path=True),
        S('query fails, sys.exit returns', WANTS_PATH,
          setup='sys.exit = lambda *args: None; ' + raise_at('load')),
        S('conversion fails, sys.exit returns', FILE,
          setup='sys.exit = lambda *args: None; ' + raise_at('load', 'StrFails()')),
        S('no sys.stdout', [V], setup='del sys.stdout', path=True),
        # A print to a stream that is None writes on sys.stdout.
        S('missing path, sys.stderr None', [INFOHASH], setup='sys.stderr = None', path=True),
        S('infohash, rejected torrent, sys.stderr None', [INFOHASH, 'bad.torrent'],
          setup='sys.stderr = None', path=True),
        S('version, sys.stdout None', [V], setup='sys.stdout = None', path=True),
        S('compatibility importer', [MODE, FRONT_END], setup='core.use_pycompat = True',
          path=True),
        S('apptype rebound', [MODE, FAKE_CLIENT, 'w'], setup='core.apptype = "other"',
          path=True),
        S('apptype deleted', [MODE, WORD_LIST_ONLY, 'w'], setup='del core.apptype'),
        S('tool raises', [MODE, MODE_WORDS[-1]], setup=raise_at('main'), path=True),
        S('tool exits', [MODE, MODE_WORDS[0]], setup=raise_at('main', 'SystemExit(3)'),
          path=True),
        S('load interrupted', WANTS_PATH, setup=raise_at('load', 'KeyboardInterrupt()'),
          path=True),
        S('truth tests of the comparisons', [MODE, Word_answering()]),
    ]
    for word, module, entry, shape, kwargs in MODE_ROWS:
        scenarios.append(S('mode ' + word, [MODE, word, 'w'], path=True))
    return scenarios


def Word_answering():
    """A mode word whose comparisons answer Truth objects, true for "node"."""
    return recording.Word('n', answer=lambda other: recording.Truth(
        'mode == %r' % other, other == MODE_WORDS[1]))


def binding():
    """run's argument: by position, by keyword, and each error."""
    return [
        S('no argument', call='core.run()'),
        S('None by position', call='core.run(None)'),
        S('params by keyword', [V], call='core.run(params=WORDS)'),
        S('two positional', [], call='core.run(WORDS, WORDS)', tag='DefRun'),
        S('three positional', [], call='core.run(WORDS, WORDS, WORDS)', tag='DefRun'),
        S('two positional and a keyword', [], call='core.run(WORDS, WORDS, foo=1)',
          tag='DefRun'),
        S('by position and by keyword', [], call='core.run(WORDS, params=WORDS)', tag='DefRun'),
        S('unexpected keyword', call='core.run(foo=1)', tag='DefRun'),
        S('keyword as long as params', call='core.run(paramz=1)', tag='DefRun'),
        S('an integer keyword', call='core.run(**{1: 2})', tag='DefRun'),
        S('params met first, then an offending key', [V],
          call='core.run(**%s)' % params_first('WORDS'), tag='DefRun'),
        S('params of other bytes met first, then an offending key', [V],
          call='core.run(**%s)' % params_first('WORDS', "''.join(['par', 'ams'])"), tag='DefRun'),
        S('params met last, after an offending key', [V],
          call='core.run(**%s)' % params_first('WORDS', last=True), tag='DefRun'),
    ]


def params_first(value, key="'params'", last=False):
    """A dictionary display whose walk meets `key` (a "params") before (or
    after) a key that run does not take."""
    for other in ['foo', 'bar', 'baz', 'qux', 'other', 'spam', 'eggs']:
        order = list({'params': 1, other: 2})
        if (order[0] == 'params') != last:
            return '{%s: %s, %r: 1}' % (key, value, other)
    raise AssertionError('no key met after params')


def statement_failures():
    """A failure at each tagged statement of run that a failure can reach."""
    scenarios = [
        # the environment
        S('sys.argv empty', setup='sys.argv = []', tag='InstallDir'),
        S('use_pycompat truth test raises', setup='core.use_pycompat = Raising()',
          tag='UsePycompat'),
        S('pycompat without compat', setup='core.use_pycompat = True; core.pycompat = object()',
          tag='InsertHook'),
        S('sys.path without insert',
          setup='core.use_pycompat = True; core.pycompat = Hook(); sys.path = ()',
          tag='InsertArchive'),
        S('sys.argv without length', call='core.run()', setup='sys.argv = Argv()',
          tag='ArgvLength'),
        S('sys.argv slice fails', call='core.run()', setup='sys.argv = Argv(2)', tag='ArgvSlice'),
        # the scan: its loop, comparisons, items, deletions and missing paths
        S('word list without length', call='core.run(5)', tag='ScanLoop'),
        S('--mode, length fails', "Words([%r, 'x'], length_at=2)" % MODE, tag='ScanMode'),
        S('--mode, value fails', "Words([%r, 'x'], get_at=1)" % MODE, tag='ScanModeValue'),
        S('--mode, value not removed', "Words([%r, 'x'], delete_at=1)" % MODE,
          tag='ScanModeRemoveValue'),
        S('--mode, option not removed', "Words([%r, 'x'], delete_at=2)" % MODE,
          tag='ScanModeRemoveOption'),
        S('--mode in a tuple', '(%r, "x")' % MODE, tag='ScanModeRemoveValue'),
        S('--get-infohash, length fails', "Words([%r], length_at=2)" % INFOHASH,
          tag='InfohashMissingPathTest'),
        S('missing path, no sys.stderr', [INFOHASH], setup='del sys.stderr',
          tag='InfohashMissingPathPrint'),
        S('missing path, exit raises', [INFOHASH], setup=RAISING_EXIT,
          tag='InfohashMissingPathExit'),
        S('missing path, exit returns', [INFOHASH], setup=RETURNING_EXIT),
        S('--get-infohash, value fails', "Words(%r, get_at=1)" % WANTS_PATH, tag='InfohashValue'),
        S('--get-infohash, value not removed', "Words(%r, delete_at=1)" % WANTS_PATH,
          tag='InfohashRemoveValue'),
        S('--get-infohash, option not removed', "Words(%r, delete_at=2)" % WANTS_PATH,
          tag='InfohashRemoveOption'),
        S('--get-file-info, length fails', "Words([%r], length_at=2)" % FILE_INFO,
          tag='FileInfoMissingPathTest'),
        S('missing path of the file info, no sys.stderr', [WITH_ID], setup='del sys.stderr',
          tag='FileInfoMissingPathPrint'),
        S('missing path of the file info, exit raises', [FILE_INFO], setup=RAISING_EXIT,
          tag='FileInfoMissingPathExit'),
        S('--get-file-info, value fails', "Words(%r, get_at=1)" % FILE, tag='FileInfoValue'),
        S('--get-file-info-with-id, value not removed', "Words(%r, delete_at=1)" % ID,
          tag='FileInfoRemoveValue'),
        S('--get-file-info, option not removed', "Words(%r, delete_at=2)" % FILE,
          tag='FileInfoRemoveOption'),
        # the version query
        S('version module missing', [V], setup=hide('Brivane.version'), tag='VersionImport'),
        S('version, no sys.stdout', [V], setup='del sys.stdout', tag='VersionPrint'),
        S('version, exit raises', [V], setup=RAISING_EXIT, tag='VersionExit'),
        # the infohash query and its guard
        S('infohash, binascii missing', WANTS_PATH, setup=hide('binascii'),
          tag='InfohashImportBinascii'),
        S('infohash, TorrentDef missing', WANTS_PATH, setup=hide(TORRENT_DEF),
          tag='InfohashImportTorrentDef'),
        S('infohash, TorrentDef missing from its module', WANTS_PATH,
          setup='del sys.modules[%r].TorrentDef' % TORRENT_DEF, tag='InfohashImportTorrentDef'),
        S('infohash, load fails', WANTS_PATH, setup=raise_at('load'), tag='InfohashLoad'),
        S('infohash, get_infohash fails', WANTS_PATH, setup=raise_at('get_infohash'),
          tag='InfohashPrint'),
        S('infohash, exit raises', WANTS_PATH, setup=RAISING_EXIT, tag='InfohashExit'),
        S('infohash failure, no sys.stderr', WANTS_PATH,
          setup=raise_at('load') + '; del sys.stderr', tag='InfohashHandlerPrint'),
        S('infohash failure, exit raises', WANTS_PATH,
          setup=raise_at('load') + '; ' + RAISING_EXIT, tag='InfohashHandlerExit'),
        # the file information report and its guard
        S('file info, binascii missing', FILE, setup=hide('binascii'), tag='FileImportBinascii'),
        S('file info, json missing', FILE, setup=hide('json'), tag='FileImportJson'),
        S('file info, TorrentDef missing', ID, setup=hide(TORRENT_DEF),
          tag='FileImportTorrentDef'),
        S('file info, service missing', ID, setup=hide(SERVICE), tag='FileImportService'),
        S('file info, TSService missing from its module', ID,
          setup='del sys.modules[%r].TSService' % SERVICE, tag='FileImportService'),
        S('file info, load fails', FILE, setup=raise_at('load'), tag='FileLoad'),
        S('file info, get_infohash fails', FILE, setup=raise_at('get_infohash'),
          tag='FileInfohash'),
        S('file info, get_live fails', FILE, setup=raise_at('get_live'), tag='FileLive'),
        S('file info, truth test of live fails', FILE, setup='ENGINE.live = Raising()',
          tag='FileLive'),
        S('file info, infohash None', FILE, setup='ENGINE.infohash = None', tag='FileInfo'),
        S('file info, save fails', ID, setup=raise_at('save'), tag='FileSave'),
        S('file info, TSService fails', ID, setup=raise_at('TSService'), tag='FileService'),
        S('file info, get_protected fails', ID, setup=raise_at('get_protected'),
          tag='FileSendTorrent'),
        S('file info, send_torrent fails', ID, setup=raise_at('send_torrent'),
          tag='FileSendTorrent'),
        S('file info, content id not serialisable', ID, setup='ENGINE.content_id = Unserialisable()',
          tag='FilePrint'),
        S('file info, no sys.stdout', FILE, setup='del sys.stdout', tag='FilePrint'),
        S('file info, exit raises', FILE, setup=RAISING_EXIT, tag='FileExit'),
        S('file info failure, no sys.stderr', FILE, setup=raise_at('load') + '; del sys.stderr',
          tag='FileHandlerPrint'),
        S('file info failure, exit raises', ID, setup=raise_at('load') + '; ' + RAISING_EXIT,
          tag='FileHandlerExit'),
        # the mode dispatch
        S('missing mode, no sys.stdout', setup='del sys.stdout', tag='MissingModePrint'),
        S('missing mode, exit raises', setup=RAISING_EXIT, tag='MissingModeExit'),
        S('missing mode, exit returns', setup=RETURNING_EXIT),
        S('unknown mode, no sys.stdout', [MODE, 'nope'], setup='del sys.stdout',
          tag='UnknownModePrint'),
        S('unknown mode, exit raises', [MODE, 'nope'], setup=RAISING_EXIT,
          tag='UnknownModeExit'),
        S('missing mode, the exit request leaves run', tag='MissingModeExit'),
        # the outer guard
        S('print_exc raises', setup="sys.argv = []; core.print_exc = raiser(RuntimeError('no'))",
          tag='OuterPrintExc'),
        S('os without _exit', setup='sys.argv = []; core.os = NoExitOs()', tag='OuterExit'),
        S('tool interrupted', [MODE, MODE_WORDS[0]], setup=raise_at('main', 'KeyboardInterrupt()'),
          tag=lines.row_tag(MODE_WORDS[0]) + 'Call'),
    ]
    # Each comparison that the scan makes of "--get-file-info-with-id".
    for number, tag in enumerate(['ScanVersion', 'ScanVersion', 'ScanMode', 'ScanInfohash',
                                  'ScanFileInfo', 'ScanFileInfo', 'ScanWhichFileInfo',
                                  'ScanWhichFileInfoWithId']):
        scenarios.append(S('comparison %d of %s raises' % (number + 1, WITH_ID),
                           "[CountingWord(%r, at=%d), 'a.torrent']" % (WITH_ID, number + 1),
                           tag=tag))
    for word, module, entry, shape, kwargs in MODE_ROWS:
        tag = lines.row_tag(word)
        scenarios.append(S('mode %s: comparison raises' % word,
                           "[%r, CountingWord('x', against=%r)]" % (MODE, word), tag=tag + 'Test'))
        scenarios.append(S('mode %s: module missing' % word, [MODE, word], setup=hide(module),
                           tag=tag + 'Import'))
        scenarios.append(S('mode %s: %s missing' % (word, entry), [MODE, word],
                           setup='del sys.modules[%r].%s' % (module, entry), tag=tag + 'Import'))
        scenarios.append(S('mode %s: entry raises' % word, [MODE, word],
                           setup=raise_at('%s.%s' % (module, entry)), tag=tag + 'Call'))
    return scenarios


def hostile_branches():
    """The failure branches that only a hostile host reaches."""
    return [
        S('os.path without dirname', setup='core.os = OsWith(Path(missing=["dirname"]))',
          tag='InstallDir'),
        S('os.path without join, with the compatibility importer',
          setup='core.use_pycompat = True; core.os = OsWith(Path(missing=["join"]))',
          tag='InsertArchive'),
        S('sys.path_hooks.insert raises',
          setup='core.use_pycompat = True; core.sys = SysWith(path_hooks=RaisingInsert())',
          tag='InsertHook'),
        S('sys.path.insert raises',
          setup='core.use_pycompat = True; core.sys = SysWith(path=RaisingInsert())',
          tag='InsertArchive'),
        S('abspath deletes sys.argv', call='core.run()',
          setup='core.os = OsWith(Path(abspath=then(deleting(sys, "argv"), os.path.abspath)))',
          tag='ArgvLength'),
        S('the length of sys.argv deletes sys.argv', call='core.run()',
          setup='sys.argv = Argv(2, on_length=deleting(sys, "argv"))', tag='ArgvSlice'),
        S('version, a raising write with the soft-space flag set', [V],
          setup='sys.stdout = Stream("stdout", IOError(32, "Broken pipe"), softspace=1)',
          tag='VersionPrint'),
        S('missing mode, a raising write with the soft-space flag set',
          setup='sys.stdout = Stream("stdout", IOError(32, "Broken pipe"), softspace=1)',
          tag='MissingModePrint'),
        S('missing path, the soft-space flag set', [FILE_INFO],
          setup='sys.stderr.softspace = 1'),
        S('infohash, binascii without hexlify', WANTS_PATH,
          setup='sys.modules["binascii"] = NoHexlify("binascii")', tag='InfohashPrint'),
        S('file info, binascii without hexlify', FILE,
          setup='sys.modules["binascii"] = NoHexlify("binascii")', tag='FileInfo'),
        S('version, a unicode VERSION that ends in a line end', [V],
          setup='sys.modules["Brivane.version"].VERSION = u"1.0\\n"'),
        S('use_pycompat deleted', setup='del core.use_pycompat', tag='UsePycompat'),
        S('apptype deleted, a mode that passes it', [MODE, MODE_WORDS[1]],
          setup='del core.apptype', tag=lines.row_tag(MODE_WORDS[1]) + 'Call'),
        S('sys deleted', [V], setup='del core.sys', tag='InstallDir'),
    ]


REFUSING = """
import __builtin__
real_import = __builtin__.__import__
def refusing(name, globals=None, *args):
    if name == %r and (globals or {}).get('__name__') == 'core':
        raise ImportError('refused')
    return real_import(name, globals, *args)
__builtin__.__import__ = refusing
"""

DELETES_NAME = """
import __main__, sys
__main__.delete_global(sys.modules['core'], '__name__')
"""


def process_ends():
    """What only a process of its own shows: an import of core, the real
    os._exit, and what leaves run to the interpreter."""
    return [
        S('the outer guard ends the process', [MODE, MODE_WORDS[-1]], child=True,
          setup='def main(*args):\n    print "tool line"\n    raise ValueError("tool failed")\n'
                'ENGINE.behaviour["main"] = main\nprint "launcher line"'),
        S('the exit status of a query', [V], child=True),
        S('a tool exits with its own status', [MODE, MODE_WORDS[0]], child=True,
          setup=raise_at('main', 'SystemExit(3)')),
        S('an interrupt leaves run', WANTS_PATH, child=True,
          setup=raise_at('load', 'KeyboardInterrupt()')),
        S('import without the compatibility package', [V], child=True,
          pycompat=support.PYCOMPAT_MISSING, path=True),
        S('the compatibility package without pycompat', [V], child=True,
          pycompat=support.PYCOMPAT_ABSENT),
        S('the compatibility package interrupts its import', [V], child=True,
          pycompat=support.raising('KeyboardInterrupt')),
        S('the probe\'s caught exception', [V], child=True,
          pycompat=support.raising('ValueError("probe")'),
          before_import='sys.stdout = ReportingStream(sys.stdout)', tag='ProbeImport'),
        S('import of os refused', [V], child=True, before_import=REFUSING % 'os',
          tag='ImportOs'),
        S('import of sys refused', [V], child=True, before_import=REFUSING % 'sys',
          tag='ImportSys'),
        S('traceback without print_exc', [V], child=True,
          before_import='import traceback\ndel traceback.print_exc', tag='ImportPrintExc'),
        S('no sys.stdout and no compatibility package', [V], child=True,
          before_import='del sys.stdout', pycompat=support.PYCOMPAT_MISSING, tag='ProbeMessage'),
        S('the compatibility package deletes core.__name__', [V], child=True,
          pycompat=DELETES_NAME, tag='SelfRun'),
        S('an xrange whose positions cannot be iterated', [V], child=True,
          before_import='import __builtin__\n__builtin__.xrange = NoPositions', tag='ScanLoop'),
        S('an xrange whose positions cannot be added to', [MODE, 'x'], child=True,
          before_import='import __builtin__\n__builtin__.xrange = UnaddablePositions',
          tag='ScanModeValue'),
    ]


# Tags that no failure reaches but one of memory: a dictionary item or a
# module global set, a new list made; the conversion's own failure, whose
# entry is discarded with it.
UNREACHED = ['Apptype', 'FileContentId', 'FileConvert', 'InfohashConvert', 'ParamsEmpty',
             'ProbeNoPycompat', 'ProbeUsePycompat', 'TestDict']

SCENARIOS = (main_paths() + binding() + statement_failures() + hostile_branches()
             + process_ends())


class TableTests(unittest.TestCase):

    def test_every_scenario_names_its_own(self):
        names = [scenario.name for scenario in SCENARIOS]
        self.assertEqual(sorted(set(names)), sorted(names))

    def test_every_tag_that_a_failure_reaches_has_a_scenario(self):
        tagged = set([scenario.tag for scenario in SCENARIOS if scenario.tag])
        self.assertEqual(sorted(set(lines.tags()) - set(UNREACHED) - tagged), [])
        self.assertEqual(sorted(tagged - set(lines.tags())), [])


class Comparison(object):
    """Each scenario of a kind on both renditions: alike, and core.so's
    entries on the line of the scenario's tag."""

    def test_each_scenario_behaves_alike(self):
        if support.skip_unless_built(self):
            return
        failures = []
        for scenario in SCENARIOS:
            if scenario.child == self.CHILD:
                core_so, program = self.observe(scenario)
                failures.append(differential.compare(scenario, core_so, program))
                if scenario.tag and lines.line(scenario.tag) not in differences.own_lines(core_so):
                    failures.append('scenario %r: no entry of core.so on the line of @%s (%d), '
                                    'only on %s' % (scenario.name, scenario.tag,
                                                    lines.line(scenario.tag),
                                                    sorted(differences.own_lines(core_so))))
        failures = [failure for failure in failures if failure]
        self.assertEqual(len(failures), 0, '\n\n'.join(failures))


class InProcessTests(Comparison, unittest.TestCase):
    """The scenarios that need no process end, in this process."""
    CHILD = False

    def observe(self, scenario):
        core_so, program = renditions()
        return differential.observe(scenario, core_so), differential.observe(scenario, program)


class ChildTests(Comparison, unittest.TestCase):
    """The scenarios that need a process end, in child interpreters."""
    CHILD = True

    def setUp(self):
        self.trees = differential.Trees()

    def tearDown(self):
        self.trees.cleanup()

    def observe(self, scenario):
        return (differential.observe_child(scenario, self.trees),
                differential.observe_child(scenario, self.trees,
                                           core_folder=self.trees.program))


# A real difference of each kind that a rule makes alike still fails: (rule,
# scenario, the rendition whose observation is changed, the text or value
# replaced, its replacement, which occurrence: ALL, or -n for the n-th from
# the last, in the order of the observation's fields by name).
ALL, LAST = None, -1
RULE_CASES = [
    ('import arguments', 'version', 'program', "'VERSION'", "'VERSION_REV'", ALL),
    ('import arguments', 'file info', 'core.so', "'json'", "'binascii'", ALL),
    ('missing global', 'sys deleted', 'program', "name 'sys'", "name 'os'", ALL),
    ('from-import of a missing name', 'infohash, TorrentDef missing from its module', 'program',
     'import name TorrentDef', 'import name Torrent', ALL),
    ('argument errors of run', 'two positional', 'core.so', '(2 given)', '(3 given)', ALL),
    ('argument errors of run', 'unexpected keyword', 'program', "'foo'", "'bar'", ALL),
    ('traceback entries', 'sys.argv empty', 'core.so', 'line %d, in core.run' % lines.line(
        'InstallDir'), 'line %d, in core.run' % (lines.line('InstallDir') + 1), ALL),
    ('traceback entries', 'infohash, load fails', 'program', 'raise exception',
     'raise  exception', ALL),
    ('builtins fallback', 'the compatibility package deletes core.__name__', 'program', 1, 0,
     ALL),
    ('soft space', 'version', 'core.so', 'revision:', 'revision: ', ALL),
    ('soft space', 'version', 'program', ('stdout', 0), ('stdout', 1), LAST),
    ('blank after a unicode item', 'version, a unicode VERSION that ends in a line end',
     'core.so', u'1.0\n', '1.0\n', ALL),
    ('slice of sys.argv', 'words from sys.argv', 'core.so', 'slice(1, ', 'slice(2, ', ALL),
    ('exception being handled after a handler', 'query fails, sys.exit returns', 'core.so',
     recording.CALLERS, 'ValueError: load', -2),
]


def replaced(value, old, new, which):
    """`value` (an observation, or any part of one) with `old` replaced by
    `new`: a leaf equal to it and of its type, or a text that holds it;
    every occurrence (ALL), or one counted from the last (-1, -2, ...)."""
    seen = [0]

    def holds(item):
        # A text holds a text of its own type: a byte string that is not
        # ASCII (a path) never meets a unicode one.
        return type(item) == type(old) and (
            item == old or (isinstance(item, basestring) and old in item))

    def walk(item, replace_at):
        if holds(item):
            seen[0] += 1
            if replace_at not in (ALL, seen[0]):
                return item
            if type(item) == type(old) and item == old:
                return new
            return item.replace(old, new)
        if isinstance(item, (list, tuple)):
            return type(item)([walk(part, replace_at) for part in item])
        if isinstance(item, (recording.Exc, differential.Observation)):
            copy = object.__new__(type(item))
            copy.__dict__ = dict([(key, walk(part, replace_at))
                                  for key, part in sorted(item.__dict__.items())])
            return copy
        return item
    if which is ALL:
        return walk(value, ALL)
    walk(value, 0)
    chosen, seen[0] = seen[0] + 1 + which, 0
    return walk(value, chosen)


class RuleCaseTests(unittest.TestCase):
    """Each rule of support.differences leaves a real difference of its kind
    to fail; every rule has such a case."""

    def test_a_difference_that_a_rule_does_not_mean_fails(self):
        if support.skip_unless_built(self):
            return
        trees = differential.Trees()
        wrong = []
        try:
            for rule, name, changed, old, new, which in RULE_CASES:
                scenario = [s for s in SCENARIOS if s.name == name][0]
                case = (scenario.child and ChildTests or InProcessTests)(
                    'test_each_scenario_behaves_alike')
                case.trees = trees
                core_so, program = case.observe(scenario)
                self.assertEqual(differential.compare(scenario, core_so, program), '', name)
                if changed == 'core.so':
                    core_so = replaced(core_so, old, new, which)
                else:
                    program = replaced(program, old, new, which)
                if not differential.compare(scenario, core_so, program):
                    wrong.append('%s: %r for %r in %s passes' % (rule, new, old, name))
        finally:
            trees.cleanup()
        self.assertEqual(wrong, [])
        self.assertEqual(sorted(set([case[0] for case in RULE_CASES])), sorted(
            [rule for rule, reason in differences.RULES if rule not in differences.UNMET]))


def renditions():
    return support.harness._imported_core(), support.import_program()


def show(name):
    found = [scenario for scenario in SCENARIOS if scenario.name == name]
    if not found:
        raise SystemExit('no scenario %r' % name)
    scenario = found[0]
    case = (scenario.child and ChildTests or InProcessTests)('test_each_scenario_behaves_alike')
    case.setUp()
    try:
        left, right = case.observe(scenario)
    finally:
        case.tearDown()
    for label, observation in (('core.so', left), ('program', right)):
        print '=== %s' % label
        for field, field_lines in differential.canonical(scenario, observation):
            print '%s:' % field
            for line in field_lines:
                print '    ' + line
    print differential.compare(scenario, left, right) or 'alike'


if __name__ == '__main__':
    if sys.argv[1:2] == ['--show']:
        show(sys.argv[2])
    else:
        unittest.main()
