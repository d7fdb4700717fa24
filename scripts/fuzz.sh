#!/usr/bin/env bash
# Builds every fuzz target with clang under ASan + UBSan in the tree scripts/build-sanitized.sh
# makes (${SAN_BUILD_DIR:-build-sanitized}) and runs each (or those whose name matches [pattern]) for [seconds] (default 10),
# starting from seeds written from valid objects and from the corpus earlier runs grew.
# Prints the executions per target. A finding (crash, sanitizer report, undocumented
# exception, unstable write-back, allocation over the limit) leaves its input in
# <build>/fuzz-findings/<target>/ and fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-10}
pattern=${2:-.}
build=${SAN_BUILD_DIR:-$root/build-sanitized}

SAN_BUILD_DIR=$build "$root/scripts/build-sanitized.sh" --target zok_fuzz_all >/dev/null

fuzz=$build/tests/fuzz
seeds=$build/fuzz-seeds.$$
trap 'rm -rf "$seeds"' EXIT
"$fuzz/zok_fuzz_seeds" "$seeds" >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
status=0
total=0
for exe in "$fuzz"/fuzz_*; do
  name=${exe##*/fuzz_}
  [[ $name =~ $pattern ]] || continue
  corpus=$build/fuzz-corpus/$name
  findings=$build/fuzz-findings/$name
  log=$build/fuzz-logs/$name.log
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  # Inputs up to twice the largest seed; no single allocation beyond four times that
  # plus a fixed 16 MB for the context and fixed-size key objects.
  largest=$(find "$seeds/$name" -type f -printf '%s\n' | sort -n | tail -1)
  max_len=$((2 * largest))
  malloc_mb=$((4 * max_len / 1048576 + 16))
  if ! "$exe" -max_total_time="$seconds" -max_len="$max_len" -malloc_limit_mb="$malloc_mb" \
      -rss_limit_mb=2048 -timeout=25 -print_final_stats=1 -artifact_prefix="$findings/" \
      "$corpus" "$seeds/$name" >"$log" 2>&1; then
    status=1
    echo "FINDING in $name (input in $findings, log $log):"
    grep -m5 -E "ERROR|fuzz finding|runtime error|out-of-memory|Test unit written" "$log" || tail -5 "$log"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  runs=${runs:-0}
  total=$((total + runs))
  printf '%-26s %12d executions\n' "$name" "$runs"
done
printf '%-26s %12d executions\n' "total" "$total"
exit $status
