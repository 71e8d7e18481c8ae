// The module state that the runtime reads: the module object and its
// dictionary, the builtins, and the empty constants that every call without
// arguments and every traceback entry uses. Built once by the module's
// initialisation and only read afterwards; the objects are owned for the life
// of the process and never released on success.
#ifndef CORE_MODULE_STATE_H
#define CORE_MODULE_STATE_H

#include <Python.h>

namespace core {

struct ModuleState {
  PyObject *module;    // a counted reference besides the interpreter's module table
  PyObject *globals;   // borrowed: the module's dictionary, which it keeps for its life
  PyObject *builtins;  // borrowed: the interpreter keeps __builtin__ alive
  PyObject *empty_tuple;
  PyObject *empty_bytes;
  const char *source_file;  // the file name of the traceback entries
};

extern ModuleState state;

// Stores a new state reference; null (a failed call) gives -1. A slot left by
// an earlier, failed initialisation is released once the new value is in place.
int keep(PyObject **slot, PyObject *value);

// One entry of a table of string objects: the literal, its length without the
// terminating zero, and whether its string object is interned.
struct StringEntry {
  const char *literal;
  Py_ssize_t length;
  bool interned;
};

// Makes the string object of every entry, in the order of the table, into
// `objects`. -1 at the first failure.
int make_strings(const StringEntry *entries, int count, PyObject **objects);

// The empty tuple and byte string (before the module exists).
int make_empty_constants();

// Creates the module `name` with no functions and no documentation, keeps it
// and its dictionary in the state, and sets its __builtins__. -1 on failure;
// state.module tells whether the module was made.
int create_module(const char *name);

// After a failed initialisation: the state lets go of the module.
void release_module();

}  // namespace core

#endif
