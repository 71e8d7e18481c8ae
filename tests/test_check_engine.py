"""./check-engine, the checker of an engine tree against what core calls in
it, run by the interpreter under test (--python).

The demo engine passes: every item ok, status 0, the items being those of
the suites' own mode table and queries, on the program's lines. Copies of
the demo engine with one module broken each fail on their item, with the
words that say why, and on no other; a hanging import is stopped at the
limit, with what it started. A tree whose entry points and send_torrent
leave a marker when called leaves none, --torrent and all. A mode added to
a copy of the program is checked with no change to the checker. Without
--python, the script checks with the interpreter of the build folder, as
./brivane runs; usage errors end with status 2 and a message.
"""

import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import support
from support import lines

CHECKER = os.path.join(support.SOURCE_DIR, 'check-engine')
DEMO = os.path.join(support.SOURCE_DIR, 'demo', 'engine')
TORRENTS = os.path.join(support.SOURCE_DIR, 'demo', 'torrents')
WITH_TORRENT = ['--torrent', os.path.join(TORRENTS, 'sample.torrent')]

TORRENT_DEF = 'Brivane.Core.TorrentDef'
SERVICE = 'Brivane.Core.TS.Service'
LOAD = 'Brivane.Core.TorrentDef.TorrentDef.load(torrent_path)'
GET_INFOHASH = 'Brivane.Core.TorrentDef.TorrentDef.load(...).get_infohash()'
SEND_TORRENT = ('Brivane.Core.TS.Service.TSService(...).send_torrent(torrent_data, '
                'protected=..., infohash=infohash)')
TORRENT_QUERIES = ['--get-infohash', '--get-file-info', '--get-file-info-with-id']


class Report(object):
    """A finished run: status, standard output and error, and the items of
    --json by their text."""

    def __init__(self, process):
        self.out, err = process.communicate()
        self.err = support.without_refs_line(err)
        self.status = process.returncode
        self.items = {}
        if self.out.startswith('{'):
            for line in self.out.splitlines():
                item = support.json_bytes(json.loads(line))
                self.items[item['item']] = item

    def item(self, text):
        if text not in self.items:
            raise AssertionError('no item %r among:\n%s' % (text, '\n'.join(sorted(self.items))))
        return self.items[text]

    def others(self, text=None):
        """The items other than `text` that are neither ok nor waiting for it."""
        return [item for name, item in sorted(self.items.items())
                if name != text and item['status'] != 'ok'
                and not (text and item['status'] == 'not checked' and text in item['note'])]


def start(folders, options=(), python=True, env=None):
    command = [CHECKER]
    if python:
        command += ['--python', support.PYTHON]
    if env is None:
        env = dict(os.environ)
    # What reaches the pipe is what the checker flushed itself.
    env.pop('PYTHONUNBUFFERED', None)
    return subprocess.Popen(command + list(options) + list(folders), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env)


def check(folders, options=(), **kwargs):
    return Report(start(folders, options, **kwargs))


def demo_tree(modules, root=None):
    """A copy of the demo engine with `modules` in place of its own (None:
    removed), in `root` or a new folder."""
    return support.EngineTree(pycompat=support.PYCOMPAT_MISSING, base=DEMO, modules=modules,
                              root=root)


# A torrent definition whose infohash is text, not bytes.
UNICODE_INFOHASH = '''\
class TorrentDef(object):
    @classmethod
    def load(cls, path):
        return cls()
    def get_infohash(self):
        return u'0123456789abcdefghij'
    def get_live(self):
        return False
    def get_protected(self):
        return False
    def save(self):
        return 'd4:infod4:name1:aee'
'''

