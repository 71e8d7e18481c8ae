// The module state that the runtime reads: the module object and its
// dictionary, the builtins, and the empty constants that every call without
// arguments and every traceback entry uses. Built by the module's
// initialisation and only read afterwards; the objects are owned for the life
// of the process.
//
// One process can initialise the library again (a second path to the same
// file), even while a call of run reads the state's objects borrowed. So an
// initialisation notes each value that it replaces (StateBuild): a failed one
// puts back the state it found, and a successful one releases the replaced
// objects only when no call holds the state; otherwise they stay alive.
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
  int holders;              // the calls of run and initialisations in progress
};

// The object slots of ModuleState that an initialisation writes: module,
// globals, builtins, empty_tuple, empty_bytes.
constexpr int kModuleStateSlots = 5;

extern ModuleState state;

// Holds the state for a call of run, which reads its objects borrowed.
class StateHolder {
 public:
  StateHolder() { ++state.holders; }
  ~StateHolder() { --state.holders; }
  StateHolder(const StateHolder &) = delete;
  StateHolder &operator=(const StateHolder &) = delete;
};

// One initialisation of the state, which it holds while it lasts. Every slot
// is written through keep() or keep_borrowed(), and the value replaced is
// noted here. Without commit(), the end of the scope puts every noted value
// back and releases the objects made: a failed initialisation leaves the state
// that it found (an earlier load's, or none).
class StateBuild {
 public:
  StateBuild();
  ~StateBuild();
  StateBuild(const StateBuild &) = delete;
  StateBuild &operator=(const StateBuild &) = delete;

  // Keeps the new state. The replaced objects are released unless another
  // call or initialisation holds the state: then they stay for the process.
  void commit();
  // Whether this initialisation has written the slot.
  bool wrote(PyObject *const *slot) const;

  // Above the slots that one initialisation writes: the module state's, and
  // the launcher's names and constants (launcher/init.cpp checks it).
  static constexpr int kCapacity = 128;

 private:
  friend int keep(PyObject **slot, PyObject *value);
  friend int keep_borrowed(PyObject **slot, PyObject *value);
  // Notes the value in the slot before it is replaced; -1 when the notes are full.
  int note(PyObject **slot, bool owned);

  struct Replaced {
    PyObject **slot;
    PyObject *old;
    bool owned;  // the state owns the slot's references
  };
  StateHolder holder_;
  StateBuild *outer_;  // an initialisation in progress when this one began
  Replaced replaced_[kCapacity];
  int count_;
  bool committed_;
};

// Store into a slot of the state, for the initialisation in progress, which
// notes the value replaced. keep() takes over a new reference; null (a failed
// call) gives -1. keep_borrowed() stores a borrowed pointer (the module's
// dictionary, the builtins).
int keep(PyObject **slot, PyObject *value);
int keep_borrowed(PyObject **slot, PyObject *value);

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
// the build's wrote(&state.module) tells whether the module was made.
int create_module(const char *name);

}  // namespace core

#endif
