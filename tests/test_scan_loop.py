"""The scan's loop, the interpreter's own loop over the iterator of the
builtin xrange: positions that are no exact ints (an int subclass with its
own comparisons, longs, a position before the start) index and compare as
themselves; xrange replaced before the import is called and iterated; the
loop's call of xrange at the recursion limit fails as the call does.
"""

import sys
import textwrap
import unittest

import support
from support import lines
from support.engine import VERSION_LINE
from support.shaped import (NEVER_LESS, POSITIONS, ChildCase, OperationCase, c_level_os,
                            last_line, recursion_depth)


class ScanIndexTests(ChildCase):
    """xrange replaced before the import: the positions of the scan are not
    exact ints, and the general operations decide."""

    def test_positions_of_other_types(self):
        table = [
            # The int subclass says no position is before the last one, so
            # "--mode" is never followed by a value.
            ('an int subclass with comparisons of its own', NEVER_LESS,
             ['--mode', 'stream'], 1, 'missing --mode parameter\n'),
            # Longs index the list at their values.
            ('longs', POSITIONS % 'position = long', ['a', 'b', '-v'],
             0, VERSION_LINE),
        ]
        for label, before_import, words, status, out in table:
            result = self.run_child(words, before_import)
            self.assertEqual((result.status, result.out, result.err), (status, out, ''),
                             '%s: %r' % (label, result))

    def test_position_before_the_start(self):
        before_import = POSITIONS % 'position = lambda i: i - 3'
        result = self.run_child(['x', 'y'], before_import)
        self.assertEqual((result.status, result.out), (1, ''), repr(result))
        self.assertEqual(support.last_line(result.err), support.error_of(lambda: ['x', 'y'][-3]))


class ScanLoopTests(OperationCase):

    def test_scan_loop_call_at_the_recursion_limit(self):
        # A stand-in abspath lowers the recursion limit below the depth of
        # run's caller: the scan's call of xrange, the first operation after
        # it that enters a recursion level, fails there as the call does (the
        # limit is far enough below for the outer guard's match to fail too,
        # so that the failure leaves run as it is).
        depth = recursion_depth()
        saved = sys.getrecursionlimit()
        lowered = []

        def lowering_abspath(path):
            sys.setrecursionlimit(lowered[0])
            return path
        exits = []
        self.patch.set(self.core, 'os', c_level_os(str, lowering_abspath, exits))

        def at_depth():
            lowered.append(depth.value - 4)
            try:
                self.core.run(['-v'])
            finally:
                sys.setrecursionlimit(saved)
        captured = support.Captured().start()
        try:
            try:
                at_depth()
            except RuntimeError:
                tb = sys.exc_info()[2]
            else:
                self.fail('run returned')
        finally:
            captured.stop()
        self.assertEqual(last_line(tb), lines.line('ScanLoop'))
        self.assertEqual((exits, self.caught), ([], []))


class ReplacedXrangeTests(unittest.TestCase):

    def test_replaced_xrange_is_called_and_iterated(self):
        result = support.run_child(before_import=textwrap.dedent("""\
            import __builtin__
            real_xrange = __builtin__.xrange
            def positions(count):
                for i in real_xrange(count):
                    report(('position', i))
                    yield i
            def recording_xrange(count):
                report(('xrange', count))
                return positions(count)
            __builtin__.xrange = recording_xrange
            """), before_run='__builtin__.xrange = real_xrange\n',
            call="report(run_caught(['a', 'b']))")
        self.assertEqual(result.reports,
                         [('xrange', 2), ('position', 0), ('position', 1), ('exit', 1)], result)


if __name__ == '__main__':
    support.main()
