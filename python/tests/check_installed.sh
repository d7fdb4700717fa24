#!/usr/bin/env bash
# Installs the build into a scratch prefix and uses the zok package from there alone.
set -euo pipefail
build=$1 work=$2 cmake=$3 python=$4 package_dir=$5
rm -rf "$work"
"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
cd "$work"
PYTHONPATH="$work/prefix/$package_dir" PYTHONDONTWRITEBYTECODE=1 "$python" - "$work/prefix" <<'PY'
import sys
import numpy as np
import zok
import zok.distributed

prefix = sys.argv[1]
assert zok.__file__.startswith(prefix) and zok._zok.__file__.startswith(prefix), zok._zok.__file__
context = zok.Context(16)
pack = zok.KeyPack(context)
generator = zok.KeyGenerator(context, pack)
secret = generator.gen_sec_key()
generator.gen_pub_keys(secret)
vector = np.linspace(-1, 1, 16, dtype=np.float32)
query = zok.Encryptor(context, pack).encrypt(vector)
assert np.allclose(zok.Decryptor(context).decrypt_query(query, secret)[:16], vector, atol=1e-4)
PY
