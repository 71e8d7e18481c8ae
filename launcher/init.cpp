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
  return PyObject_SetAttr(state.module, name(n), value);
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
    Ref result = call(global(kRun), state.empty_tuple);
    if (!result) return CORE_FAIL(line::kSelfRun);
  }
  return 0;
}

int run_module_statements() {
  if (set_global(kOs, import_module(name(kOs), nullptr).get()) < 0) return CORE_FAIL(line::kImportOs);
  if (set_global(kSys, import_module(name(kSys), nullptr).get()) < 0) return CORE_FAIL(line::kImportSys);
  if (import_into_globals(kTraceback, kPrintExc) < 0) return CORE_FAIL(line::kImportPrintExc);
  if (probe_pycompat() < 0) return -1;
  if (set_global(kApptype, name(kBrivane)) < 0) return CORE_FAIL(line::kApptype);
  Ref run_function = Ref::steal(PyCFunction_NewEx(&run_definition, nullptr, name(kCore)));
  if (set_global(kRun, run_function.get()) < 0) return CORE_FAIL(line::kDefRun);
  if (self_run_check() < 0) return -1;
  Ref test_dict = Ref::steal(PyDict_New());
  if (set_global(kDunderTest, test_dict.get()) < 0) return CORE_FAIL(line::kTestDict);
  return 0;
}

int initialise() {
  state.source_file = kSourceFile;
  if (make_empty_constants() < 0) return -1;
  if (create_module("core") < 0) return CORE_FAIL(kModuleStateLine);
  if (make_names() < 0) return CORE_FAIL(kModuleStateLine);
  if (make_constants() < 0) return CORE_FAIL(kModuleStateLine);
  return run_module_statements();
}

}  // namespace

}  // namespace core

// Every slot that one initialisation writes has its note in the build.
static_assert(core::kModuleStateSlots + core::kNameCount +
                      sizeof(core::Constants) / sizeof(PyObject *) <=
                  core::StateBuild::kCapacity,
              "StateBuild::kCapacity is below the slots of one initialisation");

// The module's only exported symbol.
PyMODINIT_FUNC __attribute__((visibility("default"))) initcore(void) {
  using namespace core;
  ErrorLocationScope location;
  StateBuild build;
  if (initialise() == 0) {
    build.commit();
    return;
  }
  if (!build.wrote(&state.module)) {
    if (PyErr_Occurred() == nullptr) PyErr_SetString(PyExc_ImportError, "init core");
    return;
  }
  add_traceback_entry(kInitTraceName);
  // The build puts back the state it found: that of an earlier load, whose
  // calls go on with it, or none (the module left in sys.modules refuses to run).
}
