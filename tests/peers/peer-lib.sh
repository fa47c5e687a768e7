# Shell helpers for test peers: servers that CTest fixtures start on 127.0.0.1 before the
# tests that name them and stop afterwards.
#
# A peer is a script tests/peers/NAME-peer.sh taking "start" or "stop". tests/peers/
# CMakeLists.txt registers every such script as the CTest fixture NAME, so a test says
# `FIXTURES NAME` in velmora_add_test. "start" must leave the server running, write
# ${VELMORA_PEERS_DIR}/NAME.env (KEY=VALUE lines, shell- and test-readable) and exit 0;
# on any failure it exits non-zero, so the tests that need the peer fail instead of
# skipping. "stop" stops the server and removes everything "start" made.
#
# Source this file from a peer script:  . "$(dirname "$0")/peer-lib.sh"

set -euo pipefail

peer_fail() {
  echo "peer: $*" >&2
  exit 1
}

# The folder where peers write how to reach them.
peer_dir() {
  [ -n "${VELMORA_PEERS_DIR:-}" ] || peer_fail "VELMORA_PEERS_DIR is not set"
  mkdir -p "$VELMORA_PEERS_DIR"
  printf '%s\n' "$VELMORA_PEERS_DIR"
}

# A TCP port on 127.0.0.1 that nothing listens on now.
peer_free_port() {
  /usr/bin/python3 -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])'
}

# A TCP port on 127.0.0.1 that nothing listens on now, below the kernel's ephemeral range,
# for a server that tests stop and start again on the same port: while it is stopped, a port
# of that range may be handed to any other socket (a connection's own end, a server asking
# for port 0), and the restart then fails to bind. Falls back to peer_free_port where the
# range leaves no room below it.
peer_restartable_port() {
  /usr/bin/python3 -c 'import random, socket
low = int(open("/proc/sys/net/ipv4/ip_local_port_range").read().split()[0])
port = 0
if low > 11000:
    for _ in range(500):
        candidate = random.randint(10000, low - 1)
        s = socket.socket()
        try:
            s.bind(("127.0.0.1", candidate))
        except OSError:
            continue
        finally:
            s.close()
        port = candidate
        break
if not port:
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
print(port)'
}

# peer_wait_ready FILE PID [SECONDS] : waits until the server PID has written its "ready ..."
# line as the first line of FILE and prints that line; fails once PID has ended or SECONDS
# (120) have passed. A loaded machine may take many seconds to start a Python server, so
# the wait is bounded by time, never by a number of tries.
peer_wait_ready() {
  local file=$1 pid=$2 limit=$((SECONDS + ${3:-120})) line=
  while :; do
    # Only a whole line counts: the server may be writing it just now.
    if [ "$({ wc -l <"$file"; } 2>/dev/null || echo 0)" -ge 1 ]; then
      line=$(head -n 1 "$file")
      case "$line" in
        ready*) printf '%s\n' "$line"; return 0 ;;
      esac
    fi
    kill -0 "$pid" 2>/dev/null || return 1
    [ "$SECONDS" -lt "$limit" ] || return 1
    sleep 0.1
  done
}

# A random secret of letters and digits (no quoting needed anywhere).
peer_secret() {
  od -An -tx1 -N16 /dev/urandom | tr -d ' \n'
}

# peer_write_env NAME KEY=VALUE... : writes NAME.env readable by its owner only, atomically.
peer_write_env() {
  local name=$1
  shift
  local dir
  dir=$(peer_dir)
  local tmp="$dir/.$name.env.$$"
  (umask 077 && printf '%s\n' "$@" >"$tmp")
  mv -f "$tmp" "$dir/$name.env"
}

# peer_read_env NAME KEY : one value from NAME.env (empty when absent).
peer_read_env() {
  local file
  file="$(peer_dir)/$1.env"
  [ -f "$file" ] || return 0
  sed -n "s/^$2=//p" "$file" | head -n 1
}

# A private temporary folder for a peer; when running as root it belongs to the given
# service user, since servers such as PostgreSQL refuse to run as root.
peer_temp_dir() {
  local owner=${1:-}
  local dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/velmora-peer.XXXXXX")
  if [ "$(id -u)" -eq 0 ] && [ -n "$owner" ]; then
    chown "$owner" "$dir"
  fi
  chmod 700 "$dir"
  printf '%s\n' "$dir"
}

# peer_as OWNER COMMAND... : runs COMMAND as OWNER when root, else as ourselves.
peer_as() {
  local owner=$1
  shift
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u "$owner" -- "$@"
  else
    "$@"
  fi
}

# peer_end_process PID [group] : ends a server started by "start" (its whole session with
# "group"), at last by force, and waits for it.
peer_end_process() {
  local pid=$1 target=$1
  [ -n "$pid" ] || return 0
  [ "${2:-}" = group ] && target="-$pid"
  kill -- "$target" 2>/dev/null || true
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 -- "$target" 2>/dev/null || true
}

# peer_remove_temp_dir DIR : removes a folder made by peer_temp_dir (and nothing else).
peer_remove_temp_dir() {
  case "${1:-}" in
    */velmora-peer.*) rm -rf -- "$1" ;;
  esac
  return 0
}
