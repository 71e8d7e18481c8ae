"""Benchmark of the core module against its floor and a plain-Python launcher.

    bench.py [--quick] [--no-callgrind] [--sections import,calls,scan]
             [--build-dir DIR] [--write FILE]

Reports, as Markdown on standard output (and in FILE with --write):

1. import: a fresh interpreter importing core, against the floor (only the
   statements that the import must make), the plain-Python launcher
   (bench/plain_core.py), the same launcher compiled with Cython, and the
   limit of any extension module: an empty extension built with core.so's
   flags (bench/limit_module.cpp), alone and binding core.so's symbols; with
   and without the compatibility package; and a fresh interpreter that
   imports core and makes one run call, on the mode path and on the infohash
   query;
2. calls: the per-call cost of run on each path, in-process, against the
   floor (the interpreter operations that the path must make, written inline),
   the plain-Python launcher and its Cython build;
3. scan: the cost per word of the option scan for 10^2 to 10^6 words;
4. the peak memory (ru_maxrss) of every child.

Instruction counts come from valgrind's callgrind when valgrind is present
(counted between two os.getppid() markers in the child, so they hold only
the measured stretch); wall times are always taken.  Children that are timed
run one after another; callgrind children run side by side, since their
counts do not depend on the load.

The Cython build: bench/plain_core.py compiled by `cython3 -2` and
`gcc -O2 -shared -fPIC` against the interpreter's headers, in the scratch
folder.  Without cython3 on the path (or gcc, or the headers) its columns are
left out, with a line saying so; nothing is installed here (bench/run does
that when it can).

The exit status is 1 when a child fails or when core, the floor and the plain
launcher (and the Cython build) disagree about the output or exit status of a
path.  No goal is
enforced by the status: the report says which goals are met.

Python 2.6 and 2.7, standard library only.
"""

import compileall
import json
import math
import optparse
import os
import platform
import re
import shutil
import subprocess
import sys
import tempfile
import time

import limit_symbols

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(BENCH_DIR)
DEMO_ENGINE = os.path.join(SOURCE_DIR, 'demo', 'engine')
TORRENT = os.path.join(SOURCE_DIR, 'demo', 'torrents', 'sample.torrent')
PYTHON = sys.executable

# A tool whose entry returns at once: the benchmark times the launcher.
AT_ONCE_TOOL = '''\
"""Benchmark stand-in: the entry returns at once."""


def main(apptype, params, fake_client=False):
    return None
'''

CALL_ROWS = ['mode stream', 'mode tracker', 'mode tracker, pycompat on', 'missing mode',
             'version -v', '--get-infohash', '--get-file-info', '--get-file-info-with-id']
MODE_ROWS = CALL_ROWS[:3]


class Settings(object):
    """Repeat counts of a full run and of a --quick run."""

    def __init__(self, quick):
        self.quick = quick
        if quick:
            self.import_wall_runs = 1
            self.import_callgrind_runs = 1
            self.call_rounds = 1
            self.call_number = 3
            self.call_repeat = 1
            self.call_min_time = 0
            self.callgrind_calls = 3
            self.scan_sizes = [100, 1000]
            self.scan_repeat = 1
            self.scan_min_time = 0
        else:
            self.import_wall_runs = 25
            self.import_callgrind_runs = 3
            self.call_rounds = 3
            self.call_number = 0  # calibrated in the child
            self.call_repeat = 5
            self.call_min_time = 0.05
            self.callgrind_calls = 200
            self.scan_sizes = [100, 1000, 10000, 100000, 1000000]
            self.scan_repeat = 5
            self.scan_min_time = 0.2


# ---------------------------------------------------------------------------
# Children

def child_env():
    env = dict(os.environ)
    for name in ('PYTHONPATH', 'PYTHONSTARTUP', 'PYTHONINSPECT', 'PYTHONVERBOSE'):
        env.pop(name, None)
    return env


class Child(object):
    """One child process, its standard streams in files, reaped by wait4."""

    def __init__(self, argv, scratch):
        fd, self.out_path = tempfile.mkstemp(dir=scratch, suffix='.out')
        os.close(fd)
        fd, self.err_path = tempfile.mkstemp(dir=scratch, suffix='.err')
        os.close(fd)
        self.argv = argv
        out = open(self.out_path, 'w')
        err = open(self.err_path, 'w')
        try:
            self.process = subprocess.Popen(argv, stdin=open(os.devnull), stdout=out,
                                            stderr=err, env=child_env(), close_fds=True)
        finally:
            out.close()
            err.close()

    def wait(self):
        """(status, stdout, stderr, ru_maxrss in KiB)."""
        pid, status, usage = os.wait4(self.process.pid, 0)
        if os.WIFEXITED(status):
            code = os.WEXITSTATUS(status)
        else:
            code = -os.WTERMSIG(status)
        self.process.returncode = code
        out = read(self.out_path)
        err = read(self.err_path)
        os.remove(self.out_path)
        os.remove(self.err_path)
        if code != 0:
            raise ChildFailed('%s\nstatus %d\n%s%s' % (' '.join(self.argv), code, out, err))
        return code, out, err, usage.ru_maxrss


