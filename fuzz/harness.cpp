// libFuzzer harness for core.run.
//
// The module's sources are compiled into this program with the fuzzer's
// instrumentation and sanitizers, and registered as the built-in module
// `core` of an interpreter embedded from its shared library. fuzz_driver.py
// turns each input into a call of core.run with hostile settings; this file
// makes the call and checks what the call left behind, then has the driver
// make the same call on launcher/program.py and compare the two. A failed
// check or a difference prints what it saw and aborts, which libFuzzer
// reports as a finding.
#include <Python.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

extern "C" void initcore(void);

namespace {

PyObject *run_function;   // core.run
PyObject *driver;         // the fuzz_driver.Driver instance
PyObject *marker[3];      // the caller's exception being handled, during the call
PyObject *gc_collect;

[[noreturn]] void finding(const char *what) {
  fprintf(stderr, "core fuzz: %s\n", what);
  if (PyErr_Occurred()) PyErr_Print();
  abort();
}

PyObject *checked(PyObject *value, const char *what) {
  if (value == nullptr) finding(what);
  return value;
}

// Python 2 has no PyErr_SetExcInfo: the thread state's fields are the
// exception being handled.
void swap_handled(PyObject **triple) {
  PyThreadState *thread = PyThreadState_GET();
  PyObject *type = thread->exc_type;
  PyObject *value = thread->exc_value;
  PyObject *traceback = thread->exc_traceback;
  thread->exc_type = triple[0];
  thread->exc_value = triple[1];
  thread->exc_traceback = triple[2];
  triple[0] = type;
  triple[1] = value;
  triple[2] = traceback;
}

std::vector<Py_ssize_t> counts_of(PyObject *watched) {
  std::vector<Py_ssize_t> counts;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(watched); ++i)
    counts.push_back(Py_REFCNT(PyList_GET_ITEM(watched, i)));
  return counts;
}

// The index of the first watched object whose count differs, or -1.
Py_ssize_t changed(PyObject *watched, const std::vector<Py_ssize_t> &before) {
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(watched); ++i) {
    if (Py_REFCNT(PyList_GET_ITEM(watched, i)) != before[i]) return i;
  }
  return -1;
}

