#!/usr/bin/env bash
# A PostgreSQL cluster of its own for the fault tests, which stop and start it under a
# running station (fixture "postgres-faults"; written to postgres-faults.env).
ENV_NAME=postgres-faults exec "$(dirname "$0")/postgres-peer.sh" "$@"
