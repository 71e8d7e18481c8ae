// The module state, its initialisations, the tables of string objects and the
// module object.
#include "module/state.h"

namespace core {

ModuleState state;

namespace {

// The initialisation in progress, which notes what keep() replaces.
StateBuild *building = nullptr;

}  // namespace

StateBuild::StateBuild() : outer_(building), count_(0), committed_(false) { building = this; }

StateBuild::~StateBuild() {
  building = outer_;
  if (committed_) return;
  // Last note first, so that the state ends as this initialisation found it.
  for (int i = count_ - 1; i >= 0; --i) {
    const Replaced &r = replaced_[i];
    PyObject *made = *r.slot;
    *r.slot = r.old;
    if (r.owned) {
      Py_XDECREF(made);
    }
  }
}

void StateBuild::commit() {
  committed_ = true;
  // A call of run, or an initialisation, in progress besides this one may
  // hold the replaced objects borrowed.
  if (state.holders > 1) return;
  for (int i = 0; i < count_; ++i) {
    if (replaced_[i].owned) {
      Py_XDECREF(replaced_[i].old);
    }
  }
}

bool StateBuild::wrote(PyObject *const *slot) const {
  for (int i = 0; i < count_; ++i) {
    if (replaced_[i].slot == slot) return true;
  }
  return false;
}

int StateBuild::note(PyObject **slot, bool owned) {
  if (count_ == kCapacity) {
    PyErr_SetString(PyExc_SystemError, "core: more state slots than an initialisation notes");
    return -1;
  }
  Replaced &r = replaced_[count_++];
  r.slot = slot;
  r.old = *slot;
  r.owned = owned;
  return 0;
}

int keep(PyObject **slot, PyObject *value) {
  if (value == nullptr) return -1;
  if (building->note(slot, true) < 0) {
    Py_DECREF(value);
    return -1;
  }
  *slot = value;
  return 0;
}

int keep_borrowed(PyObject **slot, PyObject *value) {
  if (value == nullptr) return -1;
  if (building->note(slot, false) < 0) return -1;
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

int make_empty_constants() {
  if (keep(&state.empty_tuple, PyTuple_New(0)) < 0) return -1;
  return keep(&state.empty_bytes, PyString_FromStringAndSize("", 0));
}

namespace {

PyMethodDef no_methods[] = {{nullptr, nullptr, 0, nullptr}};

}  // namespace

int create_module(const char *name) {
  PyObject *module = Py_InitModule4(name, no_methods, nullptr, nullptr,
                                    PYTHON_API_VERSION);
  if (module == nullptr) return -1;
  Py_INCREF(module);
  if (keep(&state.module, module) < 0) return -1;
  if (keep_borrowed(&state.globals, PyModule_GetDict(module)) < 0) return -1;
  if (keep_borrowed(&state.builtins, PyImport_AddModule("__builtin__")) < 0) return -1;
  return PyObject_SetAttrString(module, "__builtins__", state.builtins);
}

}  // namespace core
