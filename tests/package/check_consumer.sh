#!/usr/bin/env bash
# Installs the build into a scratch prefix, builds and runs a consumer against it, and
# runs the installed zok tool. The umbrella header, the evaluator's headers and alea's C
# interface build with the Ralvo headers out of the prefix; only the converters need them.
set -euo pipefail
build=$1 consumer=$2 work=$3 cmake=$4
rm -rf "$work"
"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
"$cmake" -S "$consumer" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
mv "$work/prefix/include/Ralvo" "$work/ralvo-headers"
"$cmake" --build "$work/build" --target consumer_cxx17 consumer_cxx20 consumer_c consumer_eval >/dev/null
mv "$work/ralvo-headers" "$work/prefix/include/Ralvo"
"$cmake" --build "$work/build" --target consumer_converters >/dev/null
"$work/build/consumer_cxx17"
"$work/build/consumer_cxx20"
"$work/build/consumer_c"
"$work/build/consumer_eval"
"$work/build/consumer_converters"
"$work/prefix/bin/zok" --version >/dev/null
