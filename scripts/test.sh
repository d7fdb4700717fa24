#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite; then runs the
# suite again under ASan + UBSan (build-asan, without benchmarks and examples), the
# thread-sharing test under ThreadSanitizer (build-tsan) and a short fuzz pass of
# every reader (scripts/fuzz.sh, a few seconds per target).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
ctest --test-dir "$build" --output-on-failure -j "$jobs"

# Sanitizer builds: no benchmarks, examples or Python module (an uninstrumented
# interpreter cannot load an ASan library); -O1 keeps their compile time low.
lean=(-DZOK_BUILD_BENCH=OFF -DZOK_BUILD_EXAMPLES=OFF -DZOK_BUILD_PYTHON=OFF
      "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O1 -DNDEBUG")

asan_flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
asan=${ASAN_BUILD_DIR:-$root/build-asan}
BUILD_DIR=$asan "$root/scripts/build.sh" "${lean[@]}" \
  -DCMAKE_C_FLAGS="$asan_flags" -DCMAKE_CXX_FLAGS="$asan_flags"
# The package checks build unsanitized consumers, so they run only above. Impossible
# allocation requests must fail as std::bad_alloc, as they do without ASan.
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$asan" --output-on-failure -j "$jobs" -E '^package_'

tsan=${TSAN_BUILD_DIR:-$root/build-tsan}
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Release "${lean[@]}" \
  -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread >/dev/null
cmake --build "$tsan" -j "$jobs" --target test_threads
TSAN_OPTIONS=halt_on_error=1 "$tsan/tests/threads/test_threads"

"$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-3}"
