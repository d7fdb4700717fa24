#!/usr/bin/env bash
# Fails unless the kernel switch is defined once per process: libZOKSimd.so exports it, and
# every other library given uses that copy (an undefined dynamic reference) and holds none of
# its own, not even a hidden one.
set -euo pipefail
switch=$1
shift
functions='zok::detail::simd::(active|select|supported)\('
if [ "$(nm -D -C --defined-only "$switch" | grep -cE " T $functions")" -ne 3 ]; then
  echo "$switch does not export the switch"; exit 1
fi
for lib in "$@"; do
  own=$(nm -C "$lib" 2>/dev/null | grep -E " [TtWw] $functions" || true)
  if [ -n "$own" ]; then
    echo "$lib holds its own switch:"; echo "$own"; exit 1
  fi
  if ! nm -D -C --undefined-only "$lib" | grep -E "$functions" >/dev/null; then
    echo "$lib does not use the shared switch"; exit 1
  fi
  if ! readelf -d "$lib" | grep "NEEDED.*\[$(basename "$(readlink -f "$switch")" | sed -E 's/\.so.*/.so/')" >/dev/null; then
    echo "$lib does not load $switch"; exit 1
  fi
done
echo "one switch: $(basename "$switch"), used by $#"
