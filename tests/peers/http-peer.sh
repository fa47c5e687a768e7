#!/usr/bin/env bash
# A web server on 127.0.0.1 for the picture views (fixture "http"): Python's http.server
# over a folder the tests fill (see http-peer.py for the failure paths /status/NNN and
# /stall).
#
#   http-peer.sh start | stop
#
# Writes ${VELMORA_PEERS_DIR}/http.env:
#   VELMORA_HTTP_URL    http://127.0.0.1:PORT/ (the served folder's root)
#   VELMORA_HTTP_ROOT   the served folder; tests write below it, each into a folder of its own
#   VELMORA_HTTP_DIR, VELMORA_HTTP_PID  the peer's own folder and the server's process
. "$(dirname "$0")/peer-lib.sh"

here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3

start() {
  [ -x "$python" ] || peer_fail "$python is missing"
  local dir port pid line
  dir=$(peer_temp_dir)
  mkdir -p "$dir/root"
  # The server takes a free port itself and names it once it listens: a port chosen here
  # could be taken by another process before the server binds it.
  "$python" "$here/http-peer.py" --root "$dir/root" >"$dir/ready" 2>"$dir/server.log" </dev/null &
  pid=$!
  if ! line=$(peer_wait_ready "$dir/ready" "$pid"); then
    peer_end_process "$pid"
    cat "$dir/server.log" >&2 || true
    peer_remove_temp_dir "$dir"
    peer_fail "the web server did not start"
  fi
  port=${line#ready }
  peer_write_env http \
    "VELMORA_HTTP_URL=http://127.0.0.1:$port/" \
    "VELMORA_HTTP_ROOT=$dir/root" \
    "VELMORA_HTTP_DIR=$dir" \
    "VELMORA_HTTP_PID=$pid"
  echo "web server listening on 127.0.0.1:$port ($dir/root)"
}

stop() {
  local dir pid
  dir=$(peer_read_env http VELMORA_HTTP_DIR)
  pid=$(peer_read_env http VELMORA_HTTP_PID)
  rm -f "$(peer_dir)/http.env"
  peer_end_process "$pid"
  peer_remove_temp_dir "$dir"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start | stop" >&2; exit 2 ;;
esac
