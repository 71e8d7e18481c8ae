"""Tests of the demo stand-in engine (demo/engine) and the demo launcher.

The sample torrent and its infohash were made and read with Debian's tools:

    mktorrent -d -l 15 -a http://tracker.invalid/announce \
        -o demo/torrents/sample.torrent demo/torrents/sample.txt
    transmission-show demo/torrents/sample.torrent
        Hash: 20b9c84efefd978cd19dabd1ee4390fe58765aa3

The live, protected torrent is written by the stand-in's own bencoder and
read back by transmission-show:

    python2.7 demo/torrents/make_live_torrent.py
    transmission-show demo/torrents/live.torrent
        Hash: b57f57a52005faef5b61bc131c087fa1b970d3e5

The repository is $CORE_SOURCE_DIR, or else the parent of this file's folder.
The launcher tests run only when core.so is found in $CORE_BUILD_DIR (or
<repo>/build).
"""

import binascii
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import support

REPO = os.path.abspath(os.environ.get('CORE_SOURCE_DIR') or
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEMO = os.path.join(REPO, 'demo')
TORRENTS = os.path.join(DEMO, 'torrents')
SAMPLE = os.path.join(TORRENTS, 'sample.torrent')
LIVE = os.path.join(TORRENTS, 'live.torrent')
SAMPLE_INFOHASH = '20b9c84efefd978cd19dabd1ee4390fe58765aa3'
LIVE_INFOHASH = 'b57f57a52005faef5b61bc131c087fa1b970d3e5'

sys.path.insert(0, os.path.join(DEMO, 'engine'))

from Brivane.Core.TorrentDef import TorrentDef
from Brivane.Core.TS.Service import TSService
from Brivane.Core.bencode import bencode
from brivaneengine import pycompat


def read(path):
    f = open(path, 'rb')
    try:
        return f.read()
    finally:
        f.close()


class TempDirCase(unittest.TestCase):

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='demo-engine-')

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def write(self, name, data):
        path = os.path.join(self.tmp, name)
        f = open(path, 'wb')
        try:
            f.write(data)
        finally:
            f.close()
        return path


def good_info(**extra):
    info = {'name': 'a.bin', 'length': 3, 'piece length': 16384,
            'pieces': hashlib.sha1('abc').digest()}
    info.update(extra)
    return info


class DemoTorrentDefTest(TempDirCase):

    def test_infohash_matches_transmission(self):
        for path, expected in [(SAMPLE, SAMPLE_INFOHASH), (LIVE, LIVE_INFOHASH)]:
            infohash = TorrentDef.load(path).get_infohash()
            self.assertEqual(20, len(infohash))
            self.assertEqual(expected, binascii.hexlify(infohash), path)

    def test_flags(self):
        cases = [
            (SAMPLE, False, False),
            (LIVE, True, True),
            (self.write('zero.torrent', bencode({'info': good_info(live=0), 'protected': 0})),
             False, False),
            (self.write('big.torrent', bencode({'info': good_info(live=7), 'protected': 2})),
             True, True),
        ]
        for path, live, protected in cases:
            tdef = TorrentDef.load(path)
            self.assertTrue(tdef.get_live() is live, path)
            self.assertTrue(tdef.get_protected() is protected, path)

    def test_flags_are_read_where_documented(self):
        # live belongs to the info dictionary, protected to the top level.
        swapped = self.write('swapped.torrent', bencode(
            {'info': good_info(protected=1), 'live': 1}))
        tdef = TorrentDef.load(swapped)
        self.assertEqual((False, False), (tdef.get_live(), tdef.get_protected()))

    def test_save_returns_file_bytes(self):
        for path in [SAMPLE, LIVE]:
            self.assertEqual(read(path), TorrentDef.load(path).save())

    def test_load_rejects_with_one_line(self):
        good = bencode({'announce': 'x', 'info': good_info()})
        missing = os.path.join(self.tmp, 'missing.torrent')
        cases = [
            ('missing file', missing, 'cannot read torrent: %s: No such file' % missing),
            ('directory', self.tmp, 'cannot read torrent: %s: ' % self.tmp),
            ('empty', self.write('empty', ''), None),
            ('text file', os.path.join(TORRENTS, 'sample.txt'), None),
            ('multi-line text', self.write('lines', '12\n34\n:' + 'x' * 40), None),
            ('truncated', self.write('trunc', good[:-1]), None),
            ('trailing bytes', self.write('trail', good + 'e'), None),
            ('not a dictionary', self.write('list', 'l4:infoe'), None),
            ('no info', self.write('noinfo', bencode({'announce': 'x'})), None),
            ('info not a dictionary', self.write('infostr', bencode({'info': 'x'})), None),
            ('no pieces', self.write('nopieces', bencode({'info': {'name': 'a', 'length': 1,
                                                                    'piece length': 1}})), None),
            ('unsorted keys', self.write('unsorted', 'd4:infoi1e1:ai1ee'), None),
            ('duplicate keys', self.write('dup', 'd1:ai1e1:ai1ee'), None),
            ('leading zero', self.write('zero', 'd1:ai01ee'), None),
            ('minus zero', self.write('minus', 'd1:ai-0ee'), None),
            ('string length zero-padded', self.write('pad', 'd01:ai1ee'), None),
            ('string past end', self.write('long', 'd1:a9:xe'), None),
            ('live not an integer', self.write('livestr', bencode(
                {'info': good_info(live='yes')})), None),
        ]
        for name, path, prefix in cases:
            if prefix is None:
                prefix = 'not a torrent file: %s: ' % path
            try:
                TorrentDef.load(path)
            except Exception, e:
                message = str(e)
            else:
                self.fail('%s: load accepted %s' % (name, path))
            self.assertTrue(message.startswith(prefix), '%s: %r' % (name, message))
            self.assertFalse('\n' in message, '%s: %r' % (name, message))
            # Short besides the path, however deep the folder of the test.
            self.assertTrue(len(message.replace(path, '')) < 200, '%s: %r' % (name, message))

    def test_infohash_covers_info_bytes_only(self):
        # Entries outside the info dictionary leave the infohash alone.
        info = good_info()
        a = TorrentDef.load(self.write('a', bencode({'info': info})))
        b = TorrentDef.load(self.write('b', bencode({'announce': 'y', 'info': info, 'z': [1]})))
        self.assertEqual(hashlib.sha1(bencode(info)).digest(), a.get_infohash())
        self.assertEqual(a.get_infohash(), b.get_infohash())


