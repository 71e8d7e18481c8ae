# The numbers that the heavy runs take from the environment (bash, sourced):
#
#   . "$(dirname "${BASH_SOURCE[0]}")/settings.sh"
#   setting_count RUN VAR NAME DEFAULT
#
# sets VAR to $NAME, or to DEFAULT when NAME is unset or empty. Any other
# value than a positive whole number (CORE_FUZZ_SECONDS=abc would give
# libFuzzer no bound, CORE_JOBS=0 a build of no jobs) ends the run at once
# with one message, "RUN: NAME must be ...", and status 2.
setting_count() {
  local run=$1 var=$2 name=$3 value=${!3:-$4}
  if ! [[ $value =~ ^[0-9]+$ ]] || [ $((10#$value)) = 0 ]; then
    echo "$run: $name must be a positive whole number, not '${!name}'" >&2
    exit 2
  fi
  printf -v "$var" '%d' "$((10#$value))"
}
