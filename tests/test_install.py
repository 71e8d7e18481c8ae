"""Installing core, and loading a core.so only with its own interpreter.

`cmake --install <build>` puts core.so into the platform-specific
site-packages of the interpreter the build is for, or into CORE_INSTALL_DIR
when that is set. Both are installed into a temporary folder (through
DESTDIR, and through a build of its own configured with CORE_INSTALL_DIR), and
core is imported from there by the interpreter under test with nothing else
on its path.

The support refuses to load a core.so whose core.python names another
interpreter, or that has none: shown on a copy of the built module. It
allows for the "[N refs]" line of a debug interpreter's exit on a debug
interpreter only.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import support


def run(args, env=None, cwd=None):
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=env, cwd=cwd)
    out, err = proc.communicate()
    return proc.returncode, out, support.without_refs_line(err)


def checked(args, env=None):
    status, out, err = run(args, env)
    if status != 0:
        raise AssertionError('%s failed (%d):\n%s%s' % (' '.join(args), status, out, err))
    return out


def files_under(folder):
    found = []
    for root, dirs, files in os.walk(folder):
        for name in files:
            found.append(os.path.join(root, name))
    return sorted(found)


# Imports core with nothing but `folder` on the path and reports where from.
IMPORT_CODE = 'import core, sys; sys.stdout.write(core.__file__ + "\\n")'


class InstallTests(unittest.TestCase):

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='core-install-')

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def import_from(self, site):
        env = dict(os.environ)
        env['PYTHONPATH'] = site
        env.pop('PYTHONHOME', None)
        status, out, err = run([support.PYTHON, '-c', IMPORT_CODE], env=env, cwd=self.folder)
        self.assertEqual((status, err), (0, ''), out)
        # Importing core without the compatibility package says so first.
        self.assertEqual(out.splitlines(), ['not using pycompat',
                                            os.path.join(site, 'core.so')])

    def test_default_is_the_interpreters_site_packages(self):
        if support.skip_unless_built(self):
            return
        site = checked([support.PYTHON, '-c', 'import sys; from distutils import sysconfig; '
                        'sys.stdout.write(sysconfig.get_python_lib(plat_specific=True))'])
        env = dict(os.environ)
        env['DESTDIR'] = self.folder
        checked(['cmake', '--install', support.BUILD_DIR], env=env)
        staged = self.folder + site
        self.assertEqual(files_under(self.folder), [os.path.join(staged, 'core.so')])
        self.import_from(staged)

    def test_setting_overrides_the_folder(self):
        build = os.path.join(self.folder, 'build')
        site = os.path.join(self.folder, 'site')
        checked(['cmake', '-S', support.SOURCE_DIR, '-B', build, '-DCORE_HEAVY_TESTS=OFF',
                 '-DPYTHON2=%s' % support.PYTHON, '-DCORE_INSTALL_DIR=%s' % site])
        checked(['cmake', '--build', build, '--target', 'core', '-j', '4'])
        checked(['cmake', '--install', build])
        self.assertEqual(files_under(site), [os.path.join(site, 'core.so')])
        self.import_from(site)


class WrongInterpreterTests(unittest.TestCase):
    """A copy of the built module whose core.python is changed or missing."""

    def setUp(self):
        self.folder = None
        if support.skip_unless_built(self):
            return
        self.folder = tempfile.mkdtemp(prefix='core-other-')
        shutil.copy(support.CORE_SO, self.folder)
        self.saved = support.BUILD_DIR, support.CORE_SO
        support.BUILD_DIR = self.folder
        support.CORE_SO = os.path.join(self.folder, 'core.so')

    def tearDown(self):
        if self.folder is not None:
            support.BUILD_DIR, support.CORE_SO = self.saved
            shutil.rmtree(self.folder, ignore_errors=True)

    def write_record(self, text):
        f = open(os.path.join(self.folder, 'core.python'), 'w')
        try:
            f.write(text)
        finally:
            f.close()

    def refusal(self, function):
        try:
            function()
        except support.WrongInterpreter:
            return str(sys.exc_info()[1])
        self.fail('%s loaded a core.so it should refuse' % function.__name__)

    def test_refuses_a_module_built_for_another_interpreter(self):
        if self.folder is None:
            return
        real = support.interpreter_identity()
        for changed in (real.replace("executable: '", "executable: '/elsewhere"),
                        real.replace("version: '", "version: '2.5"),
                        real.replace('debug: %s' % support.is_debug(),
                                     'debug: %s' % (not support.is_debug()))):
            self.assertNotEqual(changed, real)
            self.write_record(changed)
            for function in (support.run_child, support.import_core):
                message = self.refusal(function)
                self.assertTrue(message.startswith('refusing to load %s/core.so' % self.folder),
                                message)
                self.assertTrue(support._indented(changed) in message, message)
                self.assertTrue(support._indented(real) in message, message)
        self.write_record(real)
        self.assertEqual(support.run_child(call='').status, 0)

    def test_refuses_a_module_without_a_record(self):
        if self.folder is None:
            return
        for function in (support.run_child, support.import_core):
            message = self.refusal(function)
            self.assertTrue('has no core.python' in message, message)


class RefsLineTests(unittest.TestCase):
    """without_refs_line on a debug and on a release interpreter."""

    def setUp(self):
        self.saved = dict(support._identities)
        support._identities['debug python'] = "executable: 'd'\nversion: 'v'\ndebug: True\n"
        support._identities['release python'] = "executable: 'r'\nversion: 'v'\ndebug: False\n"

    def tearDown(self):
        support._identities.clear()
        support._identities.update(self.saved)

    def test_one_trailing_line_on_a_debug_build_only(self):
        # (standard error, what is left of it on a debug build)
        for err, debug_left in (
                ('[13062 refs]\n', ''),
                ('Traceback...\nValueError: x\n[7 refs]\n', 'Traceback...\nValueError: x\n'),
                ('[1 refs]\n[2 refs]\n', '[1 refs]\n'),
                ('[7 refs]\nmore\n', '[7 refs]\nmore\n'),
                ('x[7 refs]\n', 'x[7 refs]\n'),
                ('[7 refs]', '[7 refs]'),
                ('[-7 refs]\n', '[-7 refs]\n'),
                ('[7 refs] \n', '[7 refs] \n'),
                ('', '')):
            self.assertEqual(support.without_refs_line(err, 'debug python'), debug_left, err)
            self.assertEqual(support.without_refs_line(err, 'release python'), err, err)


if __name__ == '__main__':
    unittest.main()
