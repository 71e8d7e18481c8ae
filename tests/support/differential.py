"""The differential check of core's two renditions: core.so, and
launcher/program.py loaded as the module `core`. A scenario runs on each, on
the same stand-in engine and in the same kind of process, and everything a
host can observe is compared; the differences that are meant are made alike
by support.differences, the one place that lists them.

Scenarios
---------
Scenario(name, words=(), setup='', call='core.run(WORDS)', argv=(), tag=None,
         child=False, before_import='', pycompat=PYCOMPAT_OK, path=False)

  words          the word list: a list whose strings become recording words
                 (Word), or the text of an expression that makes the object
                 (e.g. "Words(['--mode', 'x'], length_at=2)")
  setup          code run before the call: it may rebind the module's
                 globals (`core.sys = RaisingExitSys()`), change sys
                 (`del sys.stdout`) or the engine (`ENGINE.raise_at(...)`)
  call           the expression that calls run; WORDS is the word list
  argv           sys.argv[1:] (sys.argv[0] is the launching script)
  tag            the tag of the statement whose failure the scenario reaches:
                 core.so's observation must hold an entry for run on its line
  child          run in a child interpreter of each rendition (a process end:
                 the real os._exit, the interpreter's handling of what leaves
                 run, an import of core); before_import is code run before
                 the import, pycompat the engine tree's compatibility package
  path           one of the main paths of run (test_one_binary runs these in
                 the other interpreters)

The code runs with these names: core (the rendition), sys, os, ENGINE (the
stand-in engine), WORDS, the fixtures of support.recording (FIXTURES) with
the engine's raiser, and in a child report (support.children's),
report_handled and ReportingStream (support.recording.child_fixtures).

In this process
---------------
observe(scenario, module) runs a scenario on a rendition (import_core() or
import_program()) and gives an Observation. Before the call the harness
makes core.os a support.FakeOs (the outer guard's os._exit records and
returns), core.use_pycompat False and sys.argv [SCRIPT] + argv, captures the
standard streams, and installs a fresh stand-in engine; then it runs the
setup and hooks what it observes:

  - every __import__ call made with the rendition's globals;
  - every comparison made by a recording word (and the truth test of the
    comparison's result where a word answers with a Truth);
  - every attribute read and write, item access and deletion, length and
    call on the module's os, sys and print_exc (and what they give: os.path,
    sys.argv, sys.path, sys.path_hooks, their functions), on the word list,
    on the torrent definition, the service class and the service, each
    call with the exception being handled at that moment;
  - every call into the engine (its call log), with the exception being
    handled;
  - every write on the captured standard streams;

and after the call: how run ended (its result, or the exception that left it
with its traceback), sys.exc_info() as the caller sees it (run is called
inside a handler of the harness's own), what run put in front of sys.path
and sys.path_hooks, the word list's contents and the soft-space flags.
Everything is put back afterwards.

In a child
----------
observe_child(scenario, trees, python=None, core_folder=None) runs it in a
fresh interpreter whose `import core` finds core.so (core_folder None, or a
folder of one) or the program copied as core.py (core_folder trees.program;
Trees() makes the folders, the engine trees among them), and gives the exit
status, both streams and what the child reported (the engine's calls, one
report each, and what report_handled() saw).

Comparing
---------
compare(scenario, core_so, program) gives '' when the two observations agree
once support.differences has made the meant differences alike, else a
report: the fields that differ, line by line, and a command that runs the
scenario again (reproduction(scenario)).
"""

import __builtin__
import ast
import difflib
import os
import shutil
import sys
import tempfile

import support
from support import differences
from support import engine as standin
from support.inprocess import FakeOs, InterpreterState
from support.recording import (FIXTURES, SCRIPT, EngineCalls, Exc, Log, Names, Spy, Stream,
                               Word, describe, recording_import, start, stop)

FIXTURES = dict(FIXTURES, raiser=standin.raiser)


class Scenario(object):
    def __init__(self, name, words=(), setup='', call='core.run(WORDS)', argv=(), tag=None,
                 child=False, before_import='', pycompat=support.PYCOMPAT_OK, path=False):
        self.name = name
        self.words = words
        self.setup = setup
        self.call = call
        self.argv = list(argv)
        self.tag = tag
        self.child = child
        self.before_import = before_import
        self.pycompat = pycompat
        self.path = path

    def __repr__(self):
        return 'Scenario(%r)' % self.name


# ---------------------------------------------------------------------------
# One scenario on one rendition, in this process

class Observation(object):
    """What one run showed: `events` (the log), `ending` ('returned', result)
    or ('raised', Exc), `handled_after` (the caller's sys.exc_info() after the
    call: recording.CALLERS, another Exc, or None), `path_added` and `hooks_added` (what run put in
    front of sys.path and sys.path_hooks), `words_after` and `softspace`
    (the flag of each captured stream); for a child: `status`, `out`, `err`,
    `reports`. `program` is the rendition's file, None for core.so."""

    def __init__(self, program=None, **fields):
        self.program = program
        self.__dict__.update(fields)


