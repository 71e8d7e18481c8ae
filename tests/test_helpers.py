"""The interpreter helpers as seen from outside: name lookup, the print
statement's soft-space rules, standard output, traceback entries, the order
in which an import releases what it made."""

import __builtin__
import re
import sys
import traceback
import unittest

import support
from support import EngineTree, run_child
from support import lines


def version_engine():
    return EngineTree(engine=True)


def version_code(version, revision="'r7'"):
    """Child code that sets the stand-in engine's VERSION and VERSION_REV."""
    return ('import Brivane.version\n'
            'Brivane.version.VERSION = %s\n'
            'Brivane.version.VERSION_REV = %s\n' % (version, revision))


class VersionLineSpacingTests(unittest.TestCase):
    """print 'version:', VERSION, 'revision:', VERSION_REV and its spacing."""

    CASES = [
        # (VERSION expression, expected line)
        ("'1.0'", 'version: 1.0 revision: r7\n'),
        ("5", 'version: 5 revision: r7\n'),
        ("'1.0\\t'", 'version: 1.0\trevision: r7\n'),
        ("'1.0\\n'", 'version: 1.0\nrevision: r7\n'),
        ("'1.0\\r'", 'version: 1.0\rrevision: r7\n'),
        ("'1.0\\x0b'", 'version: 1.0\x0brevision: r7\n'),
        ("'1.0\\x0c'", 'version: 1.0\x0crevision: r7\n'),
        ("'1.0 '", 'version: 1.0  revision: r7\n'),
        ("''", 'version:  revision: r7\n'),
        ("u'1.0\\n'", 'version: 1.0\n revision: r7\n'),
        # not white space in the C locale
        ("'1.0\\xa0'", 'version: 1.0\xa0 revision: r7\n'),
        ("'1.0\\x85'", 'version: 1.0\x85 revision: r7\n'),
        ("type('S', (str,), {})('1.0\\t')", 'version: 1.0\trevision: r7\n'),
    ]

    def test_spacing_table(self):
        tree = version_engine()
        try:
            for expression, line in self.CASES:
                result = run_child(['-v'], engine=tree, env={'LC_ALL': 'C'},
                                   before_run=version_code(expression))
                self.assertEqual((result.status, result.out), (0, line),
                                 '%s: %r' % (expression, result))
        finally:
            tree.cleanup()

    def test_pending_soft_space_and_flag_after_line(self):
        tree = version_engine()
        try:
            result = run_child(['--version'], engine=tree,
                               before_run=version_code("'1'") + "print 'x',",
                               call='report(run_caught())',
                               after_run="print 'y'")
        finally:
            tree.cleanup()
        self.assertEqual(result.out, 'x version: 1 revision: r7\ny\n')
        self.assertEqual(result.reports, [('exit', 0)])

    def test_flag_while_items_are_written(self):
        # While an item's text is computed the flag reads 1; the line end
        # leaves it clear.
        tree = version_engine()
        try:
            result = run_child(['-v'], engine=tree,
                               before_run=PROBE + version_code("Probe('1')", "Probe('2')"),
                               call='report(run_caught())',
                               after_run='report(sys.stdout.softspace)')
        finally:
            tree.cleanup()
        self.assertEqual(result.out, 'version: 1 revision: 2\n')
        self.assertEqual(result.reports, [1, 1, ('exit', 0), 0])


# A version value whose text form reports the soft-space flag.
PROBE = """\
class Probe(object):
    def __init__(self, text):
        self.text = text
    def __str__(self):
        report(sys.stdout.softspace)
        return self.text
"""


