#!/usr/bin/env bash
# Fails when libZOKEval.so exports anything of the library it is built from
# (engine, matrix layer, generator, zok:: outside zok::eval) or misses its own interface.
set -euo pipefail
lib=$1
symbols=$(nm -D -C --defined-only "$lib" | awk '{ $1=""; $2=""; print substr($0, 3) }')

# The name a symbol defines: strip "typeinfo for" and friends, then the argument list.
names=$(sed -E 's/^(typeinfo name for|typeinfo for|vtable for|VTT for|guard variable for) //; s/\(.*$//' <<<"$symbols")
leaked=$(grep -E '^(deb::|deb_fb::|hem::|alea_|memoryResetCpu|Ralvo::|zok::)' <<<"$names" \
         | grep -vE '^zok::eval::' || true)
if [ -n "$leaked" ]; then
  echo "symbols of other libraries exported:"; echo "$leaked" | sort -u | head -20; exit 1
fi

for expected in 'zok::eval::Evaluator::search' 'zok::eval::Database::open' 'zok::eval::Database::readNpy' \
                'zok::eval::openEvaluationKeys' 'zok::eval::listPackedRecords'; do
  if ! grep -qF "$expected" <<<"$symbols"; then
    echo "missing exported symbol: $expected"; exit 1
  fi
done
echo "exported symbols: $(wc -l <<<"$symbols"), only zok::eval"
