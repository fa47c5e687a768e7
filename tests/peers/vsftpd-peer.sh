#!/usr/bin/env bash
# A vsftpd FTP server on 127.0.0.1 for the tests (fixture "vsftpd"), with its own
# configuration: a stand-alone daemon kept in the foreground of its own session, one
# login that may write, active data connections allowed.
#
#   vsftpd-peer.sh start | stop
#
# vsftpd checks logins of system users through PAM; so that a test machine needs no
# account of its own, the login is the anonymous one, mapped to the system user "ftp"
# (any password is taken; any other user name is refused with 530). vsftpd refuses a
# writable root, so the root is read-only and tests write below it.
#
# Writes ${VELMORA_PEERS_DIR}/vsftpd.env:
#   VELMORA_VSFTPD_HOST, VELMORA_VSFTPD_PORT   where it listens (127.0.0.1, a free port)
#   VELMORA_VSFTPD_USER, VELMORA_VSFTPD_PASSWORD  the login
#   VELMORA_VSFTPD_ROOT                        the local folder the login sees as "/"
#   VELMORA_VSFTPD_WRITABLE                    "/pictures", the folder below the root it may write in
#   VELMORA_VSFTPD_OWNER                       the system user its files belong to
. "$(dirname "$0")/peer-lib.sh"

name=vsftpd
daemon=${VELMORA_VSFTPD_BIN:-/usr/sbin/vsftpd}
owner=ftp

start() {
  peer_dir >/dev/null
  [ -x "$daemon" ] || peer_fail "vsftpd is not installed ($daemon missing; run scripts/install-deps)"
  [ "$(id -u)" -eq 0 ] || peer_fail "vsftpd must be started as root (it drops to $owner for the login)"
  id "$owner" >/dev/null 2>&1 || peer_fail "no system user $owner for the vsftpd login"

  local dir
  dir=$(peer_temp_dir)
  chmod 755 "$dir"
  mkdir -p "$dir/root/pictures" "$dir/empty"
  chmod 755 "$dir/root" "$dir/empty"
  chown "$owner" "$dir/root/pictures"
  chmod 755 "$dir/root/pictures"

  local port started=0 pid
  for _ in 1 2 3 4 5; do
    port=$(peer_free_port)
    # vsftpd takes its configuration only from a file that root owns.
    cat >"$dir/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$port
background=NO
run_as_launching_user=NO
anonymous_enable=YES
local_enable=NO
no_anon_password=NO
ftp_username=$owner
anon_root=$dir/root
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_world_readable_only=NO
anon_umask=022
port_enable=YES
pasv_enable=YES
connect_from_port_20=NO
port_promiscuous=NO
pasv_address=127.0.0.1
secure_chroot_dir=$dir/empty
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
ssl_enable=NO
idle_session_timeout=600
data_connection_timeout=120
max_clients=200
max_per_ip=200
xferlog_enable=NO
vsftpd_log_file=$dir/vsftpd.log
dual_log_enable=NO
syslog_enable=NO
use_localtime=NO
hide_ids=YES
CONF
    chmod 600 "$dir/vsftpd.conf"
    setsid "$daemon" "$dir/vsftpd.conf" >"$dir/server.log" 2>&1 </dev/null &
    pid=$!
    # Bounded by time: a loaded machine may take seconds to start it.
    local limit=$((SECONDS + 60))
    while [ "$SECONDS" -lt "$limit" ]; do
      kill -0 "$pid" 2>/dev/null || break
      if /usr/bin/python3 -c 'import socket,sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1)
sys.exit(0 if s.recv(4).startswith(b"220") else 1)' "$port" 2>/dev/null; then
        started=1
        break
      fi
      sleep 0.1
    done
    [ "$started" = 1 ] && break
    peer_end_process "$pid" group
  done
  [ "$started" = 1 ] || { cat "$dir/server.log" >&2 || true; rm -rf -- "$dir"; peer_fail "vsftpd did not start"; }

  peer_write_env "$name" \
    "VELMORA_VSFTPD_HOST=127.0.0.1" \
    "VELMORA_VSFTPD_PORT=$port" \
    "VELMORA_VSFTPD_USER=anonymous" \
    "VELMORA_VSFTPD_PASSWORD=velmora@127.0.0.1" \
    "VELMORA_VSFTPD_ROOT=$dir/root" \
    "VELMORA_VSFTPD_WRITABLE=/pictures" \
    "VELMORA_VSFTPD_OWNER=$owner" \
    "VELMORA_VSFTPD_PID=$pid" \
    "VELMORA_VSFTPD_DIR=$dir"
  echo "vsftpd listening on 127.0.0.1:$port ($dir)"
}

stop() {
  local dir pid
  dir=$(peer_read_env "$name" VELMORA_VSFTPD_DIR)
  pid=$(peer_read_env "$name" VELMORA_VSFTPD_PID)
  rm -f "$(peer_dir)/$name.env"
  # The listener's session holds every login process it forked.
  peer_end_process "$pid" group
  peer_remove_temp_dir "$dir"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start | stop" >&2; exit 2 ;;
esac
