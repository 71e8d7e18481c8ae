// The launcher's constants.
#include "launcher/constants.h"

#include "launcher/names.h"
#include "module/operations.h"
#include "module/state.h"

namespace core {

// Static storage, so every pointer is null until make_constants fills it. The tuples are built
// last because they hold the integers made first.
Constants constants;

namespace {

#define CORE_CONST_TUPLE_ITEM(index, item) item,
const TupleItem kTupleItems[kConstTupleCount] = {CORE_CONST_TUPLE_TABLE(CORE_CONST_TUPLE_ITEM)};
#undef CORE_CONST_TUPLE_ITEM

// Returns a borrowed reference; PyTuple_Pack takes its own.
PyObject *tuple_item(TupleItem item) {
  switch (item) {
    case kTupleZero: return constants.zero;
    case kTupleOne: return constants.one;
    case kTupleNone: break;
  }
  return Py_None;
}

}  // namespace

int make_constants() {
  if (keep(&constants.zero, PyInt_FromLong(0)) < 0) return -1;
  if (keep(&constants.one, PyInt_FromLong(1)) < 0) return -1;
  // release hands the looked-up reference over to keep.
  if (keep(&constants.xrange, lookup_name(state.builtins, name(kXrange)).release()) < 0) return -1;
  if (keep(&constants.exception, lookup_name(state.builtins, name(kException)).release()) < 0)
    return -1;
  for (int i = 0; i < kConstTupleCount; ++i) {
    // For kExitVersion the item is kTupleZero, which gives the tuple (0,).
    if (keep(&constants.tuples[i], PyTuple_Pack(1, tuple_item(kTupleItems[i]))) < 0) return -1;
  }
  return 0;
}

}  // namespace core