class TSServiceTest(unittest.TestCase):

    def test_identifier_is_deterministic_and_follows_each_input(self):
        data = read(SAMPLE)
        infohash = TorrentDef.load(SAMPLE).get_infohash()
        first = TSService(None).send_torrent(data, protected=False, infohash=infohash)
        self.assertEqual(first, TSService(None).send_torrent(data, protected=False,
                                                             infohash=infohash))
        self.assertEqual('ts-' + hashlib.sha1(data + infohash + '0').hexdigest(), first)
        others = [
            TSService(None).send_torrent(data, protected=True, infohash=infohash),
            TSService(None).send_torrent(data, protected=False, infohash=None),
            TSService(None).send_torrent(data + ' ', protected=False, infohash=infohash),
            TSService(None).send_torrent(read(LIVE), protected=False, infohash=infohash),
        ]
        self.assertEqual(len(others) + 1, len(set(others + [first])))


class PycompatTest(TempDirCase):

    def test_compat_declines_every_entry(self):
        for entry in ['', self.tmp, os.path.join(self.tmp, 'pycompat27.pyd'), '/nonexistent']:
            self.assertRaises(ImportError, pycompat.compat, entry)

    def test_imports_carry_on_with_hook_in_front(self):
        pkg = os.path.join(self.tmp, 'hooked_pkg')
        os.mkdir(pkg)
        self.write(os.path.join('hooked_pkg', '__init__.py'), 'VALUE = 42\n')
        sys.path_hooks.insert(0, pycompat.compat)
        sys.path.insert(0, self.tmp)
        try:
            import hooked_pkg
            self.assertEqual(42, hooked_pkg.VALUE)
        finally:
            sys.path.remove(self.tmp)
            sys.path_hooks.remove(pycompat.compat)
            sys.path_importer_cache.pop(self.tmp, None)
            sys.modules.pop('hooked_pkg', None)


