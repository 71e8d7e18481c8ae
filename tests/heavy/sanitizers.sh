#!/usr/bin/env bash
# The sanitized run: builds core.so with AddressSanitizer and
# UndefinedBehaviorSanitizer in <build>/asan (CORE_SANITIZE=ON), checks that
# the runtimes are live, then runs the Python test suite of that build through
# CTest and fails on a failing suite or on any sanitizer report, including
# one from a child interpreter whose output a test swallowed.
#
# Environment: CORE_SOURCE_DIR, CORE_BUILD_DIR (the release build, whose asan/
# subfolder is used), CORE_PYTHON, CXX (the compiler; default g++), CORE_JOBS.
# The sanitized build leaves out the suites named by CORE_SANITIZE_SKIP (see
# tests/CMakeLists.txt).
set -euo pipefail
src=${CORE_SOURCE_DIR:?}
python=${CORE_PYTHON:?}
dir=${CORE_BUILD_DIR:?}/asan
. "$(dirname "${BASH_SOURCE[0]}")/settings.sh"
setting_count sanitizers jobs CORE_JOBS $(( ($(nproc) + 1) / 2 ))

# One run at a time in this folder: developers share the build tree.
mkdir -p "$(dirname "$dir")"
exec 9>"$dir.lock"
flock 9

cmake -S "$src" -B "$dir" -DCORE_SANITIZE=ON -DCORE_HEAVY_TESTS=OFF \
  -DPYTHON2="$python" -DCMAKE_CXX_COMPILER="${CXX:-g++}" >/dev/null
cmake --build "$dir" -j "$jobs" >/dev/null

logs=$dir/sanitizer-logs
mkdir -p "$logs"
rm -f "$logs"/*

fail() { echo "sanitizers: $*" >&2; exit 1; }

# The module is instrumented: it calls into both runtimes.
undefined=$(nm -D --undefined-only "$dir/core.so")
grep -q '__asan_report' <<<"$undefined" || fail "core.so has no AddressSanitizer checks"
grep -q '__ubsan_handle' <<<"$undefined" || fail "core.so has no UndefinedBehaviorSanitizer checks"

# The runtimes are live in an interpreter started with the suite's settings:
# the object allocator is routed to malloc, and releasing one object's block
# twice is reported to the log folder with the distinct exit status.
(
  set +e
  # shellcheck disable=SC1091
  source "$dir/sanitizer-env.sh"
  "$python" -c '
import ctypes, sys
sys.path.insert(0, sys.argv[1])
import core  # resolves the runtimes'"'"' entry points, or fails to load
lib = ctypes.CDLL(None)
if lib.core_pyobject_malloc_passthrough() != 1:
    sys.exit("the object allocator is not routed to malloc")
lib.PyObject_Malloc.restype = ctypes.c_void_p
lib.PyObject_Free.argtypes = [ctypes.c_void_p]
block = lib.PyObject_Malloc(16)
lib.PyObject_Free(block)
lib.PyObject_Free(block)
' "$dir" >/dev/null 2>&1
  echo $? >"$logs/canary-status"
)
canary=$(cat "$logs/canary-status")
[ "$canary" = 86 ] || fail "the double-release check ended with status $canary, not 86"
grep -qs 'double-free' "$logs"/asan.* || fail "the double-release check left no report in $logs"
rm -f "$logs"/*

set +e
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
status=$?
set -e

reports=$(find "$logs" -type f | sort)
if [ -n "$reports" ]; then
  while IFS= read -r report; do
    echo "=== $report"
    cat "$report"
  done <<<"$reports"
  fail "$(wc -l <<<"$reports") sanitizer report(s)"
fi
[ "$status" = 0 ] || fail "the suite failed against the sanitized module (ctest status $status)"
echo "sanitizers: $(ctest --test-dir "$dir" -N -E '^tmpdir_' | sed -n 's/^Total Tests: //p') suites passed against the ASan+UBSan module, 0 sanitizer reports"
