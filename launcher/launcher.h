// The state of one call of run, and the stages of its body.
#ifndef CORE_LAUNCHER_LAUNCHER_H
#define CORE_LAUNCHER_LAUNCHER_H

#include "module/core.h"

namespace core {

// Every object local holds None until it is first assigned (an assignment
// whose call failed leaves it empty, and the failure then leaves the stage);
// all of them are released when run returns.
struct RunState {
  Ref params = Ref::none();
  Ref install_dir = Ref::none();
  Ref mode = Ref::none();
  Ref torrent_path = Ref::none();
  bool show_version = false;
  bool want_infohash = false;
  bool want_file_info = false;
  bool want_content_id = false;
  Ref scan_index = Ref::none();
  Ref caught = Ref::none();  // the exception a guard of run is handling
  // queries
  Ref version = Ref::none();
  Ref version_rev = Ref::none();
  Ref binascii = Ref::none();
  Ref torrent_def_class = Ref::none();
  Ref tdef = Ref::none();
  Ref errmsg = Ref::none();
  Ref json = Ref::none();
  Ref service_class = Ref::none();
  Ref infohash = Ref::none();
  Ref info = Ref::none();
  Ref torrent_data = Ref::none();
  Ref service = Ref::none();
  Ref content_id = Ref::none();
  // mode dispatch
  Ref main = Ref::none();
  Ref start = Ref::none();
};

// Install directory, compatibility importer and default word list.
int prepare_environment(RunState &run);
// Recognises the first option word of run.params.
int scan_options(RunState &run);
// The one-shot queries; each ends with an exit request.
int version_query(RunState &run);
int infohash_query(RunState &run);
int file_info_report(RunState &run);
// Starts the tool or front end that the mode names, or reports the mode.
int dispatch_mode(RunState &run);

// The query guard: `try: <body> except Exception as e:` with the handler that
// prints the caught exception's text on sys.stderr and calls sys.exit(1)
// with `failure_exit`. `guard_line` is the line of the except clause.
int report_query_failure(RunState &run, PyObject *caught, int guard_line, ConstTuple failure_exit);

template <class Body>
int query_guarded(RunState &run, int guard_line, ConstTuple failure_exit, Body &&body) {
  return guarded(state.exception, kRunTracebackName, body, [&](PyObject *caught) {
    return report_query_failure(run, caught, guard_line, failure_exit);
  });
}

// sys.exit(<tuple>): raises the exit request, or returns 0 when a replaced
// sys.exit returns.
int request_exit(ConstTuple status);

}  // namespace core

#endif
