// Routes the interpreter's small-object allocator to the C allocator.
//
// Loaded with LD_PRELOAD in the sanitized test run only. The interpreter's
// shared library calls PyObject_Malloc, PyObject_Realloc and PyObject_Free
// through its procedure linkage table, so these definitions take their place
// everywhere: every object then lives in a block of its own from malloc, and
// AddressSanitizer sees a read of a released object, a double release or an
// overrun of an object's memory, which the interpreter's pools would hide.
#include <stdlib.h>

#define CORE_EXPORT extern "C" __attribute__((visibility("default")))

// The interpreter's allocator returns a distinct block for a request of zero.
CORE_EXPORT void *PyObject_Malloc(size_t size) { return malloc(size != 0 ? size : 1); }

CORE_EXPORT void *PyObject_Realloc(void *block, size_t size) {
  return realloc(block, size != 0 ? size : 1);
}

CORE_EXPORT void PyObject_Free(void *block) { free(block); }

// Lets the test driver confirm that these definitions are the ones in use.
CORE_EXPORT int core_pyobject_malloc_passthrough(void) { return 1; }
