"""Sub-interpreters: core in a host that starts and ends interpreters.

Python 2 shares an extension module between the interpreters of a process:
the first import runs initcore, and a later interpreter's import fills a new
module from a copy of the first module's dictionary, without initcore. Each
case runs the same steps in the embedding host (subinterpreters/host.cpp,
built beside core.so where the interpreter has a shared libpython) with
core.so and with the program as core.py (the plain rendition, which each
interpreter imports anew): both must print the same and end alike.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from distutils import sysconfig

import support

HOST = os.path.join(support.BUILD_DIR, 'subinterpreter_host')

# A step of an interpreter: its own sys.argv and stand-in engine, an import of
# core (NAME) and calls of run, each printing how it ended.
CALLS = '''
import sys
sys.argv = ['/opt/brivane/brivane.py']
import standin_engine
def main(apptype, params):
    print 'tool', apptype, params
standin_engine.ENGINE.behaviour['main'] = main
import NAME as core
def call(*words):
    try:
        result = core.run(list(words))
    except SystemExit:
        print 'exit', sys.exc_info()[1].code
    else:
        print 'returned', result
call('-v')
call('--mode', 'tracker', 'here')
call('--get-infohash', 'bad.torrent')
'''

# The calling interpreter's import function, which run's imports go through.
OWN_IMPORT = '''
import __builtin__, sys
real_import = __builtin__.__import__
def recording(name, *rest):
    if name == 'Brivane.version':
        print 'imported through this interpreter'
    return real_import(name, *rest)
__builtin__.__import__ = recording
try:
    core.run(['-v'])
except SystemExit:
    pass
__builtin__.__import__ = real_import
'''


def calls(name='core'):
    return CALLS.replace('NAME', name)


# (label, the module's name, the steps)
CASES = [
    ('the first interpreter ended, then later ones',
     'core', ['new', calls(), 'end', calls(), OWN_IMPORT, 'new', calls(), OWN_IMPORT, 'end',
              calls()]),
    ('a package-qualified module',
     'pkg.core', ['new', calls('pkg.core'), 'end', 'new', calls('pkg.core'), 'end',
                  calls('pkg.core')]),
    ('main first, a sub-interpreter meanwhile',
     'core', [calls(), 'new', calls(), OWN_IMPORT, 'end', calls()]),
]


class SubinterpreterTests(unittest.TestCase):

    def setUp(self):
        self.skipped = False
        # The suite runs on the interpreter under test (support.PYTHON may be a
        # wrapper of it, such as the valgrind run's).
        if not sysconfig.get_config_var('Py_ENABLE_SHARED'):
            self.skipped = True
            return support.skip(self, '%s has no shared libpython to embed' % sys.executable)
        self.assertTrue(os.path.exists(HOST), 'the build made no %s' % HOST)
        self.tree = support.EngineTree(engine=True)
        self.copy = support.ProgramCopy()
        self.folders = []

    def tearDown(self):
        if not self.skipped:
            self.tree.cleanup()
            self.copy.cleanup()
            for folder in self.folders:
                shutil.rmtree(folder, ignore_errors=True)

    def module_folder(self, rendition, name):
        """A folder from which `import <name>` finds the rendition."""
        source = (support.CORE_SO if rendition == 'core.so'
                  else os.path.join(self.copy.folder, 'core.py'))
        folder = tempfile.mkdtemp(prefix='core-subinterpreters-')
        self.folders.append(folder)
        here = folder
        for package in name.split('.')[:-1]:
            here = os.path.join(here, package)
            os.mkdir(here)
            open(os.path.join(here, '__init__.py'), 'w').close()
        os.symlink(source, os.path.join(here, os.path.basename(source)))
        return folder

    def host(self, rendition, name, steps):
        env = support.child_env(engine=self.tree,
                                core_folder=self.module_folder(rendition, name))
        proc = subprocess.Popen([HOST, sys.executable] + steps, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = proc.communicate()
        return proc.returncode, out, support.without_refs_line(err, sys.executable)

    def test_calls_in_every_interpreter(self):
        if self.skipped:
            return
        for label, name, steps in CASES:
            module = self.host('core.so', name, steps)
            program = self.host('program', name, steps)
            self.assertEqual(module, program, '%s:\ncore.so %r\nprogram %r' % (label, module,
                                                                                program))
            status, out, err = module
            self.assertEqual((status, err), (0, 'not a torrent file\n' * out.count('exit 1')),
                             label)
            self.assertEqual(out.count('exit 0'), steps.count(calls(name)), label)
            self.assertEqual(out.count('version: '), out.count('exit 0') + steps.count(OWN_IMPORT),
                             label)
            self.assertEqual(out.count('imported through this interpreter'),
                             steps.count(OWN_IMPORT), label)


if __name__ == '__main__':
    support.main()
