#!/usr/bin/env bash
# Usage: example/tests/check_python.sh format|lint
# format: fails when a Python file of example/ is not laid out as black says (pyproject.toml);
# lint: fails on what flake8 finds (.flake8). Either fails, saying so, when its tool is missing
# (tools/packages.txt lists both).
set -euo pipefail
example=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
case "${1:-}" in
  format) tool=black; command=(black --check --diff --quiet --config "$example/pyproject.toml" "$example") ;;
  lint) tool=flake8; command=(flake8 --config "$example/.flake8" "$example") ;;
  *) echo "usage: $0 format|lint" >&2; exit 2 ;;
esac
if ! command -v "$tool" >/dev/null; then
  echo "check_python: $tool is not installed (Debian package $tool)" >&2
  exit 1
fi
"${command[@]}"
