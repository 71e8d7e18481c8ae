"""Demo launcher: runs the core module against the stand-in engine.

It does what the engine's launcher does, importing ``core`` and calling
``core.run()`` with no arguments, so the words come from sys.argv and the
install folder is this script's folder. The stand-in engine packages in
demo/engine go first on sys.path; core.so is taken from $CORE_BUILD_DIR,
or else from <repo>/build.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
BUILD_DIR = os.environ.get('CORE_BUILD_DIR') or os.path.join(REPO, 'build')

# The engine packages must be importable before core is: its start-up probes
# brivaneengine.pycompat.
sys.path.insert(0, os.path.join(HERE, 'engine'))
sys.path.insert(0, BUILD_DIR)

try:
    import core
except ImportError, e:
    sys.stderr.write('brivane: cannot import core from %s: %s\n' % (BUILD_DIR, e))
    sys.exit(1)

core.run()
