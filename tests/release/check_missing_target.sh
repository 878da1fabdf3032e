#!/usr/bin/env bash
# A shipping binary without its target fails the configuration, naming it,
# rather than leaving the zip without it.
# Usage: check_missing_target.sh CMAKE SOURCE_DIR WORK_DIR TARGET...
set -u
cmake=$1 source=$2 work=$3
shift 3
status=0
for missing in "$@"; do
  dir=$work/$missing
  rm -rf "$dir" && mkdir -p "$dir" && cp "$source/tests/release/missing_target.cmake" "$dir/CMakeLists.txt"
  output=$("$cmake" -S "$dir" -B "$dir/build" -DPACEMARK_SOURCE_DIR="$source" -DPACEMARK_MISSING="$missing" 2>&1)
  code=$?
  if [ $code = 0 ]; then
    echo "FAIL: configured without $missing"; status=1
  elif ! printf '%s\n' "$output" | tr -s ' \n' ' ' | grep -q "no target for the shipping binaries $missing: "; then
    echo "FAIL: without $missing the configuration says:"; printf '%s\n' "$output"; status=1
  fi
done
[ $status = 0 ] && echo "each of $* missing stops the configuration"
exit $status