class ChildFailed(Exception):
    pass


def read(path):
    f = open(path)
    try:
        return f.read()
    finally:
        f.close()


def run_child(argv, scratch):
    return Child(argv, scratch).wait()


def run_side_by_side(argvs, scratch, limit):
    """Runs the commands concurrently, at most `limit` at once; their results in order."""
    results = []
    pending = list(argvs)
    while pending:
        batch = [Child(argv, scratch) for argv in pending[:limit]]
        pending = pending[limit:]
        results.extend([child.wait() for child in batch])
    return results


def cpu_count():
    try:
        return int(subprocess.Popen(['nproc'], stdout=subprocess.PIPE).communicate()[0])
    except (OSError, ValueError):
        return os.sysconf('SC_NPROCESSORS_ONLN')


# ---------------------------------------------------------------------------
# Callgrind

def have_valgrind():
    for folder in os.environ.get('PATH', '').split(os.pathsep):
        if os.access(os.path.join(folder, 'valgrind'), os.X_OK):
            return True
    return False


def callgrind_argv(base, argv):
    return ['valgrind', '--tool=callgrind', '--dump-before=posix_getppid',
            '--callgrind-out-file=' + base] + argv


def callgrind_parts(base):
    """Instruction counts of the dumped parts, part 1 first; the final part last."""
    parts = []
    index = 1
    while os.path.exists('%s.%d' % (base, index)):
        parts.append(callgrind_total('%s.%d' % (base, index)))
        index += 1
    return parts


def callgrind_total(path):
    for line in open(path):
        match = re.match(r'(?:summary|totals):\s*(\d+)', line)
        if match:
            return int(match.group(1))
    raise ChildFailed('no totals in ' + path)


# ---------------------------------------------------------------------------
# Fixtures

class Fixtures(object):
    """Engine trees, the plain launcher and a script path, in a scratch folder."""

    def __init__(self, build_dir):
        self.root = tempfile.mkdtemp(prefix='core-bench-')
        self.build_dir = build_dir
        self.engine_ok = os.path.join(self.root, 'engine-pycompat')
        shutil.copytree(DEMO_ENGINE, self.engine_ok)
        for tool in ('createlivestream', 'createtracker'):
            write(os.path.join(self.engine_ok, 'Brivane', 'Tools', tool + '.py'), AT_ONCE_TOOL)
        self.engine_missing = os.path.join(self.root, 'engine-no-pycompat')
        shutil.copytree(self.engine_ok, self.engine_missing)
        shutil.rmtree(os.path.join(self.engine_missing, 'brivaneengine'))
        self.plain_dir = os.path.join(self.root, 'plain')
        os.mkdir(self.plain_dir)
        shutil.copy(os.path.join(BENCH_DIR, 'plain_core.py'),
                    os.path.join(self.plain_dir, 'core.py'))
        for folder in (self.engine_ok, self.engine_missing, self.plain_dir):
            # The byte code is there before the first timed import, as it is
            # in an installed engine.
            compileall.compile_dir(folder, quiet=True)
        self.script = os.path.join(self.root, 'bin', 'launch.py')
        os.mkdir(os.path.dirname(self.script))
        write(self.script, '# sys.argv[0] of the timed calls\n')
        self.scratch = os.path.join(self.root, 'scratch')
        os.mkdir(self.scratch)

        self.cython_dir = None
        self.cython_skipped = None

    def build_cython(self):
        """Compiles the plain launcher with Cython into a folder of its own; the
        reason in self.cython_skipped when it cannot."""
        cython = find_program(['cython3'])
        if cython is None:
            self.cython_skipped = 'no cython3 on the path'
            return
        gcc = find_program(['gcc'])
        if gcc is None:
            self.cython_skipped = 'no gcc on the path'
            return
        from distutils import sysconfig
        include = sysconfig.get_python_inc()
        if not os.path.exists(os.path.join(include, 'Python.h')):
            self.cython_skipped = 'no Python.h in %s' % include
            return
        folder = os.path.join(self.root, 'cython')
        os.mkdir(folder)
        source = os.path.join(folder, 'core.py')
        shutil.copy(os.path.join(BENCH_DIR, 'plain_core.py'), source)
        c_file = os.path.join(folder, 'core.c')
        for argv in ([cython, '-2', source, '-o', c_file],
                     [gcc, '-O2', '-shared', '-fPIC', '-I' + include, c_file, '-o',
                      os.path.join(folder, 'core.so')]):
            process = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            output = process.communicate()[0]
            if process.returncode != 0:
                raise ChildFailed('%s\nstatus %d\n%s' % (' '.join(argv), process.returncode,
                                                         output))
        # Only the extension is left, so that `import core` cannot find core.py.
        os.remove(source)
        os.remove(c_file)
        self.cython_dir = folder
        self.cython_version = subprocess.Popen(
            [cython, '--version'], stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT).communicate()[0].strip()

    def lib(self, impl):
        if impl == 'plain':
            return self.plain_dir
        if impl == 'cython':
            return self.cython_dir
        if impl in LIMIT_DIRS:
            return os.path.join(self.build_dir, LIMIT_DIRS[impl])
        return self.build_dir

    def has(self, impl):
        """Whether this run can measure `impl`."""
        if impl == 'cython':
            return self.cython_dir is not None
        if impl in LIMIT_DIRS:
            return os.path.exists(os.path.join(self.lib(impl), 'core.so'))
        return True

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


