"""Child side of the import section: a fresh interpreter, one import.

    import_child.py IMPL OUT MARKERS ENGINE LIB

IMPL is "core", "plain", "cython", "limit" or "limit+symbols" (import core
from LIB: core.so, the plain core.py, its Cython build or a limit module),
"floor" (only the statements that the import must make: the import of
print_exc and the probe of the compatibility package) or "nothing".  ENGINE
and LIB go first on sys.path.  The wall time of the stretch is written to
OUT.  With MARKERS "1", os.getppid() stands right before and after the
stretch, so that callgrind run with --dump-before=posix_getppid gives the
stretch a profile part of its own.

It imports nothing beyond what the interpreter has loaded at start-up and
`time`, so that the stretch pays for every module it needs.
"""

import os
import sys
import time

impl, out, markers, engine, lib = sys.argv[1:6]
sys.path[0:0] = [engine, lib]

if markers == '1':
    os.getppid()
start = time.time()
if impl in ('core', 'plain', 'cython', 'limit', 'limit+symbols'):
    import core
elif impl == 'floor':
    from traceback import print_exc
    try:
        from brivaneengine import pycompat
        use_pycompat = True
    except:
        print 'not using pycompat'
        use_pycompat = False
elapsed = time.time() - start
if markers == '1':
    os.getppid()

f = open(out, 'w')
f.write('%r\n' % elapsed)
f.close()
