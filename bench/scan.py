"""The scan section: the cost per word of the option scan, `run(words)` on N
words whose last one is "-v" (bench/call_child.py scan), for core and the
plain rendition, with the fitted exponent of the cost against N.
Information only.

Python 2.6 and 2.7, standard library only.
"""

import json
import math
import os
import sys

import callgrind
from children import cpu_count, read, run_child, run_side_by_side
from fixtures import BENCH_DIR, ENGINE, SCRIPT
import report

IMPLS = ['core', 'plain']


def argv(fx, impl, size, repeat, min_time, out, markers=False):
    words = [sys.executable, os.path.join(BENCH_DIR, 'call_child.py'), 'scan', '--impl', impl,
             '--lib', fx.lib(impl), '--engine', ENGINE, '--script', SCRIPT, '--size', str(size),
             '--repeat', str(repeat), '--min-time', str(min_time), '--out', out]
    if markers:
        words.append('--markers')
    return words


def measure(fx, settings, counted):
    """{impl: [[size, seconds, rss, instructions or None], ...]}"""
    out = os.path.join('scratch', 'scan.result')
    results = {}
    for impl in IMPLS:
        results[impl] = []
        for size in settings.scan_sizes:
            outcome = run_child(argv(fx, impl, size, settings.scan_repeat,
                                     settings.scan_min_time, out), fx.root, fx.scratch)
            seconds = json.loads(read(os.path.join(fx.root, out)))['seconds']
            results[impl].append([size, seconds, outcome.rss, None])
    if counted:
        cases = []
        for impl in IMPLS:
            for index, size in enumerate(settings.scan_sizes):
                base = os.path.join(fx.scratch, 'cg-scan-%s-%d' % (impl, size))
                cases.append((impl, index, base, callgrind.marked_argv(
                    base, argv(fx, impl, size, 1, 0, base + '.result', markers=True))))
        run_side_by_side([case[3] for case in cases], fx.root, fx.scratch, cpu_count())
        for impl, index, base, _ in cases:
            # Part 2 runs from the first marker to the second: one call.
            results[impl][index][3] = callgrind.parts(base)[1]
            os.remove(base + '.result')
    return results


def fitted_exponent(points):
    """Least-squares slope of log(cost) against log(size)."""
    xs = [math.log(size) for size, cost in points]
    ys = [math.log(cost) for size, cost in points]
    mx = sum(xs) / len(xs)
    my = sum(ys) / len(ys)
    sxx = sum([(x - mx) ** 2 for x in xs])
    if sxx == 0:
        return float('nan')
    return sum([(x - mx) * (y - my) for x, y in zip(xs, ys)]) / sxx


def section(results, counted):
    lines = ['## 4. Scan cost per word', '',
             '`run(words)` on N words, the last one "-v", so that every word is scanned; then '
             'the version query runs and exits (the exit is caught, and counted in the '
             'figures). Wall: best of the repeats. Instructions: one call.', '']
    rows = []
    for index in range(len(results['core'])):
        size, c, c_rss, c_ir = results['core'][index]
        _, p, p_rss, p_ir = results['plain'][index]
        rows.append(['%d' % size, '%.6f' % c, '%.1f' % (c * 1e9 / size), '%.6f' % p,
                     '%.1f' % (p * 1e9 / size), per_word(c_ir, size), per_word(p_ir, size),
                     '%d / %d' % (c_rss, p_rss)])
    lines += report.table(['N', 'core (s)', 'core ns/word', 'plain (s)', 'plain ns/word',
                           'core instr/word', 'plain instr/word',
                           'peak RSS core / plain (KiB)'], rows) + ['']
    for impl in IMPLS:
        measures = [('wall', 1)]
        if counted:
            measures.insert(0, ('instructions', 3))
        for label, column in measures:
            points = [(entry[0], entry[column]) for entry in results[impl]]
            overall = fitted_exponent(points)
            upper = fitted_exponent([point for point in points if point[0] >= 1000] or points)
            lines.append('- %s, %s: fitted exponent (log cost against log N) %.3f over all '
                         'sizes, %.3f over N >= 10^3' % (impl, label, overall, upper))
    return lines


def per_word(ir, size):
    if ir is None:
        return 'n/a'
    return '%.1f' % (float(ir) / size)