class EntryPointTest(unittest.TestCase):

    def capture(self, func, *args, **kwargs):
        from StringIO import StringIO
        saved = sys.stdout
        sys.stdout = StringIO()
        try:
            result = func(*args, **kwargs)
            return result, sys.stdout.getvalue()
        finally:
            sys.stdout = saved

    def test_each_entry_reports_its_call_on_one_line(self):
        from Brivane.Tools import createlivestream, createnode, create_multi_torrent, \
            createtracker
        from Brivane.Plugin import EngineConsole, EngineGtk, EngineWx
        words = ['a', 'b c']
        cases = [
            (createlivestream.main, ('brivane', words), {},
             "Brivane.Tools.createlivestream.main: apptype='brivane' params=['a', 'b c']"),
            (createnode.main, ('brivane', words), {},
             "Brivane.Tools.createnode.main: apptype='brivane' params=['a', 'b c']"
             " fake_client=False"),
            (createnode.main, ('brivane', ['x']), {'fake_client': True},
             "Brivane.Tools.createnode.main: apptype='brivane' params=['x'] fake_client=True"),
            (create_multi_torrent.main, (words,), {},
             "Brivane.Tools.create_multi_torrent.main: params=['a', 'b c']"),
            (createtracker.main, ('other', []), {},
             "Brivane.Tools.createtracker.main: apptype='other' params=[]"),
            (EngineConsole.start, ('brivane', '/opt/b'), {},
             "Brivane.Plugin.EngineConsole.start: apptype='brivane' install_dir='/opt/b'"),
            (EngineGtk.start, ('brivane', '/opt/b'), {},
             "Brivane.Plugin.EngineGtk.start: apptype='brivane' install_dir='/opt/b'"),
            (EngineWx.start, ('brivane', '/opt/b'), {},
             "Brivane.Plugin.EngineWx.start: apptype='brivane' install_dir='/opt/b'"),
        ]
        for func, args, kwargs, line in cases:
            result, out = self.capture(func, *args, **kwargs)
            self.assertEqual(None, result)
            self.assertEqual(line + '\n', out)


def find_core():
    build = os.environ.get('CORE_BUILD_DIR') or os.path.join(REPO, 'build')
    if os.path.isfile(os.path.join(build, 'core.so')):
        return build
    return None


class LauncherTest(unittest.TestCase):
    """demo/brivane.py driving the built module against the stand-in engine."""

    def run_launcher(self, args):
        support.check_core(sys.executable, self.build)
        env = dict(os.environ)
        env['CORE_BUILD_DIR'] = self.build
        proc = subprocess.Popen([sys.executable, os.path.join(DEMO, 'brivane.py')] + args,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                cwd=REPO)
        out, err = proc.communicate()
        return proc.returncode, out, support.without_refs_line(err, sys.executable)

    def setUp(self):
        self.build = find_core()

    def skip_without_core(self):
        if self.build is None:
            if hasattr(self, 'skipTest'):
                self.skipTest('core.so is not built')
            return True
        return False

    def test_launcher_runs_queries_and_modes(self):
        if self.skip_without_core():
            return
        cases = [
            (['--mode', 'client_console'], 0,
             "Brivane.Plugin.EngineConsole.start: apptype='brivane' install_dir=%r\n" % DEMO),
            (['--mode', 'cnode', 'x'], 0,
             "Brivane.Tools.createnode.main: apptype='brivane' params=['x'] fake_client=True\n"),
            (['--mode', 'create_multi_stream', 'a', 'b'], 0,
             "Brivane.Tools.create_multi_torrent.main: params=['a', 'b']\n"),
            (['-v'], 0, 'version: 3.1.0 revision: 1742\n'),
            (['--get-infohash', SAMPLE], 0, SAMPLE_INFOHASH + '\n'),
            ([], 1, 'missing --mode parameter\n'),
            (['--mode', 'bogus'], 1, 'unknown mode: bogus\n'),
        ]
        for args, status, stdout in cases:
            code, out, err = self.run_launcher(args)
            self.assertEqual((status, stdout, ''), (code, out, err), args)

    def test_file_info_reports(self):
        if self.skip_without_core():
            return
        import json
        raw = binascii.unhexlify(SAMPLE_INFOHASH)
        content_id = TSService(None).send_torrent(read(SAMPLE), protected=False, infohash=raw)
        cases = [
            (['--get-file-info', LIVE], {'live': 1, 'infohash': LIVE_INFOHASH}),
            (['--get-file-info', SAMPLE], {'live': 0, 'infohash': SAMPLE_INFOHASH}),
            (['--get-file-info-with-id', SAMPLE],
             {'live': 0, 'infohash': SAMPLE_INFOHASH, 'content_id': content_id}),
        ]
        for args, expected in cases:
            code, out, err = self.run_launcher(args)
            self.assertEqual((0, ''), (code, err), args)
            self.assertEqual(1, len(out.splitlines()), args)
            self.assertEqual(expected, json.loads(out), args)

    def test_rejected_torrent_gives_one_line_on_stderr(self):
        if self.skip_without_core():
            return
        text = os.path.join(TORRENTS, 'sample.txt')
        code, out, err = self.run_launcher(['--get-infohash', text])
        self.assertEqual((1, ''), (code, out))
        self.assertTrue(err.startswith('not a torrent file: %s: ' % text), err)
        self.assertEqual(1, len(err.splitlines()))


if __name__ == '__main__':
    support.main()
