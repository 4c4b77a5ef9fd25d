#!/usr/bin/env bash
# Writes a help2man include file holding each subcommand's --help, so the man page of
# vqconv-cli cannot drift from the program either. Usage: man_commands.sh VQCONV-CLI OUT
set -euo pipefail
cli=$1
out=$2
{
  echo "[COMMANDS]"
  for command in bmp8 bmp24 raw export info envi; do
    echo ".SS $command"
    echo ".nf"
    # roff: a backslash is written \e; a line may not begin with a control character.
    "$cli" "$command" --help | sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/"
    echo ".fi"
  done
} >"$out.tmp"
mv "$out.tmp" "$out"
