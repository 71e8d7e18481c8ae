"""Initialisation of the module: the compatibility probe, the attributes left
on the module, the self-run check and both failure paths."""

import __builtin__
import re
import sys
import textwrap
import types
import unittest

import support
from support import EngineTree, raising, run_child

# Names that the interpreter itself sets on an extension module.
INTERPRETER_NAMES = set(['__name__', '__doc__', '__file__', '__package__'])
MODULE_NAMES = set(['__builtins__', 'os', 'sys', 'print_exc', 'use_pycompat',
                    'apptype', 'run', '__test__'])

REPORT_STATE = '''
report(sorted(set(vars(core)) - set(%r)))
report(core.use_pycompat)
report(hasattr(core, 'pycompat') and core.pycompat is sys.modules.get('brivaneengine.pycompat'))
report(sys.exc_info())
''' % (sorted(INTERPRETER_NAMES),)

NOT_USING = 'not using pycompat\n'


class ProbeTests(unittest.TestCase):
    """The guarded import of brivaneengine.pycompat, outcome by outcome."""

    CASES = [
        # (label, pycompat choice, probe succeeds)
        ('importable', support.PYCOMPAT_OK, True),
        ('package missing', support.PYCOMPAT_MISSING, False),
        ('package without pycompat', support.PYCOMPAT_ABSENT, False),
        ('raises Exception', raising('Exception("boom")'), False),
        ('raises ImportError', raising('ImportError("inner")'), False),
        ('raises KeyboardInterrupt', raising('KeyboardInterrupt'), False),
        ('raises SystemExit', raising('SystemExit(3)'), False),
        ('raises GeneratorExit', raising('GeneratorExit'), False),
        ('raises a BaseException subclass',
         raising('Odd()', prelude='class Odd(BaseException): pass'), False),
    ]

    def test_probe_outcomes(self):
        for label, choice, works in self.CASES:
            tree = EngineTree(pycompat=choice)
            try:
                result = run_child(engine=tree, call='', after_run=REPORT_STATE)
            finally:
                tree.cleanup()
            self.assertEqual(result.status, 0, '%s: %r' % (label, result))
            self.assertEqual(result.err, '', label)
            names, use_pycompat, has_pycompat, exc_info = result.reports
            expected = set(MODULE_NAMES)
            if works:
                expected.add('pycompat')
                self.assertEqual(result.out, '', label)
            else:
                self.assertEqual(result.out, NOT_USING, label)
            self.assertEqual(names, sorted(expected), label)
            self.assertEqual(use_pycompat, works, label)
            self.assertTrue(use_pycompat is works, label)
            self.assertEqual(has_pycompat, works, label)
            # The caught exception does not stay the one being handled.
            self.assertEqual(exc_info, (None, None, None), label)

    def test_probe_puts_back_the_exception_being_handled(self):
        code = '''
        def probe():
            try:
                raise ValueError('outer')
            except ValueError:
                import core
                report(repr(sys.exc_info()[1]))
        probe()
        '''
        for choice in (support.PYCOMPAT_MISSING, raising('KeyboardInterrupt'),
                       support.PYCOMPAT_OK):
            tree = EngineTree(pycompat=choice)
            try:
                result = run_child(engine=tree, before_import=code, call='')
            finally:
                tree.cleanup()
            self.assertEqual(result.status, 0, repr(result))
            self.assertEqual(result.reports, ["ValueError('outer',)"])

    def test_probe_exception_released_once_the_saved_one_is_back(self):
        # The caught exception goes when the saved state is put back, member by
        # member, type, value, traceback, and only once the saved exception is
        # in place: what its value's __del__, and that of a local of a frame
        # of its traceback, see as the exception being handled.
        prelude = """
        import sys
        sys.probe_releases = []
        class Marked(Exception):
            def __del__(self):
                import sys
                sys.probe_releases.append(('value', repr(sys.exc_info()[1])))
        class Local(object):
            def __del__(self):
                import sys
                sys.probe_releases.append(('traceback', repr(sys.exc_info()[1])))
        def fail():
            local = Local()
            raise Marked()
        """
        code = """
        try:
            raise ValueError('outer')
        except ValueError:
            import core
            report(sys.probe_releases)
        """
        tree = EngineTree(pycompat=raising('fail()', prelude=textwrap.dedent(prelude)))
        try:
            result = run_child(engine=tree, before_import=code, call='')
        finally:
            tree.cleanup()
        self.assertEqual((result.status, result.err), (0, ''), repr(result))
        self.assertEqual(result.reports, [[('value', "ValueError('outer',)"),
                                           ('traceback', "ValueError('outer',)")]])

    def test_message_follows_print_soft_space(self):
        # A pending soft space from `print 'x',` gives one blank before the
        # message, and the flag is clear afterwards.
        result = run_child(before_import="print 'x',", call='',
                           after_run="print 'y'")
        self.assertEqual(result.status, 0, repr(result))
        self.assertEqual(result.out, 'x not using pycompat\ny\n')

    def test_message_writes_with_flag_clear(self):
        code = '''
        import support
        stream = support.Stream()
        stream.softspace = 1
        saved, sys.stdout = sys.stdout, stream
        '''
        after = '''
        sys.stdout = saved
        report(stream.writes)
        report(stream.softspace)
        '''
        result = run_child(before_import=code, call='', after_run=after)
        self.assertEqual(result.status, 0, repr(result))
        self.assertEqual(result.reports,
                         [[(' ', 0), ('not using pycompat', 0), ('\n', 0)], 0])

    def test_message_goes_to_current_stdout(self):
        code = '''
        import support
        stream = support.Stream()
        saved, sys.stdout = sys.stdout, stream
        '''
        result = run_child(before_import=code, call='',
                           after_run='sys.stdout = saved\nreport(stream.getvalue())')
        self.assertEqual(result.out, '')
        self.assertEqual(result.reports, [NOT_USING])


