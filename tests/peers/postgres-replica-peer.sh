#!/usr/bin/env bash
# A primary PostgreSQL cluster with a hot standby streaming from it, for the failover tests
# (fixture "postgres-replica"; written to postgres-replica.env). The primary is made as the
# "postgres" fixture's cluster is; the standby by pg_basebackup from it, in a folder beside it.
#
# Besides the keys of postgres-peer.sh (the primary's), postgres-replica.env holds:
#   VELMORA_PG_STANDBY_PORT  where the standby listens (127.0.0.1)
#   VELMORA_PG_STANDBY_DATA  the standby's data folder (for pg_ctl promote)
. "$(dirname "$0")/peer-lib.sh"

name=postgres-replica
bin=${VELMORA_PG_BIN:-/usr/lib/postgresql/15/bin}
owner=postgres
[ "$(id -u)" -eq 0 ] || owner=$(id -un)

start() {
  ENV_NAME=$name "$(dirname "$0")/postgres-peer.sh" start >/dev/null || peer_fail "the primary did not start"
  local dir port admin_password
  dir=$(peer_read_env $name VELMORA_PG_DIR)
  port=$(peer_read_env $name VELMORA_PG_PORT)
  admin_password=$(peer_read_env $name VELMORA_PG_ADMIN_PASSWORD)
  # The standby connects over TCP with the superuser's password, as replication needs.
  printf 'host replication all 127.0.0.1/32 scram-sha-256\n' >>"$dir/data/pg_hba.conf"
  peer_as "$owner" "$bin/pg_ctl" -D "$dir/data" reload >/dev/null || peer_fail "the primary did not reload"
  local passfile="$dir/standby.pgpass"
  (umask 077 && printf '127.0.0.1:%s:*:postgres:%s\n' "$port" "$admin_password" >"$passfile")
  [ "$(id -u)" -eq 0 ] && chown "$owner" "$passfile"
  peer_as "$owner" env PGPASSFILE="$passfile" "$bin/pg_basebackup" -h 127.0.0.1 -p "$port" \
    -U postgres -D "$dir/standby" -R -X stream -c fast >"$dir/basebackup.log" 2>&1 ||
    { cat "$dir/basebackup.log" >&2; peer_fail "pg_basebackup failed"; }
  local standby_port started=0
  for _ in 1 2 3 4 5; do
    standby_port=$(peer_restartable_port)
    if peer_as "$owner" "$bin/pg_ctl" -D "$dir/standby" -l "$dir/standby.log" -w -t 60 \
        -o "-c listen_addresses=127.0.0.1 -p $standby_port -k $dir/socket -c fsync=off -c max_connections=200 -c hot_standby=on" \
        start >/dev/null; then
      started=1
      break
    fi
  done
  [ "$started" = 1 ] || { tail -n 30 "$dir/standby.log" >&2 || true; peer_fail "the standby did not start"; }
  local env_file
  env_file="$(peer_dir)/$name.env"
  peer_write_env $name $(cat "$env_file") "VELMORA_PG_STANDBY_PORT=$standby_port" "VELMORA_PG_STANDBY_DATA=$dir/standby"
  echo "PostgreSQL primary on 127.0.0.1:$port, standby on 127.0.0.1:$standby_port ($dir)"
}

stop() {
  local dir
  dir=$(peer_read_env $name VELMORA_PG_DIR)
  if [ -n "$dir" ] && [ -f "$dir/standby/postmaster.pid" ]; then
    peer_as "$owner" "$bin/pg_ctl" -D "$dir/standby" -m fast -w stop >/dev/null || true
  fi
  ENV_NAME=$name "$(dirname "$0")/postgres-peer.sh" stop
}

case "${1:-}" in
  start) shift; start "$@" ;;
  stop) stop ;;
  *) echo "usage: $0 start | stop" >&2; exit 2 ;;
esac
