#!/usr/bin/env bash
# Builds every fuzz target with clang under ASan + UBSan in the tree scripts/build-sanitized.sh
# makes (${SAN_BUILD_DIR:-build-sanitized}) and runs each (or those whose name matches [pattern]) for [seconds] (default 10),
# starting from seeds written from valid objects and from the corpus earlier runs grew.
# Prints the executions per target. A finding (crash, sanitizer report, undocumented
# exception, unstable write-back, allocation over the limit) leaves its input in
# <build>/fuzz-findings/<target>/ and fails the run.
#
# --deep: the deep pass over the targets of large inputs (ZOK_FUZZ_SHAPED_TARGETS), [seconds]
# (default 300) each. Under ASan, every block of 128 KB or more is a fresh mapping that is
# faulted in and unmapped again; libFuzzer copies each input into such a block before every
# run, so inputs of hundreds of kilobytes cap these targets at hundreds of runs a second. They
# run instead in a second tree under UBSan alone (${DEEP_BUILD_DIR:-build-fuzz-deep}), where
# the heap is reused and the fuzz executables enforce the allocation limit themselves
# (tests/fuzz/AllocationLimit.cpp); they grow the same corpus, and then every input of that
# corpus runs once more under ASan + UBSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deep=0
if [[ ${1:-} == --deep ]]; then
  deep=1
  shift
fi
seconds=${1:-$((deep ? 300 : 10))}
pattern=${2:-.}
build=${SAN_BUILD_DIR:-$root/build-sanitized}
deep_build=${DEEP_BUILD_DIR:-$root/build-fuzz-deep}

SAN_BUILD_DIR=$build "$root/scripts/build-sanitized.sh" --target zok_fuzz_all >/dev/null
fuzz=$build/tests/fuzz
names=()
if ((deep)); then
  IFS=';' read -ra names <"$fuzz/shaped-targets.txt"
  SANITIZERS=undefined SAN_BUILD_DIR=$deep_build "$root/scripts/build-sanitized.sh" \
    --target "${names[@]/#/fuzz_}" >/dev/null
else
  for exe in "$fuzz"/fuzz_*; do names+=("${exe##*/fuzz_}"); done
fi

seeds=$build/fuzz-seeds.$$
trap 'rm -rf "$seeds"' EXIT
"$fuzz/zok_fuzz_seeds" "$seeds" >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
status=0
total=0

# run <executable> <target> <log> [libFuzzer flags]: fuzzes, or with -runs=0 replays, the
# target's corpus and seeds; prints its executions and records a finding.
run() {
  local exe=$1 name=$2 log=$3
  shift 3
  local corpus=$build/fuzz-corpus/$name findings=$build/fuzz-findings/$name
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  # Inputs up to twice the largest seed; no single allocation beyond four times that
  # plus a fixed 16 MB for the context and fixed-size key objects.
  local largest max_len malloc_mb runs
  largest=$(find "$seeds/$name" -type f -printf '%s\n' | sort -n | tail -1)
  max_len=$((2 * largest))
  malloc_mb=$((4 * max_len / 1048576 + 16))
  if ! "$exe" "$@" -max_len="$max_len" -malloc_limit_mb="$malloc_mb" -rss_limit_mb=2048 -timeout=25 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$seeds/$name" >"$log" 2>&1; then
    status=1
    echo "FINDING in $name (input in $findings, log $log):"
    grep -m5 -E "ERROR|fuzz finding|runtime error|out-of-memory|Test unit written" "$log" || tail -5 "$log"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  runs=${runs:-0}
  total=$((total + runs))
  printf '%-26s %12d executions%s\n' "$name" "$runs" "${label:-}"
}

for name in "${names[@]}"; do
  [[ $name =~ $pattern ]] || continue
  if ((deep)); then
    label=" in ${seconds} s (UBSan)" run "$deep_build/tests/fuzz/fuzz_$name" "$name" \
      "$build/fuzz-logs/$name.deep.log" -max_total_time="$seconds"
    label=" replaying its corpus (ASan + UBSan)" run "$fuzz/fuzz_$name" "$name" \
      "$build/fuzz-logs/$name.replay.log" -runs=0
  else
    run "$fuzz/fuzz_$name" "$name" "$build/fuzz-logs/$name.log" -max_total_time="$seconds"
  fi
done
printf '%-26s %12d executions\n' "total" "$total"
exit $status
