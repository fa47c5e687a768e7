#!/usr/bin/env bash
# A pyftpdlib FTP server on 127.0.0.1 for the tests (fixture "pyftpdlib"), active mode
# allowed as on any server.
#
#   pyftpdlib-peer.sh start | stop
#
# Writes ${VELMORA_PEERS_DIR}/pyftpdlib.env:
#   VELMORA_PYFTPD_HOST, VELMORA_PYFTPD_PORT   where it listens (127.0.0.1, a free port)
#   VELMORA_PYFTPD_USER, VELMORA_PYFTPD_PASSWORD  the login (random password)
#   VELMORA_PYFTPD_TRUNCATE_USER               a login (same password) whose stored files lose their last byte
#   VELMORA_PYFTPD_LONG_REPLY_PORT             a server whose greeting line is overlong
#   VELMORA_PYFTPD_ROOT                        the local folder the logins see as "/"
#   VELMORA_PYFTPD_WRITABLE                    "/pictures", a folder below the root tests write into
#   VELMORA_PYFTPD_SERVER                      the server script, for tests that run their own
. "$(dirname "$0")/peer-lib.sh"

name=pyftpdlib
python=/usr/bin/python3
server="$(cd "$(dirname "$0")" && pwd)/pyftpdlib-server.py"

start() {
  "$python" -c 'import pyftpdlib' 2>/dev/null || peer_fail "pyftpdlib is not installed for $python (python3-pyftpdlib)"
  peer_dir >/dev/null
  local dir
  dir=$(peer_temp_dir)
  mkdir -p "$dir/root/pictures"
  local password
  password=$(peer_secret)
  (umask 077 && printf '%s\n' "$password" >"$dir/password")
  setsid "$python" "$server" --root "$dir/root" --user velmora --password-file "$dir/password" \
    --truncate-user velmora_short --long-reply-port 0 >"$dir/ready" 2>"$dir/server.log" &
  local pid=$!
  local line=
  line=$(peer_wait_ready "$dir/ready" "$pid") || true
  case "$line" in
    ready\ *) ;;
    *) kill "$pid" 2>/dev/null || true; tail -n 20 "$dir/server.log" >&2 || true; rm -rf -- "$dir"; peer_fail "pyftpdlib did not start" ;;
  esac
  set -- $line
  peer_write_env "$name" \
    "VELMORA_PYFTPD_HOST=127.0.0.1" \
    "VELMORA_PYFTPD_PORT=$2" \
    "VELMORA_PYFTPD_USER=velmora" \
    "VELMORA_PYFTPD_PASSWORD=$password" \
    "VELMORA_PYFTPD_TRUNCATE_USER=velmora_short" \
    "VELMORA_PYFTPD_LONG_REPLY_PORT=$3" \
    "VELMORA_PYFTPD_ROOT=$dir/root" \
    "VELMORA_PYFTPD_WRITABLE=/pictures" \
    "VELMORA_PYFTPD_SERVER=$server" \
    "VELMORA_PYFTPD_PID=$pid" \
    "VELMORA_PYFTPD_DIR=$dir"
  echo "pyftpdlib listening on 127.0.0.1:$2 ($dir)"
}

stop() {
  local dir pid
  dir=$(peer_read_env "$name" VELMORA_PYFTPD_DIR)
  pid=$(peer_read_env "$name" VELMORA_PYFTPD_PID)
  rm -f "$(peer_dir)/$name.env"
  peer_end_process "$pid"
  peer_remove_temp_dir "$dir"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start | stop" >&2; exit 2 ;;
esac