class _Marker(Exception):
    """The exception that the caller of run is handling."""


def rendition_file(module):
    path = getattr(module, '__file__', '')
    if path.endswith('.py'):
        return path
    return None


def observe(scenario, module):
    """Runs `scenario` on the rendition `module` in this process."""
    for name in ('binascii', 'json'):
        __import__(name)  # their first import would be the first run's alone
    installed = standin.install_modules()
    engine = installed.engine
    names = Names()
    log = Log(names)
    engine.calls = EngineCalls()
    state = InterpreterState()
    saved = _Saved(module)
    streams = (Stream('stdout'), Stream('stderr'))
    try:
        fake_os = FakeOs()
        module.os = fake_os
        module.use_pycompat = False
        sys.argv = [SCRIPT] + [Word(word) for word in scenario.argv]
        sys.stdout, sys.stderr = streams
        namespace = dict(FIXTURES)
        namespace.update(core=module, sys=sys, os=os, ENGINE=engine)
        words = scenario.words
        if isinstance(words, str):
            words = eval(words, namespace)
        else:
            words = [isinstance(word, str) and Word(word) or word for word in words]
        names.add(words, 'WORDS')
        words_before = describe(list_content(words), names)
        namespace['WORDS'] = Spy(words, 'WORDS')
        exec scenario.setup in namespace
        _name_objects(names, module, engine, streams)
        _hook(module, installed)
        call = compile(scenario.call, '<scenario %s>' % scenario.name, 'eval')
        __builtin__.__import__ = recording_import(__builtin__.__import__, module.__dict__)
        ending, handled_after = _call(log, call, namespace)
        __builtin__.__import__ = saved.builtins['__import__']
        path_added = added(state.lists['path'][1], sys.path, names)
        hooks_added = added(state.lists['path_hooks'][1], sys.path_hooks, names)
        softspace = [(stream.name, getattr(stream, 'softspace', None)) for stream in streams]
        words_after = (words_before, describe(list_content(words), names))
    finally:
        stop()
        saved.restore()
        state.restore()
        installed.uninstall()
    return Observation(program=rendition_file(module), events=log.events, ending=ending,
                       handled_after=handled_after, path_added=path_added,
                       hooks_added=hooks_added, words_after=words_after, softspace=softspace,
                       out=streams[0].getvalue(), err=streams[1].getvalue())


def list_content(words):
    """The items of a word list, read past its own methods; None for another
    kind of object."""
    if isinstance(words, list):
        return list(list.__iter__(words))
    return None


def _call(log, call, namespace):
    """Calls run inside a handler of the harness's own; (ending, the
    exception being handled as the caller sees it afterwards)."""
    try:
        raise _Marker('the caller is handling this')
    except _Marker:
        log.caller = sys.exc_info()[1]
        start(log)
        try:
            try:
                result = eval(call, namespace)
            finally:
                stop()
                handled_after = log.handled()
        except BaseException:
            return ('raised', Exc.of(sys.exc_info())), handled_after
        return ('returned', describe(result, log.names)), handled_after


def added(before, now, names):
    """What stands in front of `now` that `before` did not hold."""
    count = len(now) - len(before)
    if count < 0 or list(now[count:]) != list(before):
        return ['changed: %s' % describe(list(now), names)]
    return [describe(entry, names) for entry in now[:count]]


def _name_objects(names, module, engine, streams):
    for value, name in [(module, 'core'), (module.__dict__, 'core.__dict__'), (sys, 'sys'),
                        (os, 'os'), (os.path, 'os.path'), (sys.argv, 'sys.argv'),
                        (engine.definition, 'tdef'), (engine.TorrentDef, 'TorrentDef'),
                        (engine.TSService, 'TSService'), (engine.infohash, 'engine.infohash'),
                        (engine.torrent_data, 'engine.torrent_data'),
                        (engine.content_id, 'engine.content_id'),
                        (engine.entry_result, 'engine.entry_result'),
                        (engine.load_error, 'engine.load_error'),
                        (engine.version, 'engine.version'),
                        (engine.version_rev, 'engine.version_rev'),
                        (streams[0], 'sys.stdout'), (streams[1], 'sys.stderr')]:
        names.add(value, name)
    for module_name, entry in standin.ENTRY_MODULES:
        names.add(engine.entries[module_name], '%s.%s' % (module_name, entry))
    pycompat = sys.modules.get('brivaneengine.pycompat')
    if pycompat is not None:
        names.add(pycompat, 'pycompat')
        names.add(getattr(pycompat, 'compat', None), 'pycompat.compat')


def _hook(module, installed):
    """The module's os, sys and print_exc, the torrent definition, the
    service class and its services observed from here on."""
    for name in ('os', 'sys', 'print_exc'):
        if name in module.__dict__:
            setattr(module, name, Spy(getattr(module, name), name))
    engine = installed.engine
    engine.definition = Spy(engine.definition, 'tdef')
    service = installed.modules.get(standin.SERVICE_MODULE)
    if service is not None and hasattr(service, 'TSService'):
        service.TSService = Spy(service.TSService, 'TSService', results=True)


