#!/usr/bin/env bash
# Cross-builds the library for 64-bit ARM (aarch64) and runs under qemu-user the tests that pin
# its outputs byte for byte and the kernel equality tests: the same fixtures and digests as on
# x86-64 (keys, queries, results, decryptions, the random generator, the record readers), the
# transforms and the modular arithmetic. Installs what a fresh Debian machine lacks (multiarch
# arm64 packages, the cross compiler, qemu-user) as root or with sudo; idempotent.
# The Python package, benchmarks and examples are not cross-built; the service and the tool are
# configured but not built, since no test below needs them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ARM64_BUILD_DIR:-$root/build-arm64}
jobs=${JOBS:-$(nproc)}

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $sudo dpkg --add-architecture arm64
fi
# The host's build tools and header-only libraries serve both builds; the compiled libraries
# come as arm64 packages beside the host's.
"$root/scripts/install-deps.sh" crossbuild-essential-arm64 qemu-user \
  libssl-dev:arm64 libflatbuffers-dev:arm64 libgtest-dev:arm64

# The test executables; those built with EVERY_LEVEL run at the portable level, the only one
# aarch64 has.
tests=(
  test_core_context                                  # the kernel switch and its levels, context arithmetic
  test_arith test_arith_engine_equality              # NTT, element-wise, wide and row kernels
  test_engine_arith test_engine_fft                  # the engine's modular arithmetic, NTT and FFT
  test_random_alea test_random_sampler               # Keccak, SHAKE, HKDF and sampler digests
  test_engine_ops                                    # digests of keys, ciphertexts and decryptions
  test_io test_hem_arrays test_hem_matrices test_hem_converters # the record readers and writers
  test_query test_query_matrix_mode                  # query and result byte formats
  test_keys_seal test_keys_secret_key test_keys_key_pack test_keys_generator test_keys_ralvo
  test_keys_directory                                # key files, seeded keys, the directory switch
  test_encrypt test_decrypt test_decrypt_matrix_mode # seeded ciphertexts, decryption
  test_ralvo_crypt test_ralvo_keypack test_ralvo_ring_packer
)
# The evaluator's result digests (test_eval) are left out: emulated, its searches alone take
# longer than a quarter of an hour.

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOK_WERROR="${ZOK_WERROR:-ON}" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
  -DZOK_BUILD_BENCH=OFF -DZOK_BUILD_EXAMPLES=OFF -DZOK_BUILD_PYTHON=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target "${tests[@]}"
pattern=$(IFS='|'; echo "${tests[*]}")
ctest --test-dir "$build" --output-on-failure -j "$jobs" -R "^($pattern)(_Portable)?\$"
