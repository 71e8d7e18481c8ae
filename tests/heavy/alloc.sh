#!/usr/bin/env bash
# The allocation-failure sweep: tests/alloc/sweep.py makes every allocation
# of `import core` and of each path of core.run fail in turn, with the
# injector tests/alloc/failmalloc.cpp (built as <build>/libfailmalloc.so)
# preloaded into its workers, and fails on a crash, a fatal interpreter error,
# SystemError, a result with an exception pending, an ending that no guard
# gives, or (on a --with-pydebug interpreter) a leaked reference, unless the
# failing allocation was requested by interpreter code listed in the sweep's
# table of interpreter faults. It prints, per path, the number of failures
# tried and their outcomes.
#
# It needs an interpreter with a shared libpython, whose allocator functions
# the preloaded injector can take the place of; otherwise it is skipped (exit
# status 77, which CTest reports as a skip).
#
# Environment: CORE_SOURCE_DIR, CORE_BUILD_DIR, CORE_PYTHON, CORE_JOBS.
set -euo pipefail
src=${CORE_SOURCE_DIR:?}
build=${CORE_BUILD_DIR:?}
python=${CORE_PYTHON:?}
. "$(dirname "${BASH_SOURCE[0]}")/settings.sh"
setting_count alloc jobs CORE_JOBS $(( ($(nproc) + 1) / 2 ))
[ "$jobs" -le 4 ] || jobs=4
injector=$build/libfailmalloc.so

skip() { echo "alloc: skipped: $*"; exit 77; }
shared=$("$python" -c 'from distutils import sysconfig; import sys; sys.stdout.write(str(sysconfig.get_config_var("Py_ENABLE_SHARED")))')
[ "$shared" = 1 ] || skip "$python has no shared libpython (Py_ENABLE_SHARED is $shared)"
[ -f "$injector" ] || skip "no injector at $injector (the build registers it only for a shared libpython)"
[ -f "$build/core.so" ] || { echo "alloc: no core.so in $build" >&2; exit 1; }
command -v addr2line >/dev/null || echo "alloc: no addr2line: sites are named by exported symbols only"

# One run at a time in this folder: developers share the build tree.
exec 9>"$build/alloc.lock"
flock 9

# The workers' folders, removed also when a worker dies before its own cleanup.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
trap 'exit 143' TERM INT HUP
TMPDIR=$scratch CORE_BUILD_DIR="$build" CORE_SOURCE_DIR="$src" \
  "$python" "$src/tests/alloc/sweep.py" --injector "$injector" --jobs "$jobs"
