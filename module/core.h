// The module state of `core` and the interpreter helpers that every stage uses.
//
// Failures follow the C API: a null Ref or -1 with the interpreter's exception
// pending. A failing statement records its error location (CORE_FAIL) and
// returns at once; its owned references clean up on the way out.
#ifndef CORE_MODULE_CORE_H
#define CORE_MODULE_CORE_H

#include <Python.h>
#include <frameobject.h>

#include <utility>

#include "module/names.h"
#include "module/ref.h"
#include "module/source.h"

namespace core {

// ---------------------------------------------------------------------------
// Module state: built once by initcore and only read afterwards. The objects
// are owned for the life of the process and never released on success.

// The eleven one-element argument tuples, in the order of their creation.
// Each call site has a tuple of its own.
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

enum TupleItem { kTupleZero, kTupleOne, kTupleNone };

#define CORE_CONST_TUPLE_INDEX(index, item) index,
enum ConstTuple : int { CORE_CONST_TUPLE_TABLE(CORE_CONST_TUPLE_INDEX) kConstTupleCount };
#undef CORE_CONST_TUPLE_INDEX

struct ModuleState {
  PyObject *module;    // a counted reference besides the interpreter's module table
  PyObject *globals;   // borrowed: the module's dictionary, which it keeps for its life
  PyObject *builtins;  // borrowed: the interpreter keeps __builtin__ alive
  PyObject *empty_tuple;
  PyObject *empty_bytes;
  PyObject *names[kAllNameCount];
  PyObject *zero;
  PyObject *one;
  PyObject *xrange;     // fetched once from the builtins
  PyObject *exception;  // the class that the launcher's guards catch
  PyObject *tuples[kConstTupleCount];
  PyObject **run_param_names[2];  // "params" and the end mark
  // The str, int, type, list and module types, read from objects of the
  // state: every interpreter symbol that the module uses costs the dynamic
  // linker a lookup when the module loads.
  PyTypeObject *str_type;
  PyTypeObject *int_type;
  PyTypeObject *type_type;
  PyTypeObject *list_type;
  PyTypeObject *module_type;
  // Whether the module type and its bases leave the name undefined, so that the
  // attribute of a module by that name is the entry of the module's dictionary
  // or nothing: 1 yes, -1 no, 0 not looked up yet (once per name: the module
  // type's attributes are fixed).
  signed char module_dict_name[kAllNameCount];
};

extern ModuleState state;

// Makes the name's string object ready and keeps it in the state: for an
// interned entry, the interpreter's interned instance. It cannot fail.
PyObject *build_name(Name n);

// The name's string object, made on its first use: an entry costs the import
// nothing until a statement needs it.
inline PyObject *name(Name n) {
  PyObject *object = state.names[n];
  if (__builtin_expect(object == nullptr, 0)) object = build_name(n);
  return object;
}
inline PyObject *const_tuple(ConstTuple t) { return state.tuples[t]; }

// Builds the empty tuple and byte string (before the module exists).
int build_empty_constants();
// Builds the name table (the parameter name of run; every other entry is made
// on its first use), the integers, the cached builtins and the constant
// tuples, in that order (once the module exists).
int build_module_state();

// ---------------------------------------------------------------------------
// The pending exception and new objects, without the interpreter calls that
// only wrap these steps: each interpreter symbol that the module uses costs
// the dynamic linker a lookup when the module loads.

// PyErr_Occurred(): the pending exception's type, or null.
inline PyObject *pending_exception() { return PyThreadState_GET()->curexc_type; }
// PyErr_Clear().
void clear_pending_exception();
// PyErr_SetObject(type, value), taking over the value.
void raise_value(PyObject *type, Ref value);
// PyErr_Format(type, format, ...): the value made by PyString_FromFormat (null
// when that failed, as PyErr_Format has it). A macro, so that the compiler
// still checks each format against its arguments.
#define CORE_RAISE_FORMAT(type, ...) \
  ::core::raise_value((type), ::core::Ref::steal(PyString_FromFormat(__VA_ARGS__)))
// PyErr_SetString(type, text): a new str of the text as the value.
inline void raise_text(PyObject *type, const char *text) {
  CORE_RAISE_FORMAT(type, "%s", text);
}

// PyTuple_Pack(n, items...): a new tuple holding a new reference to each item.
template <class... Items>
Ref pack(Items... items) {
  PyObject *const members[] = {items...};
  Ref tuple = Ref::steal(PyTuple_New(sizeof...(items)));
  if (!tuple) return tuple;
  for (size_t i = 0; i < sizeof...(items); ++i) {
    Py_INCREF(members[i]);
    PyTuple_SET_ITEM(tuple.get(), i, members[i]);
  }
  return tuple;
}

// PySys_GetObject(<the name's text>): the entry of the interpreter's sys
// module, borrowed, or null; the lookup by the name's own string object.
inline PyObject *sys_entry(PyObject *entry_name) {
  PyObject *sys_dict = PyThreadState_GET()->interp->sysdict;
  return sys_dict != nullptr ? PyDict_GetItem(sys_dict, entry_name) : nullptr;
}

// ---------------------------------------------------------------------------
// Error location: where the failure being propagated was detected. Every
// failure site writes it; add_traceback_entry reads it.

// The traceback names of the module's functions.
enum TracebackName { kRunEntry, kInitEntry, kProbeEntry, kTracebackNameCount };

// One failure site, a CORE_MARK of the source, and the code objects of the
// traceback entries made there, kept for the life of the process. A site
// holds slots of its own, so no two sites can meet in one; the statement
// line varies at a site that serves several statements (a row of a table).
struct FailureSite {
  static const int kLines = 4;  // a site's further statements get a new code object each time
  struct Slot {
    int source_line;
    PyObject *code[kTracebackNameCount];  // null: not made yet
  };
  Slot slots[kLines];
  int used;
};

void record_error_location(FailureSite *site, int source_line, const char *impl_file,
                           int impl_line);

// The failure site of this place in the source: a static of its own.
#define CORE_FAILURE_SITE() \
  ([]() -> ::core::FailureSite * { static ::core::FailureSite site; return &site; }())
// Records the failing statement at this implementation line.
#define CORE_MARK(source_line) \
  ::core::record_error_location(CORE_FAILURE_SITE(), (source_line), __FILE__, __LINE__)
// Records the failing statement and yields -1, for `return CORE_FAIL(line);`.
#define CORE_FAIL(source_line) (CORE_MARK(source_line), -1)

// Adds a frame named after the module function to the pending exception's
// traceback, at the recorded error location.
void add_traceback_entry(TracebackName traceback_name);

// ---------------------------------------------------------------------------
// Names, imports and calls.

// Where the attribute `n` of `owner` comes from without the general lookup.
enum class DictLookup { kGeneral, kFound, kMissing };

// For a module whose type is exactly the module type and a name that the
// module type does not define, the generic attribute lookup consults the
// module's dictionary with PyDict_GetItem and nothing else: the entry found
// there, borrowed, is the attribute, and no entry means the lookup's
// AttributeError. Any other owner or name takes the general lookup.
bool module_type_defines(PyObject *n);
inline PyObject **module_dict_slot(PyObject *module) {
  return reinterpret_cast<PyObject **>(reinterpret_cast<char *>(module) +
                                       state.module_type->tp_dictoffset);
}
inline DictLookup module_dict_lookup(PyObject *owner, PyObject *n, signed char *dict_name,
                                     PyObject **value) {
  if (Py_TYPE(owner) != state.module_type) return DictLookup::kGeneral;
  if (*dict_name == 0) *dict_name = module_type_defines(n) ? -1 : 1;
  if (*dict_name < 0) return DictLookup::kGeneral;
  PyObject *dict = *module_dict_slot(owner);
  if (dict == nullptr) return DictLookup::kGeneral;
  *value = PyDict_GetItem(dict, n);
  return *value != nullptr ? DictLookup::kFound : DictLookup::kMissing;
}

// The AttributeError of the generic lookup for a module without the attribute.
Ref missing_module_attribute(PyObject *owner, PyObject *n);

// PyObject_GetAttr(owner, n), through the module's dictionary where that applies.
inline Ref get_attribute(PyObject *owner, PyObject *n, signed char *dict_name) {
  PyObject *value;
  switch (module_dict_lookup(owner, n, dict_name, &value)) {
    case DictLookup::kFound: return Ref::borrow(value);
    case DictLookup::kMissing: return missing_module_attribute(owner, n);
    case DictLookup::kGeneral: break;
  }
  return Ref::steal(PyObject_GetAttr(owner, n));
}

// Attribute `n` of `owner`; any failure becomes NameError carrying the name.
Ref lookup_name_slow(PyObject *owner, PyObject *n);
inline Ref lookup_name(PyObject *owner, Name n) {
  PyObject *value;
  switch (module_dict_lookup(owner, name(n), &state.module_dict_name[n], &value)) {
    case DictLookup::kFound: return Ref::borrow(value);
    case DictLookup::kMissing: break;  // the general lookup's error becomes NameError anyway
    case DictLookup::kGeneral: return lookup_name_slow(owner, name(n));
  }
  PyErr_SetObject(PyExc_NameError, name(n));
  return Ref();
}
// A module global, looked up anew at every use, with no builtins fallback.
inline Ref global(Name n) { return lookup_name(state.module, n); }

// __import__(module_name, module globals, {}, from_list) through the builtins'
// current import function; from_list null means a plain import.
Ref import_module(PyObject *module_name, PyObject *from_list);
// `from <module_name> import <wanted>`: the named module's attribute `wanted`.
Ref import_from(Name module_name, Name wanted);

// Attribute access that passes a failure on: a null owner gives a null result.
inline Ref attr(PyObject *owner, Name n) {
  return get_attribute(owner, name(n), &state.module_dict_name[n]);
}
inline Ref attr(const Ref &owner, Name n) {
  if (!owner) return Ref();
  return attr(owner.get(), n);
}

// sequence[index]
Ref item(PyObject *sequence, PyObject *index);

// Calls that pass a failure on: any null argument gives a null result. The
// arguments are the tuple `args`, or one or two objects.
Ref call(PyObject *fn, PyObject *args, PyObject *kwargs = nullptr);
Ref call1(PyObject *fn, PyObject *arg);
Ref call2(PyObject *fn, PyObject *first, PyObject *second);
inline Ref call(const Ref &fn, PyObject *args, PyObject *kwargs = nullptr) {
  return call(fn.get(), args, kwargs);
}
inline Ref call1(const Ref &fn, PyObject *arg) { return call1(fn.get(), arg); }
inline Ref call2(const Ref &fn, PyObject *first, PyObject *second) {
  return call2(fn.get(), first, second);
}

// The interpreter's truth value: True, False and None by identity, others by
// PyObject_IsTrue. -1 on failure.
inline int truth(PyObject *value) {
  if (value == Py_True) return 1;
  if (value == Py_False || value == Py_None) return 0;
  return PyObject_IsTrue(value);
}

// Whether a rich comparison made now would pass its recursion check (it
// enters one level, as a call does).
inline bool comparison_depth_allowed() {
  return PyThreadState_GET()->recursion_depth < _Py_CheckRecursionLimit;
}

// Rich comparison `left <op> right` of two objects the caller holds, its
// result taken by truth().
int compare_slow(PyObject *left, PyObject *right, int op);
inline int compare(PyObject *left, PyObject *right, int op) {
  // Two exact ints: the comparison has no other outcome than their values'
  // (the int type compares by value alone; nothing can be overridden).
  if (Py_TYPE(left) == state.int_type && Py_TYPE(right) == state.int_type &&
      comparison_depth_allowed()) {
    long a = PyInt_AS_LONG(left);
    long b = PyInt_AS_LONG(right);
    switch (op) {
      case Py_LT: return a < b;
      case Py_LE: return a <= b;
      case Py_EQ: return a == b;
      case Py_NE: return a != b;
      case Py_GT: return a > b;
      case Py_GE: return a >= b;
    }
  }
  return compare_slow(left, right, op);
}

// `left == right` by rich comparison of two objects the caller holds, its
// result taken by truth(). -1 on failure.
inline int equals(PyObject *left, PyObject *right) {
  // Two exact strs: the str type's own comparison, identity first, then size
  // and bytes, is the whole of what rich comparison does with them. The right
  // side is always one of the module's own names, an exact str.
  if (Py_TYPE(left) == state.str_type && Py_TYPE(right) == state.str_type &&
      comparison_depth_allowed()) {
    if (left == right) return 1;
    // The first two tests of _PyString_Eq, made here without its call: most
    // words that differ differ in length or in their first byte.
    if (PyString_GET_SIZE(left) != PyString_GET_SIZE(right) ||
        PyString_AS_STRING(left)[0] != PyString_AS_STRING(right)[0])
      return 0;
    return _PyString_Eq(left, right);
  }
  return compare(left, right, Py_EQ);
}

// A new list holding the given names (the from-list of an import).
Ref name_list(Name first);
Ref name_list(Name first, Name second);

// for i in range_function(count): the loop of the option scan. start() calls
// range_function with the integer count and takes the result's iterator;
// next() gives the next index, null at the end or, with an exception
// pending, on failure.
class IndexLoop {
 public:
  int start(PyObject *range_function, Py_ssize_t count);
  Ref next() {
    if (counted_ < 0) return Ref::steal(PyIter_Next(iterator_.get()));
    if (position_ >= counted_) return Ref();
    return Ref::steal(PyInt_FromLong(position_++));
  }

