#!/usr/bin/env bash
# Builds and runs every benchmark executable (pass a filter regex to narrow them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" libfaiss-dev # the plaintext reference of bench_eval
"$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
filter=${1:-.}
for exe in $(find "$build/bench" -maxdepth 2 -type f -name 'bench_*' -perm -u+x | sort); do
  echo "== $(basename "$exe")"
  "$exe" --benchmark_filter="$filter"
done
