#!/usr/bin/env bash
# The memcheck run: every Python test suite, against the release core.so, with
# the suite's interpreter and every child interpreter it starts under
# valgrind's memcheck. CORE_PYTHON points the suites (and support.run_child)
# at a wrapper that runs the real interpreter under valgrind, so only
# interpreters are traced, not the tools that a suite may start. Each process
# writes its own log; the run fails on a failing suite, on any error that
# valgrind-python.supp (beside this script) does not suppress, and names every
# error whose stack has a frame in the module.
#
# Environment: CORE_SOURCE_DIR, CORE_BUILD_DIR (holding the release core.so),
# CORE_PYTHON, CORE_JOBS (suites at once; default one per CPU).
# CORE_VALGRIND_SKIP: suites left out, by default test_binary (it inspects
# the binary with binutils and runs no module code), test_soak (its flat
# resident memory check cannot hold under valgrind, whose own memory grows,
# and its 10,000 rounds per path take minutes there), test_install (it runs
# cmake builds and imports core once, which the other suites do many times
# over), test_build_step (it runs cmake builds and the demo), test_program
# (it reads the plain-Python program and runs no module code),
# test_differential (it sets the plain-Python program, which core.so is not,
# beside core.so on the paths that the other suites run),
# test_bench_smoke (it checks that the benchmark runs, whose children make
# two of those paths), test_sdist (cmake builds and a part of the suite, in
# the unpacked tarball), test_test_command (./test, cmake and ctest in a
# scratch project, and no module code), test_one_binary (test_differential's
# main paths again, here and in other interpreters, which are not traced),
# test_check_engine (it checks engine trees with the program in plain Python
# and loads no core.so) and test_threads (valgrind runs one thread at a time,
# and the suite's threads with their loads of the module take a minute and a
# half there; the sanitizers run checks them).
set -euo pipefail
src=${CORE_SOURCE_DIR:?}
build=${CORE_BUILD_DIR:?}
python=${CORE_PYTHON:?}
. "$(dirname "${BASH_SOURCE[0]}")/settings.sh"
setting_count valgrind jobs CORE_JOBS "$(nproc)"
skip=" ${CORE_VALGRIND_SKIP:-test_binary test_soak test_install test_build_step test_program test_differential test_bench_smoke test_sdist test_test_command test_one_binary test_check_engine test_threads} "
work=$build/valgrind
logs=$work/logs

# One run at a time in this folder: developers share the build tree.
mkdir -p "$(dirname "$work")"
exec 9>"$work.lock"
flock 9

fail() { echo "valgrind: $*" >&2; exit 1; }
[ -f "$build/core.so" ] || fail "no core.so in $build"
command -v valgrind >/dev/null || fail "valgrind is not installed"

rm -rf "$work"
mkdir -p "$logs" "$work/out"
wrapper=$work/python
cat >"$wrapper" <<WRAPPER
#!/bin/sh
# The interpreter under memcheck; see tests/heavy/valgrind.sh.
exec valgrind --tool=memcheck --error-exitcode=97 --leak-check=no \\
  --child-silent-after-fork=yes --num-callers=40 --suppressions="$src/tests/heavy/valgrind-python.supp" \\
  --log-file="$logs/memcheck.%p" "$python" "\$@"
WRAPPER
chmod +x "$wrapper"

suites=()
for script in "$src"/tests/test_*.py; do
  name=$(basename "$script" .py)
  case "$skip" in *" $name "*) continue ;; esac
  suites+=("$name")
done

run_suite() {
  local name=$1 start status
  start=$(date +%s)
  set +e
  env CORE_BUILD_DIR="$build" CORE_SOURCE_DIR="$src" CORE_PYTHON="$wrapper" \
    PYTHONPATH="$build:$src/tests" "$wrapper" "$src/tests/$name.py" \
    >"$work/out/$name.log" 2>&1
  status=$?
  echo "$name $status $(( $(date +%s) - start ))" >"$work/out/$name.status"
}
export -f run_suite
export build src wrapper work
printf '%s\n' "${suites[@]}" | xargs -P "$jobs" -I{} bash -c 'run_suite {}'

# Status 77: every test of the suite skipped (tests/support/runner.py),
# with its reasons.
failed=0
for name in "${suites[@]}"; do
  read -r _ status seconds <"$work/out/$name.status"
  printf 'valgrind: %-24s status %-3s %4ss\n' "$name" "$status" "$seconds"
  if [ "$status" = 77 ]; then
    grep '^skipped: ' "$work/out/$name.log" | sed 's/^/  /' || true
  elif [ "$status" != 0 ]; then
    failed=$((failed + 1))
    tail -n 40 "$work/out/$name.log"
  fi
done

# Totals over every interpreter that ran: the last ERROR SUMMARY of each log.
processes=0; errors=0; suppressed=0; module_errors=0
for log in "$logs"/memcheck.*; do
  processes=$((processes + 1))
  summary=$(grep 'ERROR SUMMARY' "$log" | tail -n 1 || true)
  [ -n "$summary" ] || { echo "valgrind: $log has no summary (the process was killed?)"; errors=$((errors + 1)); continue; }
  n=$(sed -E 's/.*ERROR SUMMARY: ([0-9]+) errors.*/\1/' <<<"$summary")
  s=$(sed -E 's/.*suppressed: ([0-9]+) from.*/\1/' <<<"$summary")
  errors=$((errors + n)); suppressed=$((suppressed + s))
  if [ "$n" != 0 ]; then
    echo "=== $log"
    cat "$log"
    # An error record runs from its heading to the next blank line; it is the
    # module's when one of its frames lies in core.so or the module's sources.
    m=$(awk '/^==[0-9]+== [A-Z]/ { rec = 1; hit = 0 }
             rec && /core\.so|core::|\/(module|launcher|engine)\/[a-z_]+\.(cpp|h)/ { hit = 1 }
             rec && /^==[0-9]+== $/ { if (hit) count++; rec = 0; hit = 0 }
             END { print count + 0 }' "$log")
    module_errors=$((module_errors + m))
  fi
done
echo "valgrind: ${#suites[@]} suites, $processes interpreters under memcheck:" \
  "$errors errors ($module_errors with a frame in core.so), $suppressed interpreter reports suppressed"
[ "$failed" = 0 ] || fail "$failed suite(s) failed under valgrind"
[ "$errors" = 0 ] || fail "$errors memcheck error(s)"
