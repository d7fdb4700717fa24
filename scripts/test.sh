#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs the whole test suite and
# the wheel check (scripts/check-wheel.sh);
# then builds one clang tree under ASan + UBSan (scripts/build-sanitized.sh) and runs the
# suite in it and a short fuzz pass of every reader (scripts/fuzz.sh, a few seconds per
# target) from the same objects; then the thread tests under ThreadSanitizer; last, the
# aarch64 cross build and its tests under qemu-user (scripts/test-arm64.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
export ZOK_WERROR=${ZOK_WERROR:-ON}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
ctest --test-dir "$build" --output-on-failure -j "$jobs"
# The pip road: a wheel of this tree installed into a fresh virtual environment.
"$root/scripts/check-wheel.sh" "$build"

san=${SAN_BUILD_DIR:-$root/build-sanitized}
SAN_BUILD_DIR=$san "$root/scripts/build-sanitized.sh"
# The package checks build unsanitized consumers, so they run only above. Impossible
# allocation requests must fail as std::bad_alloc, as they do without ASan.
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$san" --output-on-failure -j "$jobs" -E '^package_'
SAN_BUILD_DIR=$san "$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-3}"

# Only the thread tests and what they link are built for ThreadSanitizer, at -O1.
tsan=${TSAN_BUILD_DIR:-$root/build-tsan}
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DZOK_BUILD_BENCH=OFF -DZOK_BUILD_EXAMPLES=OFF -DZOK_BUILD_PYTHON=OFF \
  "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O1 -DNDEBUG" \
  -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread >/dev/null
cmake --build "$tsan" -j "$jobs" --target test_threads test_eval_threads
TSAN_OPTIONS=halt_on_error=1 "$tsan/tests/threads/test_threads"
# ThreadSanitizer cannot follow threads started in a forked child: that case runs above only.
TSAN_OPTIONS=halt_on_error=1 "$tsan/tests/eval/test_eval_threads" --gtest_filter=-*Fork*

# Last, the aarch64 cross build and its byte-exact and kernel-equality tests under qemu-user.
"$root/scripts/test-arm64.sh"
