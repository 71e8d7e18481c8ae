"""The traceback entries of run: a failure repeated gives the same traceback,
and every mode row fails at one place of the code, on its own row's line,
the same one each time. (test_differential checks the line of every failing
statement of run against the program's tags.) The printers of the entries:
no file on disk gives them text, and they print where the program's would.
"""

import os
import shutil
import sys
import tempfile
import traceback
import unittest

import support
from support import lines
from support.words import MODE_ROWS, MODE_WORDS
from support.shaped import OperationCase


class TracebackEntryTests(OperationCase):

    def test_repeated_failure_gives_the_same_traceback(self):
        texts = []
        captured = support.Captured().start()
        try:
            for words in (['-v'], ['-v'], []):
                try:
                    self.core.run(words)
                except SystemExit:
                    texts.append(''.join(traceback.format_exception(*sys.exc_info())))
        finally:
            captured.stop()
        self.assertEqual(texts[0], texts[1])
        self.assertNotEqual(texts[0], texts[2])
        self.assertTrue('core.run (' in texts[0], texts[0])


class RowTracebackTests(OperationCase):
    """Every mode row fails at the same place of the code, each on the line
    of its own row's import (a missing entry point), and on the same line
    when it fails again."""

    def test_rows_keep_their_lines(self):
        entries = []

        def record_entries():
            entries.append(traceback.extract_tb(sys.exc_info()[2]))
        self.patch.set(self.core, 'print_exc', record_entries)
        for word, module, entry, shape, kwargs in MODE_ROWS:
            __import__(module)
            self.patch.delete(sys.modules[module], entry)
        for attempt in range(2):
            for word in MODE_WORDS:
                self.run_core(['--mode', word])
        self.assertEqual(len(entries), 2 * len(MODE_WORDS))
        first, again = entries[:len(MODE_WORDS)], entries[len(MODE_WORDS):]
        self.assertEqual(again, first)
        self.assertEqual([tb[-1][1] for tb in first],
                         [lines.line(lines.row_tag(word) + 'Import') for word in MODE_WORDS])
        # One place of the code.
        self.assertEqual(len(set([tb[-1][2] for tb in first])), 1, first)


# ---------------------------------------------------------------------------
# The printers of the entries

def decoy_text(name):
    return ''.join(['decoy %s line %d\n' % (name, number) for number in range(1, 1000)])


class SourceNameTests(unittest.TestCase):
    """Files named like the entries' source, the old name core.py among them,
    in the working folder and in a folder of sys.path: the outer guard's
    printer (print_exc, through linecache) shows no text of theirs; the
    interpreter's own printer, of an error that leaves run, shows the text of
    a file of the source's name alone, as the README says."""

    def setUp(self):
        self.tree = support.EngineTree(engine=True)
        self.folders = [tempfile.mkdtemp(prefix='core-decoys-') for i in range(2)]

    def tearDown(self):
        self.tree.cleanup()
        for folder in self.folders:
            shutil.rmtree(folder, ignore_errors=True)

    def decoy(self, folder, name):
        path = os.path.join(folder, *name.split('/'))
        if not os.path.isdir(os.path.dirname(path)):
            os.makedirs(os.path.dirname(path))
        f = open(path, 'w')
        try:
            f.write(decoy_text(name))
        finally:
            f.close()

    def test_printers_show_no_other_file(self):
        source = lines.source_file()
        tail = source.split('/')[-1]
        working, on_path = self.folders
        # (label, the tool's exception, decoys in the working folder and on
        # sys.path, the decoy whose text the printer shows)
        rows = [
            ('outer guard', 'ValueError', ['core.py', source], ['core.py', tail], None),
            ('uncaught', 'KeyboardInterrupt', ['core.py'], ['core.py'], None),
            ('uncaught, source name in the working folder', 'KeyboardInterrupt', [source], [],
             source),
            ('uncaught, its last part on sys.path', 'KeyboardInterrupt', [], [tail], tail),
        ]
        for label, exception, here, there, shown in rows:
            for folder in self.folders:
                for name in os.listdir(folder):
                    shutil.rmtree(os.path.join(folder, name), ignore_errors=True)
                    if os.path.exists(os.path.join(folder, name)):
                        os.remove(os.path.join(folder, name))
            for name in here:
                self.decoy(working, name)
            for name in there:
                self.decoy(on_path, name)
            result = support.run_child(
                ['--mode', 'tracker'], engine=self.tree, cwd=working,
                env={'PYTHONPATH': on_path},
                before_run='from standin_engine import ENGINE\n'
                           'ENGINE.raise_at("main", %s("tool"))\n' % exception)
            self.assertEqual(result.status, 1, '%s: %r' % (label, result))
            self.assertEqual(support.last_line(result.err), '%s: tool' % exception, label)
            entry = '  File "%s", line %d, in core.run (launcher/dispatcher.cpp:' % (
                source, lines.line('TrackerCall'))
            after_entry = result.err.split(entry, 1)[1].splitlines()[1]
            if shown is None:
                self.assertTrue('decoy' not in result.err, '%s: %s' % (label, result.err))
            else:
                self.assertEqual(after_entry.strip(),
                                 'decoy %s line %d' % (shown, lines.line('TrackerCall')), label)


