#!/usr/bin/env bash
# Configures and builds the project into ${BUILD_DIR:-build}; extra arguments go to cmake.
# ZOK_WERROR=ON turns warnings into errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
jobs=${JOBS:-$(nproc)}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOK_WERROR="${ZOK_WERROR:-OFF}" "$@" >/dev/null
cmake --build "$build" -j "$jobs"
