// Global names and imports.
#include "module/operations.h"

#include "module/state.h"

namespace core {

Ref lookup_name(PyObject *owner, PyObject *name) {
  Ref value = Ref::steal(PyObject_GetAttr(owner, name));
  if (!value) PyErr_SetObject(PyExc_NameError, name);
  return value;
}

Ref import_module(PyObject *module_name, PyObject *from_list) {
  // Fetched anew at every call, so that an import function installed in its
  // place is the one used.
  const Context &in = context();
  Ref import = Ref::steal(PyObject_GetAttrString(in.builtins.get(), "__import__"));
  if (!import) return Ref();
  Ref empty_list;
  if (from_list == nullptr) {
    empty_list = Ref::steal(PyList_New(0));
    if (!empty_list) return Ref();
    from_list = empty_list.get();
  }
  Ref locals = Ref::steal(PyDict_New());
  if (!locals) return Ref();
  Ref module = call_with(import, module_name, in.globals, locals.get(), from_list);
  // Released in this order: the list made here, the import function, the locals.
  empty_list = Ref();
  import = Ref();
  locals = Ref();
  return module;
}

Ref import_from(PyObject *module_name, PyObject *wanted) {
  Ref module;
  {
    Ref from_list = new_list(wanted);
    if (!from_list) return Ref();
    module = import_module(module_name, from_list.get());
  }
  return attr(module, wanted);
}

}  // namespace core
