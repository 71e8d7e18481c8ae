"""Benchmark of the core module: the whole fresh process against its limit row
and its peers, and, as information, the import, the per-call cost and the
option scan.

    bench.py [--quick] [--no-callgrind] [--sections fresh,import,calls,scan]
             [--build-dir DIR] [--write FILE]

Reports, as Markdown on standard output (and in FILE with --write):

1. fresh (fresh.py): the whole process a user starts, the import and one
   call, on `--mode stream` and `--get-infohash`: the headline, and the goals;
2. import (imports.py): the import statement alone, against its floor and
   the limit modules;
3. calls (calls.py): the per-call cost of each path of run, in-process;
4. scan (scan.py): the cost per word of the option scan;

then the goals (goals.py), each judged against figures of the same run.

The parts: children.py runs the child processes, callgrind.py counts their
instructions, fixtures.py makes the fixture folder (the stand-in engine and
the renditions: core, plain, cython, the limit modules), report.py writes the
head, the tables and the notes.

The exit status is 1 when a child fails or when the renditions disagree about
the output or exit status of a path; the goals' verdicts do not change it.

Python 2.6 and 2.7, standard library only.
"""

import optparse
import os
import sys

import callgrind
import calls
from children import ChildFailed, write
import fixtures
import fresh
import goals
import imports
import report
import scan

SECTIONS = ['fresh', 'import', 'calls', 'scan']


class Settings(object):
    """Repeat counts of a full run and of a --quick run."""

    def __init__(self, quick):
        self.quick = quick
        if quick:
            self.fresh_wall_runs = 1
            self.fresh_callgrind_runs = 1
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
            self.fresh_wall_runs = 40
            self.fresh_callgrind_runs = 3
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


def parse(argv):
    parser = optparse.OptionParser(usage='%prog [options]')
    parser.add_option('--quick', action='store_true', default=False,
                      help='tiny repeat counts: shows only that the benchmark still works')
    parser.add_option('--no-callgrind', dest='callgrind', action='store_false', default=True)
    parser.add_option('--sections', default=','.join(SECTIONS),
                      help='a comma-separated list among ' + ', '.join(SECTIONS))
    parser.add_option('--build-dir', default=os.environ.get('CORE_BUILD_DIR')
                      or os.path.join(fixtures.SOURCE_DIR, 'build'))
    parser.add_option('--write', metavar='FILE', help='also write the report to FILE')
    parser.add_option('--command', default='bench/run',
                      help='the command line shown in the report')
    options, args = parser.parse_args(argv)
    sections = options.sections.split(',')
    unknown = [name for name in sections if name not in SECTIONS]
    if args or unknown:
        parser.error('unknown sections or arguments: %s' % ' '.join(unknown + args))
    return options, sections


def python_include():
    from distutils import sysconfig
    return sysconfig.get_python_inc()


def main(argv):
    options, sections = parse(argv)
    settings = Settings(options.quick)
    build_dir = os.path.abspath(options.build_dir)
    if not os.path.exists(os.path.join(build_dir, 'core.so')):
        sys.stderr.write('bench: no core.so in %s\n' % build_dir)
        return 1
    counted = options.callgrind and callgrind.available()

    problems = []
    judged = []
    fx = fixtures.Fixtures(build_dir, python_include())
    if not fx.has('cython'):
        sys.stderr.write('bench: Cython reference left out: %s\n' % fx.left_out['cython'])
    lines = report.head(options.command, build_dir, fx, counted)
    try:
        if 'fresh' in sections:
            results = fresh.measure(fx, settings, counted)
            problems += fresh.disagreements(results, fx)
            lines += [''] + fresh.section(results, fx, counted)
            judged = goals.judge(fresh.figures(results), fx.left_out, counted)
        if 'import' in sections:
            lines += [''] + imports.section(imports.measure(fx, settings, counted), fx, counted)
        if 'calls' in sections:
            results = calls.measure(fx, settings, counted)
            problems += calls.disagreements(results)
            lines += [''] + calls.section(results, fx, counted)
        if 'scan' in sections:
            lines += [''] + scan.section(scan.measure(fx, settings, counted), counted)
    except ChildFailed, e:
        problems.append('a child failed: %s' % e)
    finally:
        fx.cleanup()

    lines += [''] + report.NOTES
    if 'fresh' in sections:
        lines += [''] + goals.section(judged, settings.quick)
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
