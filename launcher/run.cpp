// run(params=None): the outer guard, the environment, and the order of the
// stages of the body.
#include "launcher/launcher.h"

namespace core {

namespace {

// @InstallDir: the absolute directory of the launching script, the outer
// callee fetched first.
int find_install_dir(RunState &locals) {
  Ref abspath = attr(attr(global(kOs), kPath), kAbspath);
  if (!abspath) return CORE_FAIL(line::kInstallDir);
  Ref dirname = attr(attr(global(kOs), kPath), kDirname);
  if (!dirname) return CORE_FAIL(line::kInstallDir);
  Ref argv = attr(global(kSys), kArgv);
  if (!argv) return CORE_FAIL(line::kInstallDir);
  Ref script = item(argv.get(), constant(kZero));
  if (!script) return CORE_FAIL(line::kInstallDir);
  Ref directory = call_with(dirname, script.get());
  if (!directory) return CORE_FAIL(line::kInstallDir);
  Ref install_dir = call_with(abspath, directory.get());
  if (!install_dir) return CORE_FAIL(line::kInstallDir);
  locals.install_dir = std::move(install_dir);
  return 0;
}

// @UsePycompat, then @InsertHook and @InsertArchive: on every call, with no
// test of what the lists hold already.
int install_compat_importer(RunState &locals) {
  Ref use_pycompat = global(kUsePycompat);
  if (!use_pycompat) return CORE_FAIL(line::kUsePycompat);
  int enabled = truth(use_pycompat.get());
  if (enabled < 0) return CORE_FAIL(line::kUsePycompat);
  if (!enabled) return 0;

  Ref insert_hook = attr(attr(global(kSys), kPathHooks), kInsert);
  if (!insert_hook) return CORE_FAIL(line::kInsertHook);
  Ref hook = attr(global(kPycompat), kCompat);
  if (!hook) return CORE_FAIL(line::kInsertHook);
  if (!call_with(insert_hook, constant(kZero), hook.get())) return CORE_FAIL(line::kInsertHook);

  Ref insert_path = attr(attr(global(kSys), kPath), kInsert);
  if (!insert_path) return CORE_FAIL(line::kInsertArchive);
  Ref join = attr(attr(global(kOs), kPath), kJoin);
  if (!join) return CORE_FAIL(line::kInsertArchive);
  Ref archive = call_with(join, locals.install_dir.get(), name(kPycompatArchive));
  if (!archive) return CORE_FAIL(line::kInsertArchive);
  if (!call_with(insert_path, constant(kZero), archive.get()))
    return CORE_FAIL(line::kInsertArchive);
  return 0;
}

// @ParamsEmpty, @ArgvLength, @ArgvSlice: only for a params that is None.
int default_word_list(RunState &locals) {
  if (!locals.params.is(Py_None)) return 0;
  locals.params = Ref::steal(PyList_New(0));
  if (!locals.params) return CORE_FAIL(line::kParamsEmpty);
  Ref argv = attr(global(kSys), kArgv);
  if (!argv) return CORE_FAIL(line::kArgvLength);
  Py_ssize_t length = PyObject_Length(argv.get());
  if (length < 0) return CORE_FAIL(line::kArgvLength);
  if (length > 1) {
    argv = attr(global(kSys), kArgv);
    if (!argv) return CORE_FAIL(line::kArgvSlice);
    // A new list, so that the scanner's removals never change sys.argv.
    Ref words = Ref::steal(PySequence_GetSlice(argv.get(), 1, PY_SSIZE_T_MAX));
    if (!words) return CORE_FAIL(line::kArgvSlice);
    locals.params = std::move(words);
  }
  return 0;
}

int run_body(RunState &locals) {
  if (prepare_environment(locals) < 0) return -1;
  if (scan_options(locals) < 0) return -1;
  // Separate tests, not alternatives: should an exit call return, the next
  // test follows.
  if (locals.show_version && version_query(locals) < 0) return -1;
  if (locals.want_infohash && infohash_query(locals) < 0) return -1;
  if ((locals.want_file_info || locals.want_content_id) && file_info_report(locals) < 0) return -1;
  return dispatch_mode(locals);
}

// Lets what the launcher and the engine have written so far reach the streams:
// os._exit ends the process without the interpreter flushing them.
void flush_standard_streams() {
  const char *const kStreams[] = {"stdout", "stderr"};
  for (const char *stream_name : kStreams) {
    PyObject *stream = PySys_GetObject(const_cast<char *>(stream_name));
    if (stream == nullptr) continue;
    Ref held = Ref::borrow(stream);  // a flush may replace the stream
    Ref result = Ref::steal(PyObject_CallMethod(stream, const_cast<char *>("flush"), nullptr));
    if (!result) PyErr_Clear();
  }
}

// The outer guard's handler, @OuterPrintExc and @OuterExit.
int outer_handler(RunState &locals, PyObject *caught) {
  locals.caught = Ref::borrow(caught);
  if (!call(global(kPrintExc), empty_tuple())) return CORE_FAIL(line::kOuterPrintExc);
  Ref os_exit = attr(global(kOs), kUnderscoreExit);
  if (!os_exit) return CORE_FAIL(line::kOuterExit);
  flush_standard_streams();
  if (!call(os_exit, const_tuple(kOsExitOne))) return CORE_FAIL(line::kOuterExit);
  return 0;
}

}  // namespace

int prepare_environment(RunState &locals) {
  if (find_install_dir(locals) < 0) return -1;
  if (install_compat_importer(locals) < 0) return -1;
  return default_word_list(locals);
}

int request_exit(ConstTuple status) {
  return call(attr(global(kSys), kExit), const_tuple(status)) ? 0 : -1;
}

PyObject *run(PyObject *, PyObject *args, PyObject *kwargs) {
  ErrorLocationScope location;
  Context call;
  if (call.begin_call() < 0) return nullptr;
  // A failed initialisation can leave the module, run included, in
  // sys.modules when no state has been published.
  if (!call.state) {
    PyErr_SetString(PyExc_ImportError, "init core");
    return nullptr;
  }
  if (call.copied && rebind_copied_module() < 0) {
    add_traceback_entry(kInitTraceName);
    return nullptr;
  }
  PyObject *params = bind_run_arguments(args, kwargs);
  if (params == nullptr) {
    CORE_MARK(line::kDefRun);
    add_traceback_entry(kRunTraceName);
    return nullptr;
  }
  RunState locals;
  locals.params = Ref::borrow(params);
  int status = guarded(
      constant(kBuiltinException), kRunTraceName, [&] { return run_body(locals); },
      [&](PyObject *caught) { return outer_handler(locals, caught); });
  if (status < 0) {
    add_traceback_entry(kRunTraceName);
    return nullptr;
  }
  Py_RETURN_NONE;
}

}  // namespace core