# (label, the demo's modules replaced (None: removed), options, the item
#  reported, its status, words of its note, exit status)
BROKEN = [
    ('a missing module', {'Brivane.Plugin.EngineWx': None}, [],
     'from Brivane.Plugin.EngineWx import start', 'missing module', 'EngineWx', 1),
    ('a missing name', {'Brivane.version': "VERSION = '3.1.0'\n"}, [],
     'from Brivane.version import VERSION_REV', 'missing name', 'VERSION_REV', 1),
    ('main without fake_client', {'Brivane.Tools.createnode': 'def main(apptype, params): pass\n'},
     [], 'Brivane.Tools.createnode.main(apptype, params, fake_client=True)', 'cannot bind',
     "no parameter 'fake_client'", 1),
    ('create_multi_torrent.main taking two arguments',
     {'Brivane.Tools.create_multi_torrent': 'def main(apptype, params): pass\n'}, [],
     'Brivane.Tools.create_multi_torrent.main(params)', 'cannot bind', "needs 'params'", 1),
    ('start with a third required argument',
     {'Brivane.Plugin.EngineConsole': 'def start(apptype, install_dir, skin): pass\n'}, [],
     'Brivane.Plugin.EngineConsole.start(apptype, install_dir)', 'cannot bind', "needs 'skin'", 1),
    ('TSService without send_torrent',
     {SERVICE: 'class TSService(object):\n    def __init__(self, settings): pass\n'},
     WITH_TORRENT, SEND_TORRENT, 'missing name', 'no attribute send_torrent', 1),
    ('send_torrent without the keyword protected',
     {SERVICE: 'class TSService(object):\n'
               '    def __init__(self, settings): pass\n'
               '    def send_torrent(self, torrent_data, infohash=None): pass\n'},
     [], SEND_TORRENT, 'cannot bind', "no parameter 'protected'", 1),
    ('get_infohash returning unicode', {TORRENT_DEF: UNICODE_INFOHASH}, WITH_TORRENT,
     GET_INFOHASH, 'wrong result', 'unicode, not a byte string', 1),
    ('a torrent the engine rejects', {}, ['--torrent', os.path.join(TORRENTS, 'sample.txt')],
     LOAD, 'call failed', 'not a torrent file', 1),
    ('a module raising at import', {'Brivane.Tools.createtracker': "raise ValueError('half')\n"},
     [], 'from Brivane.Tools.createtracker import main', 'import failed', 'ValueError: half', 1),
    ('a front end without its GUI toolkit',
     {'Brivane.Plugin.EngineWx': 'import wx_of_nowhere\ndef start(apptype, install_dir): pass\n'},
     [], 'from Brivane.Plugin.EngineWx import start', 'import failed',
     'ImportError: No module named wx_of_nowhere', 1),
    ('sys.exit at import', {'Brivane.Plugin.EngineGtk': 'import sys\nsys.exit(3)\n'}, [],
     'from Brivane.Plugin.EngineGtk import start', 'exited', 'SystemExit(3)', 1),
    ('os._exit at import', {'Brivane.Plugin.EngineGtk': 'import os\nos._exit(5)\n'}, [],
     'from Brivane.Plugin.EngineGtk import start', 'exited', 'with status 5', 1),
    ('a kill at import',
     {'Brivane.Plugin.EngineGtk': 'import os, signal\nos.kill(os.getpid(), signal.SIGKILL)\n'},
     [], 'from Brivane.Plugin.EngineGtk import start', 'killed', 'signal 9', 1),
    ('an entry point that is a C builtin', {'Brivane.Tools.createtracker': 'main = max\n'}, [],
     'Brivane.Tools.createtracker.main(apptype, params)', 'unknown', 'builtin (max)', 0),
    ('no compatibility package', {'brivaneengine/pycompat.py': None}, [],
     'from brivaneengine import pycompat', 'absent', 'core will print "not using pycompat"', 0),
]


