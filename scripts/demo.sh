#!/usr/bin/env bash
# Installs what is missing, builds, and runs the examples: contexts and the NTT,
# then encrypted nearest-neighbour search on Fashion-MNIST (the 10,000 test
# images as the database, training images as queries) in the FLAT and BLOCKED
# modes against the plaintext database, in BLOCKED against the database encrypted
# by the client, and in the matrix mode (MM, a batch of queries in one matrix,
# against the first 1000 images), then a matrix-mode batch round trip. The keys
# come from key directories in the work directory (keys-FLAT, keys-BLOCKED,
# keys-MM), made on the first run and kept. Then the search server: `zok serve`
# on loopback with the FLAT database and a copy of keys-FLAT without the secret key,
# `zok search` for a few training images, their top-10 checked against plaintext,
# and the server stopped. Fails unless recall@10 is 1.0 in every mode and through
# the server.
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

# The search server on loopback, holding the FLAT database and evaluation keys only.
zok=$build/src/cli/zok
server_keys=$work/keys-FLAT-server
rm -rf "$server_keys" && mkdir -p "$server_keys"
cp "$work/keys-FLAT/EvalKey.bin" "$server_keys/"
"$zok" serve --keys "$server_keys" --db "$work/database.zvdb" --mode flat --listen 127.0.0.1:0 \
  >"$work/server.out" 2>"$work/server.log" &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 600); do grep -q '^serving' "$work/server.out" && break; sleep 0.2; done
url=$(grep -o 'http://127\.0\.0\.1:[0-9]*' "$work/server.out")
echo; echo "== search server: $(head -1 "$work/server.out")"

# A python3 with NumPy (Debian's; a version manager's first on PATH may lack it).
python=python3
python3 -c 'import numpy' 2>/dev/null || python=/usr/bin/python3
# Five training images, unit length and zero-padded like the database, and their plaintext top-10.
"$python" - "$queries" "$work" <<'PY'
import sys
import numpy as np
images, work = sys.argv[1], sys.argv[2]
raw = np.fromfile(images, dtype=np.uint8)
count, rows, cols = (int(x) for x in raw[4:16].view(">u4"))
pixels = raw[16:16 + 5 * rows * cols].reshape(5, rows * cols).astype(np.float64)
pixels /= np.linalg.norm(pixels, axis=1, keepdims=True)
header = np.fromfile(f"{work}/database.zvdb", dtype="<u8", count=3)
dim, n = int(header[1]), int(header[2])
db = np.fromfile(f"{work}/database.zvdb", dtype="<f4", offset=32).reshape(n, dim)
queries = np.zeros((5, dim), dtype=np.float32)
queries[:, :rows * cols] = pixels
np.save(f"{work}/server-queries.npy", queries)
exact = queries.astype(np.float64) @ db.astype(np.float64).T
np.save(f"{work}/server-expected.npy", np.argsort(-exact, axis=1, kind="stable")[:, :10])
PY
"$zok" search --server "$url" --keys "$work/keys-FLAT" "$work/server-queries.npy" --top-k 10 \
  --out "$work/server-top10.npy"
kill -TERM "$server" && wait "$server"
trap - EXIT
"$python" - "$work" <<'PY'
import sys
import numpy as np
work = sys.argv[1]
found = np.load(f"{work}/server-top10.npy")["id"]
expected = np.load(f"{work}/server-expected.npy")
recall = np.mean([len(set(f) & set(e)) / 10 for f, e in zip(found, expected)])
print(f"  through the server: recall@10 {recall:.4f} over {len(found)} queries; server log:")
print("".join("    " + line for line in open(f"{work}/server.log")), end="")
sys.exit(0 if recall == 1.0 else 1)
PY