class UnknownModeSpacingTests(support.InProcessCase):
    """print 'unknown mode:', mode on the current sys.stdout."""

    def unknown_mode_output(self, mode, softspace=0, stream=None):
        """The standard output that run wrote the line on."""
        if stream is None:
            stream = support.Stream()
            stream.softspace = softspace
        outcome = self.run_core_with((['--mode', mode],), {}, stdout=stream)
        self.assertEqual(outcome.ending, 1)
        return stream

    def test_lines(self):
        for mode, softspace, line in [
                ('Stream', 0, 'unknown mode: Stream\n'),
                ('x\t', 0, 'unknown mode: x\t\n'),
                ('', 0, 'unknown mode: \n'),
                (u'\u00e9', 0, 'unknown mode: \xc3\xa9\n'),
                ('Stream', 1, ' unknown mode: Stream\n')]:
            if isinstance(mode, unicode):
                stream = support.real_file()
                import codecs
                written = self.unknown_mode_output(
                    mode, softspace, codecs.getwriter('utf-8')(stream))
                text = support.file_text(stream)
            else:
                written = self.unknown_mode_output(mode, softspace)
                text = written.getvalue()
            self.assertEqual(text, line, repr(mode))
            self.assertEqual(written.softspace, 0, repr(mode))

    def test_soft_space_seen_by_writes(self):
        written = self.unknown_mode_output('m\t')
        self.assertEqual(written.writes,
                         [('unknown mode:', 1), (' ', 1), ('m\t', 1), ('\n', 0)])

    def test_real_file_soft_space(self):
        stream = support.real_file()
        try:
            print >> stream, 'a',
            self.unknown_mode_output('m', stream=stream)
            self.assertEqual(support.file_text(stream), 'a unknown mode: m\n')
            self.assertEqual(stream.softspace, 0)
        finally:
            stream.close()

    def test_stream_replaced_by_its_own_write(self):
        # The first write drops the last other reference to the stream; the
        # rest of the line still goes to it (the sanitized run would report
        # a released stream being written to).
        result = run_child(before_run='''
            written = []
            class Vanishing(object):
                softspace = 0
                def write(self, text):
                    written.append(text)
                    sys.stdout = sys.__stdout__
            sys.stdout = Vanishing()
            ''', call="report(run_caught(['--mode', 'Stream'])); report(written)")
        self.assertEqual(result.reports,
                         [('exit', 1), ['unknown mode:', ' ', 'Stream', '\n']])
        self.assertEqual(result.out, 'not using pycompat\n')

    def test_missing_mode_line_clears_pending_space(self):
        stream = support.Stream()
        stream.softspace = 1
        outcome = self.run_core_with(([],), {}, stdout=stream)
        self.assertEqual(outcome.ending, 1)
        self.assertEqual(stream.writes,
                         [(' ', 0), ('missing --mode parameter', 0), ('\n', 0)])


class GuardedFailureCase(support.InProcessCase):
    """In-process runs whose failure reaches the outer guard: core.os is a
    FakeOs, so the guard's os._exit(1) returns and run returns None."""

    def guarded_run(self, *args, **kwargs):
        return self.run_core(*args, **kwargs)


class LookupNameTests(GuardedFailureCase):

    def test_missing_global_is_bare_name_error(self):
        self.record_print_exc()
        for name in ('sys', 'use_pycompat'):
            del self.caught[:]
            self.patch.delete(self.core, name)
            outcome = self.guarded_run([])
            self.patch.restore()
            self.record_print_exc()
            self.assertEqual(outcome.ending, 'os._exit(1)', name)
            self.assertEqual(len(self.caught), 1, name)
            kind, value, tb = self.caught[0]
            self.assertTrue(kind is NameError, name)
            self.assertEqual(value.args, (name,))
            self.assertEqual(str(value), name)

    def test_no_builtins_fallback(self):
        import __builtin__
        self.record_print_exc()
        self.patch.set(__builtin__, 'sys', sys)
        self.patch.delete(self.core, 'sys')
        outcome = self.guarded_run([])
        self.assertEqual(outcome.exits, [1])
        self.assertEqual([c[1].args for c in self.caught], [('sys',)])

    def test_printed_traceback_and_exit(self):
        self.patch.delete(self.core, 'sys')
        outcome = self.guarded_run([])
        self.assertEqual(outcome.ending, 'os._exit(1)')
        self.assertTrue(outcome.result is None)
        self.assertEqual(outcome.exits, [1])
        self.assertEqual(outcome.out, '')
        self.assertEqual(support.last_line(outcome.err), 'NameError: sys')
        self.assertTrue(re.search(r'in core\.run \(\S+:\d+\)', outcome.err), outcome.err)

    def test_rebinding_is_seen_at_once(self):
        self.record_print_exc()

        class Argv(list):
            def __getitem__(self, index):
                raise LookupError('fake argv')

        class FakeSys(object):
            argv = Argv(['x'])
        self.patch.set(self.core, 'sys', FakeSys())
        self.guarded_run([])
        self.assertEqual([type(c[1]) for c in self.caught], [LookupError])