class DemoEngineTests(unittest.TestCase):

    def test_the_demo_engine_passes(self):
        report = check([DEMO], ['--json'])
        self.assertEqual((report.status, report.err), (0, ''), report.out)
        self.assertEqual([item for item in report.items.values() if item['status'] != 'ok'], [])
        table = check([DEMO])
        self.assertEqual((table.status, table.err), (0, ''), table.out)
        rows = table.out.splitlines()
        self.assertTrue(rows[0].startswith('check-engine: %s, Python ' % DEMO), rows[0])
        self.assertEqual(rows[-1], '%d items: %d ok' % (len(report.items), len(report.items)))
        self.assertEqual([row for row in rows[2:-1] if not row.startswith('ok ')], [])

    def test_the_items_are_the_contract(self):
        # Against the suites' own statement of what core calls: each mode's
        # import and call, on the lines of the program's tags, and the queries'.
        report = check([DEMO], ['--json'])
        for word, module, entry, shape, keywords in support.engine.MODE_ROWS:
            tag = lines.row_tag(word)
            call = '%s.%s(%s%s)' % (module, entry, shape, ''.join(
                [', %s=%r' % pair for pair in sorted(keywords.items())]))
            for text, line in (('from %s import %s' % (module, entry), tag + 'Import'),
                               (call, tag + 'Call')):
                item = report.item(text)
                self.assertTrue('--mode ' + word in item['serves'], item)
                self.assertTrue(lines.line(line) in item['lines'], item)
        for text, serves in (
                ('from brivaneengine import pycompat', ['import core']),
                ('brivaneengine.pycompat.compat', ['every run']),
                ('from Brivane.version import VERSION_REV', ['-v', '--version']),
                (LOAD, TORRENT_QUERIES),
                (GET_INFOHASH, TORRENT_QUERIES),
                ('Brivane.Core.TorrentDef.TorrentDef.load(...).get_live()', TORRENT_QUERIES[1:]),
                ('Brivane.Core.TS.Service.TSService(None)', ['--get-file-info-with-id']),
                (SEND_TORRENT, ['--get-file-info-with-id'])):
            self.assertEqual(report.item(text)['serves'], serves, text)

    def test_no_entry_point_is_called(self):
        # The tools, the front ends and send_torrent leave a marker when
        # called; the torrent's calls are made, and no marker is left. Nor is
        # a compiled file in the tree, where the interpreter may write them.
        # The tree's module named like one of the checker's own, which core
        # never imports, is not the checker's. The tree's path holds a blank
        # and a byte that is no UTF-8.
        folder = tempfile.mkdtemp(prefix='check-engine-marker-')
        marker = os.path.join(folder, 'called')
        leave_marker = 'open(%r, "a").write(%%r)\n' % marker
        modules = {}
        for module, entry in support.engine.ENTRY_MODULES:
            modules[module] = 'def %s(*args, **kwargs):\n    %s' % (
                entry, leave_marker % (module + '\n'))
        modules[SERVICE] = ('class TSService(object):\n'
                            '    def __init__(self, settings): pass\n'
                            '    def send_torrent(self, *args, **kwargs):\n        %s'
                            % (leave_marker % 'send_torrent\n'))
        modules['inspect'] = "raise ImportError('not the interpreter\\'s inspect')\n"
        tree = demo_tree(modules, root=tempfile.mkdtemp(prefix='check engine \xe9-'))
        env = dict(os.environ)
        env.pop('PYTHONDONTWRITEBYTECODE', None)
        try:
            report = check([tree.root], ['--json'] + WITH_TORRENT, env=env)
            compiled = [name for where, dirs, files in os.walk(tree.root)
                        for name in files if not name.endswith('.py')]
        finally:
            tree.cleanup()
            called = os.path.exists(marker) and open(marker).read()
            shutil.rmtree(folder)
        self.assertEqual((called, compiled), (False, []))
        self.assertEqual((report.status, report.err, report.others()), (0, '', []), report.out)
        self.assertEqual(report.item(GET_INFOHASH)['note'],
                         'called: it returned a byte string of 20 bytes')


class BrokenEngineTests(unittest.TestCase):

    def test_each_fault_on_its_item(self):
        for label, modules, options, text, status, words, exit_status in BROKEN:
            tree = demo_tree(modules)
            try:
                report = check([tree.root], ['--json'] + options)
            finally:
                tree.cleanup()
            item = report.item(text)
            self.assertEqual((report.status, item['status']), (exit_status, status),
                             '%s: %s' % (label, item))
            self.assertTrue(words in item['note'], '%s: %s' % (label, item))
            self.assertEqual(item['failed'], exit_status == 1, label)
            self.assertEqual(report.others(text), [], label)

    def test_a_hanging_import_is_stopped_at_the_limit(self):
        # The module and a process it starts write their ids, then wait;
        # another module's import starts a process and returns. All are
        # stopped.
        tree = demo_tree({})
        ids = tree.path('ids')
        starts = '''\
            import os, subprocess, time
            sleeper = subprocess.Popen(['sleep', '60'])
            f = open(%r, 'a')
            f.write(' %%d %%d' %% (os.getpid(), sleeper.pid))
            f.close()
            ''' % ids
        tree.write('Brivane.Tools.createlivestream', starts + 'time.sleep(60)\n')
        tree.write('Brivane.Tools.createtracker',
                   starts + 'def main(apptype, params): pass\n')
        try:
            report = check([tree.root], ['--json', '--limit', '2'])
            pids = [int(word) for word in open(ids).read().split()]
        finally:
            tree.cleanup()
        text = 'from Brivane.Tools.createlivestream import main'
        item = report.item(text)
        self.assertEqual((report.status, item['status']), (1, 'hung'), item)
        self.assertTrue('within 2 s' in item['note'], item)
        self.assertEqual(report.others(text), [])
        self.assertEqual((len(pids), [pid for pid in pids if not ended(pid)]), (4, []))


