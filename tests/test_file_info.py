"""Tests of the file information report of core.run ("--get-file-info" and
"--get-file-info-with-id"), in this process against the stand-in engine;
the endings in child processes and the demo launcher on the real torrent
are in test_queries.py.
"""

import binascii
import json
import sys
import types

import support
from support.engine import CONTENT_ID, INFOHASH, INFOHASH_HEX
from support.queries import QueryCase, RefusingStream, Truth, Unconvertible, traceback_ending

FILE = ['--get-file-info', 't.torrent']
WITH_ID = ['--get-file-info-with-id', 't.torrent']


class FileInfoCase(QueryCase):

    def report(self, words, stdout=None):
        """The outcome of a report that succeeded, and its parsed object."""
        outcome = self.query(words, stdout=stdout)
        self.assertEqual((0, ''), (outcome.ending, outcome.err), repr(outcome))
        self.assertEqual(1, outcome.out.count('\n'), repr(outcome))
        self.assertTrue(outcome.out.endswith('\n'), repr(outcome))
        return outcome, json.loads(outcome.out)

    def reset(self):
        self.patch.restore()
        self.engine.behaviour.clear()
        del self.engine.calls[:]
        del self.fake_os.exits[:]


class ReportTest(FileInfoCase):

    def test_plain_report_has_live_and_hex_infohash_only(self):
        outcome, info = self.report(FILE)
        self.assertEqual({'live': 0, 'infohash': INFOHASH_HEX}, info)
        # The text is json.dumps of the dictionary with no options.
        self.assertEqual(json.dumps({'live': 0, 'infohash': INFOHASH_HEX}) + '\n', outcome.out)
        # No service, and none of its steps.
        self.assertEqual(['load', 'get_infohash', 'get_live'], self.calls())
        self.assertEqual(('load', ('t.torrent',)), self.engine.calls[0][1:3])

    def test_live_is_the_number_one_or_zero(self):
        class Sized(object):
            def __len__(self):
                return 0
        cases = [
            (None, 0), ([], 0), ({}, 0), ('', 0), (Sized(), 0), (False, 0), (0, 0),
            ('no', 1), ([0], 1), (True, 1), (2, 1), (object(), 1),
        ]
        for words in (FILE, WITH_ID):
            for value, live in cases:
                self.behave('get_live', lambda value=value: value)
                outcome, info = self.report(words)
                self.assertEqual(live, info['live'], repr(value))
                self.assertTrue(type(info['live']) is int, repr(value))
                self.assertTrue(('"live": %d' % live) in outcome.out, outcome.out)

    def test_content_id_is_left_out_only_for_none(self):
        marker = []
        cases = [
            (None, marker), ('', ''), (0, 0), (False, False), ('cid-1', 'cid-1'),
            ([1, 'a'], [1, 'a']), (u'caf\xe9', u'caf\xe9'),
        ]
        for value, expected in cases:
            self.behave('send_torrent', lambda value=value: value)
            outcome, info = self.report(WITH_ID)
            if expected is marker:
                self.assertEqual({'live': 0, 'infohash': INFOHASH_HEX}, info)
            else:
                self.assertEqual(['content_id', 'infohash', 'live'], sorted(info), repr(value))
                self.assertEqual(expected, info['content_id'], repr(value))
                # 0 stays a number and False the JSON word.
                self.assertTrue(('"content_id": %s' % json.dumps(expected)) in outcome.out,
                                outcome.out)

    def test_unserialisable_content_id_gives_the_serialiser_text(self):
        for value in [object(), set([1]), 1j]:
            try:
                json.dumps({'content_id': value})
            except TypeError:
                message = str(sys.exc_info()[1])
            self.behave('send_torrent', lambda value=value: value)
            self.assertOutcome((1, '', message + '\n'), self.query(WITH_ID), repr(value))

    def test_service_call_and_step_order(self):
        torrent_data = ['the', 'saved', 'torrent']
        is_protected = object()
        self.behave('save', lambda: torrent_data)
        self.behave('get_protected', lambda: is_protected)
        self.behave('get_live', lambda: Truth(self.engine, True))
        outcome, info = self.report(WITH_ID)
        self.assertEqual(['load', 'get_infohash', 'get_live', 'truth', 'save', 'TSService',
                          'get_protected', 'send_torrent'], self.calls())
        service_args = self.engine.calls[5][2:]
        self.assertEqual(((None,), {}), service_args)
        args, kwargs = self.engine.calls[7][2:]
        self.assertEqual(1, len(args))
        self.assertTrue(args[0] is torrent_data)
        self.assertEqual(['infohash', 'protected'], sorted(kwargs))
        self.assertTrue(kwargs['protected'] is is_protected)
        # The raw infohash itself, while the report shows its hex text.
        self.assertEqual(INFOHASH, kwargs['infohash'])
        self.assertEqual({'live': 1, 'infohash': INFOHASH_HEX, 'content_id': CONTENT_ID}, info)

    def test_raw_infohash_object_reaches_the_service(self):
        class Raw(str):
            pass
        raw = Raw('\xaa' * 20)
        self.behave('get_infohash', lambda: raw)
        outcome, info = self.report(WITH_ID)
        self.assertEqual('aa' * 20, info['infohash'])
        self.assertTrue(self.engine.calls[-1][3]['infohash'] is raw)


