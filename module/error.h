// The error location and the module's traceback entries.
//
// A failing statement records where it failed (CORE_FAIL) and returns at
// once; the function or guard that the failure leaves adds a traceback entry
// that shows the statement's source line, and the implementation line that
// detected the failure. For the launcher's statement tagged @InstallDir, N
// is line::kInstallDir:
//   File "<launcher/program.py>", line N, in core.run (launcher/run.cpp:L)
#ifndef CORE_MODULE_ERROR_H
#define CORE_MODULE_ERROR_H

#include <Python.h>

namespace core {

// The error location of a thread: where its last failure was recorded.
struct ErrorLocation {
  int source_line;
  const char *impl_file;
  int impl_line;  // 0: no failure recorded yet
};

// Records the failing statement's source line and the implementation line at
// which the failure was detected.
void record_error_location(int source_line, const char *impl_file, int impl_line);

// Puts back, when it goes, the error location that it found. A call of run
// and an initialisation each keep one: code that a release runs while a
// failure is on its way to its traceback entry (a __del__) may call them, and
// the entry must still show the failing statement.
class ErrorLocationScope {
 public:
  ErrorLocationScope();
  ~ErrorLocationScope();
  ErrorLocationScope(const ErrorLocationScope &) = delete;
  ErrorLocationScope &operator=(const ErrorLocationScope &) = delete;

 private:
  ErrorLocation found_;
};

// Records the failing statement at this implementation line.
#define CORE_MARK(source_line) ::core::record_error_location((source_line), __FILE__, __LINE__)
// Records the failing statement and yields -1, for `return CORE_FAIL(line);`.
#define CORE_FAIL(source_line) (CORE_MARK(source_line), -1)

// Adds a frame named after the module's function `traceback_name` to the
// pending exception's traceback, at the recorded error location. When a step
// fails, no entry is added and that step's exception is the one pending.
void add_traceback_entry(const char *traceback_name);

}  // namespace core

#endif