def ended(pid, wait=5.0):
    """Whether the process `pid` is gone or a zombie, within `wait` seconds."""
    deadline = time.time() + wait
    while True:
        try:
            f = open('/proc/%d/stat' % pid)
        except IOError:
            return True
        try:
            state = f.read().rsplit(')', 1)[1].split()[0]
        finally:
            f.close()
        if state == 'Z':
            return True
        if time.time() > deadline:
            return False
        time.sleep(0.05)


class ProgramTests(unittest.TestCase):
    """A statement added to a copy of the program is checked as it stands."""

    def test_a_ninth_mode(self):
        folder = tempfile.mkdtemp(prefix='check-engine-program-')
        program = os.path.join(folder, 'program.py')
        text = open(support.PROGRAM).read()
        unknown = "        else:\n            print 'unknown mode:', mode"
        self.assertEqual(text.count(unknown), 1)
        f = open(program, 'w')
        f.write(text.replace(unknown, "        elif mode == 'client_qt':\n"
                                      "            from Brivane.Plugin.EngineQt import start\n"
                                      "            start(apptype, install_dir)\n" + unknown))
        f.close()
        tree = demo_tree({'Brivane.Plugin.EngineQt': 'def start(apptype, install_dir): pass\n'})
        try:
            without = check([DEMO], ['--json', '--program', program])
            with_qt = check([tree.root], ['--json', '--program', program])
        finally:
            tree.cleanup()
            shutil.rmtree(folder)
        imports = 'from Brivane.Plugin.EngineQt import start'
        call = 'Brivane.Plugin.EngineQt.start(apptype, install_dir)'
        self.assertEqual(without.status, 1, without.out + without.err)
        self.assertEqual([(without.item(text)['status'], without.item(text)['serves'])
                          for text in (imports, call)],
                         [('missing module', ['--mode client_qt']),
                          ('not checked', ['--mode client_qt'])])
        self.assertEqual(without.others(imports), [])
        self.assertEqual((with_qt.status, with_qt.item(call)['status']), (0, 'ok'), with_qt.out)


class CommandTests(unittest.TestCase):

    def test_the_interpreter_of_the_build_folder(self):
        # A build folder configured for the interpreter under test, and built
        # since: no --python, and an --python that is no Python 2, check with
        # it, and no configure is run.
        build = tempfile.mkdtemp(prefix='check-engine-build-')
        try:
            cache = os.path.join(build, 'CMakeCache.txt')
            f = open(cache, 'w')
            f.write('PYTHON2:FILEPATH=%s\n' % support.PYTHON)
            f.close()
            open(os.path.join(build, '.built'), 'w').close()
            later = os.stat(cache).st_mtime + 10
            os.utime(os.path.join(build, '.built'), (later, later))
            env = dict(os.environ)
            env['CORE_BUILD_DIR'] = build
            default = check([DEMO], python=False, env=env)
            wrong = check([DEMO], ['--python', '/bin/false'], python=False, env=env)
            left = sorted(os.listdir(build))
        finally:
            shutil.rmtree(build)
        self.assertEqual(default.status, 0, default.out + default.err)
        self.assertTrue(' at %s, ' % support.PYTHON in default.out.splitlines()[0], default.out)
        self.assertEqual((wrong.status, wrong.out), (2, ''))
        self.assertTrue('/bin/false is not a Python 2.6 or 2.7 interpreter' in wrong.err,
                        wrong.err)
        self.assertEqual(left, ['.build-lock', '.built', 'CMakeCache.txt'])

    def test_usage_errors(self):
        missing = os.path.join(DEMO, 'no-such-file')
        # (arguments, what the message says)
        for arguments, said in (([], 'no engine folder given'),
                                ([missing], 'is not a folder'),
                                (['--limit', '0', DEMO], '--limit must be a positive number'),
                                (['--torrent', missing, DEMO], 'is not a file'),
                                (['--program', missing, DEMO], 'cannot read the program')):
            report = check(arguments)
            self.assertEqual((report.status, report.out), (2, ''), arguments)
            self.assertTrue(said in report.err, '%s: %s' % (arguments, report.err))


if __name__ == '__main__':
    support.main()
