// The launcher's constants.
#include "launcher/constants.h"

#include "module/operations.h"

namespace core {

namespace {

#define CORE_CONST_TUPLE_ITEM(index, item) item,
// The ConstTuple indexes come from the same table, so entry i is the item of tuple i: kExitVersion
// is index 2 and gets kTupleZero.
const TupleItem kTupleItems[kConstTupleCount] = {CORE_CONST_TUPLE_TABLE(CORE_CONST_TUPLE_ITEM)};
#undef CORE_CONST_TUPLE_ITEM

PyObject *tuple_item(PyObject *const *constants, TupleItem item) {
  switch (item) {
    case kTupleZero: return constants[kZero];
    case kTupleOne: return constants[kOne];
    case kTupleNone: break;
  }
  return Py_None;
}

}  // namespace

// The names must already be in the state, since the builtins are looked up by name.
int make_constants(ModuleState *state) {
  PyObject **constants = &state->program[kFirstConstant];
  if (keep(&constants[kZero], PyInt_FromLong(0)) < 0) return -1;
  if (keep(&constants[kOne], PyInt_FromLong(1)) < 0) return -1;
  if (keep(&constants[kBuiltinXrange], lookup_name(state->builtins, name(kXrange)).release()) < 0)
    return -1;
  if (keep(&constants[kBuiltinException],
           lookup_name(state->builtins, name(kException)).release()) < 0)
    return -1;
  PyObject **tuples = &state->program[kFirstConstTuple];
  for (int i = 0; i < kConstTupleCount; ++i) {
    // tuple_item lends its object and PyTuple_Pack takes a reference of its own. The integers must
    // be stored before this loop, which reads them.
    if (keep(&tuples[i], PyTuple_Pack(1, tuple_item(constants, kTupleItems[i]))) < 0) return -1;
  }
  return 0;
}

}  // namespace core
