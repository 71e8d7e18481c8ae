// The error location and the module's traceback entries.
#include "module/error.h"

#include <frameobject.h>

#include "module/ref.h"
#include "module/state.h"

namespace core {

namespace {

// Each thread's own: a failure names its statement whatever other threads do
// between the failure and its entry.
__thread ErrorLocation error_location = {0, nullptr, 0};

}  // namespace

void record_error_location(int source_line, const char *impl_file, int impl_line) {
  error_location.source_line = source_line;
  // Only the pointer is kept, so the text must outlive the record; CORE_MARK passes __FILE__, a
  // literal that lasts as long as the program.
  error_location.impl_file = impl_file;
  error_location.impl_line = impl_line;
}

ErrorLocationScope::ErrorLocationScope() : found_(error_location) {}

// Each scope holds its own copy, so nested scopes unwind correctly, innermost first.
ErrorLocationScope::~ErrorLocationScope() { error_location = found_; }

void add_traceback_entry(const char *traceback_name) {
  const ErrorLocation &at = error_location;
  const Context &in = context();
  const ModuleState &state = *in.state.get();
  Ref file_name = Ref::steal(PyString_FromString(state.source_file));
  if (!file_name) return;
  Ref entry_name = Ref::steal(
      at.impl_line != 0
          ? PyString_FromFormat("%s (%s:%d)", traceback_name, at.impl_file, at.impl_line)
          : PyString_FromString(traceback_name));
  if (!entry_name) return;
  // A code object without byte code: its file name, name and first line are
  // all that a traceback shows of it.
  Ref code = Ref::steal(reinterpret_cast<PyObject *>(PyCode_New(
      0, 0, 0, 0, state.empty_bytes, state.empty_tuple, state.empty_tuple, state.empty_tuple,
      state.empty_tuple, state.empty_tuple, file_name.get(), entry_name.get(), at.source_line,
      state.empty_bytes)));
  if (!code) return;
  PyFrameObject *frame = PyFrame_New(PyThreadState_GET(),
                                     reinterpret_cast<PyCodeObject *>(code.get()), in.globals,
                                     nullptr);
  if (frame == nullptr) return;
  Ref frame_ref = Ref::steal(reinterpret_cast<PyObject *>(frame));
  frame->f_lineno = at.source_line;
  PyTraceBack_Here(frame);
}

}  // namespace core