class AttributeTests(unittest.TestCase):
    """What the module holds after a successful import (in this process)."""

    def setUp(self):
        self.core = support.import_core()

    def test_bound_globals(self):
        import os
        import traceback
        import __builtin__
        core = self.core
        self.assertTrue(core.os is os)
        self.assertTrue(core.sys is sys)
        self.assertTrue(core.print_exc is traceback.print_exc)
        self.assertTrue(core.__builtins__ is __builtin__)
        self.assertTrue(core.__builtins__ is sys.modules['__builtin__'])
        self.assertEqual(core.__doc__, None)
        self.assertEqual(core.__name__, 'core')

    def test_apptype_is_interned_brivane(self):
        self.assertTrue(type(self.core.apptype) is str)
        self.assertEqual(self.core.apptype, 'brivane')
        self.assertTrue(intern('brivane') is self.core.apptype)

    def test_test_dict_is_empty_dict(self):
        self.assertTrue(type(self.core.__test__) is dict)
        self.assertEqual(self.core.__test__, {})

    def test_run_function(self):
        run = self.core.run
        self.assertTrue(type(run) is types.BuiltinFunctionType)
        self.assertEqual(run.__name__, 'run')
        self.assertEqual(run.__module__, 'core')
        self.assertTrue(type(run.__module__) is str)
        self.assertTrue(intern('core') is run.__module__)
        self.assertEqual(run.__doc__, None)
        self.assertTrue(run.__self__ is None)


class SelfRunTests(unittest.TestCase):
    """run() is called during import only when __name__ equals "__main__"
    by the time of the check; a compatibility package that rebinds the
    module's __name__ while it is imported lets the test observe that."""

    AFTER = '''
    report(sys.path[0].endswith('pycompat27.pyd'))
    report(sys.path_hooks[0] is sys.modules['brivaneengine.pycompat'].compat)
    '''

    def importer(self, name_expression, engine=False):
        source = support.PYCOMPAT_SOURCE + (
            'import sys\n'
            'class Weird(object):\n'
            '    def __eq__(self, other):\n'
            '        raise ValueError("compared with %%r" %% (other,))\n'
            'sys.modules["core"].__name__ = %s\n' % name_expression)
        tree = EngineTree(pycompat=support.PYCOMPAT_MISSING, engine=engine,
                          modules={'brivaneengine': '',
                                   'brivaneengine.pycompat': source})
        return tree

    def run_import(self, name_expression, words=()):
        tree = self.importer(name_expression)
        try:
            return run_child(words, engine=tree, call='', after_run=self.AFTER)
        finally:
            tree.cleanup()

    def test_plain_import_does_not_run(self):
        result = self.run_import('"core"')
        self.assertEqual(result.status, 0, repr(result))
        self.assertEqual(result.reports, [False, False])

    def test_main_name_runs(self):
        # run() takes sys.argv; with no words it reports the missing mode and
        # the exit request fails the import.
        result = self.run_import('"__main__"')
        self.assertEqual(result.status, 1, repr(result))
        self.assertEqual(result.out, 'missing --mode parameter\n')
        self.assertEqual(result.reports, [])

    def test_main_name_runs_a_mode(self):
        tree = self.importer('"__main__"', engine=True)
        try:
            result = run_child(['--mode', 'tracker', 'w'], engine=tree, call='',
                               before_import='from standin_engine import ENGINE\n'
                               "ENGINE.behaviour['main'] = lambda *args: report(args)\n",
                               after_run=self.AFTER)
        finally:
            tree.cleanup()
        self.assertEqual(result.status, 0, repr(result))
        self.assertEqual(result.reports, [('brivane', ['w']), True, True])

    def test_run_after_failed_init_reports_instead_of_crashing(self):
        # The failed import leaves the module in sys.modules with its run
        # bound, while the module state has let go of the module.
        tree = self.importer('"__main__"')
        try:
            result = run_child(engine=tree, before_import='''
                try:
                    import core
                except SystemExit:
                    report('init failed')
                ''', call='''
                try:
                    core.run(['--mode', 'tracker'])
                except ImportError:
                    report(str(sys.exc_info()[1]))
                ''')
        finally:
            tree.cleanup()
        self.assertEqual(result.status, 0, repr(result))
        self.assertEqual(result.reports, ['init failed', 'init core'])

    def test_comparison_failure_fails_init(self):
        result = self.run_import('Weird()')
        self.assertEqual(result.status, 1, repr(result))
        self.assertEqual(support.last_line(result.err), "ValueError: compared with '__main__'")
        self.assertTrue(re.search(r'in init core \(\S+:\d+\)', result.err), result.err)


