"""Attribute lookup and the lookup of module globals, each as the
interpreter's own: a module subclass whose class defines the name, an
object that is no module, a module without the name or without its
dictionary, a key whose hash collides with the name, a data descriptor of
the module type; a missing global is NameError with the bare name.
"""

import sys
import types

import support
from support.shaped import (EXIT_DESCRIPTOR, AttributeRecorder, ChildCase, ClassArgvModule,
                            ClassPathModule, CollidingKey, OperationCase, INSTALL_DIR)


class ModuleAttributeTests(OperationCase):

    def test_module_subclass_as_os(self):
        fake_os = ClassPathModule('os')
        fake_os.real_path = support.FakeOs().path
        # The dictionary has a `path` of its own; the class's property wins.
        fake_os.__dict__['path'] = None
        fake_os._exit = self.fake_os._exit
        self.patch.set(self.core, 'os', fake_os)
        del ClassPathModule.looked_up[:]
        outcome = self.run_core(['--mode', 'client_console'])
        # os.path.abspath and os.path.dirname
        self.assertEqual(ClassPathModule.looked_up, ['path', 'path'])
        self.assertEqual(outcome.calls[0][2], ('brivane', INSTALL_DIR))

    def test_module_subclass_as_sys(self):
        fake_sys = ClassArgvModule('sys')
        fake_sys.__dict__['argv'] = ['/dictionary/launch.py']
        fake_sys.exit = sys.exit
        self.patch.set(self.core, 'sys', fake_sys)
        outcome = self.run_core(['--mode', 'client_gtk'])
        self.assertEqual(outcome.calls[0][2], ('brivane', INSTALL_DIR + '/from-class'))

    def test_non_module_objects_as_os_and_sys(self):
        fake_os = AttributeRecorder(self.fake_os)
        fake_sys = AttributeRecorder(sys)
        self.patch.set(self.core, 'os', fake_os)
        self.patch.set(self.core, 'sys', fake_sys)
        outcome = self.run_core()
        self.assertEqual(fake_os.seen, ['path', 'path'])
        self.assertEqual(fake_sys.seen, ['argv', 'argv', 'exit'])
        self.assertEqual(outcome.ending, 1, outcome)

    def test_module_without_the_attribute_raises_the_general_error(self):
        bare = types.ModuleType('os')
        bare._exit = self.fake_os._exit
        self.patch.set(self.core, 'os', bare)
        outcome = self.run_core(['--mode', 'stream'])
        self.assertEqual(self.caught, [support.error_of(lambda: bare.path)])
        self.assertEqual(outcome.exits, [1])

    def test_module_without_its_dictionary(self):
        # A module made without running its __init__ has no dictionary at
        # all: the general lookup's error, for os.path and then os._exit.
        dictless = types.ModuleType.__new__(types.ModuleType)
        self.patch.set(self.core, 'os', dictless)
        self.assertRaises(AttributeError, self.run_core, ['--mode', 'stream'])
        self.assertEqual(self.caught, [support.error_of(getattr, dictless, 'path')])

    def test_missed_lookup_searches_the_dictionary_once(self):
        # A missing name is looked up once on the way to the outer guard; a
        # key that shares its hash is compared as often as one general lookup
        # of the name compares it.
        bare = types.ModuleType('os')
        bare._exit = self.fake_os._exit
        self.patch.delete(self.core, 'apptype')
        # (the missing name, its owner, core.os for the call)
        table = [
            ('apptype', self.core, self.fake_os),  # a module global
            ('path', bare, bare),                  # an attribute of a module
        ]
        for missing, owner, os_module in table:
            self.patch.set(self.core, 'os', os_module)
            key = CollidingKey('zz-' + missing, missing)
            owner.__dict__[key] = None
            try:
                getattr(owner, missing, None)
                general = key.compared
                key.compared = 0
                outcome = self.run_core(['--mode', 'stream'])
            finally:
                del owner.__dict__[key]
            self.assertTrue(general > 0, missing)
            self.assertEqual(key.compared, general, missing)
            self.assertEqual(outcome.exits, [1], missing)

    def test_missing_global_is_a_name_error(self):
        self.patch.delete(self.core, 'apptype')
        self.run_core(['--mode', 'stream'])
        self.assertEqual(self.caught, ['NameError: apptype'])


class ModuleTypeAttributeTests(ChildCase):
    """A name that the module type defines, in its own dictionary or in a base
    of its method resolution order, is looked up as the general lookup does:
    the type's data descriptor wins over the module's dictionary."""

    def test_descriptor_of_the_module_type_and_of_its_base(self):
        for owner in ('types.ModuleType', 'object'):
            result = self.run_child([], EXIT_DESCRIPTOR % owner)
            self.assertEqual((result.status, result.out, result.reports),
                             (5, 'missing --mode parameter\n', [('exit', (1,))]),
                             '%s: %r' % (owner, result))


if __name__ == '__main__':
    support.main()
