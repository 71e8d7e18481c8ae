// Interpreter helpers: names, imports, calls, the print statement, the
// thread's exception state and the module's traceback entries.
// Python.h comes first, as the interpreter requires.
#include "module/core.h"

#include <ctype.h>

namespace core {

// ---------------------------------------------------------------------------
// The pending exception.

namespace {

// PyErr_Fetch: the pending triple taken out of the thread state, which holds
// nothing pending afterwards; the caller owns the three references.
void take_pending(PyThreadState *thread, PyObject **type, PyObject **value, PyObject **traceback) {
  *type = thread->curexc_type;
  *value = thread->curexc_value;
  *traceback = thread->curexc_traceback;
  thread->curexc_type = nullptr;
  thread->curexc_value = nullptr;
  thread->curexc_traceback = nullptr;
}

}  // namespace

void clear_pending_exception() {
  PyObject *type, *value, *traceback;
  take_pending(PyThreadState_GET(), &type, &value, &traceback);
  // Released only once nothing is pending, as PyErr_Restore does.
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
}

void raise_value(PyObject *type, Ref value) { PyErr_SetObject(type, value.get()); }

// ---------------------------------------------------------------------------
// Error location and traceback entries.

namespace {

// Fixed-width texts, so that the table needs no relocation at load time.
const char kTracebackNames[kTracebackNameCount][10] = {"core.run", "init core", "core"};

struct ErrorLocation {
  FailureSite *site;  // null: no failure recorded yet
  int source_line;
  const char *impl_file;
  int impl_line;
};

ErrorLocation error_location = {nullptr, 0, "", 0};

}  // namespace

void record_error_location(FailureSite *site, int source_line, const char *impl_file,
                           int impl_line) {
  error_location.site = site;
  error_location.source_line = source_line;
  error_location.impl_file = impl_file;
  error_location.impl_line = impl_line;
}

namespace {

// The code object of an entry: its name, file name and first line are all
// that a traceback shows of it.
Ref new_entry_code(TracebackName traceback_name) {
  const char *text = kTracebackNames[traceback_name];
  Ref entry_name = Ref::steal(
      error_location.site != nullptr
          ? PyString_FromFormat("%s (%s:%d)", text, error_location.impl_file,
                                error_location.impl_line)
          : PyString_FromFormat("%s", text));
  if (!entry_name) return Ref();
  return Ref::steal(reinterpret_cast<PyObject *>(PyCode_New(
      0, 0, 0, 0, state.empty_bytes, state.empty_tuple, state.empty_tuple, state.empty_tuple,
      state.empty_tuple, state.empty_tuple, name(kSourceFile), entry_name.get(),
      error_location.source_line, state.empty_bytes)));
}

// A new reference to the code object of the entry, made on its first use at
// the recorded site and statement and kept in the site's slot: code objects
// are immutable, and one made again for the same name and location would
// equal it in every field.
Ref entry_code(TracebackName traceback_name) {
  const ErrorLocation &at = error_location;
  FailureSite *site = at.site;
  if (site == nullptr) return new_entry_code(traceback_name);
  FailureSite::Slot *slot = nullptr;
  for (int i = 0; i < site->used && slot == nullptr; ++i) {
    if (site->slots[i].source_line == at.source_line) slot = &site->slots[i];
  }
  if (slot == nullptr) {
    if (site->used == FailureSite::kLines) return new_entry_code(traceback_name);
    slot = &site->slots[site->used++];
    slot->source_line = at.source_line;
  }
  // (A site is reached under one traceback name only, as things are: the
  // probe's body under "core", the rest of init under "init core", run under
  // "core.run"; the slot keeps one for each all the same.)
  PyObject *&code = slot->code[traceback_name];
  if (code == nullptr) {
    Ref made = new_entry_code(traceback_name);
    if (!made) return made;
    code = made.get();
    Py_INCREF(code);
    return made;
  }
  return Ref::borrow(code);
}

}  // namespace

void add_traceback_entry(TracebackName traceback_name) {
  Ref code = entry_code(traceback_name);
  if (!code) return;
  PyFrameObject *frame = PyFrame_New(PyThreadState_GET(),
                                     reinterpret_cast<PyCodeObject *>(code.get()), state.globals,
                                     nullptr);
  if (frame == nullptr) return;
  Ref frame_ref = Ref::steal(reinterpret_cast<PyObject *>(frame));
  frame->f_lineno = error_location.source_line;
  PyTraceBack_Here(frame);
}

// ---------------------------------------------------------------------------
// Names, imports and calls.

bool module_type_defines(PyObject *n) {
  // What _PyType_Lookup finds: the name in the dictionary of a type of the
  // module type's method resolution order.
  PyObject *mro = state.module_type->tp_mro;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
    // (Every type of a ready type's order has its dictionary; the test is
    // only for safety.)
    PyObject *dict = reinterpret_cast<PyTypeObject *>(PyTuple_GET_ITEM(mro, i))->tp_dict;
    if (dict != nullptr && PyDict_GetItem(dict, n) != nullptr) return true;
  }
  return false;
}

