#!/usr/bin/env bash
# Installs what is missing, builds, and runs the examples: contexts and the NTT,
# then encrypted nearest-neighbour search on Fashion-MNIST (the 10,000 test
# images as the database, training images as queries) in the FLAT and BLOCKED
# modes against the plaintext database, in BLOCKED against the database encrypted
# by the client, and in the matrix mode (MM, a batch of queries in one matrix,
# against the first 1000 images), then a matrix-mode batch round trip. The keys
# come from key directories in the work directory (keys-FLAT, keys-BLOCKED,
# keys-MM), made on the first run and kept. Fails unless recall@10 is 1.0 in
# every mode.
# Arguments: [query-count (100)] [work-dir (build/examples/demo)].
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" dataset-fashion-mnist
"$root/scripts/build.sh" -DZOK_BUILD_TESTS=OFF -DZOK_BUILD_BENCH=OFF
build=${BUILD_DIR:-$root/build}

# The uncompressed IDX files next to the demo program.
unpacked() {
  local file="$build/examples/$1"
  if [ ! -s "$file" ]; then
    gzip -dc "/usr/share/datasets/fashion-mnist/$1.gz" > "$file.part"
    mv "$file.part" "$file"
  fi
  echo "$file"
}
database=$(unpacked t10k-images-idx3-ubyte)
queries=$(unpacked train-images-idx3-ubyte)

"$build/examples/zok_demo_internals"
work=${2:-$build/examples/demo}
"$build/examples/zok_demo" "$database" "$queries" "${1:-100}" "$work"
"$build/examples/zok_demo_matrix_mode" "$database" 5000 "$work/keys-MM"
