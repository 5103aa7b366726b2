#!/usr/bin/env bash
# Installs the Debian packages the project needs when they are missing, then configures and
# builds. Usage: tools/setup.sh [release|sanitize|clang]...   (default: release)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

mapfile -t packages < <(grep -v -E '^\s*(#|$)' tools/packages.txt)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

configs=("$@")
((${#configs[@]})) || configs=(release)
jobs=$(nproc)
for config in "${configs[@]}"; do
  case "$config" in
    release) cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
             cmake --build build -j "$jobs" ;;
    sanitize) cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLORVANE_SANITIZE=ON >/dev/null
              cmake --build build-sanitize -j "$jobs" ;;
    # The fuzz programs only (replay builds) with clang: its warnings, and its UBSan, which
    # checks float-to-integer conversions too, over the readers' corpus.
    clang) cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-19 \
             -DLORVANE_SANITIZE=ON >/dev/null
           cmake --build build-clang -j "$jobs" --target fuzz_programs ;;
    *) echo "unknown configuration: $config" >&2; exit 2 ;;
  esac
done
