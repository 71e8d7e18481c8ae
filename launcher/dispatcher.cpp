// The mode dispatch: starts the tool or front end that the mode word names,
// or reports a missing or unknown mode.
#include "launcher/launcher.h"

namespace core {

namespace {

// A row of the mode table (launcher/engine.h), with its statement lines.
struct ModeRow {
  Name word;
  Name module;  // the module that holds the entry point
  Name entry;   // the entry point's name
  Local RunState::*local;  // the local of run that holds the entry point
  CallShape shape;
  bool fake_client;  // adds the keyword fake_client=True
  int test_line;
  int import_line;
  int call_line;
};

#define CORE_MODE_ROW(stem, word, module, entry, shape, fake_client)         \
  {mode_name(word), mode_name(module), mode_name(#entry), &RunState::entry, \
   CallShape::shape, fake_client,                                           \
   line::k##stem##Test, line::k##stem##Import, line::k##stem##Call},
constexpr ModeRow kModeTable[] = {CORE_MODE_TABLE(CORE_MODE_ROW)};
#undef CORE_MODE_ROW

Ref call_arguments(RunState &locals, CallShape shape) {
  if (shape == CallShape::kParamsOnly) return new_tuple(locals.params.get());
  // Looked up at the moment of the call, so that a rebound apptype is passed.
  Ref apptype = global(kApptype);
  if (!apptype) return Ref();
  PyObject *second =
      shape == CallShape::kAppTypeAndParams ? locals.params.get() : locals.install_dir.get();
  return new_tuple(apptype.get(), second);
}

// The row's import (@<stem>Import) and call (@<stem>Call).
int start_row(RunState &locals, const ModeRow &row) {
  Local &entry = locals.*row.local;
  entry = import_from(row.module, row.entry);
  if (!entry) return CORE_FAIL(row.import_line);

  Ref args = call_arguments(locals, row.shape);
  if (!args) return CORE_FAIL(row.call_line);
  Ref result;
  if (row.fake_client) {
    Ref kwargs = Ref::steal(PyDict_New());
    if (!kwargs) return CORE_FAIL(row.call_line);
    if (PyDict_SetItem(kwargs.get(), name(kFakeClient), Py_True) < 0)
      return CORE_FAIL(row.call_line);
    result = Ref::steal(PyEval_CallObjectWithKeywords(entry.get(), args.get(), kwargs.get()));
  } else {
    result = call(entry, args.get());
  }
  if (!result) return CORE_FAIL(row.call_line);
  return 0;
}

}  // namespace

int dispatch_mode(RunState &locals) {
  // Not the head of the chain: should the exit call return, None is compared
  // with every mode word below.
  if (locals.mode.is(Py_None)) {
    if (print_one(nullptr, name(kMissingModeText)) < 0) return CORE_FAIL(line::kMissingModePrint);
    if (request_exit(kExitMissingMode) < 0) return CORE_FAIL(line::kMissingModeExit);
  }

  for (const ModeRow &row : kModeTable) {
    int selected = equals(locals.mode.get(), name(row.word));
    if (selected < 0) return CORE_FAIL(row.test_line);
    if (selected) return start_row(locals, row);
  }

  Ref items = new_tuple(name(kUnknownModeText), locals.mode.get());
  if (!items) return CORE_FAIL(line::kUnknownModePrint);
  if (print_items(nullptr, items.get(), 1) < 0) return CORE_FAIL(line::kUnknownModePrint);
  if (request_exit(kExitUnknownMode) < 0) return CORE_FAIL(line::kUnknownModeExit);
  return 0;
}

}  // namespace core