class _Saved(object):
    """The module's globals, sys's and the builtins' attributes and
    sys.modules as they were; restore() puts back whatever changed."""

    def __init__(self, module):
        self.module = module
        self.globals = dict(module.__dict__)
        self.sys = dict(sys.__dict__)
        self.builtins = dict(__builtin__.__dict__)
        self.modules = dict(sys.modules)

    def restore(self):
        for live, saved in ((self.module.__dict__, self.globals), (sys.__dict__, self.sys),
                            (__builtin__.__dict__, self.builtins), (sys.modules, self.modules)):
            for key in list(live.keys()):
                if key not in saved and (live is not sys.modules or live[key] is None):
                    del live[key]
            for key, value in saved.items():
                if live.get(key, _Saved) is not value:
                    live[key] = value


# ---------------------------------------------------------------------------
# One scenario on one rendition, in a child

class Trees(object):
    """The engine trees of the children, one per choice of the compatibility
    package (a support.trees choice, or the source of a pycompat module), and
    a folder with the program as core.py; cleanup() removes them."""

    def __init__(self):
        self.trees = {}
        self.folder = tempfile.mkdtemp(prefix='core-differential-')
        os.mkdir(os.path.join(self.folder, 'program'))
        shutil.copy(support.PROGRAM, os.path.join(self.folder, 'program', 'core.py'))
        self.program = os.path.join(self.folder, 'program')
        self.script = os.path.join(self.folder, 'bin', 'launch.py')

    def tree(self, pycompat):
        if pycompat not in self.trees:
            if pycompat in (support.PYCOMPAT_OK, support.PYCOMPAT_MISSING,
                            support.PYCOMPAT_ABSENT) or isinstance(pycompat, support.raising):
                tree = support.EngineTree(pycompat=pycompat, engine=True)
            else:
                tree = support.EngineTree(pycompat=support.PYCOMPAT_ABSENT, engine=True,
                                          modules={'brivaneengine/pycompat.py': pycompat})
            self.trees[pycompat] = tree
        return self.trees[pycompat]

    def cleanup(self):
        for tree in self.trees.values():
            tree.cleanup()
        shutil.rmtree(self.folder, ignore_errors=True)


# The child's names, support.recording loaded from its file: no more of the
# support is imported before core.
CHILD_PRELUDE = """
import imp as _imp
globals().update(_imp.load_source('core_differential_recording', %r).child_fixtures(report))
""" % os.path.join(os.path.dirname(os.path.abspath(__file__)), 'recording.py')


def child_words(words):
    if isinstance(words, str):
        return words
    return repr(list(words))


def observe_child(scenario, trees, python=None, core_folder=None):
    """Runs `scenario` in a child whose `import core` finds core.so
    (core_folder None, or another folder that holds one) or the program
    (core_folder trees.program)."""
    before_run = 'WORDS = %s\n%s' % (child_words(scenario.words), scenario.setup)
    result = support.run_child(scenario.argv, engine=trees.tree(scenario.pycompat),
                               core_folder=core_folder, python=python,
                               before_import=CHILD_PRELUDE + scenario.before_import,
                               before_run=before_run, call=scenario.call, script=trees.script)
    program = None
    if core_folder == trees.program:
        program = os.path.join(core_folder, 'core.py')
    return Observation(program=program, status=result.status, out=result.out, err=result.err,
                       reports=result.reports)


# ---------------------------------------------------------------------------
# Comparing

def keywords_of(call):
    """The number of keywords that the call expression passes (a **{...}
    display counts its keys)."""
    tree = ast.parse(call, mode='eval').body
    if not isinstance(tree, ast.Call):
        return 0
    count = len(tree.keywords)
    if isinstance(tree.kwargs, ast.Dict):
        count += len(tree.kwargs.keys)
    return count


def canonical(scenario, observation):
    return differences.canonical(observation, keywords_of(scenario.call))


def compare(scenario, core_so, program):
    """'' when the two observations of `scenario` agree, else the report."""
    report = difference(core_so, program, keywords_of(scenario.call))
    if not report:
        return ''
    return 'scenario %r:\n%s\nagain: %s' % (scenario.name, report, reproduction(scenario))


def difference(core_so, program, keywords=0):
    """'' when two observations agree (support.differences), else the fields
    that differ, line by line (- core.so, + program)."""
    report = []
    for (field, core_lines), (_, program_lines) in zip(
            differences.canonical(core_so, keywords), differences.canonical(program, keywords)):
        if core_lines != program_lines:
            report.append('%s differs (- core.so, + program):' % field)
            report.extend(['  ' + line.rstrip('\n') for line in difflib.unified_diff(
                core_lines, program_lines, 'core.so', 'program', n=2, lineterm='')][2:])
    return '\n'.join(report)


def reproduction(scenario):
    return 'CORE_BUILD_DIR=%s %s %s --show %s' % (
        support.BUILD_DIR, support.PYTHON,
        os.path.join(support.TESTS_DIR, 'test_differential.py'), _quoted(scenario.name))


def _quoted(text):
    return "'%s'" % text.replace("'", "'\\''")
