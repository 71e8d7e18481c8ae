// The print statement.
#include "module/print.h"

#include <ctype.h>

#include "module/ref.h"

namespace core {

PyObject *stdout_stream() {
  PyObject *stream = PySys_GetObject(const_cast<char *>("stdout"));
  if (stream == nullptr) PyErr_SetString(PyExc_RuntimeError, "lost sys.stdout");
  return stream;
}

namespace {

// A reference of our own to the stream while it is written: a write may
// replace sys.stdout and drop the last other reference to it. A stream that
// is None is standard output, as for the print statement.
Ref target_stream(PyObject *stream) {
  if (stream == nullptr || stream == Py_None) stream = stdout_stream();
  return Ref::borrow(stream);
}

// A byte string whose last byte is white space other than the blank clears
// the soft-space flag after it, as the print statement does.
bool ends_in_white_space(PyObject *item) {
  if (!PyString_Check(item)) return false;
  Py_ssize_t size = PyString_GET_SIZE(item);
  if (size == 0) return false;
  unsigned char last = static_cast<unsigned char>(PyString_AS_STRING(item)[size - 1]);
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

}  // namespace core
