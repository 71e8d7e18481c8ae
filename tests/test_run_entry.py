"""The entry of run: install directory, the compatibility importer and archive
path, the default word list, the outer guard with its flush and exit, the
pass-through of other exceptions, and reference counts across calls."""

import os
import re
import sys
import traceback
import unittest

import support
from support import EngineTree, run_child


class Hook(object):
    """A stand-in compatibility module: its compat declines every entry."""

    def __init__(self):
        def compat(entry):
            raise ImportError('declined')
        self.compat = compat


class EntryCase(support.InProcessCase):
    """In-process runs of run's entry; self.record_print_exc() keeps what the
    outer guard would print in self.caught."""


class CompatibilityPathTests(EntryCase):

    def use_hook(self, flag=True):
        hook = Hook()
        self.patch.set(self.core, 'pycompat', hook)
        self.patch.set(self.core, 'use_pycompat', flag)
        return hook

    def test_relative_script_directory(self):
        hook = self.use_hook()
        self.patch.set(sys, 'argv', ['some/dir/launch.py'])
        self.assertEqual(self.run_core([]).ending, 1)
        self.assertTrue(sys.path_hooks[0] is hook.compat)
        self.assertEqual(sys.path[0], os.path.join(os.getcwd(), 'some', 'dir', 'pycompat27.pyd'))
        self.assertEqual(self.fake_os.exits, [])

    def test_empty_script_path(self):
        self.use_hook()
        self.patch.set(sys, 'argv', [''])
        self.run_core([])
        self.assertEqual(sys.path[0], os.path.join(os.getcwd(), 'pycompat27.pyd'))

    def test_two_calls_insert_twice(self):
        hook = self.use_hook()
        self.patch.set(sys, 'argv', ['/opt/brivane/launch.py'])
        self.run_core([])
        self.run_core([])
        self.assertTrue(sys.path_hooks[0] is hook.compat)
        self.assertTrue(sys.path_hooks[1] is hook.compat)
        self.assertEqual(sys.path[:2], ['/opt/brivane/pycompat27.pyd'] * 2)
        self.assertEqual(sys.path[2:], self.state.lists['path'][1])

    def test_truth_of_use_pycompat(self):
        for flag, inserted in [(0, False), ('', False), (None, False), ([], False),
                               ('x', True), (1, True), (True, True)]:
            self.state.restore()
            hook = self.use_hook(flag)
            before = (list(sys.path), list(sys.path_hooks))
            self.run_core([])
            if inserted:
                self.assertEqual(len(sys.path), len(before[0]) + 1, repr(flag))
                self.assertTrue(sys.path_hooks[0] is hook.compat, repr(flag))
                self.assertTrue(sys.path[0].endswith('pycompat27.pyd'), repr(flag))
            else:
                self.assertEqual((sys.path, sys.path_hooks), before, repr(flag))

    def test_use_pycompat_read_at_every_call(self):
        self.use_hook(False)
        self.run_core([])
        self.patch.set(self.core, 'use_pycompat', True)
        self.run_core([])
        self.assertEqual(len(sys.path), len(self.state.lists['path'][1]) + 1)

    def test_child_with_real_package(self):
        tree = EngineTree()
        work = tree.path('work')
        os.mkdir(work)
        try:
            result = run_child(
                engine=tree, script='sub/launch.py', cwd=work,
                call='report(run_caught([]))',
                after_run='''
                report(sys.path[0] == os.path.join(os.getcwd(), 'sub', 'pycompat27.pyd'))
                pycompat = sys.modules['brivaneengine.pycompat']
                report(sys.path_hooks[0] is pycompat.compat)
                import colorsys
                report(sys.path[0] in pycompat.offered)
                ''', before_import='import os')
        finally:
            tree.cleanup()
        self.assertEqual(result.reports, [('exit', 1), True, True, True], repr(result))
        self.assertEqual(result.out, 'missing --mode parameter\n')


