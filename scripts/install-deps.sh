#!/usr/bin/env bash
# Installs the Debian packages a fresh machine lacks for building, testing and the demo.
# Idempotent: installs nothing when everything is present.
set -euo pipefail

packages=(g++ cmake make ninja-build pkg-config binutils curl openssl
          libssl-dev nlohmann-json3-dev libcereal-dev
          libflatbuffers-dev flatbuffers-compiler
          libcli11-dev libgtest-dev libbenchmark-dev libboost1.81-dev
          clang-14 libclang-rt-14-dev
          python3 python3-dev pybind11-dev python3-numpy python3-pytest
          python3-dask python3-distributed python3-venv python3-setuptools python3-pip python3-wheel)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
