"""Re-entry while a call of run is in progress: the same core.so initialised
again through a second path to its file, and calls of run or of the
initialisation made by code that a release runs during a failure.

A second path ("<build folder>/." on sys.path, after sys.modules['core'] is
gone) makes the interpreter load the file anew and call initcore again on
the library it already holds. Each case runs in a child interpreter, so that
this process keeps its own core; those of StateTests run with core.so and
with the program as core.py (the plain rendition), which must end alike.
"""

import re
import textwrap
import unittest

import support
from support import lines

# Child code: import core again through a second path to the same file.
LOAD_AGAIN = '''
import __builtin__, os
def load_again(refuse_os=False, path='.'):
    first = sys.modules.pop('core')
    sys.path.insert(0, os.path.join(os.path.dirname(first.__file__), path))
    real_import = __builtin__.__import__
    def refusing(name, *rest):
        if name == 'os' and rest and isinstance(rest[0], dict) and rest[0].get('__name__') == 'core':
            raise ImportError('refused os')
        return real_import(name, *rest)
    if refuse_os:
        __builtin__.__import__ = refusing
    try:
        import core as second
    finally:
        __builtin__.__import__ = real_import
        del sys.path[0]
    return second

def load_again_failing():
    try:
        load_again(refuse_os=True)
    except ImportError:
        report(str(sys.exc_info()[1]))

def run_unknown_mode():
    try:
        core.run(['--mode', 'nope'])
    except SystemExit:
        pass

from standin_engine import ENGINE
'''


class ReentryCase(unittest.TestCase):

    def setUp(self):
        self.tree = support.EngineTree(engine=True)

    def tearDown(self):
        self.tree.cleanup()

    def run_child(self, before_run, call, after_run='', words=()):
        return support.run_child(words, engine=self.tree,
                                 before_run=LOAD_AGAIN + textwrap.dedent(before_run),
                                 call=call, after_run=after_run)


class SecondLoadTests(ReentryCase):

    def test_second_load_during_a_comparison(self):
        # The scan compares the word with '-v' of the first load's name table;
        # the word's __eq__ loads core again. The name the comparison holds
        # keeps the state's reference, and the call goes on to its tool.
        result = self.run_child('''
            class Word(object):
                loaded = False
                def __eq__(self, other):
                    if not Word.loaded:
                        Word.loaded = True
                        before = sys.getrefcount(other)
                        second = load_again()
                        moved = sys.getrefcount(other) - before
                        report((other, second is not core, moved))
                    return NotImplemented
            ENGINE.behaviour['main'] = lambda apptype, params: report((apptype, len(params)))
            ''', call='report(run_caught([Word(), "--mode", "tracker"]))')
        self.assertEqual((result.status, result.err), (0, ''), repr(result))
        self.assertEqual(result.reports, [('-v', True, 0), ('brivane', 1), ('returned', None)])

    def test_failed_second_load_during_a_tool(self):
        # The second load fails at `import os`, inside the tool; the tool then
        # fails, and the first call's outer guard reports it with the first
        # load's state. Later calls of the first module's run work as before.
        result = self.run_child('''
            import support
            core.os = support.FakeOs(os)
            def main(apptype, params):
                load_again_failing()
                raise ValueError('tool failed')
            ENGINE.behaviour['main'] = main
            ''', call='report(run_caught(["--mode", "tracker"]))', after_run='''
            report(core.os.exits)
            ENGINE.behaviour['main'] = lambda apptype, params: report('tool ran')
            report(run_caught(['--mode', 'tracker']))
            ''')
        self.assertEqual(result.status, 0, repr(result))
        self.assertEqual(result.reports, ['refused os', ('returned', None), [1], 'tool ran',
                                          ('returned', None)])
        self.assertEqual(support.last_line(result.err), 'ValueError: tool failed')
        self.assertTrue('in core.run (launcher/dispatcher.cpp:' in result.err, result.err)


