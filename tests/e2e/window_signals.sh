#!/usr/bin/env bash
# SIGTERM, SIGHUP and SIGINT close the window as a click on its close box does: the program
# ends by itself, with status 0, within a few seconds.
set -u
# Job control: a script's background job would otherwise start with SIGINT ignored, and a signal
# ignored at the start stays ignored.
set -m
program=$1
status=0
for signal in TERM HUP INT; do
  QT_QPA_PLATFORM=offscreen "$program" &
  pid=$!
  # Signal only once the program catches HUP, INT and TERM (SigCgt bits 0, 1 and 14): a slow
  # start (a sanitizer build, a busy machine) would otherwise meet the default action.
  for _ in $(seq 200); do
    caught=$(awk '/^SigCgt:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
    (( (16#${caught:-0} & 16#4003) == 16#4003 )) && break
    sleep 0.05
  done
  kill -s "$signal" "$pid"
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "SIG$signal: the window is still open after 10 s" >&2
    kill -9 "$pid"
    status=1
  fi
  wait "$pid"
  code=$?
  if [ "$code" != 0 ]; then
    echo "SIG$signal: ended with status $code" >&2
    status=1
  fi
done
exit $status
