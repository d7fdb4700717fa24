#!/usr/bin/env bash
# Configures ${SAN_BUILD_DIR:-build-sanitized} with clang under ASan + UBSan (or the sanitizers
# that $SANITIZERS lists), with libFuzzer's coverage hooks in every object, and builds the given
# targets (default: everything).
# One tree serves both the sanitized test suite and the fuzz targets (scripts/fuzz.sh).
# No benchmarks, examples or Python module (an uninstrumented interpreter cannot load
# an ASan library); -O1 keeps the compile time low.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SAN_BUILD_DIR:-$root/build-sanitized}
jobs=${JOBS:-$(nproc)}

flags="-fsanitize=${SANITIZERS:-address,undefined},fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# Instrumented shared libraries take the sanitizer runtime and libFuzzer's hooks from the
# executable that loads them: their own link must not demand every symbol defined.
undefs="-DCMAKE_CXX_STANDARD_LIBRARIES=-Wl,-z,undefs"
# C programs linking the C++ library need UBSan's C++ runtime part as well.
cxx_runtime="-DCMAKE_EXE_LINKER_FLAGS=-fsanitize-link-c++-runtime -lstdc++"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -gline-tables-only" "-DCMAKE_C_FLAGS_RELEASE=-O1 -gline-tables-only" \
  -DZOK_BUILD_FUZZ=ON -DZOK_BUILD_BENCH=OFF -DZOK_BUILD_EXAMPLES=OFF -DZOK_BUILD_PYTHON=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" "$undefs" "$cxx_runtime" -DZOK_WERROR="${ZOK_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j "$jobs" "$@"
