#!/usr/bin/env bash
# Fails when a C++ file of the project is not laid out as .clang-format says, or when
# clang-format is missing (tools/packages.txt lists it).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
if ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format is not installed (Debian package clang-format)" >&2
  exit 1
fi
git ls-files -z '*.cc' '*.h' | xargs -0 clang-format --dry-run -Werror