Ref missing_module_attribute(PyObject *owner, PyObject *n) {
  // The generic attribute lookup's own words, in 2.6 as in 2.7.
  CORE_RAISE_FORMAT(PyExc_AttributeError, "'%.50s' object has no attribute '%.400s'",
                    Py_TYPE(owner)->tp_name, PyString_AS_STRING(n));
  return Ref();
}

Ref lookup_name_slow(PyObject *owner, PyObject *n) {
  Ref value = Ref::steal(PyObject_GetAttr(owner, n));
  if (!value) PyErr_SetObject(PyExc_NameError, n);
  return value;
}

Ref import_module(PyObject *module_name, PyObject *from_list) {
  // Fetched anew at every call, so that an import function installed in its
  // place is the one used; the name is one interned string, kept in the state.
  Ref import = get_attribute(state.builtins, name(kDunderImport),
                             &state.module_dict_name[kDunderImport]);
  if (!import) return Ref();
  Ref empty_list;
  if (from_list == nullptr) {
    empty_list = Ref::steal(PyList_New(0));
    if (!empty_list) return Ref();
    from_list = empty_list.get();
  }
  Ref locals = Ref::steal(PyDict_New());
  if (!locals) return Ref();
  // Exactly four positional arguments, as PyObject_CallFunctionObjArgs passes them.
  // A failure to pack them ends the call as a failed call does, in the same
  // order of releases.
  Ref args = pack(module_name, state.globals, locals.get(), from_list);
  Ref module;
  if (args) module = Ref::steal(PyObject_Call(import.get(), args.get(), nullptr));
  args = Ref();
  // Released in this order: the list made here, the import function, the locals.
  empty_list = Ref();
  import = Ref();
  locals = Ref();
  return module;
}

Ref import_from(Name module_name, Name wanted) {
  Ref module;
  {
    Ref from_list = name_list(wanted);
    if (!from_list) return Ref();
    module = import_module(name(module_name), from_list.get());
  }
  return attr(module, wanted);
}

Ref item(PyObject *sequence, PyObject *index) {
  // An exact list at an exact int: the list's own subscript, negative
  // positions counted from the end; anything out of range takes the general
  // operation, which raises its IndexError (and would count a negative
  // position from the end the same way).
  if (Py_TYPE(sequence) == state.list_type && Py_TYPE(index) == state.int_type) {
    Py_ssize_t position = PyInt_AS_LONG(index);
    Py_ssize_t size = PyList_GET_SIZE(sequence);
    if (position < 0) position += size;
    if (position >= 0 && position < size) return Ref::borrow(PyList_GET_ITEM(sequence, position));
  }
  return Ref::steal(PyObject_GetItem(sequence, index));
}