class EnvironmentFailureTests(EntryCase):
    """Failures of the environment steps reach the outer guard."""

    def test_failures(self):
        class NoInsert(object):
            pass

        class BadTruth(object):
            def __nonzero__(self):
                raise ValueError('truth')
        cases = [
            ('empty argv', lambda: self.patch.set(sys, 'argv', []), IndexError),
            ('argv without length', lambda: self.patch.set(sys, 'argv', 5), TypeError),
            ('no use_pycompat', lambda: self.patch.delete(self.core, 'use_pycompat'), NameError),
            ('no pycompat', lambda: (self.patch.set(self.core, 'use_pycompat', True),
                                     self.patch.delete(self.core, 'pycompat')), NameError),
            ('truth raises', lambda: self.patch.set(self.core, 'use_pycompat', BadTruth()),
             ValueError),
            ('no path_hooks.insert', lambda: (self.patch.set(self.core, 'use_pycompat', True),
                                              self.patch.set(self.core, 'pycompat', Hook()),
                                              self.patch.set(sys, 'path_hooks', NoInsert())),
             AttributeError),
        ]
        for label, setup, kind in cases:
            del self.caught[:]
            self.record_print_exc()
            setup()
            outcome = self.run_core(None)
            self.patch.restore()
            self.assertEqual(outcome.ending, 'os._exit(1)', label)
            self.assertEqual([c[0] for c in self.caught], [kind], label)
            self.assertEqual((outcome.out, outcome.err), ('', ''), label)
        # the lookups of the name errors carry the bare names
        self.record_print_exc()
        del self.caught[:]
        self.patch.set(self.core, 'use_pycompat', True)
        self.patch.delete(self.core, 'pycompat')
        self.run_core([])
        self.assertEqual(self.caught[0][1].args, ('pycompat',))


class DefaultWordListTests(EntryCase):

    def test_sys_argv_is_never_changed(self):
        argv = self.patch.set(sys, 'argv', ['prog', 'a', '--mode', 'zz', 'b'])
        outcome = self.run_core()
        self.assertEqual(outcome.ending, 1)
        self.assertTrue(sys.argv is argv)
        self.assertEqual(argv, ['prog', 'a', '--mode', 'zz', 'b'])
        self.assertEqual(outcome.out, 'unknown mode: zz\n')

    def test_script_only(self):
        self.patch.set(sys, 'argv', ['prog'])
        outcome = self.run_core()
        self.assertEqual(outcome.ending, 1)
        self.assertEqual(outcome.out, 'missing --mode parameter\n')

    def test_caller_list_used_directly(self):
        self.patch.set(sys, 'argv', ['prog', '--mode', 'from_argv'])
        words = ['x', '--mode', 'mine', 'y']
        outcome = self.run_core(words)
        self.assertEqual(outcome.ending, 1)
        self.assertEqual(words, ['x', 'y'])
        self.assertEqual(outcome.out, 'unknown mode: mine\n')
        empty = []
        outcome = self.run_core(empty)
        self.assertEqual(outcome.ending, 1)
        self.assertEqual(outcome.out, 'missing --mode parameter\n')

    def test_list_given_to_tool_is_the_slice(self):
        self.patch.set(sys, 'argv', ['prog', '--mode', 'tracker', 'w'])
        outcome = self.run_core()
        self.assertEqual(outcome.ending, 'returned')
        self.assertEqual(outcome.calls,
                         [('Brivane.Tools.createtracker', 'main', ('brivane', ['w']), {})])
        self.assertTrue(outcome.calls[0][2][1] is not sys.argv)
        self.assertEqual(sys.argv, ['prog', '--mode', 'tracker', 'w'])


