// The module state, the tables of string objects and the module object.
#include "module/state.h"

namespace core {

ModuleState state;

int keep(PyObject **slot, PyObject *value) {
  if (value == nullptr) return -1;
  PyObject *old = *slot;
  *slot = value;
  Py_XDECREF(old);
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
  keep(&state.module, module);
  state.globals = PyModule_GetDict(module);
  state.builtins = PyImport_AddModule("__builtin__");
  if (state.builtins == nullptr) return -1;
  return PyObject_SetAttrString(module, "__builtins__", state.builtins);
}

void release_module() {
  PyObject *module = state.module;
  state.module = nullptr;
  state.globals = nullptr;
  Py_DECREF(module);
}

}  // namespace core
