#!/usr/bin/env bash
# Stops the local PostgreSQL cluster of this checkout, the one scripts/run.sh set up;
# scripts/start.sh (or the tests) start it again. Its data stay.
source "$(dirname "$0")/lib.sh"
load_env
data="${STAVREL_PGDATA:-$(pg_data_dir)}"
if as_pg "$PG_BIN/pg_ctl" -D "$data" status >/dev/null 2>&1; then
  log "stopping PostgreSQL in $data"
  as_pg "$PG_BIN/pg_ctl" -D "$data" -m fast -w -t 60 stop >/dev/null
else
  log "the local PostgreSQL of this checkout is not running"
fi