void report_count(PyObject *watched, const std::vector<Py_ssize_t> &before, Py_ssize_t i) {
  PyObject *object = PyList_GET_ITEM(watched, i);
  PyObject *text = PyObject_Repr(object);
  fprintf(stderr, "core fuzz: watched object %zd (%s) had %zd references before the call, %zd after\n",
          i, text != nullptr ? PyString_AsString(text) : "?", before[i], Py_REFCNT(object));
  Py_XDECREF(text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Py_SetPythonHome(const_cast<char *>(CORE_FUZZ_PYTHON_HOME));
  Py_SetProgramName(const_cast<char *>(CORE_FUZZ_PYTHON_HOME "/bin/python2.7"));
  if (PyImport_AppendInittab(const_cast<char *>("core"), initcore) < 0) finding("inittab");
  Py_DontWriteBytecodeFlag = 1;
  Py_InitializeEx(0);  // no signal handlers: libFuzzer keeps its own

  PyObject *path = checked(PySys_GetObject(const_cast<char *>("path")), "sys.path");
  PyObject *folder = checked(PyString_FromString(CORE_FUZZ_DIR), "fuzz folder");
  if (PyList_Insert(path, 0, folder) < 0) finding("sys.path insert");
  Py_DECREF(folder);

  PyObject *module = checked(PyImport_ImportModule("fuzz_driver"), "import fuzz_driver");
  // The engine tree comes first on sys.path before core is imported, so that
  // the probe finds brivaneengine.pycompat.
  PyObject *core_placeholder = Py_None;
  driver = checked(PyObject_CallMethod(module, const_cast<char *>("setup"), const_cast<char *>("O"),
                                       core_placeholder),
                   "fuzz_driver.setup");
  PyObject *core = checked(PyImport_ImportModule("core"), "import core");
  if (PyObject_SetAttrString(driver, "core", core) < 0) finding("driver.core");
  run_function = checked(PyObject_GetAttrString(core, "run"), "core.run");

  PyObject *triple = checked(PyObject_CallMethod(module, const_cast<char *>("make_marker"), nullptr),
                             "make_marker");
  for (int i = 0; i < 3; ++i) {
    marker[i] = PyTuple_GET_ITEM(triple, i);
    Py_INCREF(marker[i]);
  }
  Py_DECREF(triple);
  PyObject *gc = checked(PyImport_ImportModule("gc"), "import gc");
  gc_collect = checked(PyObject_GetAttrString(gc, "collect"), "gc.collect");
  Py_DECREF(gc);
  Py_DECREF(core);
  Py_DECREF(module);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  PyObject *input = checked(PyString_FromStringAndSize(reinterpret_cast<const char *>(data), size),
                            "input string");
  PyObject *prepared = checked(PyObject_CallMethod(driver, const_cast<char *>("prepare"),
                                                   const_cast<char *>("O"), input),
                               "driver.prepare");
  Py_DECREF(input);
  PyObject *args = PyTuple_GET_ITEM(prepared, 0);
  PyObject *kwargs = PyTuple_GET_ITEM(prepared, 1);
  if (kwargs == Py_None) kwargs = nullptr;
  PyObject *watched = PyTuple_GET_ITEM(prepared, 2);
  const std::vector<Py_ssize_t> before = counts_of(watched);
  Py_ssize_t marker_counts[3];
  for (int i = 0; i < 3; ++i) marker_counts[i] = Py_REFCNT(marker[i]);

  PyObject *handled[3] = {marker[0], marker[1], marker[2]};
  swap_handled(handled);  // handled now holds the harness's own state
  PyObject *result = PyObject_Call(run_function, args, kwargs);
  PyThreadState *thread = PyThreadState_GET();
  if (thread->exc_type != marker[0] || thread->exc_value != marker[1] ||
      thread->exc_traceback != marker[2])
    finding("the caller's exception being handled changed");
  swap_handled(handled);

  // Nothing pending after a result; an exception pending after a failure.
  if (result != nullptr && PyErr_Occurred()) finding("run returned a result with an exception pending");
  if (result == nullptr && !PyErr_Occurred()) finding("run failed without an exception");
  if (result != nullptr && result != Py_None) finding("run returned something other than None");
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  if (result == nullptr) {
    // The exit request and the engine's own exceptions leave run; a failure
    // without an exception would surface here as SystemError.
    if (PyErr_ExceptionMatches(PyExc_SystemError)) finding("SystemError from run");
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
  }
  // How the call ended, for the comparison with the program.
  PyObject *ended = checked(
      PyObject_CallMethod(driver, const_cast<char *>("ended"), const_cast<char *>("OOOO"),
                          result != nullptr ? result : Py_None, type != nullptr ? type : Py_None,
                          value != nullptr ? value : Py_None,
                          traceback != nullptr ? traceback : Py_None),
      "driver.ended");
  Py_DECREF(ended);
  Py_XDECREF(result);
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);

  PyObject *restored = checked(PyObject_CallMethod(driver, const_cast<char *>("restore"), nullptr),
                               "driver.restore");
  Py_DECREF(restored);

  for (int i = 0; i < 3; ++i) {
    if (Py_REFCNT(marker[i]) != marker_counts[i]) {
      fprintf(stderr, "core fuzz: member %d of the handled exception had %zd references, now %zd\n", i,
              marker_counts[i], Py_REFCNT(marker[i]));
      finding("the caller's exception state lost or gained a reference");
    }
  }
  Py_ssize_t first = changed(watched, before);
  if (first >= 0) {
    // A reference kept only by a garbage cycle is not a leak of run's.
    PyObject *collected = checked(PyObject_CallObject(gc_collect, nullptr), "gc.collect");
    Py_DECREF(collected);
    first = changed(watched, before);
    if (first >= 0) {
      report_count(watched, before, first);
      finding("a reference count changed across run");
    }
  }
  Py_DECREF(prepared);

  // The same input on the program: any difference is a finding.
  PyObject *report = checked(PyObject_CallMethod(driver, const_cast<char *>("compare"), nullptr),
                             "driver.compare");
  if (report != Py_None) {
    fprintf(stderr, "%s\n", PyString_Check(report) ? PyString_AsString(report) : "?");
    finding("core.so and launcher/program.py differ");
  }
  Py_DECREF(report);
  return 0;
}