INIT_FAILURE = '''
import traceback
try:
    import core
except BaseException:
    report(repr(sys.exc_info()[1]))
    report([entry[2] for entry in traceback.extract_tb(sys.exc_info()[2])])
    report('core' in sys.modules and hasattr(sys.modules['core'], 'apptype'))
    raise SystemExit(7)
'''


class InitFailureTests(unittest.TestCase):
    """Failures after the module exists carry the traceback entry "init core"."""

    def check_failure(self, setup, expected_repr, engine=None):
        result = run_child(engine=engine, before_import=setup + INIT_FAILURE, call='')
        self.assertEqual(result.status, 7, repr(result))
        self.assertEqual(result.reports[0], expected_repr)
        names = result.reports[1]
        init_entries = [n for n in names if n.startswith('init core')]
        self.assertEqual(len(init_entries), 1, names)
        self.assertTrue(re.match(r'^init core \(\S+:\d+\)$', init_entries[0]), names)
        return result

    def test_lost_stdout_with_pycompat_missing(self):
        self.check_failure('del sys.stdout\n', "RuntimeError('lost sys.stdout',)")

    def test_write_error_with_pycompat_missing(self):
        setup = ('class Bad(object):\n'
                 '    def write(self, text):\n'
                 '        raise IOError("cannot write")\n'
                 'sys.stdout = Bad()\n')
        self.check_failure(setup, "IOError('cannot write',)")

    def test_lost_stdout_does_not_matter_when_probe_works(self):
        tree = EngineTree()
        try:
            result = run_child(engine=tree, before_import='del sys.stdout\n', call='',
                               after_run='report(core.use_pycompat)')
        finally:
            tree.cleanup()
        self.assertEqual(result.status, 0, repr(result))
        self.assertEqual(result.reports, [True])

    def test_missing_builtins(self):
        for name in ('xrange', 'Exception'):
            setup = ('import __builtin__\n'
                     'saved_builtin = __builtin__.%s\n'
                     'del __builtin__.%s\n' % (name, name))
            expected = "NameError('%s',)" % name
            self.check_failure(setup, expected)

    def test_failed_standard_import(self):
        for name in ('os', 'sys', 'traceback'):
            setup = ('import __builtin__\n'
                     'real_import = __builtin__.__import__\n'
                     'def refusing(name, *args):\n'
                     '    if name == %r and len(args) == 3 and args[0].get("__name__") == "core":\n'
                     '        raise ImportError("refused " + name)\n'
                     '    return real_import(name, *args)\n'
                     '__builtin__.__import__ = refusing\n' % name)
            self.check_failure(setup, "ImportError('refused %s',)" % name)

    def test_missing_print_exc(self):
        setup = ('import traceback\n'
                 'del traceback.print_exc\n')
        result = self.check_failure(setup, repr(support.exception_of(
            getattr, types.ModuleType('traceback'), 'print_exc')))