def find_program(names):
    for name in names:
        for folder in os.environ.get('PATH', '').split(os.pathsep):
            path = os.path.join(folder, name)
            if os.access(path, os.X_OK) and not os.path.isdir(path):
                return path
    return None


def write(path, text):
    f = open(path, 'w')
    try:
        f.write(text)
    finally:
        f.close()


# ---------------------------------------------------------------------------
# 1. Import

# "nothing" imports nothing; "limit" and "limit+symbols" import the limit
# modules that the build makes beside core.so (CMakeLists.txt).
IMPORT_IMPLS = ['nothing', 'floor', 'core', 'plain', 'cython', 'limit', 'limit+symbols']
LIMIT_DIRS = {'limit': os.path.join('limit', 'empty'),
              'limit+symbols': os.path.join('limit', 'symbols')}
# A fresh interpreter that imports the launcher and makes one run call: the
# stretches, by their case name, and the words of the call.
IMPORT_CALL_IMPLS = ['core', 'plain', 'cython']
STRETCHES = [('call', ['--mode', 'stream']), ('call infohash', ['--get-infohash', TORRENT])]
STRETCH_WORDS = dict(STRETCHES)


def present(impls, fx):
    """The implementations of `impls` that this run has."""
    return [impl for impl in impls if fx.has(impl)]


def bench_import(fx, settings, callgrind):
    """{(impl, compat): {'wall': [...], 'ir': [...], 'rss': [...]}}; the import
    with one run call under (impl, 'call')."""
    child = os.path.join(BENCH_DIR, 'import_child.py')
    cases = []
    for compat, engine in (('ok', fx.engine_ok), ('missing', fx.engine_missing)):
        for impl in present(IMPORT_IMPLS, fx):
            cases.append((impl, compat, engine))
    for stretch, words in STRETCHES:
        for impl in present(IMPORT_CALL_IMPLS, fx):
            cases.append((impl, stretch, fx.engine_ok))
    results = {}
    for impl, compat, engine in cases:
        results[(impl, compat)] = {'wall': [], 'ir': [], 'rss': []}
    out = os.path.join(fx.scratch, 'import.result')
    for _ in range(settings.import_wall_runs):
        for impl, compat, engine in cases:
            argv = import_argv(fx, child, impl, compat, out, '0', engine)
            _, _, _, rss = run_child(argv, fx.scratch)
            results[(impl, compat)]['wall'].append(float(read(out)))
            results[(impl, compat)]['rss'].append(rss)
    if callgrind:
        argvs = []
        bases = []
        for run in range(settings.import_callgrind_runs):
            for impl, compat, engine in cases:
                base = os.path.join(fx.scratch, 'cg-import-%s-%s-%d' % (
                    impl.replace('+', '-'), compat.replace(' ', '-'), run))
                result = base + '.result'
                argvs.append(callgrind_argv(base, import_argv(fx, child, impl, compat, result,
                                                              '1', engine)))
                bases.append((impl, compat, base))
        run_side_by_side(argvs, fx.scratch, cpu_count())
        for impl, compat, base in bases:
            parts = callgrind_parts(base)
            # Part 2 runs from the first marker to the second: the import.
            results[(impl, compat)]['ir'].append(parts[1])
    return results


def import_argv(fx, child, impl, compat, out, markers, engine):
    argv = [PYTHON, child, impl, out, markers, engine, fx.lib(impl)]
    if compat in STRETCH_WORDS:
        argv += [fx.script] + STRETCH_WORDS[compat]
    return argv


# ---------------------------------------------------------------------------
# 2. Calls

CALL_IMPLS = ['floor', 'core', 'plain', 'cython']


def calls_argv(fx, impl, out, number, repeat, min_time, markers=False, rows=None):
    argv = [PYTHON, os.path.join(BENCH_DIR, 'harness.py'), 'calls', '--impl', impl,
            '--lib', fx.lib(impl), '--engine', fx.engine_ok, '--script', fx.script,
            '--torrent', TORRENT, '--number', str(number), '--repeat', str(repeat),
            '--min-time', str(min_time), '--out', out]
    if markers:
        argv.append('--markers')
    if rows:
        argv += ['--rows', ','.join(rows)]
    return argv


