// The exception state of the current thread, read and written in its fields.
#include "module/exceptions.h"

#include "module/error.h"

namespace core {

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
  if (PyErr_Occurred() != nullptr) {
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
