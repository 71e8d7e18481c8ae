// The limit of the import benchmark: a module `core` built with core.so's own
// compile and link flags whose initialisation only makes the module. Importing
// it costs what any extension module costs: finding the file, loading it and
// calling its entry.
//
// Built twice (CMakeLists.txt): as it is, the empty extension; and with
// limit_symbols.cpp, generated from core.so by bench/limit_symbols.py, which
// makes it bind every symbol that core.so binds, so that its load costs the
// dynamic linker the same lookups.
#include <Python.h>

namespace {

PyMethodDef no_methods[] = {{nullptr, nullptr, 0, nullptr}};

}  // namespace

PyMODINIT_FUNC __attribute__((visibility("default"))) initcore(void) {
  Py_InitModule4("core", no_methods, nullptr, nullptr, PYTHON_API_VERSION);
}
