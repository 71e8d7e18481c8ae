#!/usr/bin/env bash
# The bounded fuzz run: builds fuzz/ (the libFuzzer harness of core.run, with
# clang) in <build>/fuzz and runs it from the committed seed corpus for
# CORE_FUZZ_SECONDS (default 120). Each input runs on core.so and on
# launcher/program.py, and the two are compared. Any finding (a failed check
# of the harness, a difference between the two, a sanitizer report, a crash,
# a timeout) fails the run and leaves its input in <build>/fuzz/artifacts/.
# New inputs go to <build>/fuzz/corpus, not to the committed fuzz/corpus.
# libFuzzer's final figures are printed, with the number of inputs compared.
#
# Environment: CORE_SOURCE_DIR, CORE_BUILD_DIR, CORE_PYTHON, CORE_FUZZ_CXX
# (default clang++), CORE_FUZZ_SECONDS, CORE_JOBS.
set -euo pipefail
src=${CORE_SOURCE_DIR:?}
python=${CORE_PYTHON:?}
dir=${CORE_BUILD_DIR:?}/fuzz
. "$(dirname "${BASH_SOURCE[0]}")/settings.sh"
setting_count fuzz seconds CORE_FUZZ_SECONDS 120
setting_count fuzz jobs CORE_JOBS $(( ($(nproc) + 1) / 2 ))

# One run at a time in this folder: developers share the build tree.
mkdir -p "$(dirname "$dir")"
exec 9>"$dir.lock"
flock 9

fail() { echo "fuzz: $*" >&2; exit 1; }
command -v "${CORE_FUZZ_CXX:-clang++}" >/dev/null || fail "no ${CORE_FUZZ_CXX:-clang++}"

cmake -S "$src/fuzz" -B "$dir" -DCMAKE_CXX_COMPILER="${CORE_FUZZ_CXX:-clang++}" \
  -DPYTHON2="$python" >/dev/null
cmake --build "$dir" -j "$jobs" >/dev/null

rm -rf "$dir/artifacts" "$dir/corpus"
mkdir -p "$dir/artifacts" "$dir/corpus"
# The dictionary: the launcher's words, from the tests' list of them.
"$python" "$src/fuzz/fuzz_driver.py" --dictionary >"$dir/core.dict"
# The harness ends through libFuzzer's exit (or a finding), never through the
# interpreter's: whatever its run leaves under TMPDIR is removed here.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
trap 'exit 143' TERM INT HUP
set +e
# LeakSanitizer is off: the embedded interpreter keeps its memory until the
# process ends by design; the harness checks reference counts instead.
TMPDIR=$scratch ASAN_OPTIONS=detect_leaks=0:halt_on_error=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  "$dir/core_fuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
  -print_final_stats=1 -detect_leaks=0 -dict="$dir/core.dict" \
  -artifact_prefix="$dir/artifacts/" "$dir/corpus" "$src/fuzz/corpus" \
  >"$dir/fuzz.log" 2>&1
status=$?
set -e

grep -E '^(INFO: Loaded [0-9]+ PC tables|#[0-9]+[[:space:]]+(INITED|DONE))|^stat::' "$dir/fuzz.log" || true
findings=$(find "$dir/artifacts" -type f | sort)
if [ "$status" != 0 ] || [ -n "$findings" ]; then
  tail -n 80 "$dir/fuzz.log"
  while IFS= read -r input; do
    [ -n "$input" ] || continue
    echo "=== finding: $input"
    od -c "$input" | head -n 20
  done <<<"$findings"
  fail "libFuzzer ended with status $status; findings: ${findings:-none}"
fi
compared=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$dir/fuzz.log" | tail -n 1)
echo "fuzz: no findings in ${seconds}s, ${compared:-?} inputs run on both and compared" \
  "($(ls "$dir/corpus" | wc -l) new inputs in $dir/corpus)"