 private:
  Ref iterator_;
  long position_ = 0;
  long counted_ = -1;  // the end of a loop counted here; -1: the iterator's loop
};

// ---------------------------------------------------------------------------
// The print statement.

// The stream installed as sys.stdout at this moment, borrowed; RuntimeError
// "lost sys.stdout" when there is none.
PyObject *stdout_stream();
// print >>stream, value   (stream null: standard output)
int print_one(PyObject *stream, PyObject *value);
// print >>stream, item, item, ...   with a line end when `newline` is non-zero
int print_items(PyObject *stream, PyObject *items, int newline);

// ---------------------------------------------------------------------------
// Exception state of the current thread.

// One exception triple; any member may be absent.
struct ExceptionTriple {
  Ref type;
  Ref value;
  Ref traceback;

  // Releases the members in the order type, value, traceback.
  void clear() {
    type = Ref();
    value = Ref();
    traceback = Ref();
  }
};

// A copy of the exception being handled (exc_type, exc_value, exc_traceback).
ExceptionTriple save_exception_state();
// Makes `saved` the exception being handled, taking over its references.
void restore_exception_state(ExceptionTriple &&saved);
// Takes the pending exception, normalised, and makes it the one being handled.
int fetch_exception(ExceptionTriple *caught);

// ---------------------------------------------------------------------------
// A guarded block: a try statement with one handler.
//
// `catches` is the class that the handler tests (a subclass matches), or null
// for a handler that takes every exception. `body` and `handler` return 0 or
// -1; the handler receives the caught exception's value, borrowed. The result
// is 0 when execution goes on after the block, -1 when a failure passes on.

// Decides whether the handler takes the pending exception. When it does, the
// traceback entry is added and the exception becomes the one being handled.
bool catch_exception(PyObject *catches, TracebackName traceback_name, ExceptionTriple *caught);

template <class Body, class Handler>
int guarded(PyObject *catches, TracebackName traceback_name, Body &&body, Handler &&handler) {
  ExceptionTriple saved = save_exception_state();
  if (body() == 0) {
    saved.clear();  // completed: the saved copy is dropped, not put back
    return 0;
  }
  ExceptionTriple caught;
  if (!catch_exception(catches, traceback_name, &caught)) {
    restore_exception_state(std::move(saved));
    return -1;
  }
  if (handler(caught.value.get()) == 0) {
    caught.clear();
    restore_exception_state(std::move(saved));
    return 0;
  }
  restore_exception_state(std::move(saved));
  caught.clear();
  return -1;
}

// ---------------------------------------------------------------------------
// Argument binding and the entry of run.

// The value bound to `params`, borrowed from the arguments, or None; null with
// TypeError pending when the call is wrong.
PyObject *bind_run_arguments(PyObject *args, PyObject *kwargs);

// core.run(params=None)
PyObject *run(PyObject *self, PyObject *args, PyObject *kwargs);

}  // namespace core

#endif
