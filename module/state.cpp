// The module state: name table, integers, cached builtins and constant tuples.
#include "module/core.h"

namespace core {

ModuleState state;

#define CORE_NAME_SPEC(index, literal, interned) {literal, sizeof(literal) - 1, interned},
const NameSpec kNameSpecs[kNameCount] = {CORE_NAME_TABLE(CORE_NAME_SPEC)};
#undef CORE_NAME_SPEC

const char kSourceFileName[] = "core.py";

namespace {

#define CORE_CONST_TUPLE_ITEM(index, item) item,
const TupleItem kTupleItems[kConstTupleCount] = {CORE_CONST_TUPLE_TABLE(CORE_CONST_TUPLE_ITEM)};
#undef CORE_CONST_TUPLE_ITEM

// Stores a new state reference. A slot left by an earlier, failed
// initialisation is released once the new value is in place.
int keep(PyObject **slot, PyObject *value) {
  if (value == nullptr) return -1;
  PyObject *old = *slot;
  *slot = value;
  Py_XDECREF(old);
  return 0;
}

PyObject *new_name(const NameSpec &spec) {
  if (spec.interned) return PyString_InternFromString(spec.literal);
  return PyString_FromStringAndSize(spec.literal, spec.length);
}

PyObject *tuple_item(TupleItem item) {
  switch (item) {
    case kTupleZero: return state.zero;
    case kTupleOne: return state.one;
    case kTupleNone: break;
  }
  return Py_None;
}

}  // namespace

int build_empty_constants() {
  if (keep(&state.empty_tuple, PyTuple_New(0)) < 0) return -1;
  return keep(&state.empty_bytes, PyString_FromStringAndSize("", 0));
}

int build_module_state() {
  for (int i = 0; i < kNameCount; ++i) {
    if (keep(&state.names[i], new_name(kNameSpecs[i])) < 0) return CORE_FAIL(line::kModuleState);
  }
  state.run_param_names[0] = &state.names[kParams];
  state.run_param_names[1] = nullptr;
  if (keep(&state.import_name, PyString_InternFromString("__import__")) < 0)
    return CORE_FAIL(line::kModuleState);

  if (keep(&state.zero, PyInt_FromLong(0)) < 0) return CORE_FAIL(line::kModuleState);
  state.int_type = Py_TYPE(state.zero);
  {
    Ref list = Ref::steal(PyList_New(0));
    if (!list) return CORE_FAIL(line::kModuleState);
    state.list_type = Py_TYPE(list.get());
  }
  if (keep(&state.one, PyInt_FromLong(1)) < 0) return CORE_FAIL(line::kModuleState);

  if (keep(&state.xrange, lookup_name(state.builtins, kXrange).release()) < 0)
    return CORE_FAIL(line::kModuleState);
  if (keep(&state.exception, lookup_name(state.builtins, kException).release()) < 0)
    return CORE_FAIL(line::kModuleState);

  for (int i = 0; i < kConstTupleCount; ++i) {
    if (keep(&state.tuples[i], PyTuple_Pack(1, tuple_item(kTupleItems[i]))) < 0)
      return CORE_FAIL(line::kModuleState);
  }
  return 0;
}

}  // namespace core