def bench_calls(fx, settings, callgrind):
    """{impl: {row: {'seconds': best, 'output':, 'status':, 'ir':}}, plus 'rss'}"""
    impls = present(CALL_IMPLS, fx)
    results = {}
    for impl in impls:
        results[impl] = {'rows': {}, 'rss': 0}
    out = os.path.join(fx.scratch, 'calls.result')
    for _ in range(settings.call_rounds):
        for impl in impls:
            argv = calls_argv(fx, impl, out, settings.call_number, settings.call_repeat,
                              settings.call_min_time)
            _, _, _, rss = run_child(argv, fx.scratch)
            results[impl]['rss'] = max(results[impl]['rss'], rss)
            for row in json.loads(read(out))['rows']:
                kept = results[impl]['rows'].setdefault(row['row'], row)
                kept['seconds_per_call'] = min(kept['seconds_per_call'], row['seconds_per_call'])
    if callgrind:
        argvs = []
        for impl in impls:
            base = os.path.join(fx.scratch, 'cg-calls-%s' % impl)
            argvs.append(callgrind_argv(base, calls_argv(
                fx, impl, base + '.result', settings.callgrind_calls, 1, 0, markers=True)))
        run_side_by_side(argvs, fx.scratch, cpu_count())
        for impl in impls:
            base = os.path.join(fx.scratch, 'cg-calls-%s' % impl)
            parts = callgrind_parts(base)
            rows = json.loads(read(base + '.result'))['rows']
            for index, row in enumerate(rows):
                # Row k: n calls in part 3k+2, 2n calls in part 3k+3.
                ir = parts[3 * index + 2] - parts[3 * index + 1]
                results[impl]['rows'][row['row']]['ir_per_call'] = float(ir) / row['calls']
    return results


def disagreements(calls):
    """Rows whose output or exit status differ between the implementations."""
    found = []
    for row in CALL_ROWS:
        seen = [(calls[impl]['rows'][row]['output'], calls[impl]['rows'][row]['status'])
                for impl in CALL_IMPLS if impl in calls]
        if [entry for entry in seen if entry != seen[0]]:
            found.append((row, seen))
    return found


# ---------------------------------------------------------------------------
# 3. Scan

SCAN_IMPLS = ['core', 'plain']


def scan_argv(fx, impl, size, repeat, min_time, out, markers=False):
    argv = [PYTHON, os.path.join(BENCH_DIR, 'harness.py'), 'scan', '--impl', impl,
            '--lib', fx.lib(impl), '--engine', fx.engine_ok, '--script', fx.script,
            '--size', str(size), '--repeat', str(repeat), '--min-time', str(min_time),
            '--out', out]
    if markers:
        argv.append('--markers')
    return argv


def bench_scan(fx, settings, callgrind):
    """{impl: [(size, seconds, rss, instructions or None), ...]}"""
    out = os.path.join(fx.scratch, 'scan.result')
    results = {}
    for impl in SCAN_IMPLS:
        results[impl] = []
        for size in settings.scan_sizes:
            argv = scan_argv(fx, impl, size, settings.scan_repeat, settings.scan_min_time, out)
            _, _, _, rss = run_child(argv, fx.scratch)
            results[impl].append([size, json.loads(read(out))['seconds'], rss, None])
    if callgrind:
        argvs = []
        for impl in SCAN_IMPLS:
            for size in settings.scan_sizes:
                base = os.path.join(fx.scratch, 'cg-scan-%s-%d' % (impl, size))
                argvs.append(callgrind_argv(base, scan_argv(fx, impl, size, 1, 0, base + '.result',
                                                            markers=True)))
        run_side_by_side(argvs, fx.scratch, cpu_count())
        for impl in SCAN_IMPLS:
            for index, size in enumerate(settings.scan_sizes):
                base = os.path.join(fx.scratch, 'cg-scan-%s-%d' % (impl, size))
                # Part 2 runs from the first marker to the second: one call.
                results[impl][index][3] = callgrind_parts(base)[1]
    return results


def fitted_exponent(points):
    """Least-squares slope of log(seconds) against log(size)."""
    xs = [math.log(size) for size, seconds in points]
    ys = [math.log(seconds) for size, seconds in points]
    mx = sum(xs) / len(xs)
    my = sum(ys) / len(ys)
    sxx = sum([(x - mx) ** 2 for x in xs])
    if sxx == 0:
        return float('nan')
    return sum([(x - mx) * (y - my) for x, y in zip(xs, ys)]) / sxx


# ---------------------------------------------------------------------------
# Report

def median(values):
    values = sorted(values)
    middle = len(values) // 2
    if len(values) % 2:
        return values[middle]
    return (values[middle - 1] + values[middle]) / 2.0


def us(seconds):
    return '%.2f' % (seconds * 1e6)


def ratio(a, b):
    if not b:
        return 'n/a'
    return '%.2f' % (float(a) / b)


def verdict(met):
    if met is None:
        return 'n/a'
    if met:
        return 'MET'
    return 'MISSED'


