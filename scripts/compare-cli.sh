#!/usr/bin/env bash
# Compares two builds of vqconv-cli on a few hundred command lines, each run in a fresh copy of
# one fixture folder, and reports every difference in exit status, stdout, stderr and the files
# left behind: scripts/compare-cli.sh OLD_CLI NEW_CLI [-k PATTERN] [-j JOBS] [--keep DIR] [--list] [--show]
# Exit status 0 when the two agree on every case, 1 when some case differs, 2 on wrong usage.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
exec python3 "$here/tests/cli/compare_cli.py" "$@"
