"""Threads: initialisations that overlap in two threads, the error location
of each thread, and many threads calling run while others load the module
again through new paths.

Each case runs in a child interpreter, once with core.so and once with the
program as core.py (the plain rendition), and both must end alike. A load
through a new path (a symbolic link to the rendition's file) makes the
interpreter run the module's initialisation again: initcore on the library it
already holds, or the program's statements. imp.load_dynamic and
imp.load_source take no import lock, so two threads' loads overlap.

CORE_THREADS_SECONDS (default 1) is how long the threads of ManyThreadsTests
run with core.so; the heavy run `threads` gives them 20 seconds. With the
program, which shows that the checks hold, they run a second at most.
"""

import os
import shutil
import sys
import tempfile
import textwrap
import unittest

import support
from support import lines

SECONDS = support.environment_count('CORE_THREADS_SECONDS', 1)
PROGRAM_SECONDS = min(SECONDS, 1)

# The compatibility package calls probe_hook() of the child's script, if it
# has one, each time that it is imported.
PROBE_HOOK = support.PYCOMPAT_SOURCE + '''
import sys
getattr(sys.modules['__main__'], 'probe_hook', lambda: None)()
'''

# Child code: loading the rendition again, and the entries of run.
LOADS = '''
import imp, itertools, os, threading, time, traceback
from standin_engine import ENGINE
FIRST = core
FILE = core.__file__
if FILE.endswith('.pyc'):
    FILE = FILE[:-1]
load = FILE.endswith('.so') and imp.load_dynamic or imp.load_source
_links = itertools.count(1)

def new_path():
    path = os.path.join(%(links)r, '%%d-%%s' %% (_links.next(), os.path.basename(FILE)))
    os.symlink(FILE, path)
    return path

def run_entries(tb):
    """The lines of run's entries: core.so's "core.run (...)", the program's run."""
    return [entry[1] for entry in traceback.extract_tb(tb)
            if entry[2] == 'run' or entry[2].startswith('core.run ')]

def forget_probe():
    for name in ('brivaneengine', 'brivaneengine.pycompat'):
        sys.modules.pop(name, None)

events = {}
for _name in ('probing', 'held', 'loaded', 'in_tool', 'releasing', 'interrupted'):
    events[_name] = threading.Event()

def wait(name):
    events[name].wait(30)
'''


class RenditionCase(unittest.TestCase):

    def setUp(self):
        self.copy = support.ProgramCopy()
        self.links = tempfile.mkdtemp(prefix='core-links-')
        self.trees = []

    def tearDown(self):
        self.copy.cleanup()
        shutil.rmtree(self.links, ignore_errors=True)
        for tree in self.trees:
            tree.cleanup()

    def tree(self, **options):
        tree = support.EngineTree(engine=True, **options)
        self.trees.append(tree)
        return tree

    def both(self, code, tree):
        """(status, out, last line of err, reports) of core.so, once the
        program has ended alike."""
        endings = []
        for label, options in support.renditions(self.copy):
            for name in os.listdir(self.links):
                os.remove(os.path.join(self.links, name))
            result = support.run_child(engine=tree, before_run=LOADS % {'links': self.links}
                                       + textwrap.dedent(code), call='', **options)
            endings.append((result.status, result.out, support.last_line(result.err),
                            result.reports))
        module, program = endings
        self.assertEqual(module, program, 'core.so %r, program %r' % (module, program))
        return module


# Child code: two loads that overlap. The first loader's probe of the
# compatibility package puts an object in sys.modules['core'] and waits; the
# second loader replaces that object while it creates its module, and the
# object's __del__ holds it there until the first load has ended.
OVERLAP = '''
class Held(object):
    def __del__(self):
        events['held'].set()
        wait('loaded')

def probe_hook():
    if threading.current_thread().name == 'first':
        sys.modules['core'] = Held()
        events['probing'].set()
        wait('held')

# What each thread saw, in its order.
seen = {'first': [], 'second': [], 'MainThread': []}
def tool(apptype, params):
    seen[threading.current_thread().name].append((apptype, params))
ENGINE.behaviour['main'] = tool

def loader():
    name = threading.current_thread().name
    if name == 'first':
        forget_probe()
    else:
        wait('probing')
    try:
        load('core', new_path())
        seen[name].append('loaded')
    except ImportError:
        seen[name].append(str(sys.exc_info()[1]))
    if name == 'first':
        events['loaded'].set()
    seen[name].append(run_caught(['--mode', 'tracker', name]))

threads = [threading.Thread(target=loader, name=name) for name in ('first', 'second')]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
seen['MainThread'].append(run_caught(['--mode', 'tracker', 'main']))
report(seen)
'''

# The second loader's `import os` fails.
REFUSE_OS = '''
import __builtin__
real_import = __builtin__.__import__
def refusing(name, globals=None, *rest):
    if (name == 'os' and threading.current_thread().name == 'second'
            and (globals or {}).get('__name__') == 'core'):
        raise ImportError('refused os')
    return real_import(name, globals, *rest)
__builtin__.__import__ = refusing
'''


