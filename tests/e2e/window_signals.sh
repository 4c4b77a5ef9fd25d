#!/usr/bin/env bash
# SIGTERM, SIGHUP and SIGINT close the window as a click on its close box does: the program
# ends by itself, with status 0, within a few seconds.
set -u
program=$1
status=0
for signal in TERM HUP INT; do
  QT_QPA_PLATFORM=offscreen "$program" &
  pid=$!
  sleep 1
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
