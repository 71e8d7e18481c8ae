// Interpreter helpers: names, imports, calls, the print statement, the
// thread's exception state and the module's traceback entries.
// Python.h comes first, as the interpreter requires.
#include "module/core.h"

#include <ctype.h>

namespace core {

const char kRunTracebackName[] = "core.run";
const char kInitTracebackName[] = "init core";
const char kProbeTracebackName[] = "core";

// ---------------------------------------------------------------------------
// Error location and traceback entries.

namespace {

struct ErrorLocation {
  int source_line;
  const char *impl_file;
  int impl_line;  // 0: no implementation location known yet
};

ErrorLocation error_location = {0, "", 0};

}  // namespace

void record_error_location(int source_line, const char *impl_file, int impl_line) {
  error_location.source_line = source_line;
  error_location.impl_file = impl_file;
  error_location.impl_line = impl_line;
}

void add_traceback_entry(const char *traceback_name) {
  Ref file_name = Ref::steal(PyString_FromString(kSourceFileName));
  if (!file_name) return;
  Ref entry_name = Ref::steal(
      error_location.impl_line != 0
          ? PyString_FromFormat("%s (%s:%d)", traceback_name, error_location.impl_file,
                                error_location.impl_line)
          : PyString_FromString(traceback_name));
  if (!entry_name) return;
  PyObject *globals = PyModule_GetDict(state.module);
  Ref code = Ref::steal(reinterpret_cast<PyObject *>(PyCode_New(
      0, 0, 0, 0, state.empty_bytes, state.empty_tuple, state.empty_tuple, state.empty_tuple,
      state.empty_tuple, state.empty_tuple, file_name.get(), entry_name.get(),
      error_location.source_line, state.empty_bytes)));
  if (!code) return;
  PyFrameObject *frame = PyFrame_New(PyThreadState_GET(),
                                     reinterpret_cast<PyCodeObject *>(code.get()), globals, nullptr);
  if (frame == nullptr) return;
  Ref frame_ref = Ref::steal(reinterpret_cast<PyObject *>(frame));
  frame->f_lineno = error_location.source_line;
  PyTraceBack_Here(frame);
}

// ---------------------------------------------------------------------------
// Names, imports and calls.

Ref lookup_name(PyObject *owner, PyObject *n) {
  Ref value = Ref::steal(PyObject_GetAttr(owner, n));
  if (!value) PyErr_SetObject(PyExc_NameError, n);
  return value;
}

Ref import_module(PyObject *module_name, PyObject *from_list) {
  // Fetched anew at every call, so that an import function installed in its
  // place is the one used.
  Ref import = Ref::steal(PyObject_GetAttrString(state.builtins, "__import__"));
  if (!import) return Ref();
  Ref empty_list;
  if (from_list == nullptr) {
    empty_list = Ref::steal(PyList_New(0));
    if (!empty_list) return Ref();
    from_list = empty_list.get();
  }
  PyObject *globals = PyModule_GetDict(state.module);
  Ref locals = Ref::steal(PyDict_New());
  if (!locals) return Ref();
  Ref module = Ref::steal(PyObject_CallFunctionObjArgs(import.get(), module_name, globals,
                                                       locals.get(), from_list, nullptr));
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

Ref attr(PyObject *owner, Name n) { return Ref::steal(PyObject_GetAttr(owner, name(n))); }

Ref attr(const Ref &owner, Name n) {
  if (!owner) return Ref();
  return attr(owner.get(), n);
}

Ref call(PyObject *fn, PyObject *args, PyObject *kwargs) {
  if (fn == nullptr || args == nullptr) return Ref();
  return Ref::steal(PyObject_Call(fn, args, kwargs));
}

Ref call1(PyObject *fn, PyObject *arg) {
  if (fn == nullptr || arg == nullptr) return Ref();
  return Ref::steal(PyObject_CallFunctionObjArgs(fn, arg, nullptr));
}

Ref call2(PyObject *fn, PyObject *first, PyObject *second) {
  if (fn == nullptr || first == nullptr || second == nullptr) return Ref();
  return Ref::steal(PyObject_CallFunctionObjArgs(fn, first, second, nullptr));
}

int truth(PyObject *value) {
  if (value == Py_True) return 1;
  if (value == Py_False || value == Py_None) return 0;
  return PyObject_IsTrue(value);
}

int compare(PyObject *left, PyObject *right, int op) {
  if (left == nullptr || right == nullptr) return -1;
  Ref result = Ref::steal(PyObject_RichCompare(left, right, op));
  if (!result) return -1;
  return truth(result.get());
}

int equals(PyObject *left, PyObject *right) { return compare(left, right, Py_EQ); }

Ref name_list(Name first) {
  Ref list = Ref::steal(PyList_New(1));
  if (!list) return list;
  Py_INCREF(name(first));
  PyList_SET_ITEM(list.get(), 0, name(first));
  return list;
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
  PyObject *stream = PySys_GetObject(const_cast<char *>("stdout"));
  if (stream == nullptr) PyErr_SetString(PyExc_RuntimeError, "lost sys.stdout");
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
  PyObject *type = thread->curexc_type;
  PyObject *value = thread->curexc_value;
  PyObject *traceback = thread->curexc_traceback;
  thread->curexc_type = nullptr;
  thread->curexc_value = nullptr;
  thread->curexc_traceback = nullptr;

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

bool catch_exception(PyObject *catches, const char *traceback_name, ExceptionTriple *caught) {
  if (catches != nullptr && !PyErr_ExceptionMatches(catches)) return false;
  add_traceback_entry(traceback_name);
  return fetch_exception(caught) == 0;
}

}  // namespace core
