#!/usr/bin/env bash
# The long run of test_threads' many threads: eight threads call core.run on
# every path while two load the module again through new paths, under
# sys.setcheckinterval(1), for CORE_THREADS_SECONDS (20 by default) with
# core.so; the plain rendition, which shows that the checks hold, for a
# second. It prints the calls, loads and (on a --with-pydebug interpreter) the
# references left per load, for each rendition.
#
# Environment: CORE_SOURCE_DIR, CORE_BUILD_DIR, CORE_PYTHON.
set -euo pipefail
src=${CORE_SOURCE_DIR:?}
build=${CORE_BUILD_DIR:?}
python=${CORE_PYTHON:?}
. "$(dirname "${BASH_SOURCE[0]}")/settings.sh"
setting_count threads seconds CORE_THREADS_SECONDS 20
[ -f "$build/core.so" ] || { echo "threads: no core.so in $build" >&2; exit 1; }
export CORE_THREADS_SECONDS=$seconds
PYTHONPATH="$build:$src/tests" exec "$python" "$src/tests/test_threads.py" ManyThreadsTests
