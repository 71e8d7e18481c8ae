// The interpreter operations that the module's statements are made of:
// attribute access, global names, imports, item access, calls and comparisons.
//
// Each passes a failure on as the C API does: a null Ref (or -1) with the
// interpreter's exception pending. Attribute access and the calls take the
// result of an earlier operation as their owner or function, and give a null
// result for a null one, so that a statement can chain them and test once;
// every other argument is an object the caller holds.
#ifndef CORE_MODULE_OPERATIONS_H
#define CORE_MODULE_OPERATIONS_H

#include <Python.h>

#include "module/ref.h"

namespace core {

// owner.name
inline Ref attr(PyObject *owner, PyObject *name) {
  if (owner == nullptr) return Ref();
  return Ref::steal(PyObject_GetAttr(owner, name));
}
inline Ref attr(const Ref &owner, PyObject *name) { return attr(owner.get(), name); }

// The attribute `name` of `owner`; any failure becomes NameError whose value
// is the name itself. The module's globals are looked up this way on the
// module object, at every use and with no fallback to the builtins.
Ref lookup_name(PyObject *owner, PyObject *name);

// __import__(module_name, <module globals>, {}, from_list) through the
// builtins' current import function; a null from_list is a plain import.
Ref import_module(PyObject *module_name, PyObject *from_list);
// from <module_name> import <wanted>: the named module's attribute `wanted`.
Ref import_from(PyObject *module_name, PyObject *wanted);

// sequence[index]
inline Ref item(PyObject *sequence, PyObject *index) {
  return Ref::steal(PyObject_GetItem(sequence, index));
}

// fn(*args, **kwargs) with the tuple `args` and a dictionary or null.
inline Ref call(PyObject *fn, PyObject *args, PyObject *kwargs = nullptr) {
  if (fn == nullptr) return Ref();
  return Ref::steal(PyObject_Call(fn, args, kwargs));
}
inline Ref call(const Ref &fn, PyObject *args, PyObject *kwargs = nullptr) {
  return call(fn.get(), args, kwargs);
}

// fn(arg, ...) with the arguments given one by one, objects the caller holds.
template <class... Args>
Ref call_with(PyObject *fn, Args... args) {
  if (fn == nullptr) return Ref();
  return Ref::steal(PyObject_CallFunctionObjArgs(fn, args..., static_cast<PyObject *>(nullptr)));
}
template <class... Args>
Ref call_with(const Ref &fn, Args... args) {
  return call_with(fn.get(), args...);
}

// The interpreter's truth value of an object; -1 on failure.
inline int truth(PyObject *value) { return PyObject_IsTrue(value); }

// `left <op> right` by rich comparison, its result taken by the truth test.
// -1 on failure.
inline int compare(PyObject *left, PyObject *right, int op) {
  Ref result = Ref::steal(PyObject_RichCompare(left, right, op));
  if (!result) return -1;
  return truth(result.get());
}
inline int equals(PyObject *left, PyObject *right) { return compare(left, right, Py_EQ); }

// A new tuple holding the given items.
template <class... Items>
Ref new_tuple(Items... items) {
  return Ref::steal(PyTuple_Pack(sizeof...(items), items...));
}

// A new list holding the given items.
template <class... Items>
Ref new_list(Items... items) {
  PyObject *const members[] = {items...};
  Ref list = Ref::steal(PyList_New(sizeof...(items)));
  if (!list) return list;
  for (size_t i = 0; i < sizeof...(items); ++i) {
    Py_INCREF(members[i]);
    PyList_SET_ITEM(list.get(), i, members[i]);
  }
  return list;
}

}  // namespace core

#endif
