// Allocation-failure injector for a Python 2 interpreter with a shared libpython.
//
// Loaded with LD_PRELOAD (tests/alloc/sweep.py starts its workers so), it makes
// the n-th allocation that the interpreter requests after a given point fail,
// and tells whether the n-th was reached and where it was requested.
//
// Use from Python, through ctypes.PyDLL so that the call holds the interpreter
// lock and takes and returns objects:
//
//   lib = ctypes.PyDLL(path)
//   lib.alloc_failure_call.restype = ctypes.py_object
//   lib.alloc_failure_call.argtypes = [ctypes.py_object] * 3 + [ctypes.c_long]
//   answer = lib.alloc_failure_call(callable, args, kwargs_or_None, n)
//   (result, exc_type, exc_value, exc_tb, pending, reached, count, site) = answer
//
// alloc_failure_call resets the counter, arms it, calls PyObject_Call, disarms
// at once and only then builds its answer, so no code of the caller runs
// while armed. n = 0 never fails and only counts. The answer holds the result
// (None after a failure), the exception fetched after the call (a failure's,
// or one left pending beside a result: `pending` is then true), whether the
// n-th allocation was reached, the number of allocations counted (all of them
// when n was not reached), and for the failed allocation `site`: (entry
// point, size requested, frames), frames being (object file, offset, symbol
// or None) from the requesting function outwards, the injector's own frames
// left out. Only the n-th allocation fails: later ones succeed, as when
// memory is short for a moment.
//
// alloc_failure_call_void(function_pointer, n) arms around a C function
// without arguments that reports failure by an exception (a module's init
// function); its answer has the same form, with None as the result.
//
// `import core` is armed in a fresh interpreter per n (the sweep forks a
// worker that has never imported core) around imp.load_dynamic('core',
// <build>/core.so): the loader that the import statement uses for the
// extension module it finds, the dlopen included, without the interpreter's
// search of sys.path. The reference check of a failed import calls initcore
// again through alloc_failure_call_void, failing at the same n.
//
// alloc_failure_site_fd(fd) has the site of every failed allocation written to
// fd at once, as one line "entry size object+offset ...", and the stack of a
// crash (SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL) after it as a line
// "crash <signal> object+offset ...": a worker that crashes leaves both. The
// fields of a line are separated by tabs.
//
// What is counted, one count per request while a call is armed (the
// interpreter lock keeps every other thread out of the interpreter then):
// - PyObject_Malloc, and in a --with-pydebug build _PyObject_DebugMalloc
//   (and 2.7's _PyMem_DebugMalloc), through which every object and PyMem
//   allocation goes there;
// - PyMem_Malloc (in a release build a plain malloc below it);
// - malloc, calloc and realloc called directly by the interpreter's objects:
//   in a release build PyMem_MALLOC and PyMem_RESIZE are the C library's
//   functions in macros (list items, dictionary tables). Calls whose caller is
//   the C library, the loader, the unwinder or this injector are not counted,
//   nor those made inside a counted request (PyObject_Malloc's arenas and
//   large blocks, the debug allocator's inner block);
// - reallocs only when they grow the block: a realloc that shrinks or keeps a
//   block never fails in the C library, and the interpreter relies on it
//   (list deletions move items before the shrink). The old size comes from
//   malloc_usable_size, the debug allocator's header, or for PyObject_Realloc
//   from the decision of the real function: a pool block is moved through a
//   nested PyObject_Malloc, whose old size is the pool's size class; a block
//   of the C library through a nested realloc.
//
// The C library's functions are reached as __libc_malloc and friends: dlsym
// itself allocates, so it cannot find malloc for malloc. The interpreter's
// functions are found with dlsym(RTLD_NEXT).
#include <Python.h>

// A debug build's headers name the debug allocator in these: the definitions
// below are the real symbols.
#undef PyObject_Malloc
#undef PyObject_Realloc
#undef PyMem_Malloc

#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <link.h>
#include <malloc.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#define FAILMALLOC_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);

