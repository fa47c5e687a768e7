#!/usr/bin/env bash
# A PostgreSQL cluster of its own for the offline station tests, which stop and start it
# while stations run (fixture "postgres-offline"; written to postgres-offline.env).
ENV_NAME=postgres-offline exec "$(dirname "$0")/postgres-peer.sh" "$@"
