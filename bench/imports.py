"""The import section: the import statement alone, in a fresh interpreter
(bench/import_child.py), against its floor and the limit modules, with and
without the compatibility package. Information only.

Python 2.6 and 2.7, standard library only.
"""

import os
import sys

import callgrind
from children import cpu_count, read, run_child, run_side_by_side
from fixtures import BENCH_DIR, ENGINE, ENGINE_NO_COMPAT
import limit_symbols
import report

# "nothing" imports nothing; "floor" makes the statements that the import
# must make; the others import core from their folder.
IMPLS = ['nothing', 'floor', 'core', 'plain', 'cython', 'limit', 'limit+symbols']
COMPAT = [('importable', ENGINE), ('missing', ENGINE_NO_COMPAT)]
PEERS = ['plain', 'cython']
LIMITS = ['limit', 'limit+symbols']


def argv(fx, impl, engine, out, markers):
    lib = impl in ('nothing', 'floor') and fx.lib('core') or fx.lib(impl)
    return [sys.executable, os.path.join(BENCH_DIR, 'import_child.py'), impl, out,
            markers and '1' or '0', engine, lib]


def measure(fx, settings, counted):
    """{(impl, compat): {'wall': [seconds...], 'ir': [instructions...], 'rss': KiB}}"""
    impls = fx.present(IMPLS)
    results = {}
    for compat, engine in COMPAT:
        for impl in impls:
            results[(impl, compat)] = {'wall': [], 'ir': [], 'rss': 0}
    out = os.path.join('scratch', 'import.result')
    for _ in range(settings.import_wall_runs):
        for compat, engine in COMPAT:
            for impl in impls:
                outcome = run_child(argv(fx, impl, engine, out, False), fx.root, fx.scratch)
                entry = results[(impl, compat)]
                entry['wall'].append(float(read(os.path.join(fx.root, out))))
                entry['rss'] = max(entry['rss'], outcome.rss)
    if counted:
        cases = []
        for run in range(settings.import_callgrind_runs):
            for compat, engine in COMPAT:
                for impl in impls:
                    base = os.path.join(fx.scratch, 'cg-import-%d-%s-%s' % (run, compat, impl))
                    cases.append((impl, compat, base, callgrind.marked_argv(
                        base, argv(fx, impl, engine, base + '.result', True))))
        run_side_by_side([case[3] for case in cases], fx.root, fx.scratch, cpu_count())
        for impl, compat, base, _ in cases:
            # Part 2 runs from the first marker to the second: the stretch.
            results[(impl, compat)]['ir'].append(callgrind.parts(base)[1])
            os.remove(base + '.result')
    return results


def section(results, fx, counted):
    impls = fx.present(IMPLS)
    symbols = symbol_count(fx)
    lines = ['## 2. The import (fresh interpreter)', '',
             'The measured stretch is the import statement alone: `import core` (core.so, the '
             'plain rendition as core.py, or its Cython build), or the floor: `from traceback '
             'import print_exc` and the probe of `brivaneengine.pycompat`. "nothing" measures '
             'the markers and the clock alone. "limit" is `import core` of an empty extension '
             'built with core.so\'s flags (bench/limit_module.cpp); "limit+symbols" is the same '
             'module binding every symbol that core.so binds (%s).' % (
                 symbols and '%d symbols' % symbols or 'its symbols'), '']
    rows = []
    for compat, engine in COMPAT:
        for impl in impls:
            entry = results[(impl, compat)]
            rows.append([compat, impl, entry['ir'] and '%d' % min(entry['ir']) or 'n/a',
                         '%.2f' % (min(entry['wall']) * 1e6),
                         '%.2f' % (report.median(entry['wall']) * 1e6), '%d' % entry['rss']])
    lines += report.table(['compat package', 'run', 'instructions', 'wall min (us)',
                           'wall median (us)', 'peak RSS (KiB)'], rows, left=2)
    if not counted:
        return lines
    ir = lambda impl, compat: min(results[(impl, compat)]['ir'])
    peers = fx.present(PEERS)
    limits = fx.present(LIMITS)
    rows = []
    for compat, engine in COMPAT:
        over = dict([(impl, ir(impl, compat) - ir('floor', compat)) for impl in ['core'] + peers])
        for impl in limits:
            over[impl] = ir(impl, compat) - ir('nothing', compat)
        row = [compat] + ['%d' % over[impl] for impl in ['core'] + peers + limits]
        if limits == LIMITS:
            bound = over['limit+symbols']
            row += ['%d' % (over['limit+symbols'] - over['limit']), '%d' % (over['core'] - bound)]
        rows.append(row)
    header = (['compat package', 'core - floor'] + ['%s - floor' % impl for impl in peers] +
              limits)
    if limits == LIMITS:
        header += ['binding the symbols (limit+symbols - limit)',
                   'core beyond the limit row (core - floor - limit+symbols)']
    lines += ['', 'Overheads in instructions: the launchers above the floor, the limits above '
              '"nothing".', ''] + report.table(header, rows)
    lines += ['', 'The limit and the symbols are the dynamic linker\'s and the interpreter\'s '
              'work for any module that calls these functions; what core costs beyond them is '
              'initcore\'s own work beyond the floor\'s statements: `import os` and `import '
              'sys`, the module\'s bindings and state, and the names its statements use.']
    return lines


def symbol_count(fx):
    try:
        return len(limit_symbols.undefined_symbols(os.path.join(fx.build_dir, 'core.so')))
    except (IOError, SystemExit):
        return 0
