"""Folders of engine packages, for child interpreters.

EngineTree(pycompat=PYCOMPAT_OK, modules=None, engine=False, leave_out=(),
base=None) writes a tree of engine packages into a new temporary folder
(`tree.root`); `tree.cleanup()` removes it (or use it in a `with` statement).

base names a folder whose sources are copied into the tree first (the demo
engine, demo/engine; compiled files are left behind, so that a source removed
is gone); `modules` then replaces them, and a module or path mapped to None
is removed. Give it pycompat=PYCOMPAT_MISSING to keep the base's own
compatibility package.

engine=True writes the stand-in engine (support.engine.write_files): every
module of the engine's contract, with the engine itself as the top-level
module standin_engine, less the dotted names in `leave_out`. Child code
reaches its call log and switches as standin_engine.ENGINE.

`pycompat` chooses the compatibility package:

  PYCOMPAT_OK       brivaneengine/__init__.py and brivaneengine/pycompat.py
                    (the engine's PYCOMPAT_SOURCE): pycompat.compat is a path
                    hook that records each entry it is offered in
                    pycompat.offered and declines it by raising ImportError,
                    so it never disturbs imports.
  PYCOMPAT_MISSING  no brivaneengine package at all.
  PYCOMPAT_ABSENT   the package brivaneengine without a pycompat module.
  raising('Cls')    brivaneengine/pycompat.py raises `Cls` on import, e.g.
                    raising('Exception'), raising('KeyboardInterrupt'),
                    raising('SystemExit(3)'), raising('MyError', prelude=...).

`modules` maps a dotted module name ("Brivane.Tools.createnode") or a
relative path ("Brivane/Tools/createnode.py", "bin/launch.py") to its source
text, written after the engine's files (so it takes the place of the
engine's module of that name).  Every folder between the root and a written
file receives an empty __init__.py unless one is written explicitly, so
"Brivane.Tools.createnode" also creates Brivane/__init__.py and
Brivane/Tools/__init__.py.  A dotted name that is the prefix of another
written name is written as that package's __init__.py.  `tree.write(name,
source)` adds files later; `tree.path(rel)` gives an absolute path inside
the tree.
"""

import os
import shutil
import tempfile
import textwrap

from support import engine as standin

PYCOMPAT_OK = 'ok'
PYCOMPAT_MISSING = 'missing'
PYCOMPAT_ABSENT = 'absent'
PYCOMPAT_SOURCE = standin.PYCOMPAT_SOURCE


class raising(object):
    """A pycompat choice whose module raises `expression` on import."""

    def __init__(self, expression, prelude=''):
        self.expression = expression
        self.prelude = prelude

    def source(self):
        return '%s\nraise %s\n' % (self.prelude, self.expression)


def _is_path(name):
    return '/' in name or name.endswith('.py')


class EngineTree(object):
    """A temporary folder with engine packages; see the module docstring."""

    def __init__(self, pycompat=PYCOMPAT_OK, modules=None, engine=False, leave_out=(),
                 root=None, base=None):
        if root is None:
            root = tempfile.mkdtemp(prefix='core-engine-')
        self.root = root
        self._owned = True
        if base is not None:
            for name in os.listdir(base):
                source = os.path.join(base, name)
                if os.path.isdir(source):
                    shutil.copytree(source, os.path.join(root, name),
                                    ignore=shutil.ignore_patterns('*.py[co]'))
                elif not name.endswith(('.pyc', '.pyo')):
                    shutil.copy(source, root)
        files = {}
        if pycompat != PYCOMPAT_MISSING:
            files['brivaneengine/__init__.py'] = ''
            if pycompat == PYCOMPAT_OK:
                files['brivaneengine/pycompat.py'] = PYCOMPAT_SOURCE
            elif isinstance(pycompat, raising):
                files['brivaneengine/pycompat.py'] = pycompat.source()
            elif pycompat != PYCOMPAT_ABSENT:
                raise ValueError('unknown pycompat choice %r' % (pycompat,))
        if engine:
            standin.write_files(root, pycompat=False, leave_out=leave_out)
        files.update(self._files_of(modules or {}))
        for rel in sorted(files):
            if files[rel] is None:
                os.remove(self.path(rel))
            else:
                self._write_file(rel, files[rel])

    @staticmethod
    def _files_of(modules):
        dotted = [n for n in modules if not _is_path(n)]
        files = {}
        for name, source in modules.items():
            if _is_path(name):
                files[name] = source
                continue
            parts = name.split('.')
            is_package = False
            for other in dotted:
                if other.startswith(name + '.'):
                    is_package = True
            if is_package:
                rel = '/'.join(parts) + '/__init__.py'
            else:
                rel = '/'.join(parts) + '.py'
            files[rel] = source
        return files

    def _write_file(self, rel, source):
        full = self.path(rel)
        folder = os.path.dirname(full)
        if not os.path.isdir(folder):
            os.makedirs(folder)
        # Every folder between the root and the file becomes a package.
        here = folder
        while len(here) > len(self.root):
            init = os.path.join(here, '__init__.py')
            if not os.path.exists(init) and init != full:
                f = open(init, 'w')
                f.close()
            here = os.path.dirname(here)
        f = open(full, 'w')
        try:
            f.write(textwrap.dedent(source))
        finally:
            f.close()
        return full

    def write(self, name, source):
        """Adds a module (dotted name) or a file (relative path)."""
        files = self._files_of({name: source})
        result = None
        for rel in files:
            result = self._write_file(rel, files[rel])
        return result

    def path(self, rel=''):
        return os.path.join(self.root, *rel.split('/'))

    def cleanup(self):
        if self._owned and os.path.isdir(self.root):
            shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.cleanup()
        return False
