"""The headline: the whole fresh process, the import of core and one call.

What a user starts is one process, `python -c "import core; core.run([...])"`:
the interpreter's start-up, the import, one call and the exit. Each
rendition runs that process with the same code on two paths, `--mode stream`
(the tool's entry returns at once) and `--get-infohash PATH`; callgrind
counts the instructions of the whole process, and the wall time is that of
the process as the parent sees it, from its start to its reaping.

The rows of a path:

- interpreter: the same process without the import and the call;
- limit row: an empty extension, then the same work written in Python
  (bench/limit_work.py): what no extension that does this work can go below;
- core, plain, cython: the renditions of the launcher (fixtures.py).

Python 2.6 and 2.7, standard library only.
"""

import os
import sys
import time

import callgrind
from children import Child, cpu_count, run_side_by_side
from fixtures import ENGINE, SCRIPT, TORRENT
import report

PATHS = [('--mode stream', ['--mode', 'stream']),
         ('--get-infohash', ['--get-infohash', TORRENT])]
IMPLS = ['interpreter', 'limit row', 'core', 'plain', 'cython']
LAUNCHERS = ['limit row', 'core', 'plain', 'cython']

# The child's words: ENGINE LIB SCRIPT WORD...; the engine and the launcher's
# folder go first on sys.path, and sys.argv becomes [SCRIPT, WORD...].
PREAMBLE = 'import sys; sys.path[0:0] = sys.argv[1:3]; sys.argv[:4] = sys.argv[3:4]'
CODE = {
    'interpreter': PREAMBLE,
    'limit row': PREAMBLE + '; import core, limit_work; limit_work.run(sys.argv[1:])',
}
LAUNCHER_CODE = PREAMBLE + '; import core; core.run(sys.argv[1:])'


def argv(fx, impl, words):
    lib = fx.lib(impl == 'interpreter' and 'core' or impl)
    return [sys.executable, '-c', CODE.get(impl, LAUNCHER_CODE), ENGINE, lib, SCRIPT] + words


def measure(fx, settings, counted):
    """{(path, impl): {'wall': [seconds...], 'ir': [instructions...], 'rss':
    KiB, 'out': standard output}}"""
    impls = fx.present(IMPLS)
    results = {}
    for path, words in PATHS:
        for impl in impls:
            results[(path, impl)] = {'wall': [], 'ir': [], 'rss': 0, 'out': None}
    for _ in range(settings.fresh_wall_runs):
        for path, words in PATHS:
            for impl in impls:
                start = time.time()
                outcome = Child(argv(fx, impl, words), fx.root, fx.scratch).wait()
                elapsed = time.time() - start
                entry = results[(path, impl)]
                entry['wall'].append(elapsed)
                entry['rss'] = max(entry['rss'], outcome.rss)
                entry['out'] = outcome.out
    if counted:
        cases = []
        for run in range(settings.fresh_callgrind_runs):
            for path, words in PATHS:
                for impl in impls:
                    base = os.path.join(fx.scratch, 'cg-fresh-%d-%d-%s' % (
                        run, PATHS.index((path, words)), impl.replace(' ', '-')))
                    cases.append((path, impl, base, callgrind.whole_argv(
                        base, argv(fx, impl, words))))
        run_side_by_side([case[3] for case in cases], fx.root, fx.scratch, cpu_count())
        for path, impl, base, _ in cases:
            results[(path, impl)]['ir'].append(callgrind.whole(base))
    return results


def disagreements(results, fx):
    """The paths whose launchers printed different output."""
    found = []
    for path, words in PATHS:
        seen = [(impl, results[(path, impl)]['out']) for impl in fx.present(LAUNCHERS)]
        if [out for impl, out in seen if out != seen[0][1]]:
            found.append('the whole fresh process, %s: the launchers print different output: '
                         '%r' % (path, seen))
    return found


def figures(results):
    """{(path, impl): fewest instructions of the runs}, for the goals."""
    found = {}
    for key, entry in results.items():
        if entry['ir']:
            found[key] = min(entry['ir'])
    return found


def section(results, fx, counted):
    impls = fx.present(IMPLS)
    lines = ['## 1. The whole fresh process', '',
             'One process as a user starts it: `python -c "import core; core.run([...])"`, '
             'the interpreter\'s start-up, the import of the launcher, one call and the exit. '
             'The paths are `--mode stream` and '
             '`--get-infohash sample.torrent`, with the compatibility package importable, on the '
             'stand-in engine of the tests (its entries return at once, it reads no file); '
             'sys.argv[0] is `%s` in every run. "interpreter" is the same process without '
             'the import and the call; the limit row is an empty extension (the least that '
             'loading any extension costs) followed by the same work written in Python '
             '(bench/limit_work.py: the import\'s statements and the operations the path '
             'must make, with no option scan and no guard). Instructions: callgrind, the '
             'whole process, fewest of the runs; wall: from the start of the process to its '
             'reaping.' % SCRIPT, '']
    header = ['path', 'run', 'instructions', 'above the interpreter', 'above the limit row',
              'wall min (ms)', 'wall median (ms)', 'peak RSS (KiB)']
    rows = []
    for path, words in PATHS:
        ir = dict([(impl, results[(path, impl)]['ir'] and min(results[(path, impl)]['ir']))
                   for impl in impls])
        for impl in impls:
            entry = results[(path, impl)]
            rows.append([path, impl, count(ir[impl]), above(ir, impl, 'interpreter'),
                         above(ir, impl, 'limit row'), '%.2f' % (min(entry['wall']) * 1e3),
                         '%.2f' % (report.median(entry['wall']) * 1e3), '%d' % entry['rss']])
    lines += report.table(header, rows, left=2)
    if not counted:
        lines += ['', 'No instruction counts in this run (no valgrind, or --no-callgrind).']
    return lines


def count(value):
    if not value:
        return 'n/a'
    return '%d' % value


def above(ir, impl, base):
    if impl == base or not ir.get(impl) or not ir.get(base):
        return ''
    return '%+d' % (ir[impl] - ir[base])
