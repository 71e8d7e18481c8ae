// initcore: creates the module `core`, builds its state and runs its
// module-level statements.
#include "launcher/launcher.h"

namespace core {

namespace {

// run is registered by hand, after the module exists, with the module name
// "core" from the name table.
PyMethodDef run_definition = {
    "run", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(&run)),
    METH_VARARGS | METH_KEYWORDS, nullptr};

int set_global(Name n, PyObject *value) {
  if (value == nullptr) return -1;
  return PyObject_SetAttr(context().module.get(), name(n), value);
}

// from <module> import <wanted>, bound as the module global <wanted>.
int import_into_globals(Name module_name, Name wanted) {
  return set_global(wanted, import_from(module_name, wanted).get());
}

// The probe of the compatibility package, whose handler takes every
// exception: @ProbeImport and @ProbeUsePycompat, else @ProbeMessage and
// @ProbeNoPycompat.
int probe_pycompat() {
  return guarded(
      nullptr, kProbeTraceName,
      [] {
        if (import_into_globals(kBrivaneengine, kPycompat) < 0) return CORE_FAIL(line::kProbeImport);
        if (set_global(kUsePycompat, Py_True) < 0) return CORE_FAIL(line::kProbeUsePycompat);
        return 0;
      },
      [](PyObject *) {
        if (print_one(nullptr, name(kNoPycompatText)) < 0) return CORE_FAIL(line::kProbeMessage);
        if (set_global(kUsePycompat, Py_False) < 0) return CORE_FAIL(line::kProbeNoPycompat);
        return 0;
      });
}

// @SelfRun: the call of run when the module's name is "__main__".
int self_run_check() {
  Ref module_name = global(kDunderName);
  if (!module_name) return CORE_FAIL(line::kSelfRun);
  int is_main = equals(module_name.get(), name(kDunderMain));
  if (is_main < 0) return CORE_FAIL(line::kSelfRun);
  if (is_main) {
    Ref result = call(global(kRun), empty_tuple());
    if (!result) return CORE_FAIL(line::kSelfRun);
  }
  return 0;
}

// The statements whose objects belong to the interpreter that runs them.
int run_import_statements() {
  if (set_global(kOs, import_module(name(kOs), nullptr).get()) < 0) return CORE_FAIL(line::kImportOs);
  if (set_global(kSys, import_module(name(kSys), nullptr).get()) < 0) return CORE_FAIL(line::kImportSys);
  if (import_into_globals(kTraceback, kPrintExc) < 0) return CORE_FAIL(line::kImportPrintExc);
  return probe_pycompat();
}

int run_module_statements() {
  if (run_import_statements() < 0) return -1;
  if (set_global(kApptype, name(kBrivane)) < 0) return CORE_FAIL(line::kApptype);
  Ref run_function = Ref::steal(PyCFunction_NewEx(&run_definition, nullptr, name(kCore)));
  if (set_global(kRun, run_function.get()) < 0) return CORE_FAIL(line::kDefRun);
  if (self_run_check() < 0) return -1;
  Ref test_dict = Ref::steal(PyDict_New());
  if (set_global(kDunderTest, test_dict.get()) < 0) return CORE_FAIL(line::kTestDict);
  return 0;
}

// Builds the state of `init` and runs the module statements with it.
int initialise(Context &init) {
  ModuleState *state = init.state.get();
  state->source_file = kSourceFile;
  if (make_empty_constants(state) < 0) return -1;
  if (create_module(init, "core") < 0) return CORE_FAIL(kModuleStateLine);
  if (make_names(state) < 0) return CORE_FAIL(kModuleStateLine);
  if (make_constants(state) < 0) return CORE_FAIL(kModuleStateLine);
  // The state is complete: the self-run check's call of run reads it.
  StatementsScope statements(state);
  return run_module_statements();
}

}  // namespace

int rebind_copied_module() {
  if (run_import_statements() < 0) return -1;
  return PyObject_SetAttrString(context().module.get(), "__builtins__",
                                context().builtins.get());
}

}  // namespace core

// The module's only exported symbol.
PyMODINIT_FUNC __attribute__((visibility("default"))) initcore(void) {
  using namespace core;
  ErrorLocationScope location;
  Context init;
  init.state = StateRef::make();
  if (!init.state) return;
  if (initialise(init) == 0) {
    publish(init.state.get());
    return;
  }
  if (init.state->module == nullptr) {
    if (PyErr_Occurred() == nullptr) PyErr_SetString(PyExc_ImportError, "init core");
    return;
  }
  add_traceback_entry(kInitTraceName);
  // The state it built goes with the context: calls go on with the state
  // published before, that of an earlier load, or none (the module left in
  // sys.modules refuses to run).
}
