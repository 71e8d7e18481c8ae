// The exception state of the current thread, and the guarded block.
//
// The thread state holds two exception triples: the pending exception
// (curexc_*), the error that is propagating, and the exception being handled
// (exc_*), what sys.exc_info() reports. A guarded block moves an exception
// from the first to the second and puts the second back when it is done.
#ifndef CORE_MODULE_EXCEPTIONS_H
#define CORE_MODULE_EXCEPTIONS_H

#include <Python.h>

#include <utility>

#include "module/ref.h"

namespace core {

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
// -1, with every member of `caught` absent, when normalisation fails.
int fetch_exception(ExceptionTriple *caught);

// Decides whether a handler for `catches` (a class, or null for every
// exception) takes the pending exception. When it does, the traceback entry
// is added and the exception becomes the one being handled, in `caught`.
bool catch_exception(PyObject *catches, const char *traceback_name, ExceptionTriple *caught);

// A guarded block: a try statement with one handler.
//
// `catches` is the class that the handler tests (a subclass matches), or null
// for a handler that takes every exception. `body` and `handler` return 0 or
// -1; the handler receives the caught exception's value, borrowed. The result
// is 0 when execution goes on after the block, -1 when a failure passes on.
template <class Body, class Handler>
int guarded(PyObject *catches, const char *traceback_name, Body &&body, Handler &&handler) {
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

}  // namespace core

#endif
