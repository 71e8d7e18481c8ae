"""Child side of the per-call and scan sections, run in a fresh interpreter.

    call_child.py calls --impl core|plain|cython|floor ...
        times each path of run in-process (timeit, best of --repeat), after
        one checked call whose output and exit status are written too.
    call_child.py scan --impl core|plain --size N ...
        times run on a word list of N words whose last word is "-v".

Results go to --out as one JSON object.  With --markers, os.getppid() is
called right before and right after each measured stretch, so that callgrind
run with --dump-before=posix_getppid dumps one profile part per stretch.  The
parts of `calls`, for row k (from 0): 3k+2 holds n calls, 3k+3 holds 2n
calls (part 1 is everything before the first marker).  The parts of `scan`:
2r+2 holds repeat r.

Python 2.6 and 2.7, standard library only.
"""

import json
import optparse
import os
import sys
import time
import timeit

try:
    from cStringIO import StringIO
except ImportError:
    from StringIO import StringIO


def marker(options):
    if options.markers:
        os.getppid()


# ---------------------------------------------------------------------------
# The paths of run.  Each row: name, the words after the script path, whether
# the compatibility importer is on, and the floor: the interpreter operations
# that the path must make, written inline as plain Python.

FLOOR_INSTALL_DIR = """\
install_dir = os.path.abspath(os.path.dirname(sys.argv[0]))
params = sys.argv[1:]
"""

FLOOR_COMPAT = """\
sys.path_hooks.insert(0, pycompat.compat)
sys.path.insert(0, os.path.join(install_dir, 'pycompat27.pyd'))
"""

FLOOR_UNDO_COMPAT = """\
del sys.path[0]
del sys.path_hooks[0]
"""

FLOOR_MODE = """\
main = __import__('Brivane.Tools.%s', g, {}, ['main']).main
main(apptype, params)
"""

FLOOR_MISSING_MODE = """\
print 'missing --mode parameter'
sys.exit(1)
"""

FLOOR_VERSION = """\
m = __import__('Brivane.version', g, {}, ['VERSION', 'VERSION_REV'])
print 'version:', m.VERSION, 'revision:', m.VERSION_REV
sys.exit(0)
"""

FLOOR_INFOHASH = """\
torrent_path = params[1]
binascii = __import__('binascii', g, {}, [])
TorrentDef = __import__('Brivane.Core.TorrentDef', g, {}, ['TorrentDef']).TorrentDef
tdef = TorrentDef.load(torrent_path)
print binascii.hexlify(tdef.get_infohash())
sys.exit(0)
"""

FLOOR_FILE_INFO = """\
torrent_path = params[1]
binascii = __import__('binascii', g, {}, [])
json = __import__('json', g, {}, [])
TorrentDef = __import__('Brivane.Core.TorrentDef', g, {}, ['TorrentDef']).TorrentDef
%(service_import)s
tdef = TorrentDef.load(torrent_path)
infohash = tdef.get_infohash()
info = {'live': tdef.get_live() and 1 or 0, 'infohash': binascii.hexlify(infohash)}
%(content_id)s
print json.dumps(info)
sys.exit(0)
"""

SERVICE_IMPORT = ("TSService = __import__('Brivane.Core.TS.Service', g, {}, "
                  "['TSService']).TSService")
CONTENT_ID = """\
content_id = TSService(None).send_torrent(tdef.save(), protected=tdef.get_protected(),
                                          infohash=infohash)
if content_id is not None:
    info['content_id'] = content_id
"""


def exit_caught(body):
    return 'try:\n%sexcept SystemExit:\n    pass\n' % indent(body)


def indent(text):
    return ''.join(['    ' + line + '\n' for line in text.splitlines()])


def rows(torrent):
    """(name, words, pycompat, floor statement, exit expected)"""
    file_info = FLOOR_FILE_INFO % {'service_import': '', 'content_id': ''}
    with_id = FLOOR_FILE_INFO % {'service_import': SERVICE_IMPORT, 'content_id': CONTENT_ID}
    return [
        ('mode stream', ['--mode', 'stream'], False,
         FLOOR_INSTALL_DIR + FLOOR_MODE % 'createlivestream', False),
        ('mode tracker', ['--mode', 'tracker'], False,
         FLOOR_INSTALL_DIR + FLOOR_MODE % 'createtracker', False),
        ('mode tracker, pycompat on', ['--mode', 'tracker'], True,
         FLOOR_INSTALL_DIR + FLOOR_COMPAT + FLOOR_MODE % 'createtracker', False),
        ('missing mode', [], False, exit_caught(FLOOR_INSTALL_DIR + FLOOR_MISSING_MODE), True),
        ('version -v', ['-v'], False, exit_caught(FLOOR_INSTALL_DIR + FLOOR_VERSION), True),
        ('--get-infohash', ['--get-infohash', torrent], False,
         exit_caught(FLOOR_INSTALL_DIR + FLOOR_INFOHASH), True),
        ('--get-file-info', ['--get-file-info', torrent], False,
         exit_caught(FLOOR_INSTALL_DIR + file_info), True),
        ('--get-file-info-with-id', ['--get-file-info-with-id', torrent], False,
         exit_caught(FLOOR_INSTALL_DIR + with_id), True),
    ]