namespace {

char kCallRecursionText[] = " while calling a Python object";

// A function that the interpreter itself calls by building its frame
// directly: no defaults, no closure, no *args or **kwargs, no future flags,
// and exactly `count` parameters. The function type cannot be subclassed.
// (Defaults are never used when every parameter is given; a closure and free
// variables come together, and CO_NOFREE claims what the tuple tests check:
// those three tests repeat the interpreter's own condition.)
bool frame_callable(PyObject *fn, Py_ssize_t count) {
  if (!PyFunction_Check(fn) || PyFunction_GET_DEFAULTS(fn) != nullptr ||
      PyFunction_GET_CLOSURE(fn) != nullptr)
    return false;
  PyCodeObject *code = reinterpret_cast<PyCodeObject *>(PyFunction_GET_CODE(fn));
  // The flags alone do not prove it: a code object made by hand may claim
  // CO_NOFREE and still have cells, which only the general call creates.
  return code->co_argcount == count &&
         code->co_flags == (CO_OPTIMIZED | CO_NEWLOCALS | CO_NOFREE) &&
         PyTuple_GET_SIZE(code->co_cellvars) == 0 && PyTuple_GET_SIZE(code->co_freevars) == 0;
}

// The call of such a function with its arguments in a C array. It is what
// PyObject_Call does for it, step by step: the same recursion check around
// the call, a frame with the arguments as its first locals (all that the
// general binding does for such a function), the frame run, and released
// one level deeper, as the interpreter releases it.
PyObject *call_frame(PyObject *fn, PyObject *const *args, Py_ssize_t count) {
  if (Py_EnterRecursiveCall(kCallRecursionText)) return nullptr;
  PyThreadState *thread = PyThreadState_GET();
  PyObject *result = nullptr;
  PyFrameObject *frame =
      PyFrame_New(thread, reinterpret_cast<PyCodeObject *>(PyFunction_GET_CODE(fn)),
                  PyFunction_GET_GLOBALS(fn), nullptr);
  if (frame != nullptr) {
    for (Py_ssize_t i = 0; i < count; ++i) {
      Py_INCREF(args[i]);
      frame->f_localsplus[i] = args[i];
    }
    result = PyEval_EvalFrameEx(frame, 0);
    ++thread->recursion_depth;
    Py_DECREF(frame);
    --thread->recursion_depth;
  }
  Py_LeaveRecursiveCall();
  // As PyObject_Call has it, although the evaluation loop sets an exception
  // whenever it returns null.
  if (result == nullptr && pending_exception() == nullptr)
    raise_text(PyExc_SystemError, "NULL result without error in PyObject_Call");
  return result;
}

// fn(*args) with the arguments in a C array: the frame call where it applies,
// else PyObject_Call with a tuple of them.
Ref call_array(PyObject *fn, PyObject *const *args, Py_ssize_t count) {
  if (frame_callable(fn, count)) return Ref::steal(call_frame(fn, args, count));
  Ref tuple = Ref::steal(PyTuple_New(count));
  if (!tuple) return tuple;
  for (Py_ssize_t i = 0; i < count; ++i) {
    Py_INCREF(args[i]);
    PyTuple_SET_ITEM(tuple.get(), i, args[i]);
  }
  return Ref::steal(PyObject_Call(fn, tuple.get(), nullptr));
}

}  // namespace

Ref call(PyObject *fn, PyObject *args, PyObject *kwargs) {
  if (fn == nullptr || args == nullptr) return Ref();
  if (kwargs == nullptr && frame_callable(fn, PyTuple_GET_SIZE(args)))
    return Ref::steal(call_frame(fn, &PyTuple_GET_ITEM(args, 0), PyTuple_GET_SIZE(args)));
  return Ref::steal(PyObject_Call(fn, args, kwargs));
}

Ref call1(PyObject *fn, PyObject *arg) {
  if (fn == nullptr || arg == nullptr) return Ref();
  return call_array(fn, &arg, 1);
}

