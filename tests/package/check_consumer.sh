#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds and runs a consumer against it.
set -euo pipefail
build=$1 consumer=$2 work=$3 cmake=$4
rm -rf "$work"
"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
"$cmake" -S "$consumer" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
"$cmake" --build "$work/build" >/dev/null
"$work/build/consumer_cxx17"
"$work/build/consumer_cxx20"
"$work/build/consumer_c"
"$work/build/consumer_eval"