class OuterGuardTests(EntryCase):

    def test_handled_exception_during_print_exc(self):
        self.record_print_exc()
        self.patch.delete(self.core, 'sys')
        try:
            raise KeyError('outer')
        except KeyError:
            outer = sys.exc_info()
            outcome = self.run_core([])
            after = sys.exc_info()
        self.assertEqual(outcome.ending, 'os._exit(1)')
        self.assertEqual(self.fake_os.exits, [1])
        kind, value, tb = self.caught[0]
        self.assertTrue(kind is NameError)
        names = [entry[2] for entry in traceback.extract_tb(tb)]
        self.assertEqual(len(names), 1)
        self.assertTrue(re.match(r'^core\.run \(\S+:\d+\)$', names[0]), names)
        self.assertTrue(after[1] is outer[1])

    def test_flush_order_before_exit(self):
        events = []

        class Out(support.Stream):
            def __init__(self, tag, fail=False):
                support.Stream.__init__(self)
                self.tag, self.fail = tag, fail

            def flush(self):
                events.append((self.tag, sys.exc_info()[0]))
                if self.fail:
                    raise IOError('flush failed')

        class RecordingOs(support.FakeOs):
            def _exit(self, status):
                events.append(('exit', status))
        cases = [
            ('both', Out('stdout'), Out('stderr'),
             [('stdout', NameError), ('stderr', NameError), ('exit', 1)]),
            ('stdout flush fails', Out('stdout', True), Out('stderr'),
             [('stdout', NameError), ('stderr', NameError), ('exit', 1)]),
            ('stderr flush fails', Out('stdout'), Out('stderr', True),
             [('stdout', NameError), ('stderr', NameError), ('exit', 1)]),
            ('no stdout', None, Out('stderr'), [('stderr', NameError), ('exit', 1)]),
            ('stdout without flush', object(), Out('stderr'),
             [('stderr', NameError), ('exit', 1)]),
        ]
        for label, out, err, expected in cases:
            del events[:]
            self.patch.set(self.core, 'os', RecordingOs())
            self.patch.delete(self.core, 'sys')
            if out is None:
                out = support.MISSING
            outcome = self.run_core_with(([],), {}, stdout=out, stderr=err)
            self.patch.restore()
            # RecordingOs records the exit in the events: run returned.
            self.assertEqual(outcome.ending, 'returned', label)
            self.assertEqual(events, expected, label)
            self.assertEqual(support.last_line(err.getvalue()), 'NameError: sys', label)

    def test_print_exc_that_raises(self):
        def print_exc():
            raise ValueError('print_exc broke')
        self.patch.set(self.core, 'print_exc', print_exc)
        self.patch.delete(self.core, 'sys')
        try:
            raise KeyError('outer')
        except KeyError:
            outer = sys.exc_info()[1]
            try:
                try:
                    self.run_core([])
                finally:
                    self.assertTrue(sys.exc_info()[1] is outer)
            except ValueError:
                value, tb = sys.exc_info()[1:]
            else:
                self.fail('no ValueError')
        self.assertEqual(str(value), 'print_exc broke')
        self.assertEqual(self.fake_os.exits, [])
        names = [entry[2] for entry in traceback.extract_tb(tb)]
        self.assertEqual(len([n for n in names if n.startswith('core.run')]), 1, names)

    def test_completed_body_drops_the_saved_state(self):
        # The copy taken at the guard's entry is dropped, not put back: what a
        # tool leaves as the exception being handled stays after run returns.
        self.engine.behaviour['main'] = lambda *args: sys.exc_clear()
        try:
            raise KeyError('outer')
        except KeyError:
            outcome = self.run_core(['--mode', 'tracker'])
            after = sys.exc_info()
        self.assertEqual(outcome.ending, 'returned')
        self.assertEqual(after, (None, None, None))

    def test_failing_os_exit_lookup(self):
        self.record_print_exc()
        self.patch.delete(self.core, 'sys')
        self.patch.delete(self.core, 'os')
        try:
            self.run_core([])
        except NameError:
            self.assertEqual(sys.exc_info()[1].args, ('os',))
        else:
            self.fail('no NameError')
        # os is the first global of the install directory step as well
        self.assertEqual([c[1].args for c in self.caught], [('os',)])


class PassThroughTests(EntryCase):
    """Exceptions outside Exception leave run unchanged and unprinted."""

    def test_table(self):
        class Odd(BaseException):
            pass
        for exception in (KeyboardInterrupt('k'), SystemExit(5), GeneratorExit('g'), Odd('o')):
            class Raiser(object):
                def __nonzero__(self):
                    raise exception
            self.patch.set(self.core, 'use_pycompat', Raiser())
            seen = []
            try:
                raise KeyError('outer')
            except KeyError:
                outer = sys.exc_info()[1]
                self.captured.start()
                try:
                    try:
                        try:
                            self.core.run([])
                        finally:
                            seen.append(sys.exc_info()[1])
                    except BaseException:
                        value, tb = sys.exc_info()[1:]
                finally:
                    self.captured.stop()
            label = repr(exception)
            self.assertTrue(value is exception, label)
            self.assertTrue(seen[0] is outer, label)
            self.assertEqual((self.captured.out, self.captured.err), ('', ''), label)
            self.assertEqual(self.fake_os.exits, [], label)
            names = [entry[2] for entry in traceback.extract_tb(tb)]
            self.assertEqual(len([n for n in names if n.startswith('core.run')]), 1, names)
            self.patch.restore()


