// The mode dispatch: starts the tool or front end that the mode word names,
// or reports a missing or unknown mode.
#include "launcher/launcher.h"

namespace core {

namespace {

// The engine's tools and front ends, as the dispatch reaches them.

enum class CallShape {
  kAppTypeAndParams,      // main(apptype, params)
  kParamsOnly,            // main(params)
  kAppTypeAndInstallDir,  // start(apptype, install_dir)
};

struct ModeRow {
  Name word;
  Name module;  // the module that holds the entry point
  Name entry;   // kMain or kStart
  CallShape shape;
  bool fake_client;  // adds the keyword fake_client=True
};

// In the order in which the mode words are compared.
const ModeRow kModeRows[] = {
    {kStream, kModCreateLiveStream, kMain, CallShape::kAppTypeAndParams, false},
    {kNode, kModCreateNode, kMain, CallShape::kAppTypeAndParams, false},
    {kCreateMultiStream, kModCreateMultiTorrent, kMain, CallShape::kParamsOnly, false},
    {kCnode, kModCreateNode, kMain, CallShape::kAppTypeAndParams, true},
    {kClientConsole, kModEngineConsole, kStart, CallShape::kAppTypeAndInstallDir, false},
    {kClientGtk, kModEngineGtk, kStart, CallShape::kAppTypeAndInstallDir, false},
    {kClientWx, kModEngineWx, kStart, CallShape::kAppTypeAndInstallDir, false},
    {kTracker, kModCreateTracker, kMain, CallShape::kAppTypeAndParams, false},
};

const int kModeRowCount = sizeof(kModeRows) / sizeof(kModeRows[0]);

// The statements of a mode row, three lines a row; the else clause that
// reports an unknown mode stands where one more row would.
enum RowStatement { kRowTest, kRowImport, kRowCall, kRowLines };
enum ElseStatement { kElseClause, kElsePrint, kElseExit };

int row_line(int row, int statement) { return line::kModeRows + kRowLines * row + statement; }

Ref call_arguments(RunState &run, CallShape shape) {
  if (shape == CallShape::kParamsOnly) return new_tuple(run.params.get());
  // Looked up at the moment of the call, so that a rebound apptype is passed.
  Ref apptype = global(kApptype);
  if (!apptype) return Ref();
  PyObject *second =
      shape == CallShape::kAppTypeAndParams ? run.params.get() : run.install_dir.get();
  return new_tuple(apptype.get(), second);
}

// from <module> import <entry>
// <entry>(<arguments>)
int start_row(RunState &run, int row) {
  const ModeRow &mode_row = kModeRows[row];
  Local &entry = mode_row.entry == kStart ? run.start : run.main;
  entry = import_from(mode_row.module, mode_row.entry);
  if (!entry) return CORE_FAIL(row_line(row, kRowImport));

  const int call_line = row_line(row, kRowCall);
  Ref args = call_arguments(run, mode_row.shape);
  if (!args) return CORE_FAIL(call_line);
  Ref result;
  if (mode_row.fake_client) {
    Ref kwargs = Ref::steal(PyDict_New());
    if (!kwargs) return CORE_FAIL(call_line);
    if (PyDict_SetItem(kwargs.get(), name(kFakeClient), Py_True) < 0) return CORE_FAIL(call_line);
    result = Ref::steal(PyEval_CallObjectWithKeywords(entry.get(), args.get(), kwargs.get()));
  } else {
    result = call(entry, args.get());
  }
  if (!result) return CORE_FAIL(call_line);
  return 0;
}

}  // namespace

int dispatch_mode(RunState &run) {
  // Not the head of the chain: should the exit call return, None is compared
  // with every mode word below.
  if (run.mode.is(Py_None)) {
    if (print_one(nullptr, name(kMissingModeText)) < 0) return CORE_FAIL(line::kMissingModePrint);
    if (request_exit(kExitMissingMode) < 0) return CORE_FAIL(line::kMissingModeExit);
  }

  for (int row = 0; row < kModeRowCount; ++row) {
    int selected = equals(run.mode.get(), name(kModeRows[row].word));
    if (selected < 0) return CORE_FAIL(row_line(row, kRowTest));
    if (selected) return start_row(run, row);
  }

  const int print_line = row_line(kModeRowCount, kElsePrint);
  Ref items = new_tuple(name(kUnknownModeText), run.mode.get());
  if (!items) return CORE_FAIL(print_line);
  if (print_items(nullptr, items.get(), 1) < 0) return CORE_FAIL(print_line);
  if (request_exit(kExitUnknownMode) < 0) return CORE_FAIL(row_line(kModeRowCount, kElseExit));
  return 0;
}

}  // namespace core