def machine_lines(callgrind):
    model = 'unknown'
    try:
        for line in open('/proc/cpuinfo'):
            if line.startswith('model name'):
                model = line.split(':', 1)[1].strip()
                break
    except IOError:
        pass
    lines = ['- machine: %d CPUs (`nproc`), %s, %s' % (cpu_count(), model, platform.platform()),
             '- interpreter: Python %s (%s)' % (sys.version.split()[0], PYTHON)]
    if callgrind:
        version = subprocess.Popen(['valgrind', '--version'],
                                   stdout=subprocess.PIPE).communicate()[0].strip()
        lines.append('- instruction counts: %s, callgrind' % version)
    else:
        lines.append('- instruction counts: none (no valgrind, or --no-callgrind); '
                     'goals judged on wall time')
    return lines


# core's import overhead over the floor, in instructions, before the per-call
# work that added the fast paths (this machine, 2.7.18): the import may not
# grow above it.
IMPORT_OVERHEAD_BEFORE = {'ok': 122590, 'missing': 117223}

# core's instructions per call of each path before the work on the import and
# the exception match (this machine, 2.7.18): no path may grow above them.
PER_CALL_BEFORE = {
    'mode stream': 31302,
    'mode tracker': 31608,
    'mode tracker, pycompat on': 40656,
    'missing mode': 29172,
    'version -v': 37730,
    '--get-infohash': 239793,
    '--get-file-info': 268389,
    '--get-file-info-with-id': 296080,
}


def report_import(results, callgrind, goals, fx):
    lines = ['## 1. Import cost (fresh interpreter)', '',
             'The measured stretch is the import statement alone, inside a fresh interpreter: '
             '`import core` (core.so, the plain launcher as core.py, or its Cython build as '
             'core.so), or the floor: '
             '`from traceback import print_exc` and the probe of `brivaneengine.pycompat` '
             '(with the message when it fails). "nothing" measures nothing (the markers and '
             'the clock alone). "limit" is the physical limit of the import of any extension '
             'module: `import core` of an empty extension built with core.so\'s flags, whose '
             'initialisation only makes the module (bench/limit_module.cpp); "limit+symbols" '
             'is the same module binding every symbol that core.so binds (%s), so that the '
             'dynamic linker makes the same lookups as for core.so.' % symbol_count_text(fx), '',
             '| compat package | run | instructions | wall min (us) | wall median (us) '
             '| peak RSS (KiB) |',
             '|---|---|---:|---:|---:|---:|']
    for compat in ('ok', 'missing'):
        for impl in present(IMPORT_IMPLS, fx):
            r = results[(impl, compat)]
            ir = r['ir'] and '%d' % min(r['ir']) or 'n/a'
            lines.append('| %s | %s | %s | %s | %s | %d |' % (
                compat_label(compat), impl, ir, us(min(r['wall'])), us(median(r['wall'])),
                max(r['rss'])))
    others = [impl for impl in ('plain', 'cython') if fx.has(impl)]
    limits = [impl for impl in ('limit', 'limit+symbols') if fx.has(impl)]
    lines += ['', 'Overheads: core, plain and cython above the floor; the limits above '
              '"nothing".', '',
              '| compat package | measure | core - floor | ' +
              ' | '.join(['%s - floor' % impl for impl in others] + limits) +
              ' | core / plain | ' + ' | '.join(['core / %s' % impl for impl in limits]) +
              (limits and ' |' or ''),
              '|---|---|---:|' + '---:|' * (len(others) + 2 * len(limits) + 1)]
    for compat in ('ok', 'missing'):
        measures = [('wall median (us)', lambda impl: median(results[(impl, compat)]['wall']) * 1e6)]
        if callgrind:
            measures.insert(0, ('instructions', lambda impl: min(results[(impl, compat)]['ir'])))
        for label, value in measures:
            over = dict([(impl, value(impl) - value('floor')) for impl in ['core'] + others])
            for impl in limits:
                over[impl] = value(impl) - value('nothing')
            lines.append('| %s | %s | %s |' % (compat_label(compat), label, ' | '.join(
                ['%.1f' % over[impl] for impl in ['core'] + others + limits] +
                [ratio(over['core'], over[impl]) for impl in ['plain'] + limits])))
            if label == measures[0][0]:
                import_goals(goals, compat_label(compat), label, over)
            if label == 'instructions':
                before = IMPORT_OVERHEAD_BEFORE[compat]
                goals.append(('import overhead, compat package %s: core - floor %.0f <= %d '
                              'before the fast paths (instructions)' % (
                                  compat_label(compat), over['core'], before),
                              over['core'] <= before))

    if callgrind and limits == ['limit', 'limit+symbols']:
        lines += [''] + import_breakdown(results, fx)

    call_impls = present(IMPORT_CALL_IMPLS, fx)
    lines += ['', 'A fresh interpreter that imports the launcher and makes one call (the '
              'compatibility package importable): `core.run(%r)`, whose entry returns at once, '
              'and `core.run([\'--get-infohash\', <demo/torrents/sample.torrent>])`, whose '
              'exit request the child catches. The stretch holds the import and the call, the '
              'imports that the call makes included.' % STRETCHES[0][1], '',
              '| call | run | instructions | wall min (us) | wall median (us) | peak RSS (KiB) |',
              '|---|---|---:|---:|---:|---:|']
    for stretch, words in STRETCHES:
        for impl in call_impls:
            r = results[(impl, stretch)]
            ir = r['ir'] and '%d' % min(r['ir']) or 'n/a'
            lines.append('| %s | %s | %s | %s | %s | %d |' % (
                words[0], impl, ir, us(min(r['wall'])), us(median(r['wall'])), max(r['rss'])))
    for stretch, words in STRETCHES:
        if callgrind:
            value = lambda impl: min(results[(impl, stretch)]['ir'])
            unit = 'instructions'
        else:
            value = lambda impl: median(results[(impl, stretch)]['wall']) * 1e6
            unit = 'wall median, us'
        goals.append(('import and one run call, %s: core %.0f below the plain launcher %.0f '
                      '(%s)' % (words[0], value('core'), value('plain'), unit),
                      value('core') < value('plain')))
        if 'cython' in call_impls:
            goals.append(('import and one run call, %s: core %.0f below the Cython build %.0f '
                          '(%s)' % (words[0], value('core'), value('cython'), unit),
                          value('core') < value('cython')))
    return lines


