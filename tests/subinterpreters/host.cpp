// An embedding host of sub-interpreters, for test_subinterpreters.
//
//   subinterpreter_host <python> <step>...
//
// starts the interpreter (<python>, the interpreter's own program, for its
// paths) and takes the steps in order: "new" starts a sub-interpreter and
// makes it the current one, "end" ends the current sub-interpreter and makes
// the one before it current again, any other step is Python code run in the
// current interpreter (PyRun_SimpleString, which prints the traceback of a
// failure; a SystemExit ends the process). The status is 1 when a step
// failed, else 0.
#include <Python.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <python> <step>...\n", argv[0]);
    return 2;
  }
  Py_SetProgramName(argv[1]);
  Py_Initialize();
  const int kDepth = 16;
  PyThreadState *interpreters[kDepth];
  int current = 0;
  interpreters[0] = PyThreadState_Get();
  int failed = 0;
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "new") == 0) {
      PyThreadState *state = current + 1 < kDepth ? Py_NewInterpreter() : nullptr;
      if (state == nullptr) {
        fprintf(stderr, "host: step %d: no new interpreter\n", i - 1);
        return 2;
      }
      interpreters[++current] = state;
    } else if (strcmp(argv[i], "end") == 0) {
      if (current == 0) {
        fprintf(stderr, "host: step %d: no sub-interpreter to end\n", i - 1);
        return 2;
      }
      Py_EndInterpreter(interpreters[current--]);
      PyThreadState_Swap(interpreters[current]);
    } else if (PyRun_SimpleString(argv[i]) != 0) {
      fprintf(stderr, "host: step %d failed\n", i - 1);
      failed = 1;
    }
    fflush(stdout);
  }
  while (current > 0) {
    Py_EndInterpreter(interpreters[current--]);
    PyThreadState_Swap(interpreters[current]);
  }
  Py_Finalize();
  return failed;
}