class ImportReleaseOrderTests(support.InProcessCase):
    """A plain import releases what it made in its stated order: the empty
    from-list, the import function, then the locals dictionary."""

    def test_release_order(self):
        released = []

        class Marker(object):
            def __init__(self, label):
                self.label = label

            def __del__(self):
                released.append(self.label)

        class OnceImport(Marker):
            """Puts the real import function back when it is called, which
            leaves run with the last reference to it, and leaves a marker in
            the from-list and in the locals it is given."""

            def __init__(self, real):
                Marker.__init__(self, 'import function')
                self.real = real

            def __call__(self, name, *args):
                if name != 'binascii':
                    return self.real(name, *args)
                globals_, locals_, from_list = args
                __builtin__.__import__ = self.real
                from_list.append(Marker('from-list'))
                locals_['marker'] = Marker('locals')
                return self.real(name, globals_, {}, [])
        self.patch.set(__builtin__, '__import__', OnceImport(__builtin__.__import__))
        # The infohash query's first statement: import binascii
        outcome = self.run_core(['--get-infohash', 'some.torrent'])
        self.assertEqual(outcome.ending, 0, outcome)
        self.assertEqual(released, ['from-list', 'import function', 'locals'])


class StdoutStreamTests(GuardedFailureCase):

    def test_lost_stdout_in_run(self):
        saved = sys.stdout
        outcome = self.run_core_with(([],), {}, stdout=support.MISSING)
        self.assertTrue(sys.stdout is saved)
        self.assertEqual(outcome.ending, 'os._exit(1)')
        self.assertEqual(outcome.exits, [1])
        self.assertEqual(outcome.out, '')
        self.assertEqual(support.last_line(outcome.err), 'RuntimeError: lost sys.stdout')

    def test_lost_stdout_in_child(self):
        # With sys.stdout gone there is no stream to flush before the exit.
        result = run_child(before_run='del sys.stdout')
        self.assertEqual(result.status, 1)
        self.assertEqual(support.last_line(result.err), 'RuntimeError: lost sys.stdout')


class TracebackEntryTests(GuardedFailureCase):

    def entries_for(self, setup):
        del self.caught[:]
        setup()
        self.guarded_run([])
        self.assertEqual(len(self.caught), 1)
        return traceback.extract_tb(self.caught[0][2])

    def test_entry_form_and_stability(self):
        self.record_print_exc()

        def no_sys():
            self.patch.delete(self.core, 'sys')

        def no_use_pycompat():
            self.patch.set(self.core, 'sys', sys)
            self.patch.delete(self.core, 'use_pycompat')
        first = self.entries_for(no_sys)
        again = self.entries_for(no_sys)
        other = self.entries_for(no_use_pycompat)
        for entries in (first, other):
            self.assertEqual(len(entries), 1, entries)
            filename, lineno, name, text = entries[0]
            self.assertTrue(re.match(r'^core\.run \(\S+:[1-9]\d*\)$', name), name)
            self.assertTrue(lineno > 0)
        self.assertEqual(first, again)
        # Distinct failing statements are told apart.
        self.assertNotEqual(first[0][1:3], other[0][1:3])
        self.assertEqual([first[0][0], other[0][0]], [lines.source_file()] * 2)


if __name__ == '__main__':
    support.main()
