#!/usr/bin/env bash
# Builds the zok wheel from a clean copy of the sources (the files git tracks or would track),
# reusing the build tree $1, installs it into a fresh virtual environment that takes NumPy
# from the system, and runs a FLAT search with the installed package alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
# The interpreter the build tree's module is made for.
python=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt")
python=${python:-python3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/src"
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [ ! -e "$file" ] || cp --parents "$file" "$work/src"; done)
ZOK_BUILD_DIR=$build "$python" -m pip wheel -q --no-build-isolation --no-deps -w "$work/dist" "$work/src"

"$python" -m venv --system-site-packages --without-pip "$work/venv"
venv=$work/venv/bin/python
# The venv sees the system's pip; without one, ensurepip (python3-venv) puts pip into it.
"$venv" -m pip --version >/dev/null 2>&1 || "$venv" -m ensurepip >/dev/null
"$venv" -m pip install -q --no-deps --no-index "$work"/dist/zok-*.whl

cd "$work"
PYTHONDONTWRITEBYTECODE=1 "$venv" - "$work/venv" <<'PY'
import sys

import numpy as np

import zok

venv = sys.argv[1]
assert zok._zok.__file__.startswith(venv), zok._zok.__file__
# The project's libraries come from the wheel, not from a build tree.
loaded = [line.split()[-1] for line in open("/proc/self/maps") if "libZOK" in line]
assert loaded and all(path.startswith(venv) for path in loaded), loaded

context = zok.Context(64)
pack = zok.KeyPack(context)
generator = zok.KeyGenerator(context, pack)
secret = generator.gen_sec_key()
generator.gen_pub_keys(secret)
rng = np.random.default_rng(7)
items = rng.uniform(-1, 1, (300, 64)).astype(np.float32)
query = rng.uniform(-1, 1, 64).astype(np.float32)
evaluator = zok.Evaluator(zok.Database.from_array(items), pack.eval_key_bytes())
scores = zok.Decryptor(context).decrypt(evaluator.search(zok.Encryptor(context, pack).encrypt(query)), secret)
assert np.allclose(scores, items @ query, atol=1e-2), np.abs(scores - items @ query).max()
print("wheel ok:", zok._zok.__file__)
PY
