#!/usr/bin/env bash
# Installs what is missing, builds, and runs the library's main job in examples/:
# contexts and the NTT, then keys, encryption, byte form and decryption of real
# vectors (Fashion-MNIST test images). Arguments: [count] [key-dir].
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" dataset-fashion-mnist
"$root/scripts/build.sh" -DZOK_BUILD_TESTS=OFF -DZOK_BUILD_BENCH=OFF
build=${BUILD_DIR:-$root/build}

images="$build/examples/t10k-images-idx3-ubyte"
if [ ! -s "$images" ]; then
  gzip -dc /usr/share/datasets/fashion-mnist/t10k-images-idx3-ubyte.gz > "$images.part"
  mv "$images.part" "$images"
fi

"$build/examples/zok_demo_internals"
"$build/examples/zok_demo" "$images" "${1:-200}" "${2:-$build/examples/demo-keys}"
"$build/examples/zok_demo_matrix_mode" "$images" 5000 "${2:-$build/examples/demo-keys}/matrix-mode"
