// The module state: name table, integers, cached builtins and constant tuples.
#include "module/core.h"

#include <stddef.h>

namespace core {

ModuleState state;

namespace {

// ---------------------------------------------------------------------------
// The string objects of the name table, laid out at build time.

// A str object in the interpreter's own layout (PyStringObject), with room
// for the literal and its terminating zero.
template <size_t Size>
struct StaticString {
  PyObject_VAR_HEAD
  long ob_shash;
  int ob_sstate;
  char ob_sval[Size];
};

static_assert(offsetof(StaticString<1>, ob_shash) == offsetof(PyStringObject, ob_shash) &&
                  offsetof(StaticString<1>, ob_sstate) == offsetof(PyStringObject, ob_sstate) &&
                  offsetof(StaticString<1>, ob_sval) == offsetof(PyStringObject, ob_sval),
              "a laid-out name is a PyStringObject");

// The hash that the str type gives a string: its function in 2.6, and in
// 2.7 while hash randomisation leaves the secret at zero. The arithmetic is
// the interpreter's on a long, which wraps around.
constexpr long build_time_hash(const char *text, size_t length) {
  if (length == 0) return 0;
  unsigned long x = static_cast<unsigned long>(static_cast<unsigned char>(text[0])) << 7;
  for (size_t i = 0; i < length; ++i)
    x = (1000003UL * x) ^ static_cast<unsigned char>(text[i]);
  x ^= length;
  return x == static_cast<unsigned long>(-1) ? -2 : static_cast<long>(x);
}

#define CORE_NAME_MEMBER(index, literal, interned) StaticString<sizeof(literal)> index;
struct NameImage {
  CORE_NAME_TABLE(CORE_NAME_MEMBER)
  CORE_INTERNAL_NAME_TABLE(CORE_NAME_MEMBER)
};
#undef CORE_NAME_MEMBER

// Each object starts with one reference that is never released, so that no
// release of it can ever free it. Its type is the interpreter's str type,
// set at initialisation: an address known only at run time, and stored then
// instead of relocated by the dynamic linker.
#define CORE_NAME_OBJECT(index, literal, interned)                                   \
  {PyVarObject_HEAD_INIT(nullptr, sizeof(literal) - 1)                               \
       build_time_hash(literal, sizeof(literal) - 1), SSTATE_NOT_INTERNED, literal},
NameImage name_image = {CORE_NAME_TABLE(CORE_NAME_OBJECT)
                            CORE_INTERNAL_NAME_TABLE(CORE_NAME_OBJECT)};
#undef CORE_NAME_OBJECT

// Where each name's object lies in the image, and whether it is interned:
// offsets rather than pointers, which would each need a relocation.
struct NameSpec {
  unsigned short offset;
  bool interned;
};

#define CORE_NAME_SPEC(index, literal, interned) {offsetof(NameImage, index), interned},
const NameSpec kNameSpecs[kAllNameCount] = {CORE_NAME_TABLE(CORE_NAME_SPEC)
                                                CORE_INTERNAL_NAME_TABLE(CORE_NAME_SPEC)};
#undef CORE_NAME_SPEC

static_assert(sizeof(NameImage) <= 0xffff, "the offsets fit their field");

// Whether the hashes of the image are those the interpreter computes now.
bool build_time_hashes_hold() {
#if (PY_VERSION_HEX >= 0x02060800 && PY_VERSION_HEX < 0x02070000) || PY_VERSION_HEX >= 0x02070300
  // Hash randomisation (-R, PYTHONHASHSEED) salts the str hash with this
  // secret; it is zero when randomisation is off.
  return _Py_HashSecret.prefix == 0 && _Py_HashSecret.suffix == 0;
#else
  return true;  // this interpreter has no hash randomisation
#endif
}

// ---------------------------------------------------------------------------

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
  if (keep(&state.empty_bytes, PyString_FromStringAndSize("", 0)) < 0) return -1;
  state.str_type = Py_TYPE(state.empty_bytes);
  return 0;
}

PyObject *build_name(Name n) {
  const NameSpec &spec = kNameSpecs[n];
  PyObject *object = reinterpret_cast<PyObject *>(reinterpret_cast<char *>(&name_image) + spec.offset);
  if (Py_TYPE(object) == nullptr) {
    // The first initialisation in this process: a hash that the interpreter
    // would not compute is left for it to compute.
    if (!build_time_hashes_hold()) reinterpret_cast<PyStringObject *>(object)->ob_shash = -1;
    Py_TYPE(object) = state.str_type;
  }
  // What PyString_InternFromString gives for the literal: the interpreter's
  // interned instance, which is this object unless the text was interned
  // before (PyString_InternInPlace then releases this object's new reference
  // and takes one to that instance). The interning clears an error of its own
  // (a failed insertion): no interned name is first needed while an
  // exception is pending (the traceback entry's file name is a plain entry).
  Py_INCREF(object);
  if (spec.interned) PyString_InternInPlace(&object);
  state.names[n] = object;  // name() builds only an empty slot
  return object;
}

int build_module_state() {
  // bind_run_arguments reads the parameter name from its slot.
  name(kParams);
  state.run_param_names[0] = &state.names[kParams];
  state.run_param_names[1] = nullptr;

  if (keep(&state.zero, PyInt_FromLong(0)) < 0) return CORE_FAIL(line::kModuleState);
  state.int_type = Py_TYPE(state.zero);
  state.type_type = Py_TYPE(state.int_type);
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
    if (keep(&state.tuples[i], pack(tuple_item(kTupleItems[i])).release()) < 0)
      return CORE_FAIL(line::kModuleState);
  }
  return 0;
}

}  // namespace core
