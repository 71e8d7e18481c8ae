// The launcher's constants: the integers 0 and 1, the builtins that are
// fetched once, and the one-element argument tuples of its fixed calls.
// Made once at initialisation and only read afterwards.
#ifndef CORE_LAUNCHER_CONSTANTS_H
#define CORE_LAUNCHER_CONSTANTS_H

#include <Python.h>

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

struct Constants {
  PyObject *zero;
  PyObject *one;
  PyObject *xrange;     // the builtin, fetched once
  PyObject *exception;  // the class that the launcher's guards catch
  PyObject *tuples[kConstTupleCount];
};

extern Constants constants;

inline PyObject *const_tuple(ConstTuple t) { return constants.tuples[t]; }

// The integers, then the builtins xrange and Exception (NameError when one is
// missing), then the tuples. -1 at the first failure.
int make_constants();

}  // namespace core

#endif