def import_breakdown(results, fx):
    """Where core's import overhead goes, from the rows of this run."""
    ir = lambda impl, compat: min(results[(impl, compat)]['ir'])
    try:
        count = len(limit_symbols.undefined_symbols(os.path.join(fx.build_dir, 'core.so')))
    except (IOError, SystemExit):
        count = 0
    lines = ['Where core\'s import overhead goes (instructions):', '',
             '| compat package | core - floor | the limit: finding, loading and calling an '
             'extension | binding core.so\'s %d symbols (limit+symbols - limit) | per symbol '
             '| the rest: initcore beyond the floor\'s statements |' % count,
             '|---|---:|---:|---:|---:|---:|']
    for compat in ('ok', 'missing'):
        core = ir('core', compat) - ir('floor', compat)
        limit = ir('limit', compat) - ir('nothing', compat)
        symbols = ir('limit+symbols', compat) - ir('limit', compat)
        lines.append('| %s | %d | %d | %d | %s | %d |' % (
            compat_label(compat), core, limit, symbols,
            count and '%.0f' % (float(symbols) / count) or 'n/a', core - limit - symbols))
    lines += ['', 'The limit and the symbols are the dynamic linker\'s and the interpreter\'s '
              'work for any module that calls these functions (Python 2 loads an extension '
              'with RTLD_NOW, so every symbol is bound at load); the rest is initcore\'s own '
              'work beyond the statements of the floor: `import os` and `import sys`, the '
              'module\'s bindings, its state (integers, cached builtins, constant tuples) and '
              'the names that its statements use, interned on their first use; it also holds '
              'the difference between core\'s probe of the compatibility package (C calls) and '
              'the floor\'s (byte code), which differs between the two cases.']
    return lines


def symbol_count_text(fx):
    path = os.path.join(fx.build_dir, 'core.so')
    try:
        return '%d symbols' % len(limit_symbols.undefined_symbols(path))
    except (IOError, SystemExit):
        return 'its symbols'


def import_goals(goals, compat, unit, over):
    """The goals on the import overhead. A goal that the limit row itself
    misses (the empty extension binding core.so's symbols: no module that
    calls those functions can load for less) is out of reach; it is restated
    against that row."""
    core, plain = over['core'], over['plain']
    head = 'import overhead, compat package %s (%s): core - floor %.0f' % (compat, unit, core)
    goals.append(('%s below the plain launcher\'s %.0f' % (head, plain), core < plain))
    limit, bound = over.get('limit'), over.get('limit+symbols')
    if limit is None or bound is None:
        goals.append(('%s: the limit rows are not built' % head, None))
        return
    goals_on_limit = [
        ('<= half the plain launcher\'s %.0f' % plain, 0.5 * plain,
         'core - floor above the limit row, %.0f, <= half the plain launcher\'s, %.0f' % (
             core - bound, 0.5 * plain), core - bound <= 0.5 * plain),
        ('within 1.3x of the empty extension\'s %.0f' % limit, 1.3 * limit,
         'core - floor within 1.3x of the limit row, %.0f' % (1.3 * bound), core <= 1.3 * bound),
    ]
    for words, target, restated, met in goals_on_limit:
        text = '%s %s (%.0f)' % (head, words, target)
        if bound <= target:
            goals.append((text, core <= target))
        else:
            goals.append(('%s: out of reach, the empty extension binding core.so\'s symbols '
                          'costs %.0f; restated: %s' % (text, bound, restated), met))


def compat_label(compat):
    if compat == 'ok':
        return 'importable'
    return 'missing'