namespace {

typedef void *(*MallocFn)(size_t);
typedef void *(*ReallocFn)(void *, size_t);

const int kMaxFrames = 48;
const int kMaxRanges = 64;

struct Range {
  uintptr_t start;
  uintptr_t end;
};

// State of the armed call; the interpreter lock makes the armed thread the
// only one that runs interpreter code.
bool armed = false;
long fail_at = 0;
long counted = 0;
bool reached = false;
int site_fd = -1;

struct Site {
  const char *entry;
  size_t size;
  int frames;
  void *frame[kMaxFrames];
};
Site site;

// Callers whose malloc calls are not the interpreter's, and the injector's
// own code (its frames are left out of a site).
Range excluded[kMaxRanges];
int excluded_count = 0;
Range own[8];
int own_count = 0;

// Depth of counted requests and of the injector's own work on this thread.
__thread int depth __attribute__((tls_model("initial-exec"))) = 0;
// The block of a PyObject_Realloc in progress, for the request nested in it.
__thread void *realloc_block __attribute__((tls_model("initial-exec"))) = nullptr;
__thread bool realloc_pending __attribute__((tls_model("initial-exec"))) = false;

template <class Fn>
Fn next_function(Fn *slot, const char *name) {
  if (*slot == nullptr) {
    ++depth;
    *slot = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
    --depth;
  }
  return *slot;
}

MallocFn real_object_malloc, real_mem_malloc, real_debug_malloc, real_mem_debug_malloc;
ReallocFn real_object_realloc, real_debug_realloc, real_mem_debug_realloc;

bool is_system_object(const char *name) {
  static const char *const kSystem[] = {"/libc.so", "/ld-linux", "/libgcc_s.so", "/libdl.so",
                                        "/libpthread.so", "/libm.so", "/libutil.so", "/librt.so",
                                        "/libstdc++.so", "/libffi.so", "linux-vdso"};
  for (const char *system : kSystem) {
    if (strstr(name, system) != nullptr) return true;
  }
  return false;
}

void add_ranges(struct dl_phdr_info *info, Range *ranges, int *count, int capacity) {
  for (int i = 0; i < info->dlpi_phnum && *count < capacity; ++i) {
    const ElfW(Phdr) &segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
    Range &range = ranges[(*count)++];
    range.start = info->dlpi_addr + segment.p_vaddr;
    range.end = range.start + segment.p_memsz;
  }
}

int add_object(struct dl_phdr_info *info, size_t, void *self_base) {
  if (reinterpret_cast<void *>(info->dlpi_addr) == self_base) {
    add_ranges(info, own, &own_count, 8);
    add_ranges(info, excluded, &excluded_count, kMaxRanges);
  } else if (is_system_object(info->dlpi_name)) {
    add_ranges(info, excluded, &excluded_count, kMaxRanges);
  }
  return 0;
}

// The system objects are all loaded by the time a call is armed; objects
// loaded while armed (an extension module) count as the interpreter's.
void find_ranges() {
  Dl_info self;
  ++depth;
  excluded_count = 0;
  own_count = 0;
  if (dladdr(reinterpret_cast<void *>(&find_ranges), &self) != 0)
    dl_iterate_phdr(add_object, self.dli_fbase);
  --depth;
}

bool in_ranges(const Range *ranges, int count, void *address) {
  uintptr_t value = reinterpret_cast<uintptr_t>(address);
  for (int i = 0; i < count; ++i) {
    if (value >= ranges[i].start && value < ranges[i].end) return true;
  }
  return false;
}

// One line "<entry> <size> object+0xoffset ..." on fd, the fields separated by
// tabs, since an object's path may hold spaces.
void write_frames(int fd, const char *entry, size_t size, void *const *frames, int count) {
  char line[4096];
  int used = snprintf(line, sizeof line, "%s\t%zu", entry, size);
  for (int i = 0; i < count && used < static_cast<int>(sizeof line) - 300; ++i) {
    Dl_info info;
    if (dladdr(frames[i], &info) != 0 && info.dli_fname != nullptr) {
      used += snprintf(line + used, sizeof line - used, "\t%s+0x%lx", info.dli_fname,
                       static_cast<unsigned long>(reinterpret_cast<uintptr_t>(frames[i]) -
                                                  reinterpret_cast<uintptr_t>(info.dli_fbase)));
    } else {
      used += snprintf(line + used, sizeof line - used, "\t?+%p", frames[i]);
    }
  }
  used += snprintf(line + used, sizeof line - used, "\n");
  ssize_t ignored = write(fd, line, used);
  (void)ignored;
}

void write_site() { write_frames(site_fd, site.entry, site.size, site.frame, site.frames); }

// A crash after a failed allocation: its stack goes to the site file as a
// line "crash <signal> ..." before the signal takes its course.
void on_crash(int signal_number) {
  if (site_fd >= 0) {
    void *frames[kMaxFrames];
    ++depth;
    int total = backtrace(frames, kMaxFrames);
    write_frames(site_fd, "crash", static_cast<size_t>(signal_number), frames, total);
  }
  raise(signal_number);
}

// Counts one request; true when it is the one to fail.
bool fails(const char *entry, size_t size) {
  if (!armed || depth != 0 || reached) return false;
  ++counted;
  if (counted != fail_at) return false;
  reached = true;
  ++depth;
  site.entry = entry;
  site.size = size;
  void *frames[kMaxFrames];
  int total = backtrace(frames, kMaxFrames);
  site.frames = 0;
  for (int i = 0; i < total; ++i) {
    if (site.frames == 0 && in_ranges(own, own_count, frames[i])) continue;
    site.frame[site.frames++] = frames[i];
  }
  if (site_fd >= 0) write_site();
  --depth;
  return true;
}

// A malloc-family call counts when the interpreter made it itself.
bool libc_call_fails(const char *entry, size_t size, void *caller) {
  if (!armed || depth != 0 || reached) return false;
  if (in_ranges(excluded, excluded_count, caller)) return false;
  return fails(entry, size);
}

// The request nested in a PyObject_Realloc: the real function has decided
// how to move the block. Returns the block, or null when there is none.
void *take_realloc_block() {
  if (!realloc_pending) return nullptr;
  realloc_pending = false;
  return realloc_block;
}

// The size class of a block of the interpreter's pools: the pool header at
// the start of the block's page holds its index (struct pool_header of
// Objects/obmalloc.c: four pointers, then arenaindex and szidx; 8-byte
// classes in 2.6 and 2.7).
size_t pool_block_size(void *block) {
  uintptr_t pool = reinterpret_cast<uintptr_t>(block) & ~static_cast<uintptr_t>(4096 - 1);
  unsigned int size_index = *reinterpret_cast<unsigned int *>(pool + 4 * sizeof(void *) + sizeof(unsigned int));
  return (static_cast<size_t>(size_index) + 1) << 3;
}

// The size that the debug allocator's caller asked for: a big-endian size_t
// two words before the block.
size_t debug_block_size(void *block) {
  const unsigned char *q = static_cast<const unsigned char *>(block) - 2 * sizeof(size_t);
  size_t size = 0;
  for (size_t i = 0; i < sizeof(size_t); ++i) size = (size << 8) | q[i];
  return size;
}

void *no_memory() {
  errno = ENOMEM;
  return nullptr;
}

struct Nested {
  Nested() { ++depth; }
  ~Nested() { --depth; }
};

}  // namespace

