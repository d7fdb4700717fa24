#!/usr/bin/env bash
# Installs what is missing, builds, and runs the library's main job in examples/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DZOK_BUILD_TESTS=OFF -DZOK_BUILD_BENCH=OFF
build=${BUILD_DIR:-$root/build}
"$build/examples/zok_demo" "$@"