def report_calls(calls, callgrind, goals):
    impls = [impl for impl in CALL_IMPLS if impl in calls]
    cython = 'cython' in impls
    lines = ['## 2. Per-call cost of run (in-process)', '',
             'Best of the timed repeats, per call. The floor is the interpreter work the path '
             'must do, written inline (install directory, word-list slice, the `__import__` '
             'with its from-list, the entry call or the prints, `sys.exit` caught); "plain" '
             'is bench/plain_core.py, "cython" the same file compiled with Cython. The mode '
             'entries return at once; "pycompat on" '
             'inserts the hook and the archive path and the loop takes them out again (in '
             'all of them). Queries read demo/torrents/sample.torrent.', '']
    measures = [('us', lambda impl, row: calls[impl]['rows'][row]['seconds_per_call'] * 1e6,
                 '%.2f')]
    if callgrind:
        measures.append(('instr/call', lambda impl, row: calls[impl]['rows'][row]['ir_per_call'],
                         '%.0f'))
    for unit, value, form in measures:
        head = '| path | floor (%s) | core | plain |' % unit
        if cython:
            head += ' cython |'
        head += ' core / floor | (core - floor) / (plain - floor) |'
        if cython:
            head += ' core / cython |'
        lines += [head, '|---|' + '---:|' * (head.count('|') - 2)]
        for row in CALL_ROWS:
            f, c, p = [value(impl, row) for impl in ('floor', 'core', 'plain')]
            cells = [row, form % f, form % c, form % p]
            if cython:
                cells.append(form % value('cython', row))
            cells += [ratio(c, f), ratio(c - f, p - f)]
            if cython:
                cells.append(ratio(c, value('cython', row)))
            lines.append('| ' + ' | '.join(cells) + ' |')
        lines.append('')
    lines += ['Peak RSS of the per-call children (KiB): ' + ', '.join(
        ['%s %d' % (impl, calls[impl]['rss']) for impl in impls])]

    for row in MODE_ROWS:
        f, c = [calls[impl]['rows'][row]['seconds_per_call'] for impl in ('floor', 'core')]
        goals.append(('%s: core / floor <= 1.10 (wall)' % row, c <= 1.10 * f))
        if callgrind:
            f, c = [calls[impl]['rows'][row]['ir_per_call'] for impl in ('floor', 'core')]
            goals.append(('%s: core / floor %.3f <= 1.10 (instructions)' % (row, c / f),
                          c <= 1.10 * f))
    if callgrind:
        for row in CALL_ROWS:
            f, c = [calls[impl]['rows'][row]['ir_per_call'] for impl in ('floor', 'core')]
            goals.append(('%s: core / floor %.3f <= 1.05 (instructions)' % (row, c / f),
                          c <= 1.05 * f))
        for row in CALL_ROWS:
            c = calls['core']['rows'][row]['ir_per_call']
            before = PER_CALL_BEFORE[row]
            goals.append(('%s: core %.0f per call, not above %d before the import work '
                          '(instructions)' % (row, c, before), c <= before))
    if callgrind and cython:
        for row in CALL_ROWS:
            c, y = [calls[impl]['rows'][row]['ir_per_call'] for impl in ('core', 'cython')]
            goals.append(('%s: core %.0f below the Cython build %.0f (instructions)' % (row, c, y),
                          c < y))
    for row in CALL_ROWS:
        f, c, p = [calls[impl]['rows'][row]['seconds_per_call'] for impl in CALL_IMPLS[:3]]
        met = p > f and (c - f) <= 0.5 * (p - f)
        goals.append(('%s: overhead <= half the plain overhead (wall)' % row, met))
        if callgrind:
            f, c, p = [calls[impl]['rows'][row]['ir_per_call'] for impl in CALL_IMPLS[:3]]
            met = p > f and (c - f) <= 0.5 * (p - f)
            goals.append(('%s: overhead <= half the plain overhead (instructions)' % row, met))
    return lines


def report_scan(scan, callgrind, goals):
    lines = ['## 3. Scan cost per word', '',
             '`run(words)` on N words, the last one "-v", so that every word is scanned; then '
             'the version query runs and exits (the exit is caught, and counted in the '
             'figures). Wall: best of the repeats. Instructions: one call.', '',
             '| N | core (s) | core ns/word | plain (s) | plain ns/word | core instr/word | '
             'plain instr/word | peak RSS core / plain (KiB) |',
             '|---:|---:|---:|---:|---:|---:|---:|---:|']
    for index in range(len(scan['core'])):
        size, c, c_rss, c_ir = scan['core'][index]
        _, p, p_rss, p_ir = scan['plain'][index]
        lines.append('| %d | %.6f | %.1f | %.6f | %.1f | %s | %s | %d / %d |' % (
            size, c, c * 1e9 / size, p, p * 1e9 / size, per_word(c_ir, size),
            per_word(p_ir, size), c_rss, p_rss))
    lines.append('')
    for impl in SCAN_IMPLS:
        measures = [('wall', 1)]
        if callgrind:
            measures.insert(0, ('instructions', 3))
        for label, column in measures:
            points = [(entry[0], entry[column]) for entry in scan[impl]]
            overall = fitted_exponent(points)
            upper = fitted_exponent([point for point in points if point[0] >= 1000] or points)
            lines.append('- %s, %s: fitted exponent (log cost against log N) %.3f over all '
                         'sizes, %.3f over N >= 10^3' % (impl, label, overall, upper))
            if impl == 'core' and label == measures[0][0]:
                goals.append(('scan linear (%s): exponent over N >= 10^3 within 0.95..1.05: %.3f'
                              % (label, upper), 0.95 <= upper <= 1.05))
    return lines


