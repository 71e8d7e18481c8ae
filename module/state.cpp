// The module state, its holds and its publication, the contexts of the
// threads, the tables of string objects and the module object.
#include "module/state.h"

#include <string.h>

namespace core {

__thread Context *current_context = nullptr;

namespace {

// The state that calls of run begin with: the last successful
// initialisation's, or none.
ModuleState *published = nullptr;

// The state whose module statements run on this thread (StatementsScope).
__thread ModuleState *initialising = nullptr;

// No publication, context or initialisation holds it any more, so nothing
// reads its objects while they go, the last made first.
void free_state(ModuleState *state) {
  for (int i = ModuleState::kProgramCapacity - 1; i >= 0; --i) Py_CLEAR(state->program[i]);
  Py_CLEAR(state->builtins);
  Py_CLEAR(state->modules);
  Py_CLEAR(state->module_name);
  Py_CLEAR(state->module);
  Py_CLEAR(state->empty_bytes);
  Py_CLEAR(state->empty_tuple);
  PyMem_Free(state);
}

}  // namespace

StateRef StateRef::make() {
  ModuleState *state = static_cast<ModuleState *>(PyMem_Malloc(sizeof(ModuleState)));
  if (state == nullptr) {
    PyErr_NoMemory();
    return StateRef();
  }
  memset(state, 0, sizeof(ModuleState));
  state->holders = 1;
  return StateRef(state);
}

StateRef StateRef::hold(ModuleState *state) {
  if (state != nullptr) ++state->holders;
  return StateRef(state);
}

void StateRef::drop() {
  ModuleState *state = state_;
  state_ = nullptr;
  if (state != nullptr && --state->holders == 0) free_state(state);
}

void publish(ModuleState *state) {
  // The new state is in place before the replaced one can go: releasing its
  // objects runs code that may call run.
  StateRef replaced = StateRef::adopt(published);
  published = StateRef::hold(state).release();
}

Context::Context() : globals(nullptr), copied(false), outer_(current_context) {
  current_context = this;
}

// The members go after this body, with the outer context back in place: the
// code that their release runs reads that one.
Context::~Context() { current_context = outer_; }

int Context::begin_call() {
  state = StateRef::hold(initialising != nullptr ? initialising : published);
  if (!state) return 0;
  PyObject *modules = PyThreadState_GET()->interp->modules;
  // The table is gone only while the interpreter ends, from code that the
  // release of its modules runs.
  if (modules == state->modules || modules == nullptr) {
    module = Ref::borrow(state->module);
    builtins = Ref::borrow(state->builtins);
  } else {
    builtins = Ref::borrow(PyImport_AddModule("__builtin__"));
    if (!builtins) return -1;
    PyObject *own = PyDict_GetItem(modules, state->module_name);
    module = Ref::borrow(own != nullptr && PyModule_Check(own) ? own : state->module);
  }
  globals = PyModule_GetDict(module.get());
  if (module.get() != state->module) {
    Ref own_builtins = Ref::steal(PyObject_GetAttrString(module.get(), "__builtins__"));
    if (!own_builtins) PyErr_Clear();
    copied = own_builtins.get() != builtins.get();
  }
  return 0;
}

StatementsScope::StatementsScope(ModuleState *state) : outer_(initialising) {
  initialising = state;
}

StatementsScope::~StatementsScope() { initialising = outer_; }

int keep(PyObject **slot, PyObject *value) {
  if (value == nullptr) return -1;
  *slot = value;
  return 0;
}

int make_strings(const StringEntry *entries, int count, PyObject **objects) {
  for (int i = 0; i < count; ++i) {
    const StringEntry &entry = entries[i];
    PyObject *object = entry.interned
                           ? PyString_InternFromString(entry.literal)
                           : PyString_FromStringAndSize(entry.literal, entry.length);
    if (keep(&objects[i], object) < 0) return -1;
  }
  return 0;
}

int make_empty_constants(ModuleState *state) {
  if (keep(&state->empty_tuple, PyTuple_New(0)) < 0) return -1;
  return keep(&state->empty_bytes, PyString_FromStringAndSize("", 0));
}

namespace {

PyMethodDef no_methods[] = {{nullptr, nullptr, 0, nullptr}};

}  // namespace

int create_module(Context &init, const char *name) {
  ModuleState *state = init.state.get();
  PyObject *module = Py_InitModule4(name, no_methods, nullptr, nullptr,
                                    PYTHON_API_VERSION);
  if (module == nullptr) return -1;
  state->module = Ref::borrow(module).release();
  init.module = Ref::borrow(module);
  init.globals = PyModule_GetDict(module);
  // The name that the interpreter registered it under, which may be
  // package-qualified.
  if (keep(&state->module_name, PyObject_GetAttrString(module, "__name__")) < 0) return -1;
  if (keep(&state->modules, Ref::borrow(PyThreadState_GET()->interp->modules).release()) < 0)
    return -1;
  if (keep(&state->builtins, Ref::borrow(PyImport_AddModule("__builtin__")).release()) < 0)
    return -1;
  init.builtins = Ref::borrow(state->builtins);
  return PyObject_SetAttrString(module, "__builtins__", state->builtins);
}

}  // namespace core
