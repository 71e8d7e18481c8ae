// The module state, and the context that the code of a call reads.
//
// An initialisation builds a state of its own, aside (a new ModuleState that
// no call reaches), and publishes it in one step when it succeeds; a failed
// one publishes nothing and releases what it made. Initialisations that
// overlap, in one thread or in several and in any order, each build their
// own. A call of run holds the state that it begins with: a state replaced
// by a later initialisation is released when the last call that holds it
// ends, and never while one still can reach it.
//
// Python 2 shares an extension module between interpreters: the first import
// calls initcore, and a later interpreter's import fills a new module from a
// copy of the first module's dictionary, without initcore. So a call reads
// the module of the calling interpreter (Context::begin_call).
#ifndef CORE_MODULE_STATE_H
#define CORE_MODULE_STATE_H

#include <Python.h>

#include "module/ref.h"

namespace core {

// One initialisation's objects; every object member is an owned reference.
struct ModuleState {
  int holders;  // the publication, the contexts and the initialisation that hold it
  PyObject *module;       // the module object that it created
  PyObject *module_name;  // the name that the module was created under, its key in `modules`
  // The module table of the interpreter that initialised it. Held, so that no
  // later interpreter's table can take its address: the table tells that
  // interpreter apart.
  PyObject *modules;
  PyObject *builtins;  // that interpreter's __builtin__ module
  PyObject *empty_tuple;
  PyObject *empty_bytes;
  const char *source_file;  // the file name of the traceback entries
  // The program's own objects (launcher/: its names and constants).
  static constexpr int kProgramCapacity = 128;
  PyObject *program[kProgramCapacity];
};

// One hold on a state, released exactly once; the last hold frees the state
// and releases its objects.
class StateRef {
 public:
  StateRef() : state_(nullptr) {}
  ~StateRef() { drop(); }
  StateRef(StateRef &&other) : state_(other.state_) { other.state_ = nullptr; }
  StateRef(const StateRef &) = delete;
  StateRef &operator=(const StateRef &) = delete;

  // A new state without objects, held once; null with MemoryError pending.
  static StateRef make();
  // Another hold on `state` (null stays null).
  static StateRef hold(ModuleState *state);
  // Takes over a hold that the caller has on `state`.
  static StateRef adopt(ModuleState *state) { return StateRef(state); }
  // Hands the hold over to the caller.
  ModuleState *release() {
    ModuleState *state = state_;
    state_ = nullptr;
    return state;
  }

  ModuleState *get() const { return state_; }
  ModuleState *operator->() const { return state_; }
  explicit operator bool() const { return state_ != nullptr; }
  StateRef &operator=(StateRef &&other) {
    if (this != &other) {
      // The new state is in place before the old one can go.
      StateRef replaced = adopt(state_);
      state_ = other.state_;
      other.state_ = nullptr;
    }
    return *this;
  }

 private:
  explicit StateRef(ModuleState *state) : state_(state) {}
  void drop();
  ModuleState *state_;
};

// Makes `state`, fully built, the one that later calls of run begin with. The
// publication holds it; the state it replaces loses that hold.
void publish(ModuleState *state);

// What the code of a call of run, or of an initialisation, reads while it
// runs on a thread: the state that it holds, and the module whose globals it
// reads, with the builtins that its imports use. A context is the thread's
// current one from its construction to its end, when it puts back the one it
// found: contexts of one thread end in the reverse order of their start.
class Context {
 public:
  Context();
  ~Context();
  Context(const Context &) = delete;
  Context &operator=(const Context &) = delete;

  // A call of run: holds the state that calls begin with, and takes the
  // module of the calling interpreter, with that interpreter's __builtin__:
  // in the interpreter that initialised the state, the state's module and
  // builtins; in another, the module that its table holds under the module's
  // name, or the state's module where it holds none. Leaves `state` null when
  // no initialisation has succeeded yet; -1 when the calling interpreter's
  // builtins cannot be had.
  int begin_call();

  StateRef state;
  Ref module;
  PyObject *globals;  // the module's dictionary, which the module keeps
  Ref builtins;
  // The module came to the calling interpreter as a copy of another
  // interpreter's: its globals hold that interpreter's objects until the
  // program binds them anew (its __builtins__ is not the calling
  // interpreter's).
  bool copied;

 private:
  Context *outer_;
};

// The context of the innermost call or initialisation on this thread. Only
// that code reads the state, so it is set whenever a helper runs.
extern __thread Context *current_context;
inline const Context &context() { return *current_context; }
inline PyObject *empty_tuple() { return current_context->state->empty_tuple; }

// While it lasts, a call of run made on this thread begins with `state`, the
// state of the initialisation whose module statements run here, complete but
// not yet published (the self-run check calls run).
class StatementsScope {
 public:
  explicit StatementsScope(ModuleState *state);
  ~StatementsScope();
  StatementsScope(const StatementsScope &) = delete;
  StatementsScope &operator=(const StatementsScope &) = delete;

 private:
  ModuleState *outer_;
};

// Stores a new reference into a slot of a state being built; null (a failed
// call) gives -1.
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

// The empty tuple and byte string of `state` (before the module exists).
int make_empty_constants(ModuleState *state);

// Creates the module `name` with no functions and no documentation for the
// initialisation whose context is `init`: keeps it, its name, the
// interpreter's module table and builtins in the state, makes them the
// context's, and sets its __builtins__. -1 on failure; the state's module
// tells whether the module was made.
int create_module(Context &init, const char *name);

}  // namespace core

#endif
