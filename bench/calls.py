"""The per-call section: each path of run, called again and again in one
process (bench/call_child.py), against its floor, the plain rendition and its
Cython build. Information only: no user makes a second call.

Python 2.6 and 2.7, standard library only.
"""

import json
import os
import sys

import callgrind
from children import cpu_count, read, run_child, run_side_by_side
from fixtures import BENCH_DIR, ENGINE, SCRIPT, TORRENT
import report

ROWS = ['mode stream', 'mode tracker', 'mode tracker, pycompat on', 'missing mode',
        'version -v', '--get-infohash', '--get-file-info', '--get-file-info-with-id']
IMPLS = ['floor', 'core', 'plain', 'cython']


def argv(fx, impl, out, number, repeat, min_time, markers=False):
    lib = impl == 'floor' and fx.lib('core') or fx.lib(impl)
    words = [sys.executable, os.path.join(BENCH_DIR, 'call_child.py'), 'calls', '--impl', impl,
             '--lib', lib, '--engine', ENGINE, '--script', SCRIPT, '--torrent', TORRENT,
             '--number', str(number), '--repeat', str(repeat), '--min-time', str(min_time),
             '--out', out]
    if markers:
        words.append('--markers')
    return words


def measure(fx, settings, counted):
    """{impl: {'rows': {row: {'seconds_per_call':, 'ir_per_call':, 'output':,
    'status':}}, 'rss': KiB}}"""
    impls = fx.present(IMPLS)
    results = {}
    for impl in impls:
        results[impl] = {'rows': {}, 'rss': 0}
    out = os.path.join('scratch', 'calls.result')
    for _ in range(settings.call_rounds):
        for impl in impls:
            outcome = run_child(argv(fx, impl, out, settings.call_number, settings.call_repeat,
                                     settings.call_min_time), fx.root, fx.scratch)
            results[impl]['rss'] = max(results[impl]['rss'], outcome.rss)
            for row in json.loads(read(os.path.join(fx.root, out)))['rows']:
                kept = results[impl]['rows'].setdefault(row['row'], row)
                kept['seconds_per_call'] = min(kept['seconds_per_call'], row['seconds_per_call'])
    if counted:
        bases = [os.path.join(fx.scratch, 'cg-calls-%s' % impl) for impl in impls]
        run_side_by_side([callgrind.marked_argv(base, argv(
            fx, impl, base + '.result', settings.callgrind_calls, 1, 0, markers=True))
            for impl, base in zip(impls, bases)], fx.root, fx.scratch, cpu_count())
        for impl, base in zip(impls, bases):
            parts = callgrind.parts(base)
            rows = json.loads(read(base + '.result'))['rows']
            os.remove(base + '.result')
            for index, row in enumerate(rows):
                # Row k: n calls in part 3k+2, 2n calls in part 3k+3.
                ir = parts[3 * index + 2] - parts[3 * index + 1]
                results[impl]['rows'][row['row']]['ir_per_call'] = float(ir) / row['calls']
    return results


def disagreements(results):
    """The rows whose output or exit status differ between the renditions."""
    found = []
    for row in ROWS:
        seen = [(results[impl]['rows'][row]['output'], results[impl]['rows'][row]['status'])
                for impl in IMPLS if impl in results]
        if [entry for entry in seen if entry != seen[0]]:
            found.append('path %r: the floor and the renditions disagree: %r' % (row, seen))
    return found


def section(results, fx, counted):
    impls = fx.present(IMPLS)
    lines = ['## 3. Per-call cost of run (in-process)', '',
             'Best of the timed repeats, per call, after a first call in the same process. The '
             'floor is the interpreter work the path must do, written inline (install '
             'directory, word-list slice, the `__import__` with its from-list, the entry call '
             'or the prints, `sys.exit` caught); "plain" is the plain rendition, "cython" its '
             'Cython build. The mode entries return at once; "pycompat on" inserts the hook and '
             'the archive path and the loop takes them out again (in all of them). The stand-in '
             'engine\'s torrent definition reads no file. Information only: the goals are the whole fresh process.', '']
    measures = [('us', 'seconds_per_call', 1e6, '%.2f')]
    if counted:
        measures.append(('instructions', 'ir_per_call', 1, '%.0f'))
    for unit, key, scale, form in measures:
        header = ['path (%s per call)' % unit] + impls + ['core / %s' % impl
                                                         for impl in impls if impl != 'core']
        rows = []
        for row in ROWS:
            value = dict([(impl, results[impl]['rows'][row][key] * scale) for impl in impls])
            rows.append([row] + [form % value[impl] for impl in impls] +
                        [report.ratio(value['core'], value[impl])
                         for impl in impls if impl != 'core'])
        lines += report.table(header, rows) + ['']
    lines.append('Peak RSS of the per-call children (KiB): ' + ', '.join(
        ['%s %d' % (impl, results[impl]['rss']) for impl in impls]))
    return lines
