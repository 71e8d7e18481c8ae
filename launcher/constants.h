// The launcher's constants: the integers 0 and 1, the builtins that are
// fetched once, and the one-element argument tuples of its fixed calls.
// Made once per initialisation, after the names in the module state's
// objects, and only read afterwards.
#ifndef CORE_LAUNCHER_CONSTANTS_H
#define CORE_LAUNCHER_CONSTANTS_H

#include <Python.h>

#include "launcher/names.h"
#include "module/state.h"

namespace core {

// What a constant tuple holds: the integer 0, the integer 1, or None.
enum TupleItem { kTupleZero, kTupleOne, kTupleNone };

// The eleven one-element argument tuples, in the order of their creation.
// Each call site has a tuple of its own; none is shared between statements.
//  X(index, item)
#define CORE_CONST_TUPLE_TABLE(X)           \
  X(kExitMissingPathInfohash, kTupleOne)   \
  X(kExitMissingPathFileInfo, kTupleOne)   \
  X(kExitVersion, kTupleZero)              \
  X(kExitInfohash, kTupleZero)             \
  X(kExitInfohashError, kTupleOne)         \
  X(kArgsServiceNone, kTupleNone)          \
  X(kExitFileInfo, kTupleZero)             \
  X(kExitFileInfoError, kTupleOne)         \
  X(kExitMissingMode, kTupleOne)           \
  X(kExitUnknownMode, kTupleOne)           \
  X(kOsExitOne, kTupleOne)

#define CORE_CONST_TUPLE_INDEX(index, item) index,
enum ConstTuple : int { CORE_CONST_TUPLE_TABLE(CORE_CONST_TUPLE_INDEX) kConstTupleCount };
#undef CORE_CONST_TUPLE_INDEX

// The other constants, in the order of their creation.
enum Constant : int {
  kZero,
  kOne,
  kBuiltinXrange,     // the builtin, fetched once
  kBuiltinException,  // the class that the launcher's guards catch
  kConstantCount
};

// Where they stand among the program's objects of a module state: after the
// names, the constants, then the tuples.
constexpr int kFirstConstant = kNameCount;
constexpr int kFirstConstTuple = kFirstConstant + kConstantCount;
constexpr int kProgramObjectCount = kFirstConstTuple + kConstTupleCount;
static_assert(kProgramObjectCount <= ModuleState::kProgramCapacity,
              "ModuleState::kProgramCapacity is below the launcher's objects");

inline PyObject *constant(Constant c) { return current_context->state->program[kFirstConstant + c]; }
inline PyObject *const_tuple(ConstTuple t) {
  return current_context->state->program[kFirstConstTuple + t];
}

// The integers, then the builtins xrange and Exception (NameError when one is
// missing), then the tuples, into `state`. -1 at the first failure.
int make_constants(ModuleState *state);

}  // namespace core

#endif