// ---------------------------------------------------------------------------
// The C library's functions.

FAILMALLOC_EXPORT void *malloc(size_t size) noexcept {
  if (libc_call_fails("malloc", size, __builtin_return_address(0))) return no_memory();
  Nested nested;
  return __libc_malloc(size);
}

FAILMALLOC_EXPORT void *calloc(size_t count, size_t size) noexcept {
  if (libc_call_fails("calloc", count * size, __builtin_return_address(0))) return no_memory();
  Nested nested;
  return __libc_calloc(count, size);
}

FAILMALLOC_EXPORT void *realloc(void *block, size_t size) noexcept {
  take_realloc_block();
  if (block != nullptr && (size == 0 || size <= malloc_usable_size(block)))
    return __libc_realloc(block, size);
  if (libc_call_fails("realloc", size, __builtin_return_address(0))) return no_memory();
  Nested nested;
  return __libc_realloc(block, size);
}

// ---------------------------------------------------------------------------
// The interpreter's allocator.

FAILMALLOC_EXPORT void *PyObject_Malloc(size_t size) {
  MallocFn real = next_function(&real_object_malloc, "PyObject_Malloc");
  void *block = take_realloc_block();
  if (block != nullptr && size <= pool_block_size(block)) {
    Nested nested;
    return real(size);
  }
  if (fails("PyObject_Malloc", size)) return nullptr;
  Nested nested;
  return real(size);
}

FAILMALLOC_EXPORT void *PyObject_Realloc(void *block, size_t size) {
  ReallocFn real = next_function(&real_object_realloc, "PyObject_Realloc");
  if (depth != 0 || block == nullptr) return real(block, size);
  // The real function keeps the block, or moves it through one nested
  // request that decides.
  realloc_block = block;
  realloc_pending = true;
  void *result = real(block, size);
  realloc_pending = false;
  return result;
}

FAILMALLOC_EXPORT void *PyMem_Malloc(size_t size) {
  MallocFn real = next_function(&real_mem_malloc, "PyMem_Malloc");
  if (fails("PyMem_Malloc", size)) return nullptr;
  Nested nested;
  return real(size);
}

namespace {

void *debug_malloc(MallocFn real, const char *entry, size_t size) {
  if (fails(entry, size)) return nullptr;
  Nested nested;
  return real(size);
}

void *debug_realloc(ReallocFn real, const char *entry, void *block, size_t size) {
  if (block != nullptr && size <= debug_block_size(block)) {
    Nested nested;
    return real(block, size);
  }
  if (fails(entry, size)) return nullptr;
  Nested nested;
  return real(block, size);
}

}  // namespace