RUN_STATEMENT = 'run()\n'
RUN_EXIT_CAUGHT = exit_caught(RUN_STATEMENT)

SETUP = """\
import os, sys
from brivaneengine import pycompat
g = {'__name__': 'core'}
apptype = 'brivane'
"""


def statement_for(options, floor, pycompat, exits):
    if options.impl == 'floor':
        statement = floor
    elif exits:
        statement = RUN_EXIT_CAUGHT
    else:
        statement = RUN_STATEMENT
    if pycompat:
        # Each call inserts the hook and the archive path again; taking them
        # out keeps both lists at their size from call to call.
        statement += FLOOR_UNDO_COMPAT
    return statement


def check_once(statement, namespace):
    """Runs the statement once with standard output captured: (text, exit status)."""
    out = StringIO()
    saved = sys.stdout
    sys.stdout = out
    status = None
    try:
        try:
            exec statement in namespace
        except SystemExit, e:
            status = e.code
    finally:
        sys.stdout = saved
    return out.getvalue(), status


def calibrated_number(timer, min_time):
    """The smallest power of two of calls that takes at least min_time."""
    number = 1
    while timer.timeit(number) < min_time:
        number *= 2
    return number


def measure_calls(options, core):
    results = []
    devnull = open(os.devnull, 'w')
    for name, words, pycompat, floor, exits in rows(options.torrent):
        if options.rows and name not in options.rows.split(','):
            continue
        sys.argv[:] = [options.script] + words
        if core is not None:
            core.use_pycompat = pycompat
        statement = statement_for(options, floor, pycompat, exits)
        setup = SETUP
        if core is not None:
            setup = 'import core\nrun = core.run\n' + setup
        namespace = {}
        exec setup in namespace
        output, status = check_once(statement, namespace)

        timer = timeit.Timer(statement, setup)
        saved = sys.stdout
        sys.stdout = devnull
        try:
            number = options.number or calibrated_number(timer, options.min_time)
            if options.markers:
                # Two stretches, of n and of 2n calls: their difference is n
                # calls, without the setup of the timer.
                marker(options)
                timer.timeit(number)
                marker(options)
                timer.timeit(2 * number)
                marker(options)
                times = [0.0]
            else:
                times = timer.repeat(options.repeat, number)
        finally:
            sys.stdout = saved
        results.append({'row': name, 'output': output, 'status': status,
                        'seconds_per_call': min(times) / number,
                        'calls': number})
    devnull.close()
    return results


def measure_scan(options, core):
    sys.argv[:] = [options.script]
    words = ['word%d' % i for i in xrange(options.size - 1)] + ['-v']
    devnull = open(os.devnull, 'w')
    best = None
    repeat = options.repeat
    if options.min_time > 0 and not options.markers:
        # Small lists get more repeats, so that each size is timed for about
        # min_time in all.
        repeat = max(repeat, min(2000, int(options.min_time / (options.size * 2e-7))))
    saved = sys.stdout
    sys.stdout = devnull
    try:
        # The first version query imports the version module: not scan cost.
        try:
            core.run(['-v'])
        except SystemExit:
            pass
        for _ in xrange(repeat):
            copy = list(words)
            marker(options)
            start = time.time()
            try:
                core.run(copy)
            except SystemExit:
                pass
            elapsed = time.time() - start
            marker(options)
            if best is None or elapsed < best:
                best = elapsed
    finally:
        sys.stdout = saved
    devnull.close()
    return {'size': options.size, 'seconds': best}


def parse(argv):
    parser = optparse.OptionParser(usage='%prog calls|scan [options]')
    parser.add_option('--impl', default='core')
    parser.add_option('--lib', help='folder holding core.so or the plain core.py')
    parser.add_option('--engine', help='engine package tree')
    parser.add_option('--script', help="sys.argv[0] while run is timed")
    parser.add_option('--torrent')
    parser.add_option('--number', type='int', default=0,
                      help='calls per repeat; 0: calibrated by --min-time')
    parser.add_option('--min-time', type='float', default=0.05)
    parser.add_option('--repeat', type='int', default=3)
    parser.add_option('--size', type='int', default=100)
    parser.add_option('--rows', default='')
    parser.add_option('--markers', action='store_true', default=False)
    parser.add_option('--out')
    options, args = parser.parse_args(argv)
    if len(args) != 1 or args[0] not in ('calls', 'scan'):
        parser.error('one of calls, scan')
    return args[0], options


def main(argv):
    what, options = parse(argv)
    # The engine first, then the launcher's folder, as the demo launcher does.
    sys.path[0:0] = [p for p in (options.engine, options.lib) if p]
    core = None
    if options.impl != 'floor':
        import core
    if what == 'calls':
        result = {'rows': measure_calls(options, core)}
    else:
        result = measure_scan(options, core)
    result['impl'] = options.impl
    f = open(options.out, 'w')
    try:
        json.dump(result, f)
    finally:
        f.close()


if __name__ == '__main__':
    main(sys.argv[1:])