# Child code: a call of run at each depth below the recursion limit, in a
# process of its own (os.fork), whose tool raises; what reaches standard error
# and the status. The outer guard's print_exc ends the process with status 1;
# an error that leaves run ends it with status 2.
RECURSION = """
import os, traceback
from standin_engine import ENGINE
ENGINE.raise_at('main', ValueError('tool failed'))

def deep(depth):
    if depth == 0:
        core.run(['--mode', 'tracker'])
    else:
        deep(depth - 1)

def outcome(depth):
    sys.stdout.flush()
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read_end)
        os.dup2(write_end, 2)
        try:
            deep(depth)
        except BaseException:
            os.write(2, '%s: %s\\n' % (sys.exc_info()[0].__name__, sys.exc_info()[1]))
            os._exit(2)
        os._exit(0)
    os.close(write_end)
    err = ''
    while True:
        part = os.read(read_end, 65536)
        if not part:
            break
        err += part
    os.close(read_end)
    status = os.waitpid(pid, 0)[1] >> 8
    # The error's class: the interpreter words a limit met in C code and one
    # met in byte code alike but for the end.
    last = [line.split(':')[0] for line in err.splitlines() if line.strip()][-1:]
    return depth, status, last

limit = sys.getrecursionlimit()
report([outcome(depth) for depth in range(limit - 20, limit)])
"""

# Child code: a daemon thread's call of run while the interpreter shuts down:
# its tool raises once sys.path is None, which the shut-down sets before it
# clears __main__, where the __del__ of `last` waits for the call.
AT_SHUTDOWN = """
import threading, time
from standin_engine import ENGINE
ended = []
started = threading.Event()

def tool(apptype, params, sys=sys, time=time):
    started.set()
    while sys.path is not None:
        time.sleep(0.01)
    raise ValueError('tool failed at shut-down')
ENGINE.behaviour['main'] = tool

def call(ended=ended, core=core):
    try:
        core.run(['--mode', 'tracker'])
    finally:
        ended.append(True)

class Last(object):
    def __del__(self, ended=ended, time=time):
        for attempt in range(1000):
            if ended:
                break
            time.sleep(0.01)
last = Last()
daemon = threading.Thread(target=call)
daemon.setDaemon(True)
daemon.start()
started.wait(30)
"""

# (label, code before the call, the call, the child's status)
PRINTER_PATHS = [
    ('sys.path None', 'from standin_engine import ENGINE\n'
     'def tool(apptype, params):\n'
     '    sys.path = None\n'
     '    raise ValueError("tool failed")\n'
     'ENGINE.behaviour["main"] = tool\n',
     'try:\n'
     '    core.run(["--mode", "tracker"])\n'
     'except TypeError:\n'
     '    report("TypeError")\n', 1),
    ('at shut-down, sys.path None', AT_SHUTDOWN, '', 1),
    ('calls at the recursion limit', RECURSION, '', 0),
]


class PrinterTests(unittest.TestCase):
    """The outer guard's printer where a printer that reads files fails: it
    prints, and the process ends, as with the program."""

    def test_printers_end_as_with_the_program(self):
        tree = support.EngineTree(engine=True)
        copy = support.ProgramCopy()
        try:
            for label, before_run, call, status in PRINTER_PATHS:
                endings = []
                for rendition, options in support.renditions(copy):
                    result = support.run_child(engine=tree, before_run=before_run, call=call,
                                               **options)
                    endings.append((result.status, support.last_line(result.err),
                                    result.reports))
                self.assertEqual(endings[0], endings[1], '%s: %r' % (label, endings))
                self.assertEqual(endings[0][0], status, '%s: %r' % (label, endings))
        finally:
            copy.cleanup()
            tree.cleanup()


if __name__ == '__main__':
    support.main()
