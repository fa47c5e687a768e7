#!/usr/bin/env bash
# A throwaway PostgreSQL 15 cluster on 127.0.0.1 for the tests (fixture "postgres").
#
#   postgres-peer.sh start [DATA_DIR]   start; with DATA_DIR, keep the cluster there and reuse it
#   postgres-peer.sh stop               stop; remove the cluster unless it was given a DATA_DIR
#
# Writes ${VELMORA_PEERS_DIR}/postgres.env (ENV_NAME overrides "postgres"):
#   VELMORA_PG_HOST, VELMORA_PG_PORT     where it listens (127.0.0.1, a free port below the ephemeral range)
#   VELMORA_PG_DATABASE                  a database owned by the test login, with orafce
#   VELMORA_PG_USER, VELMORA_PG_PASSWORD the test login (random password; may create databases)
#   VELMORA_PG_URL                       postgresql://HOST:PORT/DATABASE, for velmora-admin --db
#   VELMORA_PG_ADMIN_USER, VELMORA_PG_ADMIN_PASSWORD  a superuser, for tests that act as a DBA
#   VELMORA_PG_DIR, VELMORA_PG_BIN       the cluster's folder and the server programs' folder
# New databases are made from template1, which has orafce, as a DBA would have set it up.
. "$(dirname "$0")/peer-lib.sh"

name=${ENV_NAME:-postgres}
bin=${VELMORA_PG_BIN:-/usr/lib/postgresql/15/bin}
owner=postgres

start() {
  [ -x "$bin/initdb" ] || peer_fail "PostgreSQL 15 is not installed ($bin/initdb missing; run scripts/install-deps)"
  [ -f /usr/share/postgresql/15/extension/orafce.control ] || peer_fail "orafce is not installed (postgresql-15-orafce)"
  if [ "$(id -u)" -eq 0 ]; then id "$owner" >/dev/null 2>&1 || peer_fail "no user $owner to run PostgreSQL as"; fi
  [ "$(id -u)" -eq 0 ] || owner=$(id -un)

  local keep=${1:-} dir fresh=1
  if [ -n "$keep" ]; then
    mkdir -p "$keep"
    dir=$(cd "$keep" && pwd)
    [ "$(id -u)" -eq 0 ] && chown "$owner" "$dir"
    chmod 700 "$dir"
    [ -f "$dir/data/PG_VERSION" ] && fresh=0
  else
    dir=$(peer_temp_dir "$owner")
  fi
  local secrets="$dir/secrets"
  if [ "$fresh" = 1 ]; then
    (umask 077 && printf 'VELMORA_PG_ADMIN_PASSWORD=%s\nVELMORA_PG_PASSWORD=%s\n' "$(peer_secret)" "$(peer_secret)" >"$secrets")
    [ "$(id -u)" -eq 0 ] && chown "$owner" "$secrets"
    local pwfile="$dir/pwfile"
    (umask 077 && sed -n 's/^VELMORA_PG_ADMIN_PASSWORD=//p' "$secrets" >"$pwfile")
    [ "$(id -u)" -eq 0 ] && chown "$owner" "$pwfile"
    peer_as "$owner" "$bin/initdb" -D "$dir/data" -U postgres --pwfile="$pwfile" -A scram-sha-256 \
      -E UTF8 --locale=C >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; peer_fail "initdb failed"; }
    rm -f "$pwfile"
    # The socket folder is private to the cluster's owner, so trusting it admits only root
    # and that owner; everything over TCP needs a password.
    printf 'local all postgres trust\nhost all all 127.0.0.1/32 scram-sha-256\n' >"$dir/data/pg_hba.conf"
    mkdir -p "$dir/socket"
    [ "$(id -u)" -eq 0 ] && chown "$owner" "$dir/socket"
    chmod 700 "$dir/socket"
  fi
  # shellcheck disable=SC1090
  . "$secrets"

  local port started=0
  for _ in 1 2 3 4 5; do
    port=$(peer_restartable_port)
    if peer_as "$owner" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-c listen_addresses=127.0.0.1 -p $port -k $dir/socket -c fsync=off -c max_connections=200" start >/dev/null; then
      started=1
      break
    fi
  done
  [ "$started" = 1 ] || { tail -n 30 "$dir/server.log" >&2 || true; peer_fail "PostgreSQL did not start"; }

  local psql=(peer_as "$owner" "$bin/../bin/psql")
  [ -x "$bin/psql" ] || psql=(peer_as "$owner" psql)
  local sql=("${psql[@]}" -X -q -v ON_ERROR_STOP=1 -h "$dir/socket" -p "$port" -U postgres)
  if [ "$fresh" = 1 ]; then
    "${sql[@]}" -d template1 -c "CREATE EXTENSION IF NOT EXISTS orafce" >/dev/null
    "${sql[@]}" -d postgres -c "CREATE ROLE velmora_test LOGIN CREATEDB PASSWORD '$VELMORA_PG_PASSWORD'" >/dev/null
    "${sql[@]}" -d postgres -c "CREATE DATABASE velmora_test OWNER velmora_test ENCODING 'UTF8' TEMPLATE template1" >/dev/null
  fi

  peer_write_env "$name" \
    "VELMORA_PG_HOST=127.0.0.1" \
    "VELMORA_PG_PORT=$port" \
    "VELMORA_PG_DATABASE=velmora_test" \
    "VELMORA_PG_USER=velmora_test" \
    "VELMORA_PG_PASSWORD=$VELMORA_PG_PASSWORD" \
    "VELMORA_PG_URL=postgresql://127.0.0.1:$port/velmora_test" \
    "VELMORA_PG_ADMIN_USER=postgres" \
    "VELMORA_PG_ADMIN_PASSWORD=$VELMORA_PG_ADMIN_PASSWORD" \
    "VELMORA_PG_DIR=$dir" \
    "VELMORA_PG_KEEP=${keep:+1}" \
    "VELMORA_PG_BIN=$bin"
  echo "PostgreSQL listening on 127.0.0.1:$port ($dir)"
}

stop() {
  local dir keep
  dir=$(peer_read_env "$name" VELMORA_PG_DIR)
  keep=$(peer_read_env "$name" VELMORA_PG_KEEP)
  rm -f "$(peer_dir)/$name.env"
  [ -n "$dir" ] || return 0
  if [ -f "$dir/data/postmaster.pid" ]; then
    local o=$owner
    [ "$(id -u)" -eq 0 ] || o=$(id -un)
    peer_as "$o" "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null || true
  fi
  case "$dir" in
    */velmora-peer.*) [ -z "$keep" ] && rm -rf -- "$dir" ;;
  esac
  return 0
}

case "${1:-}" in
  start) shift; start "$@" ;;
  stop) stop ;;
  *) echo "usage: $0 start [DATA_DIR] | stop" >&2; exit 2 ;;
esac
