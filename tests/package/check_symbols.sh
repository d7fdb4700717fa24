#!/usr/bin/env bash
# Fails when libZOK.so exports engine, implementation or Ralvo symbols (libRalvo.so exports
# those), or misses public ones.
set -euo pipefail
lib=$1
symbols=$(nm -D -C --defined-only "$lib" | awk '{ $1=""; $2=""; print substr($0, 3) }')

leaked=$(grep -E '(^|[^A-Za-z_])(deb::|deb_fb::|zok::detail::|Ralvo::)' <<<"$symbols" \
         | grep -vE '^(typeinfo|vtable|VTT)' || true)
# Public signatures may mention detail types as arguments; only functions that live in
# the internal namespaces count as leaks.
leaked=$(grep -E '^(deb::|deb_fb::|zok::detail::|Ralvo::|[^(]*[ ](deb|zok::detail|Ralvo)::)' <<<"$leaked" || true)
if [ -n "$leaked" ]; then
  echo "internal symbols exported:"; echo "$leaked" | head -20; exit 1
fi

for expected in 'zok::Utils::stringToPreset' 'zok::Message::size' 'memoryResetCpu' \
                'typeinfo for zok::InvalidInputError' 'alea_init' 'alea_hkdf' 'zok::makeContext' \
                'zok::makeKeyGenerator' 'zok::KeyPack::saveEncKey' 'zok::Query::deserializeFrom' \
                'hem::RawArray<int, void>::RawArray' 'hem::convertRLWEsToMLWEs'; do
  if ! grep -qF "$expected" <<<"$symbols"; then
    echo "missing exported symbol: $expected"; exit 1
  fi
done
echo "exported symbols: $(wc -l <<<"$symbols"), none internal"
