# The build step that ./brivane, ./test and bench/run share (bash, sourced):
#
#   . cmake/build_step.sh
#   core_build_lock BUILD            waits for, then holds, the build folder's lock
#   core_configure BUILD [ARG ...]   configures when needed (see below)
#   core_make BUILD [TARGET]         builds what is out of date (make decides)
#   core_build_done                  lets the next build step in, and removes
#                                    the step's log
#   core_build_python BUILD          prints the interpreter the folder is for
#
# BUILD_STEP_QUIET=1 keeps the output of configure and build in a log, shown
# on standard error only when a step fails; the step then exits 1. Otherwise
# the build's output goes to standard output, and configure's is kept unless
# it fails.
#
# The lock (flock on BUILD/.build-lock) lets several scripts start at once in
# one clone: one configures and builds, the others wait for it and then find
# the folder up to date. Take it before core_configure and let go of it before
# the work that follows the build (the demo, the suites, the benchmark).
#
# A folder is configured when it has no cache, when configure arguments are
# given, or when its cache is newer than its last complete build
# (BUILD/.built): a configuration since the build, one that failed too, whose
# cache may name an interpreter that does not run, is made again before the
# cache is trusted. Every call of core_make runs the build itself, so a source
# newer than core.so is always built first.

core_build_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
core_build_log=

core_build_lock() {
  mkdir -p "$1"
  exec 9>"$1/.build-lock"
  if command -v flock >/dev/null 2>&1; then
    flock 9
  fi
}

core_build_done() {
  exec 9>&-
  if [ -n "$core_build_log" ]; then
    rm -f "$core_build_log"
    core_build_log=
    trap - EXIT TERM INT HUP
  fi
}

# Runs a step; quietly, its output goes to standard error if it fails.
core_build_run() {
  if [ -z "${BUILD_STEP_QUIET:-}" ]; then
    "$@" && return 0
    exit 1
  fi
  if [ -z "$core_build_log" ]; then
    core_build_log=$(mktemp)
    trap 'rm -f "$core_build_log"' EXIT
    trap 'exit 143' TERM INT HUP
  fi
  "$@" >"$core_build_log" 2>&1 && return 0
  echo "${BUILD_STEP_NAME:-build}: building the core module failed:" >&2
  cat "$core_build_log" >&2
  exit 1
}

core_configure() {
  local build=$1
  shift
  if [ $# -gt 0 ] || [ ! -f "$build/CMakeCache.txt" ] || [ ! -f "$build/.built" ] ||
     [ "$build/CMakeCache.txt" -nt "$build/.built" ]; then
    if [ -n "${BUILD_STEP_QUIET:-}" ]; then
      core_build_run cmake -S "$core_build_top" -B "$build" "$@"
    else
      # Configure's output is shown only when it fails.
      local output
      if ! output=$(cmake -S "$core_build_top" -B "$build" "$@" 2>&1); then
        printf '%s\n' "$output"
        exit 1
      fi
    fi
  fi
}

core_make() {
  local build=$1 target=${2:-}
  core_build_run cmake --build "$build" -j "$(nproc)" ${target:+--target "$target"}
  touch "$build/.built"
}

core_build_python() {
  local py
  py=$(sed -n 's/^PYTHON2:[A-Z]*=//p' "$1/CMakeCache.txt" 2>/dev/null | head -n 1)
  if [ -z "$py" ]; then
    echo "${BUILD_STEP_NAME:-build}: $1/CMakeCache.txt names no interpreter (PYTHON2)" >&2
    exit 1
  fi
  printf '%s\n' "$py"
}