class ImportFunctionTests(unittest.TestCase):
    """Every import of the module goes through the current __builtin__.__import__,
    called with (name, module globals, {}, names)."""

    RECORDER = '''
    import __builtin__
    real_import = __builtin__.__import__
    calls = []
    def recorder(tag):
        def fake_import(*args, **kwargs):
            if len(args) > 1 and isinstance(args[1], dict) and args[1].get('__name__') == 'core':
                calls.append((tag, args[0], len(args), sorted(kwargs),
                              args[1] is sys.modules['core'].__dict__,
                              args[2], type(args[3]).__name__, list(args[3])))
                if args[0] == 'os':
                    # the next import must find the new function
                    __builtin__.__import__ = recorder('second')
            return real_import(*args, **kwargs)
        return fake_import
    __builtin__.__import__ = recorder('first')
    '''

    def test_init_imports(self):
        result = run_child(before_import=self.RECORDER, call='',
                           after_run='__builtin__.__import__ = real_import\nreport(calls)')
        self.assertEqual(result.status, 0, repr(result))
        self.assertEqual(result.reports, [[
            ('first', 'os', 4, [], True, {}, 'list', []),
            ('second', 'sys', 4, [], True, {}, 'list', []),
            ('second', 'traceback', 4, [], True, {}, 'list', ['print_exc']),
            ('second', 'brivaneengine', 4, [], True, {}, 'list', ['pycompat']),
        ]])

    def test_from_import_takes_attribute_of_result(self):
        code = '''
        import __builtin__, types
        real_import = __builtin__.__import__
        fake = types.ModuleType('fake')
        fake.print_exc = 'marker'
        fake.pycompat = types.ModuleType('brivaneengine.pycompat')
        fake.pycompat.compat = None
        def fake_import(name, *args):
            if len(args) == 3 and args[0].get('__name__') == 'core' and name in ('traceback', 'brivaneengine'):
                return fake
            return real_import(name, *args)
        __builtin__.__import__ = fake_import
        '''
        result = run_child(before_import=code, call='',
                           after_run='report(core.print_exc)\nreport(core.pycompat is fake.pycompat)\n'
                                     'report(core.use_pycompat)')
        self.assertEqual(result.status, 0, repr(result))
        self.assertEqual(result.out, '')
        self.assertEqual(result.reports, ['marker', True, True])



def fresh(text):
    """A new string object equal to `text`, with the hash computed here."""
    return ''.join(list(text))


class NameTableTests(support.InProcessCase):
    """The strings of the name table that reach Python code are the
    interpreter's interned instances, with the interpreter's hash."""

    def test_names_reaching_python_code_are_interned(self):
        # Module names and from-lists of the imports, keyword names of the
        # entry calls, the module's global names and apptype.
        seen = []
        real_import = __builtin__.__import__

        def recording_import(name, *args):
            if len(args) == 3 and args[0] is vars(self.core):
                seen.append(name)
                seen.extend(args[2])
            return real_import(name, *args)
        self.patch.set(__builtin__, '__import__', recording_import)
        for words in (['--mode', 'cnode'], ['--mode', 'client_wx'], ['-v'],
                      ['--get-file-info-with-id', 'x.torrent']):
            for module, entry, args, kwargs in self.run_core(words).calls:
                seen.extend(kwargs)
        seen.extend(vars(self.core))
        seen.append(self.core.apptype)
        for name in ('Brivane.Tools.createnode', 'VERSION_REV', 'fake_client', 'protected',
                     'use_pycompat', 'brivane'):
            self.assertTrue(name in seen, name)
        self.assertEqual([name for name in seen if intern(fresh(name)) is not name], [])

    def test_names_under_hash_randomisation(self):
        # With a hash secret (2.7's PYTHONHASHSEED) the hash laid out in the
        # binary is not the interpreter's: strings made in the child still
        # find the module's globals and their interned names.
        result = run_child(env={'PYTHONHASHSEED': '12345'}, call='', after_run=textwrap.dedent("""\
            fresh = lambda text: ''.join(list(text))
            names = vars(core).keys()
            report([name for name in names if vars(core).get(fresh(name), core) is not vars(core)[name]
                    or intern(fresh(name)) is not name])
            report(getattr(sys.flags, 'hash_randomization', None))
            report(run_caught(['--mode', 'nosuch']))
            """))
        self.assertEqual(result.status, 0, repr(result))
        self.assertEqual(result.reports[0], [])
        if hasattr(sys.flags, 'hash_randomization'):
            self.assertTrue(result.reports[1])
        self.assertEqual(result.reports[2], ('exit', 1))
        self.assertEqual(result.out, 'not using pycompat\nunknown mode: nosuch\n')


if __name__ == '__main__':
    support.main()