Ref call2(PyObject *fn, PyObject *first, PyObject *second) {
  if (fn == nullptr || first == nullptr || second == nullptr) return Ref();
  PyObject *args[] = {first, second};
  return call_array(fn, args, 2);
}

int compare_slow(PyObject *left, PyObject *right, int op) {
  Ref result = Ref::steal(PyObject_RichCompare(left, right, op));
  if (!result) return -1;
  return truth(result.get());
}

Ref name_list(Name first) {
  Ref list = Ref::steal(PyList_New(1));
  if (!list) return list;
  Py_INCREF(name(first));
  PyList_SET_ITEM(list.get(), 0, name(first));
  return list;
}

int IndexLoop::start(PyObject *range_function, Py_ssize_t count) {
  // The interpreter's own xrange, and room for the recursion check of its
  // call: xrange(count) would iterate over the ints 0 to count - 1, from
  // objects that nothing else sees, so the loop counts them itself.
  if (range_function == reinterpret_cast<PyObject *>(&PyRange_Type) &&
      comparison_depth_allowed()) {
    counted_ = count;
    return 0;
  }
  Ref count_object = Ref::steal(PyInt_FromLong(count));  // a Py_ssize_t is a long here
  if (!count_object) return -1;
  Ref positions = call1(range_function, count_object.get());
  if (!positions) return -1;
  iterator_ = Ref::steal(PyObject_GetIter(positions.get()));
  return iterator_ ? 0 : -1;
}

Ref name_list(Name first, Name second) {
  Ref list = Ref::steal(PyList_New(2));
  if (!list) return list;
  Py_INCREF(name(first));
  PyList_SET_ITEM(list.get(), 0, name(first));
  Py_INCREF(name(second));
  PyList_SET_ITEM(list.get(), 1, name(second));
  return list;
}

// ---------------------------------------------------------------------------
// The print statement.

PyObject *stdout_stream() {
  PyObject *stream = sys_entry(name(kStdout));
  if (stream == nullptr) raise_text(PyExc_RuntimeError, "lost sys.stdout");
  return stream;
}

namespace {

// A reference of our own to the stream while it is written: a write may
// replace sys.stdout and drop the last other reference to it.
Ref target_stream(PyObject *stream) {
  if (stream == nullptr) stream = stdout_stream();
  return Ref::borrow(stream);
}

// A byte string whose last byte is white space other than the blank clears
// the soft-space flag after it, as the print statement does.
bool ends_in_white_space(PyObject *item) {
  if (!PyString_Check(item) || PyString_GET_SIZE(item) == 0) return false;
  unsigned char last = static_cast<unsigned char>(PyString_AS_STRING(item)[PyString_GET_SIZE(item) - 1]);
  return isspace(last) && last != ' ';
}

}  // namespace

int print_one(PyObject *stream, PyObject *value) {
  Ref target = target_stream(stream);
  if (!target) return -1;
  if (PyFile_SoftSpace(target.get(), 0)) {
    if (PyFile_WriteString(" ", target.get()) < 0) return -1;
  }
  if (PyFile_WriteObject(value, target.get(), Py_PRINT_RAW) < 0) return -1;
  if (PyFile_WriteString("\n", target.get()) < 0) return -1;
  return 0;
}

