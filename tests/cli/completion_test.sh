#!/usr/bin/env bash
# The bash completion of vqconv-cli, as bash calls it: subcommands, each one's options, the
# values of -e and --type, and names (bitmaps for the bitmap imports, Quillon files for export's
# input, never RAW header files). Usage: completion_test.sh vqconv-cli.bash
set -euo pipefail
source "$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
mkdir folder
touch a.bmp B.BMP c.qln d.raw d.raw.hd1
failed=0
expect() {  # expect "WANTED" WORDS...: completes the last word
  local wanted=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  _vqconv_cli
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  if [ "$got" != "$wanted" ]; then
    echo "FAIL: [$*] gave '$got', wanted '$wanted'"
    failed=1
  fi
}
expect "--help --version bmp24 bmp8 envi export info raw recover " vqconv-cli ""
expect "bmp24 bmp8 " vqconv-cli bm
expect "--help -e -o -q " vqconv-cli raw -
expect "--help --json -q " vqconv-cli info -
expect "--help --type -q " vqconv-cli envi a -
expect "big little " vqconv-cli raw -e ""
expect "float int uint " vqconv-cli envi --type ""
expect "B.BMP a.bmp folder " vqconv-cli bmp8 -o out.qln ""
expect "c.qln folder " vqconv-cli export ""
expect "B.BMP a.bmp c.qln d.raw d.raw.hd1 folder " vqconv-cli export c.qln ""
expect "d.raw " vqconv-cli raw -o x.qln d
expect "B.BMP a.bmp c.qln d.raw d.raw.hd1 folder " vqconv-cli info ""
expect "folder " vqconv-cli recover ""
expect "--help -q " vqconv-cli recover -
exit $failed