class ChildGuardTests(unittest.TestCase):
    """The outer guard in a fresh interpreter: traceback, status 1, and what
    was printed before the failure reaches a piped standard output."""

    def test_traceback_and_status(self):
        result = run_child(before_run='sys.argv[:] = []')
        self.assertEqual(result.status, 1, repr(result))
        self.assertEqual(support.last_line(result.err), support.error_of(lambda: [][0]))
        self.assertTrue(re.search(r'line \d+, in core\.run \(\S+:\d+\)', result.err), result.err)

    def test_output_before_failure_reaches_pipe(self):
        tree = EngineTree(pycompat=support.PYCOMPAT_MISSING, engine=True)
        try:
            result = run_child(['--mode', 'tracker'], engine=tree, before_run='''
                from standin_engine import ENGINE
                def main(*args):
                    print 'tool line'
                    sys.stderr.write('tool err\\n')
                    raise ValueError('tool failed')
                ENGINE.behaviour['Brivane.Tools.createtracker.main'] = main
                print 'launcher line'
                ''', after_run="print 'not reached'")
        finally:
            tree.cleanup()
        self.assertEqual(result.status, 1, repr(result))
        self.assertEqual(result.out, 'not using pycompat\nlauncher line\ntool line\n')
        self.assertTrue(result.err.startswith('tool err\n'), result.err)
        self.assertEqual(support.last_line(result.err), 'ValueError: tool failed')

    def test_output_kept_in_a_file(self):
        import tempfile
        f = tempfile.TemporaryFile('w+')
        try:
            result = run_child(stdout=f, before_run='del core.sys')
            f.seek(0)
            self.assertEqual(f.read(), 'not using pycompat\n')
        finally:
            f.close()
        self.assertEqual(result.status, 1)
        self.assertEqual(support.last_line(result.err), 'NameError: sys')

    def test_full_stdout_still_status_1(self):
        result = run_child(stdout=support.DEVFULL, before_run='del core.sys')
        self.assertEqual(result.status, 1)
        self.assertEqual(support.last_line(result.err), 'NameError: sys')

    def test_exit_request_of_a_tool_passes(self):
        tree = EngineTree(engine=True)
        try:
            result = run_child(['--mode', 'tracker'], engine=tree, before_run='''
                from standin_engine import ENGINE
                def main(*args):
                    sys.exit(4)
                ENGINE.behaviour['Brivane.Tools.createtracker.main'] = main
                ''')
        finally:
            tree.cleanup()
        self.assertEqual((result.status, result.err), (4, ''))


class ReferenceCountTests(EntryCase):
    """Repeated calls leave the reference counts of what is passed unchanged."""

    def counts(self, objects):
        sys.exc_clear()
        return [sys.getrefcount(o) for o in objects]

    def repeat(self, objects, call, times=100):
        call()
        before = self.counts(objects)
        for i in range(times):
            call()
        after = self.counts(objects)
        self.assertEqual(after, before)

    def test_paths(self):
        words = ['plain', 'words']
        value = ['v']
        mode_words = ['--mode', 'nosuch', 'left']
        core = self.core

        def quiet(fn):
            def wrapped():
                self.captured = support.Captured()
                self.captured.start()
                try:
                    try:
                        fn()
                    except (TypeError, SystemExit, KeyboardInterrupt):
                        pass
                finally:
                    self.captured.stop()
            return wrapped

        class Raiser(object):
            def __nonzero__(self):
                raise KeyboardInterrupt
        raiser = Raiser()
        cases = [
            ('missing mode', [words] + words, lambda: core.run(words)),
            ('keyword', [words] + words, lambda: core.run(params=words)),
            ('unknown mode', [mode_words, 'nosuch'],
             lambda: core.run(list(mode_words))),
            ('count error', [words, value], lambda: core.run(words, value)),
            ('multiple values', [words, value], lambda: core.run(words, params=value)),
            ('unexpected', [words, value], lambda: core.run(params=words, foo=value)),
        ]
        for label, objects, call in cases:
            self.repeat(objects, quiet(call))

        self.patch.set(core, 'use_pycompat', raiser)
        self.repeat([words, raiser], quiet(lambda: core.run(words)))
        self.patch.set(core, 'use_pycompat', False)

        self.record_print_exc()
        self.patch.delete(core, 'sys')

        def guarded():
            core.run(words)
            del self.caught[:]
        self.repeat([words] + words, quiet(guarded))


if __name__ == '__main__':
    support.main()