FAILMALLOC_EXPORT void *_PyObject_DebugMalloc(size_t size) {
  return debug_malloc(next_function(&real_debug_malloc, "_PyObject_DebugMalloc"),
                      "_PyObject_DebugMalloc", size);
}

FAILMALLOC_EXPORT void *_PyObject_DebugRealloc(void *block, size_t size) {
  return debug_realloc(next_function(&real_debug_realloc, "_PyObject_DebugRealloc"),
                       "_PyObject_DebugRealloc", block, size);
}

// 2.7's debug build keeps the PyMem family apart.
FAILMALLOC_EXPORT void *_PyMem_DebugMalloc(size_t size) {
  return debug_malloc(next_function(&real_mem_debug_malloc, "_PyMem_DebugMalloc"),
                      "_PyMem_DebugMalloc", size);
}

FAILMALLOC_EXPORT void *_PyMem_DebugRealloc(void *block, size_t size) {
  return debug_realloc(next_function(&real_mem_debug_realloc, "_PyMem_DebugRealloc"),
                       "_PyMem_DebugRealloc", block, size);
}

// ---------------------------------------------------------------------------
// The driver's interface.

namespace {

PyObject *site_object() {
  if (!reached) {
    Py_INCREF(Py_None);
    return Py_None;
  }
  PyObject *frames = PyTuple_New(site.frames);
  if (frames == nullptr) return nullptr;
  for (int i = 0; i < site.frames; ++i) {
    Dl_info info;
    PyObject *frame;
    if (dladdr(site.frame[i], &info) != 0 && info.dli_fname != nullptr) {
      frame = Py_BuildValue("(sks)", info.dli_fname,
                            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(site.frame[i]) -
                                                       reinterpret_cast<uintptr_t>(info.dli_fbase)),
                            info.dli_sname);
    } else {
      frame = Py_BuildValue("(sks)", "?",
                            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(site.frame[i])),
                            nullptr);
    }
    if (frame == nullptr) {
      Py_DECREF(frames);
      return nullptr;
    }
    PyTuple_SET_ITEM(frames, i, frame);
  }
  PyObject *result = Py_BuildValue("(snN)", site.entry, static_cast<Py_ssize_t>(site.size), frames);
  return result;
}

PyObject *or_none(PyObject *value) {
  if (value == nullptr) value = Py_None;
  Py_INCREF(value);
  return value;
}

}  // namespace

namespace {

void arm(long n) {
  find_ranges();
  counted = 0;
  reached = false;
  fail_at = n;
  armed = true;
}

// The answer for a call that returned `result` (null after a failure).
PyObject *answer(PyObject *result) {
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  bool pending = PyErr_Occurred() != nullptr;
  if (pending) {
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
  }
  PyObject *where = site_object();
  PyObject *built = nullptr;
  if (where != nullptr) {
    built = Py_BuildValue("(NNNNNNlN)", or_none(result), or_none(type), or_none(value),
                          or_none(traceback), PyBool_FromLong(result != nullptr && pending),
                          PyBool_FromLong(reached), counted, where);
  }
  Py_XDECREF(result);
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  return built;
}

}  // namespace

FAILMALLOC_EXPORT PyObject *alloc_failure_call(PyObject *callable, PyObject *args, PyObject *kwargs,
                                               long n) {
  if (kwargs == Py_None) kwargs = nullptr;
  arm(n);
  PyObject *result = PyObject_Call(callable, args, kwargs);
  armed = false;
  return answer(result);
}

// The same for a C function without arguments that reports failure by an
// exception alone, such as a module's init function: its result is None.
FAILMALLOC_EXPORT PyObject *alloc_failure_call_void(void (*function)(void), long n) {
  arm(n);
  function();
  armed = false;
  Py_INCREF(Py_None);
  PyObject *result = Py_None;
  if (PyErr_Occurred()) {
    Py_DECREF(result);
    result = nullptr;
  }
  return answer(result);
}

FAILMALLOC_EXPORT void alloc_failure_site_fd(int fd) {
  site_fd = fd;
  if (fd < 0) return;
  static const int kSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};
  for (int signal_number : kSignals) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_crash;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(signal_number, &action, nullptr);
  }
}

// backtrace loads the unwinder on its first use, which allocates: done once
// here, before anything is armed.
__attribute__((constructor)) static void prime_backtrace() {
  void *frames[4];
  ++depth;
  backtrace(frames, 4);
  --depth;
}