def per_word(ir, size):
    if ir is None:
        return 'n/a'
    return '%.1f' % (float(ir) / size)


NOTES = [
    '## Notes', '',
    '- Instruction counts do not depend on the load of the machine; wall times do, and this '
    'machine is shared with other builds and test runs: the wall figures, and the goals judged '
    'on them, move from run to run. The per-call instruction counts of one build also move '
    'a little between runs (by up to about two hundred instructions).',
    '- The import: Python 2 loads an extension module with RTLD_NOW, so the dynamic linker '
    'binds every interpreter symbol that core.so uses before initcore runs; "limit+symbols" '
    'measures that cost by itself. The goals of half the plain launcher\'s overhead and of '
    '1.3x the empty extension ask for less than that, so they are restated against the limit '
    'row: what core costs beyond the empty extension binding its symbols.',
    '- core\'s names are string objects laid out in the binary with their hash, and interned '
    'when a statement first needs them: the import pays for the names its statements use, the '
    'first call of run for those that call needs; the fresh-process stretches hold both.',
    '- Paths below their floor (the exit paths): the floor is Python byte code, whose every '
    'global and attribute costs a lookup through the interpreter loop, where core\'s C calls '
    'do the same work for less; the mode paths stay above it by the option scan, which the '
    'floor does not make.',
    '- The --get-infohash stretch is mostly the imports of the query (the torrent definition '
    'and the modules it needs), which every launcher pays alike.',
]


def main(argv):
    parser = optparse.OptionParser(usage='%prog [options]')
    parser.add_option('--quick', action='store_true', default=False,
                      help='tiny repeat counts: shows only that the benchmark still works')
    parser.add_option('--no-callgrind', dest='callgrind', action='store_false', default=True)
    parser.add_option('--sections', default='import,calls,scan')
    parser.add_option('--build-dir', default=os.environ.get('CORE_BUILD_DIR')
                      or os.path.join(SOURCE_DIR, 'build'))
    parser.add_option('--write', metavar='FILE', help='also write the report to FILE')
    parser.add_option('--command', default='bench/run',
                      help='the command line shown in the report')
    options, args = parser.parse_args(argv)
    sections = options.sections.split(',')
    settings = Settings(options.quick)
    build_dir = os.path.abspath(options.build_dir)
    if not os.path.exists(os.path.join(build_dir, 'core.so')):
        sys.stderr.write('bench: no core.so in %s\n' % build_dir)
        return 1
    callgrind = options.callgrind and have_valgrind()

    goals = []
    problems = []
    lines = ['# Benchmark results', '', '- command: `%s`' % options.command,
             '- date: %s' % time.strftime('%Y-%m-%d %H:%M'), '- module: %s' % os.path.join(
                 build_dir, 'core.so')]
    lines += machine_lines(callgrind)
    fx = Fixtures(build_dir)
    try:
        fx.build_cython()
        if fx.cython_dir:
            lines.append('- Cython reference: %s, `cython3 -2` and `gcc -O2 -shared -fPIC` '
                         'of bench/plain_core.py' % fx.cython_version)
        else:
            lines.append('- Cython reference: skipped (%s)' % fx.cython_skipped)
            sys.stderr.write('bench: Cython reference skipped: %s\n' % fx.cython_skipped)
        if 'import' in sections:
            lines += [''] + report_import(bench_import(fx, settings, callgrind), callgrind, goals,
                                          fx)
        if 'calls' in sections:
            calls = bench_calls(fx, settings, callgrind)
            for row, seen in disagreements(calls):
                problems.append('path %r: floor, core and plain disagree: %r' % (row, seen))
            lines += [''] + report_calls(calls, callgrind, goals)
        if 'scan' in sections:
            lines += [''] + report_scan(bench_scan(fx, settings, callgrind), callgrind, goals)
    except ChildFailed, e:
        problems.append('a child failed: %s' % e)
    finally:
        fx.cleanup()

    lines += [''] + NOTES
    lines += ['', '## Goals', '']
    if settings.quick:
        lines.append('(--quick: repeat counts too small for the figures to mean anything)')
        lines.append('')
    lines += ['| goal | verdict |', '|---|---|']
    lines += ['| %s | %s |' % (name, verdict(met)) for name, met in goals]
    for problem in problems:
        lines.append('- PROBLEM: %s' % problem)
    text = '\n'.join(lines) + '\n'
    sys.stdout.write(text)
    if options.write:
        write(options.write, text)
    if problems:
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
