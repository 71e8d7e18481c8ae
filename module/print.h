// The print statement: values written to a stream by its spacing rules.
#ifndef CORE_MODULE_PRINT_H
#define CORE_MODULE_PRINT_H

#include <Python.h>

namespace core {

// The stream installed as sys.stdout at this moment, borrowed; RuntimeError
// "lost sys.stdout" when there is none.
PyObject *stdout_stream();
// print >>stream, value   (stream null or None: standard output)
int print_one(PyObject *stream, PyObject *value);
// print >>stream, item, item, ...   with a line end when `newline` is non-zero
// (stream null or None: standard output)
int print_items(PyObject *stream, PyObject *items, int newline);

}  // namespace core

#endif
