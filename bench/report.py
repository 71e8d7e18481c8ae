"""The report: its head (the run, the machine), its tables and its notes, as
Markdown lines.

Python 2.6 and 2.7, standard library only.
"""

import os
import platform
import sys
import time

import callgrind
from children import cpu_count


SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def shown_path(path, outside_clone=None):
    """`path` as the report names it, with no folder that is this machine's
    own: relative to the clone when inside it; else `outside_clone` when
    given, or the path with ~ for the home folder."""
    path = os.path.abspath(path)
    if path.startswith(SOURCE_DIR + os.sep):
        return os.path.relpath(path, SOURCE_DIR)
    if outside_clone is not None:
        return outside_clone
    home = os.path.expanduser('~')
    if home.strip(os.sep) and path.startswith(home.rstrip(os.sep) + os.sep):
        return '~' + path[len(home.rstrip(os.sep)):]
    return path


def head(command, build_dir, fx, counted):
    model = 'unknown'
    try:
        for line in open('/proc/cpuinfo'):
            if line.startswith('model name'):
                model = line.split(':', 1)[1].strip()
                break
    except IOError:
        pass
    lines = ['# Benchmark results', '',
             '- command: `%s`' % command,
             '- date: %s' % time.strftime('%Y-%m-%d %H:%M'),
             '- module: %s' % shown_path(os.path.join(build_dir, 'core.so'),
                                         '<build folder>/core.so'),
             '- machine: %d CPUs (`nproc`), %s, %s' % (cpu_count(), model, platform.platform()),
             '- interpreter: Python %s (%s)' % (sys.version.split()[0],
                                                shown_path(sys.executable))]
    if counted:
        lines.append('- instruction counts: %s, callgrind' % callgrind.version())
    else:
        lines.append('- instruction counts: none (no valgrind, or --no-callgrind); the goals '
                     'have no verdict')
    if fx.has('cython'):
        lines.append('- Cython reference: %s, `cython3 -2` and `gcc -O2 -shared -fPIC` of the '
                     'plain rendition' % fx.cython_version)
    else:
        lines.append('- Cython reference: left out (%s)' % fx.left_out['cython'])
    for impl in ('limit', 'limit+symbols', 'limit row'):
        if not fx.has(impl):
            lines.append('- %s: left out (%s)' % (impl, fx.left_out[impl]))
    return lines


def table(header, rows, left=1):
    """A Markdown table whose first `left` columns are text and the others
    figures."""
    lines = ['| ' + ' | '.join(header) + ' |',
             '|' + '---|' * left + '---:|' * (len(header) - left)]
    lines += ['| ' + ' | '.join(row) + ' |' for row in rows]
    return lines


def median(values):
    values = sorted(values)
    middle = len(values) // 2
    if len(values) % 2:
        return values[middle]
    return (values[middle - 1] + values[middle]) / 2.0


def ratio(a, b):
    if not b:
        return 'n/a'
    return '%.2f' % (float(a) / b)


NOTES = [
    '## Notes', '',
    '- Instruction counts do not depend on the load of the machine, nor on where the '
    'fixture folder is: every child runs in it and gets its paths relative to it, and '
    'sys.argv[0] is the same string in every run. Wall times move with the load of the '
    'machine; they are information, as are the import, per-call and scan sections: the goals '
    'are the whole fresh process.',
    '- The absolute directory of sys.argv[0], which run computes, costs os.path.normpath\'s '
    'loop in Python once per component of the path (over a thousand instructions each): with the '
    'launching script under TMPDIR, as it once was, every count grew with the length of '
    'TMPDIR.',
    '- The whole fresh process is mostly the interpreter\'s own start-up and exit, which '
    'every rendition pays alike; the columns "above the interpreter" and "above the limit '
    'row" show what the launcher adds. The limit row pays for loading an extension and then '
    'does the work in byte code; core pays for loading an extension that binds more symbols '
    'and does the work in C.',
    '- The import: Python 2 loads an extension module with RTLD_NOW, so the dynamic linker '
    'binds every interpreter symbol that core.so uses before initcore runs; "limit+symbols" '
    'measures that cost by itself.',
    '- Per-call paths below their floor (the exit paths): the floor is Python byte code, '
    'whose every global and attribute costs a lookup through the interpreter loop, where '
    'core\'s C calls do the same work for less; the mode paths stay above it by the option '
    'scan, which the floor does not make.',
]
