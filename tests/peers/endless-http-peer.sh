#!/usr/bin/env bash
# A web server on 127.0.0.1 whose picture bodies never end (fixture "endless-http"): see
# endless-http-peer.py for its paths /endless, /trickle and /declared/N.
#
#   endless-http-peer.sh start | stop
#
# Writes ${VELMORA_PEERS_DIR}/endless-http.env:
#   VELMORA_ENDLESS_HTTP_URL  http://127.0.0.1:PORT/
#   VELMORA_ENDLESS_HTTP_DIR, VELMORA_ENDLESS_HTTP_PID  the peer's own folder and the server's process
. "$(dirname "$0")/peer-lib.sh"

here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3

start() {
  [ -x "$python" ] || peer_fail "$python is missing"
  local dir port pid line
  dir=$(peer_temp_dir)
  # The server takes a free port itself and names it once it listens: a port chosen here
  # could be taken by another process before the server binds it.
  "$python" "$here/endless-http-peer.py" >"$dir/ready" 2>"$dir/server.log" </dev/null &
  pid=$!
  if ! line=$(peer_wait_ready "$dir/ready" "$pid"); then
    peer_end_process "$pid"
    cat "$dir/server.log" >&2 || true
    peer_remove_temp_dir "$dir"
    peer_fail "the endless web server did not start"
  fi
  port=${line#ready }
  peer_write_env endless-http \
    "VELMORA_ENDLESS_HTTP_URL=http://127.0.0.1:$port/" \
    "VELMORA_ENDLESS_HTTP_DIR=$dir" \
    "VELMORA_ENDLESS_HTTP_PID=$pid"
  echo "endless web server listening on 127.0.0.1:$port"
}

stop() {
  local dir pid
  dir=$(peer_read_env endless-http VELMORA_ENDLESS_HTTP_DIR)
  pid=$(peer_read_env endless-http VELMORA_ENDLESS_HTTP_PID)
  rm -f "$(peer_dir)/endless-http.env"
  peer_end_process "$pid"
  peer_remove_temp_dir "$dir"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start | stop" >&2; exit 2 ;;
esac