# Child code: a thread calls run while another thread's load of the module
# probes the compatibility package, before that load has bound use_pycompat:
# the call begins with the state published before, and reads the first
# module's globals, not those of the module being made.
DURING_PROBE = '''
seen = []
def caller():
    seen.append(run_caught([]))

def probe_hook():
    if threading.current_thread().name == 'loader':
        thread = threading.Thread(target=caller)
        thread.start()
        thread.join()

def loader():
    forget_probe()
    sys.modules.pop('core')
    load('core', new_path())
    seen.append('loaded')

thread = threading.Thread(target=loader, name='loader')
thread.start()
thread.join()
report(seen)
'''


def calls(name, loaded):
    return [loaded, ('brivane', [name]), ('returned', None)]


class OverlappingInitialisationTests(RenditionCase):

    def test_overlapping_loads_in_two_threads(self):
        tree = self.tree(modules={'brivaneengine.pycompat': PROBE_HOOK})
        for label, before, second in (('both succeed', '', 'loaded'),
                                      ('the second fails', REFUSE_OS, 'refused os')):
            status, out, err, reports = self.both(before + OVERLAP, tree)
            self.assertEqual((status, err), (0, ''), label)
            self.assertEqual(reports, [{'first': calls('first', 'loaded'),
                                        'second': calls('second', second),
                                        'MainThread': calls('main', 'loaded')[1:]}], label)


    def test_a_call_while_another_thread_initialises(self):
        tree = self.tree(modules={'brivaneengine.pycompat': PROBE_HOOK})
        status, out, err, reports = self.both(DURING_PROBE, tree)
        self.assertEqual((status, out, err, reports),
                         (0, 'missing --mode parameter\n', '', [[('exit', 1), 'loaded']]))


# Child code: thread A's tool waits, then raises KeyboardInterrupt; thread B,
# started once A is in its tool, fails in send_torrent, and an object that
# its failing statement releases lets A end its call before B's entry is made.
LOCATIONS = '''
class Releasing(object):
    def __del__(self):
        events['releasing'].set()
        wait('interrupted')

def get_protected():
    wait('in_tool')
    return Releasing()
ENGINE.behaviour['get_protected'] = get_protected

def tool(apptype, params):
    events['in_tool'].set()
    wait('releasing')
    raise KeyboardInterrupt('tool')
ENGINE.behaviour['main'] = tool

def caller(words):
    try:
        FIRST.run(words)
    except KeyboardInterrupt:
        report((threading.current_thread().name, run_entries(sys.exc_info()[2])))
    if threading.current_thread().name == 'A':
        events['interrupted'].set()

threads = [threading.Thread(target=caller, name='B', args=(['--get-file-info-with-id', 'a.torrent'],)),
           threading.Thread(target=caller, name='A', args=(['--mode', 'tracker'],))]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
'''

# send_torrent keeps nothing of its keyword arguments, so that the caller's
# release of them is the last.
SERVICE = '''
class TSService(object):
    def __init__(self, *args):
        pass

    def send_torrent(self, *args, **kwargs):
        kwargs.clear()
        raise KeyboardInterrupt('send_torrent')
'''


class ErrorLocationTests(RenditionCase):

    def test_each_thread_names_its_own_statement(self):
        tree = self.tree(modules={'Brivane.Core.TS.Service': SERVICE})
        status, out, err, reports = self.both(LOCATIONS, tree)
        self.assertEqual(status, 0)
        self.assertEqual(sorted(reports), [('A', [lines.line('TrackerCall')]),
                                           ('B', [lines.line('FileSendTorrent')])])