int print_items(PyObject *stream, PyObject *items, int newline) {
  Ref target = target_stream(stream);
  if (!target) return -1;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(items); ++i) {
    PyObject *item = PyTuple_GET_ITEM(items, i);
    if (PyFile_SoftSpace(target.get(), 1)) {
      if (PyFile_WriteString(" ", target.get()) < 0) return -1;
    }
    if (PyFile_WriteObject(item, target.get(), Py_PRINT_RAW) < 0) return -1;
    if (ends_in_white_space(item)) PyFile_SoftSpace(target.get(), 0);
  }
  if (newline) {
    if (PyFile_WriteString("\n", target.get()) < 0) return -1;
    PyFile_SoftSpace(target.get(), 0);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Exception state of the current thread, read and written in its fields.

ExceptionTriple save_exception_state() {
  PyThreadState *thread = PyThreadState_GET();
  ExceptionTriple saved;
  saved.type = Ref::borrow(thread->exc_type);
  saved.value = Ref::borrow(thread->exc_value);
  saved.traceback = Ref::borrow(thread->exc_traceback);
  return saved;
}

void restore_exception_state(ExceptionTriple &&saved) {
  PyThreadState *thread = PyThreadState_GET();
  PyObject *old_type = thread->exc_type;
  PyObject *old_value = thread->exc_value;
  PyObject *old_traceback = thread->exc_traceback;
  thread->exc_type = saved.type.release();
  thread->exc_value = saved.value.release();
  thread->exc_traceback = saved.traceback.release();
  // Only now release the old triple: releasing can run code that looks at
  // the exception state, which must already be the restored one.
  Py_XDECREF(old_type);
  Py_XDECREF(old_value);
  Py_XDECREF(old_traceback);
}

int fetch_exception(ExceptionTriple *caught) {
  PyThreadState *thread = PyThreadState_GET();
  PyObject *type, *value, *traceback;
  take_pending(thread, &type, &value, &traceback);

  PyErr_NormalizeException(&type, &value, &traceback);
  if (thread->curexc_type != nullptr) {
    caught->clear();
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return -1;
  }

  caught->type = Ref::borrow(type);
  caught->value = Ref::borrow(value);
  caught->traceback = Ref::borrow(traceback);
  // The taken references become the exception being handled.
  ExceptionTriple handled;
  handled.type = Ref::steal(type);
  handled.value = Ref::steal(value);
  handled.traceback = Ref::steal(traceback);
  restore_exception_state(std::move(handled));
  return 0;
}

namespace {

// The general match of 2.7 raises the recursion limit by 5 while it asks
// __subclasscheck__ (unless the limit is already 2**30 or more); 2.6 does not.
long match_recursion_limit() {
  long limit = _Py_CheckRecursionLimit;
#if PY_VERSION_HEX >= 0x02070000
  if (limit < (1L << 30)) limit += 5;
#endif
  return limit;
}

// PyErr_ExceptionMatches(catches)
bool exception_matches(PyObject *catches) {
  PyThreadState *thread = PyThreadState_GET();
  PyObject *pending = thread->curexc_type;
  PyTypeObject *pending_class = reinterpret_cast<PyTypeObject *>(pending);
  PyTypeObject *catching = reinterpret_cast<PyTypeObject *>(catches);
  // A pending exception class, and a catching exception class whose
  // metaclass is exactly type: the general match asks type's own
  // __subclasscheck__ (in 2.6 a data descriptor of type, which the class's
  // dictionary cannot override; in 2.7 looked up on the metaclass alone),
  // which answers for two types with PyType_IsSubtype. Asking it enters two
  // recursion levels (the check and the call), which fail the general match
  // when they exceed its limit. (A type is never an exception instance: the
  // type and exception layouts exclude each other.)
  if (pending != nullptr && PyType_Check(pending) &&
      PyType_FastSubclass(pending_class, Py_TPFLAGS_BASE_EXC_SUBCLASS) &&
      Py_TYPE(catches) == state.type_type &&
      PyType_FastSubclass(catching, Py_TPFLAGS_BASE_EXC_SUBCLASS) &&
      thread->recursion_depth + 2L <= match_recursion_limit())
    return PyType_IsSubtype(pending_class, catching);
  return PyErr_ExceptionMatches(catches);
}

}  // namespace

bool catch_exception(PyObject *catches, TracebackName traceback_name, ExceptionTriple *caught) {
  if (catches != nullptr && !exception_matches(catches)) return false;
  add_traceback_entry(traceback_name);
  return fetch_exception(caught) == 0;
}

}  // namespace core
