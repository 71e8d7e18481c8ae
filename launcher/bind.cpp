// Argument binding of run(params=None).
#include "launcher/launcher.h"

namespace core {

namespace {

const char kFunctionName[] = "run";

// The parameter-name table of run: "params".
const Name kRunParameters[] = {kParams};

PyObject *positional_count_error(Py_ssize_t given) {
  // PyErr_Format returns null, so callers can return this result directly; two arguments give
  // "run() takes at most 1 positional argument (2 given)".
  return PyErr_Format(PyExc_TypeError, "%s() takes %s %zd positional argument%s (%zd given)",
                      kFunctionName, "at most", static_cast<Py_ssize_t>(1), "", given);
}

// The byte-string keyword is the parameter's name: the very interned object
// first, its bytes only when the lengths are equal.
bool names_params(PyObject *key, PyObject *params_name) {
  if (key == params_name) return true;
  return PyString_GET_SIZE(key) == PyString_GET_SIZE(params_name) &&
         _PyString_Eq(key, params_name);
}

}  // namespace

// The result is a borrowed reference, held by args, kwargs or the None singleton, so a caller that
// keeps it longer must take its own. Null means that a TypeError is set.
PyObject *bind_run_arguments(PyObject *args, PyObject *kwargs) {
  const Py_ssize_t positional = PyTuple_GET_SIZE(args);
  PyObject *params_name = name(kRunParameters[0]);

  if (kwargs == nullptr) {
    if (positional >= 2) return positional_count_error(positional);
    return positional == 1 ? PyTuple_GET_ITEM(args, 0) : Py_None;
  }

  // Counts the keywords not yet accounted for: params=x alone takes it from 1 to 0, and the
  // function returns without the scan below.
  Py_ssize_t remaining = PyDict_Size(kwargs);
  PyObject *bound = Py_None;
  if (positional >= 2) return positional_count_error(positional);
  if (positional == 1) {
    bound = PyTuple_GET_ITEM(args, 0);
  } else if (remaining > 0) {
    PyObject *value = PyDict_GetItem(kwargs, params_name);
    if (value != nullptr) {
      bound = value;
      --remaining;
    }
  }
  if (remaining <= 0) return bound;

  Py_ssize_t position = 0;
  PyObject *key;
  PyObject *value;
  // At least one keyword is left over here, so the scan mostly finds the key to report: given
  // params=x and y=1, it passes over params and rejects y.
  while (PyDict_Next(kwargs, &position, &key, &value)) {
    if (positional == 0 && key == params_name) {
      bound = value;
      continue;
    }
    // names_params reads the key with unchecked string macros, so this test must come before it.
    if (!PyString_Check(key))
      return PyErr_Format(PyExc_TypeError, "%s() keywords must be strings", kFunctionName);
    if (positional == 0 && names_params(key, params_name)) {
      bound = value;
      continue;
    }
    if (positional == 1 && names_params(key, params_name)) {
      return PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%s'",
                          kFunctionName, PyString_AS_STRING(params_name));
    }
    return PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%s'",
                        kFunctionName, PyString_AS_STRING(key));
  }
  return bound;
}

}  // namespace core