# Child code: callers run every path of run, each checking its ending and the
# lines of run's entries, while loaders load the rendition again through new
# paths, all under sys.setcheckinterval(1). Then, once every call has
# returned: how many module objects named core are alive, and how the
# reference total (a debug build's) moved against the loads made outside any
# call at the end, which cost the interpreter's own record of each new path.
MANY_THREADS = '''
import gc, types
ENGINE.calls = None

class Sink(object):
    softspace = 0
    def write(self, text):
        pass
    def flush(self):
        pass
sys.stdout = sys.stderr = Sink()

def print_exc():
    where.failures.append(run_entries(sys.exc_info()[2]))
traceback.print_exc = FIRST.print_exc = print_exc
os._exit = lambda status: None

def raiser(exception):
    def act(*args, **kwargs):
        raise exception
    return act
ENGINE.behaviour['Brivane.Tools.createtracker.main'] = raiser(ValueError('tool failed'))
ENGINE.behaviour['Brivane.Tools.createlivestream.main'] = raiser(KeyboardInterrupt('tool'))

where = threading.local()
made = [0]
def one_call(words, expected):
    made[0] += 1
    where.failures = []
    try:
        if words is None:
            FIRST.run([], [])
        else:
            FIRST.run(list(words))
        ending = ('returned', where.failures)
    except SystemExit:
        ending = ('exit', sys.exc_info()[1].code)
    except BaseException:
        ending = (sys.exc_info()[0].__name__, run_entries(sys.exc_info()[2]))
    if ending != expected:
        wrong.append((words, ending, expected))

def loads(count):
    for attempt in range(count):
        sys.modules.pop('core', None)
        load('core', new_path())

def total():
    gc.collect()
    return getattr(sys, 'gettotalrefcount', lambda: 0)()

PATHS = PATHS_OF_TEST
wrong = []
# The loaders take turns: a pop of sys.modules['core'] while another load
# runs would fail that load in the interpreter (its module is looked up
# there after initcore), and give the interpreter's record of it another size.
loading = threading.Lock()
loaded = [0]

# A round lasts its seconds, and until the loaders have made 20 loads: under
# valgrind a load takes long.
def round(seconds, least=20):
    stopping = time.time() + seconds
    def going():
        return time.time() < stopping or loaded[0] < least
    def caller(offset):
        for turn in itertools.count(offset):
            if not going():
                return
            one_call(*PATHS[turn % len(PATHS)])
    def loader():
        while going():
            loading.acquire()
            try:
                loads(1)
            except BaseException:
                wrong.append(('load', repr(sys.exc_info()[1])))
            loaded[0] += 1
            loading.release()
    threads = ([threading.Thread(target=caller, args=(i,)) for i in range(8)]
               + [threading.Thread(target=loader) for i in range(2)])
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()

def measure():
    for words, expected in PATHS:
        one_call(words, expected)
    sys.setcheckinterval(1)
    round(0.2, least=2)
    loaded[0] = made[0] = 0
    before = total()
    round(SECONDS)
    after = total()
    sys.setcheckinterval(100)
    # Two batches, so that what one measurement costs cancels out.
    loads(50)
    middle = total()
    loads(150)
    return before, after, (total() - 2 * middle + after) / 100.0
try:
    before, after, per_load = measure()
finally:
    sys.stdout, sys.stderr = sys.__stdout__, sys.__stderr__
alive = [m for m in gc.get_objects() if isinstance(m, types.ModuleType) and m.__name__ == 'core']
report((wrong[:5], len(alive)))
report((loaded[0], after - before - loaded[0] * per_load, made[0]))
'''


def many_threads_paths(rendition):
    """(words, the ending each call must have) for every path of run."""
    tool_call = lines.line('TrackerCall')
    exit_0, exit_1 = ('exit', 0), ('exit', 1)
    paths = [
        (['-v'], exit_0),
        (['--get-infohash', 'a.torrent'], exit_0),
        (['--get-infohash', 'bad.torrent'], exit_1),
        (['--get-infohash'], exit_1),
        (['--get-file-info', 'a.torrent'], exit_0),
        (['--get-file-info-with-id', 'a.torrent'], exit_0),
        ([], exit_1),
        (['--mode', 'Stream'], exit_1),
        (['--mode', 'tracker'], ('returned', [[tool_call]])),
        (['--mode', 'stream'], ('KeyboardInterrupt', [lines.line('StreamCall')])),
        # Python raises run's argument errors before run's frame exists.
        (None, ('TypeError', rendition == 'core.so' and [lines.line('DefRun')] or [])),
    ]
    for word in support.engine.MODE_WORDS:
        if word not in ('tracker', 'stream'):
            paths.append((['--mode', word], ('returned', [])))
    return paths


class ManyThreadsTests(RenditionCase):

    def test_calls_on_every_path_while_loads_go_on(self):
        tree = self.tree(pycompat=support.PYCOMPAT_MISSING)
        debug = support.is_debug()
        for label, options in support.renditions(self.copy):
            seconds = label == 'core.so' and SECONDS or PROGRAM_SECONDS
            code = LOADS % {'links': self.links} + MANY_THREADS.replace(
                'PATHS_OF_TEST', repr(many_threads_paths(label))).replace(
                'SECONDS', repr(seconds))
            result = support.run_child(engine=tree, before_run=code, call='',
                                       timeout=int(seconds) + 120, **options)
            self.assertEqual((result.status, result.err), (0, ''), '%s: %r' % (label, result))
            (wrong, alive), (loaded, grown, made) = result.reports
            sys.stderr.write('%s: %d calls, %d loads in %g s, %+d references besides the '
                             "interpreter's record of each path\n"
                             % (label, made, loaded, seconds, grown))
            self.assertEqual(wrong, [], '%s: %r' % (label, wrong))
            # The first module and the last one loaded.
            self.assertTrue(alive <= 2, '%s: %d modules named core' % (label, alive))
            if debug:
                # A replaced state kept would leave a hundred and more a load.
                # The total may come out lower than the loads made alone
                # predict (their estimate is made without the calls going
                # on), never higher: only growth is a fault.
                self.assertTrue(grown < 100 + loaded * 0.2,
                                '%s: %+d references after %d loads' % (label, grown, loaded))
            for name in os.listdir(self.links):
                os.remove(os.path.join(self.links, name))


if __name__ == '__main__':
    support.main()
