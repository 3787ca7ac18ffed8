#!/usr/bin/env bash
# xvfb.sh start|stop STATE: starts an Xvfb on a free display (Xvfb picks it: -displayfd) and records
# its display number in STATE.display and its pid in STATE.pid; stop ends it.
set -u
cmd=${1:?start|stop} state=${2:?state file prefix}
case "$cmd" in
start)
  command -v Xvfb >/dev/null || { echo "xvfb.sh: Xvfb is not installed (apt-get install xvfb)"; exit 1; }
  rm -f "$state.display" "$state.pid"
  # setsid + closed descriptors: the server must outlive this test without holding ctest's pipes.
  setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$state.display" </dev/null >"$state.log" 2>&1 &
  echo $! > "$state.pid"
  for _ in $(seq 1 200); do
    if [ -s "$state.display" ]; then
      echo "xvfb.sh: Xvfb on :$(head -n1 "$state.display") (pid $(cat "$state.pid"))"
      exit 0
    fi
    kill -0 "$(cat "$state.pid")" 2>/dev/null || break
    sleep 0.05
  done
  echo "xvfb.sh: Xvfb did not start"; cat "$state.log" 2>/dev/null; exit 1 ;;
stop)
  if [ -f "$state.pid" ]; then
    pid=$(cat "$state.pid")
    kill "$pid" 2>/dev/null
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -9 "$pid" 2>/dev/null
  fi
  rm -f "$state.display" "$state.pid"
  exit 0 ;;
*) echo "usage: xvfb.sh start|stop STATE"; exit 2 ;;
esac
