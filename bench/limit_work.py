"""The work of the fresh-process limit row, written in Python.

The limit row's process imports an empty extension (the least that loading
any extension module costs) and then this module, and calls its run with
the words of the measured path: the import's statements (print_exc, the
probe of the compatibility package) and the interpreter operations that
the path must make, and nothing else: no option scan, no flags, no guard.
The paths are the two of the fresh-process section, `--mode stream` and
`--get-infohash PATH`, with the compatibility package importable.
"""

import os
import sys
from traceback import print_exc

try:
    from brivaneengine import pycompat
    use_pycompat = True
except:
    print 'not using pycompat'
    use_pycompat = False

apptype = 'brivane'


def run(params):
    install_dir = os.path.abspath(os.path.dirname(sys.argv[0]))
    sys.path_hooks.insert(0, pycompat.compat)
    sys.path.insert(0, os.path.join(install_dir, 'pycompat27.pyd'))
    if params[0] == '--mode':
        from Brivane.Tools.createlivestream import main
        main(apptype, params[2:])
    else:
        import binascii
        from Brivane.Core.TorrentDef import TorrentDef
        print binascii.hexlify(TorrentDef.load(params[1]).get_infohash())
        sys.exit(0)