class FailureTest(FileInfoCase):

    def test_guarded_step_failure_prints_its_text_alone(self):
        try:
            binascii.hexlify(None)
        except TypeError:
            hexlify_none = str(sys.exc_info()[1])
        service = self.module('Brivane.Core.TS.Service')

        def refusing_dumps(*args, **kwargs):
            raise ValueError('dumps refused')

        def patch_dumps():
            self.patch.set(sys.modules['json'], 'dumps', refusing_dumps)

        def no_send_torrent():
            self.patch.delete(service.TSService, 'send_torrent')

        def no_load():
            self.patch.set(self.module('Brivane.Core.TorrentDef'), 'TorrentDef',
                           type('TorrentDef', (object,), {}))

        def no_dumps():
            self.patch.delete(sys.modules['json'], 'dumps')

        def missing(owner, name):
            return support.error_of(getattr, owner, name).split(': ', 1)[1]

        # (label, words, failing step or arrange function, stdout, message)
        boom = ValueError('boom')
        cases = [
            ('load', FILE, 'load', None, 'boom'),
            ('get_infohash', FILE, 'get_infohash', None, 'boom'),
            ('get_live', FILE, 'get_live', None, 'boom'),
            ('truth test', FILE,
             lambda: self.behave('get_live', lambda: Truth(self.engine, boom)), None, 'boom'),
            ('hexlify of None', FILE, lambda: self.behave('get_infohash', lambda: None), None,
             hexlify_none),
            ('save', WITH_ID, 'save', None, 'boom'),
            ('TSService(None)', WITH_ID, 'TSService', None, 'boom'),
            ('get_protected', WITH_ID, 'get_protected', None, 'boom'),
            ('send_torrent', WITH_ID, 'send_torrent', None, 'boom'),
            ('no send_torrent', WITH_ID, no_send_torrent, None,
             missing(type('TSService', (object,), {})(), 'send_torrent')),
            # A missing function gives the attribute error, not an error of the call.
            ('no load', FILE, no_load, None, missing(type('TorrentDef', (object,), {}), 'load')),
            ('no dumps', FILE, no_dumps, None, missing(types.ModuleType('json'), 'dumps')),
            ('dumps', FILE, patch_dumps, None, 'dumps refused'),
            ('print', FILE, None, RefusingStream(), 'stream refused'),
            ('no stdout', WITH_ID, None, support.MISSING, 'lost sys.stdout'),
            ('empty message', FILE, lambda: self.fail_at('load', ValueError('')), None, ''),
            ('unicode non-ascii', WITH_ID,
             lambda: self.fail_at('save', ValueError(u'caf\xe9')), None, 'unknown error'),
            ('__str__ raises', FILE,
             lambda: self.fail_at('get_live', Unconvertible()), None, 'unknown error'),
        ]
        for label, words, failure, stdout, message in cases:
            if isinstance(failure, str):
                self.fail_at(failure, boom)
            elif failure is not None:
                failure()
            outcome = self.query(words, stdout=stdout)
            self.assertOutcome((1, '', message + '\n'), outcome, label)
            self.reset()

    def test_failing_truth_test_ends_the_report(self):
        # The statement is left at once: no hexlify, and with the identifier
        # no save and no service.
        real_hexlify = binascii.hexlify

        def recording_hexlify(data):
            self.engine.record('binascii', 'hexlify', (data,))
            return real_hexlify(data)
        for words in (FILE, WITH_ID):
            self.patch.set(sys.modules['binascii'], 'hexlify', recording_hexlify)
            self.behave('get_live', lambda: Truth(self.engine, ValueError('boom')))
            self.assertOutcome((1, '', 'boom\n'), self.query(words), words)
            self.assertEqual(['load', 'get_infohash', 'get_live', 'truth'], self.calls(), words)
            self.reset()

    def test_get_live_is_not_called_when_get_infohash_fails(self):
        self.fail_at('get_infohash', ValueError('boom'))
        self.assertOutcome((1, '', 'boom\n'), self.query(FILE))
        self.assertEqual(['load', 'get_infohash'], self.calls())

    def test_imports_stand_before_the_guard(self):
        builtin = sys.modules['__builtin__']
        real = builtin.__import__
        imported = []

        def recording(failing):
            def fake(name, *args):
                imported.append(name)
                if name == failing:
                    raise ImportError('No module named %s' % name.split('.')[-1])
                return real(name, *args)
            return fake

        cases = [
            (FILE, 'binascii', 'ImportError: No module named binascii'),
            (FILE, 'json', 'ImportError: No module named json'),
            (WITH_ID, 'Brivane.Core.TorrentDef', 'ImportError: No module named TorrentDef'),
            (WITH_ID, 'Brivane.Core.TS.Service', 'ImportError: No module named Service'),
        ]
        for words, failing, last in cases:
            self.patch.set(builtin, '__import__', recording(failing))
            outcome = self.query(words)
            self.assertEqual(('os._exit(1)', ''), (outcome.ending, outcome.out), failing)
            self.assertTrue(traceback_ending(last)(outcome.err), repr(outcome))
            self.assertTrue('launcher/file_info.cpp' in outcome.err, failing)
            # Before the torrent is loaded.
            self.assertEqual([], self.engine.calls, failing)
            self.reset()

        # The service module is imported only when the identifier is asked for.
        for words, service_imported in [(FILE, False), (WITH_ID, True)]:
            del imported[:]
            self.patch.set(builtin, '__import__', recording(None))
            self.report(words)
            self.reset()
            self.assertEqual(service_imported, 'Brivane.Core.TS.Service' in imported, words)
            self.assertTrue('Brivane.Core.TorrentDef' in imported, words)

    def test_missing_class_names_go_to_the_outer_guard(self):
        torrentdef = self.module('Brivane.Core.TorrentDef')
        service = self.module('Brivane.Core.TS.Service')
        cases = [
            (FILE, torrentdef, 'TorrentDef'),
            (WITH_ID, service, 'TSService'),
        ]
        for words, module, name in cases:
            self.patch.delete(module, name)
            outcome = self.query(words)
            self.assertEqual('os._exit(1)', outcome.ending, name)
            self.assertTrue(traceback_ending(
                support.error_of(getattr, types.ModuleType('m'), name))(outcome.err),
                repr(outcome))
            self.assertEqual([], self.engine.calls, name)
            self.reset()

    def test_exceptions_outside_exception_leave_run(self):
        cases = [
            (FILE, 'get_live', KeyboardInterrupt(), 'KeyboardInterrupt'),
            (WITH_ID, 'TSService', SystemExit(5), 5),
            (WITH_ID, 'send_torrent', KeyboardInterrupt(), 'KeyboardInterrupt'),
            (FILE, 'get_live', lambda: Truth(self.engine, KeyboardInterrupt()),
             'KeyboardInterrupt'),
        ]
        for words, step, exc, ending in cases:
            if callable(exc):
                self.behave(step, exc)
            else:
                self.fail_at(step, exc)
            self.assertOutcome((ending, '', ''), self.query(words), step)
            self.reset()


if __name__ == '__main__':
    support.main()
