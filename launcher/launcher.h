// The state of one call of run, and the stages of its body.
#ifndef CORE_LAUNCHER_LAUNCHER_H
#define CORE_LAUNCHER_LAUNCHER_H

#include <Python.h>

#include <utility>

#include "launcher/constants.h"
#include "launcher/lines.h"
#include "launcher/names.h"
#include "module/error.h"
#include "module/exceptions.h"
#include "module/operations.h"
#include "module/print.h"
#include "module/ref.h"
#include "module/state.h"

namespace core {

// core.run(params=None)
PyObject *run(PyObject *self, PyObject *args, PyObject *kwargs);

// For a module that came to the calling interpreter as a copy of another
// interpreter's (Context::copied): the module statements whose objects belong
// to an interpreter run again, in this one, and __builtins__ becomes this
// interpreter's last, once they have succeeded. -1 on failure.
int rebind_copied_module();

// The value bound to `params`, borrowed from the arguments, or None; null with
// TypeError pending when the call is wrong.
PyObject *bind_run_arguments(PyObject *args, PyObject *kwargs);

// The operations on the launcher's own names.

// A module global, looked up anew at every use, with no builtins fallback.
inline Ref global(Name n) { return lookup_name(context().module.get(), name(n)); }
inline Ref attr(PyObject *owner, Name n) { return attr(owner, name(n)); }
inline Ref attr(const Ref &owner, Name n) { return attr(owner.get(), name(n)); }
inline Ref import_from(Name module_name, Name wanted) {
  return import_from(name(module_name), name(wanted));
}

// A local variable of run: an owned reference that reads as None until it is
// first assigned; until then it holds no reference.
class Local {
 public:
  Local &operator=(Ref &&value) {
    value_ = std::move(value);
    return *this;
  }
  // Right after an assignment: whether it received a value (a failed call
  // leaves it empty, and the failure then leaves the stage).
  explicit operator bool() const { return static_cast<bool>(value_); }
  PyObject *get() const {
    PyObject *value = value_.get();
    return value != nullptr ? value : Py_None;
  }
  bool is(PyObject *other) const { return get() == other; }

 private:
  Ref value_;
};

inline Ref attr(const Local &owner, Name n) { return attr(owner.get(), name(n)); }
inline Ref call(const Local &fn, PyObject *args, PyObject *kwargs = nullptr) {
  return call(fn.get(), args, kwargs);
}

// Every object local holds None until it is first assigned; all of them are
// released when run returns, in the reverse order of this list.
struct RunState {
  Local params;
  Local install_dir;
  Local mode;
  Local torrent_path;
  bool show_version = false;
  bool want_infohash = false;
  bool want_file_info = false;
  bool want_content_id = false;
  Local scan_index;
  Local caught;  // the exception a guard of run is handling
  // queries
  Local version;
  Local version_rev;
  Local binascii;
  Local torrent_def_class;
  Local tdef;
  Local errmsg;
  Local json;
  Local service_class;
  Local infohash;
  Local info;
  Local torrent_data;
  Local service;
  Local content_id;
  // mode dispatch
  Local main;
  Local start;
};

// Install directory, compatibility importer and default word list.
int prepare_environment(RunState &locals);
// Recognises the first option word of locals.params.
int scan_options(RunState &locals);
// The one-shot queries; each ends with an exit request.
int version_query(RunState &locals);
int infohash_query(RunState &locals);
int file_info_report(RunState &locals);
// Starts the tool or front end that the mode names, or reports the mode.
int dispatch_mode(RunState &locals);

// The statements of a query guard's handler, in each place it stands: the
// tags @<query>Convert, @<query>HandlerPrint and @<query>HandlerExit.
struct HandlerLines {
  int convert;
  int print;
  int exit;
};

// The query guard around `body`, which catches an Exception: its handler
// prints the caught exception's text on sys.stderr and requests the exit with
// `failure_exit`.
int query_guarded(RunState &locals, const HandlerLines &at, ConstTuple failure_exit,
                  int (*body)(RunState &));

// sys.exit(<tuple>): raises the exit request, or returns 0 when a replaced
// sys.exit returns.
int request_exit(ConstTuple status);

}  // namespace core

#endif
