"""The guards' exception match, the interpreter's own: what C code may leave
pending (classes, instances, old-style classes, a str, a type whose flags
deny an exception class) is caught exactly when an except clause of Python
code catches it, also at the recursion limit; a builtin Exception replaced
before the import decides through its metaclass's __subclasscheck__, or by
identity when it is no exception class.
"""

import itertools
import sys
import textwrap
import unittest

import support
from support import lines
from support.shaped import (BASE_EXC_SUBCLASS, REPLACED_EXCEPTION, FlagsDenied, OldStyle,
                            OperationCase, c_level_os, caught_by_except_clause, last_line,
                            recursion_depth, set_pending, type_flags_word)


class ExceptionMatchTests(OperationCase):

    def test_pending_objects_that_are_not_exception_classes(self):
        # What C code may leave pending: the outer guard catches exactly what
        # an except clause for Exception catches.
        words, index = type_flags_word(FlagsDenied)
        flags = words[index]
        table = [
            ('an exception class', ValueError),
            ('an exception instance', ValueError('as the type')),
            ('an old-style class', OldStyle),
            ('an old-style instance', OldStyle()),
            ('a str', 'not a class'),
            ('a type that is no exception class', int),
            ('a type whose flags deny an exception class', FlagsDenied),
        ]
        words[index] = flags & ~BASE_EXC_SUBCLASS
        try:
            self.assertFalse(FlagsDenied.__flags__ & BASE_EXC_SUBCLASS)
            self.assertTrue(issubclass(FlagsDenied, Exception))
            seen = []
            expected = []
            for label, pending in table:
                del self.caught[:]
                del self.fake_os.exits[:]
                self.engine.behaviour['Brivane.Tools.createlivestream.main'] = (
                    lambda *args, **kwargs: set_pending(pending))
                # No finally clause on the way out: the interpreter's END_FINALLY
                # turns a pending type that is neither a class nor a str into
                # SystemError.
                captured = support.Captured().start()
                try:
                    self.core.run(['--mode', 'stream'])
                    seen.append((label, 'caught', list(self.fake_os.exits), len(self.caught)))
                except:
                    seen.append((label, 'passed', sys.exc_info()[0] is pending))
                    sys.exc_clear()
                captured.stop()
                if caught_by_except_clause(pending):
                    expected.append((label, 'caught', [1], 1))
                else:
                    expected.append((label, 'passed', True))
        finally:
            words[index] = flags
        self.assertEqual(seen, expected)
        self.assertEqual(expected[0][1], 'caught')
        self.assertEqual(expected[-1][1], 'passed')

    def test_outer_guard_match_at_the_recursion_limit(self):
        # At limits around the depth of run's caller, the outer guard catches
        # a failure exactly when an except clause of the caller's own frame
        # catches an Exception: the match asks a class's __subclasscheck__,
        # which enters recursion levels of its own (and 2.7 raises the limit
        # while it asks). dirname is int, which raises ValueError for the
        # script path (RuntimeError once the call passes the limit);
        # print_exc and os._exit are C functions.
        depth = recursion_depth()
        saved = sys.getrecursionlimit()
        exits = []
        self.patch.set(self.core, 'os', c_level_os(int, str, exits))
        self.patch.set(self.core, 'print_exc', itertools.count().next)
        error = ValueError('raised by the caller')

        def at_limit(below, reference):
            here = depth.value
            sys.setrecursionlimit(here - below)
            try:
                if reference:
                    try:
                        raise error
                    except Exception:
                        return 'caught'
                self.core.run(['--mode', 'stream'])
                return 'caught'  # and handled: os._exit returned
            finally:
                sys.setrecursionlimit(saved)

        def outcome(below, reference):
            try:
                return at_limit(below, reference)
            except Exception:
                if sys.exc_info()[1] is error:
                    return 'passed'
                line = last_line(sys.exc_info()[2])
                # print_exc failed in the handler, or the failure passed on
                return {lines.line('OuterPrintExc'): 'caught',
                        lines.line('InstallDir'): 'passed'}[line]

        captured = support.Captured().start()
        try:
            seen = [(below, outcome(below, False)) for below in range(-4, 7)]
            expected = [(below, outcome(below, True)) for below in range(-4, 7)]
        finally:
            captured.stop()
        self.assertEqual(seen, expected)
        self.assertTrue([entry for entry in expected if entry[1] == 'caught'])
        self.assertTrue([entry for entry in expected if entry[1] == 'passed'])


class ReplacedBuiltinTests(unittest.TestCase):

    def run_replaced(self, before_import, restore):
        return support.run_child(before_import=before_import, before_run=restore,
                                 call='core.run([])')

    def test_metaclass_subclasscheck_decides_the_outer_guard(self):
        # Its answer decides whether the exit request of the missing mode is
        # caught (print_exc and os._exit(1)) or passes on.
        for answer in (True, False):
            catching = textwrap.dedent("""\
                class Meta(type):
                    def __subclasscheck__(cls, derived):
                        report(('__subclasscheck__', cls.__name__, derived.__name__))
                        return %r
                class Catching(Exception):
                    __metaclass__ = Meta
                """ % answer)
            result = self.run_replaced(REPLACED_EXCEPTION % catching,
                                       '__builtin__.Exception = real_exception\n')
            check = ('__subclasscheck__', 'Catching', 'SystemExit')
            self.assertEqual(result.reports,
                             [check, ('reference', answer and 'caught' or 'passed'), check],
                             result)
            self.assertEqual(result.status, 1, result)
            self.assertEqual('SystemExit' in result.err, answer, result)

    def test_catching_class_that_is_no_exception_class(self):
        # A type, but no exception class: the match is an identity test.
        result = self.run_replaced(REPLACED_EXCEPTION % 'Catching = object',
                                   '__builtin__.Exception = real_exception\n')
        self.assertEqual(result.reports, [('reference', 'passed')], result)
        self.assertEqual((result.status, result.err), (1, ''), result)


if __name__ == '__main__':
    support.main()