class LocationUnderReentryTests(ReentryCase):
    """A failure's traceback entry shows the failing statement even when a
    release made before the entry runs code that calls run, or initialises
    the module again, and fails there."""

    RELEASES = [('a call of run', 'run_unknown_mode'),
                ('a failed second load', 'load_again_failing')]

    def test_entry_of_a_failing_print_exc(self):
        for label, release in self.RELEASES:
            result = self.run_child('''
                import traceback
                class Held(object):
                    def __del__(self):
                        %s()
                def main(apptype, params):
                    held = Held()
                    raise ValueError('tool failed')
                ENGINE.behaviour['main'] = main
                def print_exc():
                    raise RuntimeError('print_exc failed')
                core.print_exc = print_exc
                ''' % release, call='''
                try:
                    core.run(['--mode', 'tracker'])
                except RuntimeError:
                    report([entry[1:3] for entry in traceback.extract_tb(sys.exc_info()[2])
                            if entry[2].startswith('core.run')])
                ''')
            self.assertEqual((result.status, result.err), (0, ''), '%s: %r' % (label, result))
            (entry,), = [report for report in result.reports if isinstance(report, list)]
            self.assertEqual(entry[0], lines.line('OuterPrintExc'), '%s: %r' % (label, entry))
            self.assertTrue(re.match(r'^core\.run \(launcher/run\.cpp:\d+\)$', entry[1]),
                            '%s: %r' % (label, entry))


# Child code: loads through new paths, inside a call of run and outside one.
# The interpreter keeps a record of each path that it loaded a library from
# (a copy of the module's dictionary), so a load costs references outside any
# call too: the loads inside a call must cost the same, the states that they
# replace released once the call has ended, and no module of theirs kept.
LOADS_IN_AND_OUT = """
import gc, shutil, tempfile, types
links = tempfile.mkdtemp()
folder = os.path.dirname(core.__file__)
numbers = itertools.count()
def loads(count):
    for attempt in range(count):
        link = os.path.join(links, '%04d' % numbers.next())
        os.symlink(folder, link)
        load_again(path=link)
def total():
    gc.collect()
    return getattr(sys, 'gettotalrefcount', lambda: 0)()
def tool(apptype, params):
    loads(int(params[0]))
ENGINE.behaviour['main'] = tool
ENGINE.calls = None
def growth(inside, count):
    before = total()
    if inside:
        sys.modules['core'].run(['--mode', 'tracker', str(count)])
    else:
        loads(count)
    return total() - before
try:
    growth(True, 2), growth(False, 2)
    inside, outside = growth(True, 100), growth(False, 100)
finally:
    shutil.rmtree(links)
alive = [m for m in gc.get_objects() if isinstance(m, types.ModuleType) and m.__name__ == 'core']
report((len(alive), inside - outside))
"""

# Child code: a second load that succeeds during a call of run; later calls,
# inside that call and after it, read the new module's globals.
LATER_CALLS = """
def tool(apptype, params):
    if params == ['load']:
        second = load_again()
        second.apptype = 'second'
        sys.modules['core'].run(['--mode', 'tracker', 'inside'])
    else:
        report((apptype, params))
ENGINE.behaviour['main'] = tool
core.run(['--mode', 'tracker', 'load'])
sys.modules['core'].run(['--mode', 'tracker', 'after'])
"""

# Child code: a second load that fails during a call of run; the imports of
# the first module's later calls are made with its own dictionary as their
# globals.
AFTER_A_FAILED_LOAD = """
seen = []
def tool(apptype, params):
    load_again_failing()
ENGINE.behaviour['main'] = tool
core.run(['--mode', 'tracker'])
real_import = __builtin__.__import__
def recording(name, globals=None, *rest):
    seen.append((name, globals is vars(core)))
    return real_import(name, globals, *rest)
__builtin__.__import__ = recording
report(run_caught(['-v']))
__builtin__.__import__ = real_import
report([entry for entry in seen if entry[0] == 'Brivane.version'])
"""


class StateTests(ReentryCase):
    """The state of a second load, with core.so and with the program."""

    def test_second_loads(self):
        # Without the compatibility package, whose path hook every call
        # inserts and every new path meets.
        tree = support.EngineTree(engine=True, pycompat=support.PYCOMPAT_MISSING)
        copy = support.ProgramCopy()
        try:
            for label, code, expected in (
                    ('loads in a call and out', LOADS_IN_AND_OUT, [(2, 0)]),
                    ('later calls', LATER_CALLS, [('second', ['inside']), ('second', ['after'])]),
                    ('after a failed load', AFTER_A_FAILED_LOAD,
                     ['refused os', ('exit', 0), [('Brivane.version', True)]])):
                endings = []
                for rendition, options in support.renditions(copy):
                    result = support.run_child(engine=tree, call='',
                                               before_run=LOAD_AGAIN + 'import itertools\n' + code,
                                               **options)
                    endings.append((result.status, result.err, result.reports))
                self.assertEqual(endings[0], endings[1], '%s: %r' % (label, endings))
                self.assertEqual(endings[0][2], expected, '%s: %r' % (label, endings))
        finally:
            copy.cleanup()
            tree.cleanup()


if __name__ == '__main__':
    support.main()
