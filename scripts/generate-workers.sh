#!/usr/bin/env bash
# Adds a region's worth of workers to the local database for the benchmarks (not part of the
# demo): scripts/generate-workers.sh [workers] [institutions] [database] [district left out]
# [districts]; by default 100000 workers at 1000 new schools and kindergartens spread over the
# home region's districts, in the database of the demo (the district left out gets none of
# them; the home region first given districts until it counts as many as `districts`). Run it on
# a database made by scripts/db-setup.sh (schema and demo).
source "$(dirname "$0")/lib.sh"
load_env
[ -n "${STAVREL_PGDATA:-}" ] || die "no local cluster: run scripts/db-setup.sh first"
WORKERS="${1:-100000}"
INSTITUTIONS="${2:-1000}"
DB="${3:-$PG_DB}"
OUTSIDE="${4:-NULL}"
DISTRICTS="${5:-NULL}"
[[ "$WORKERS" =~ ^[0-9]+$ && "$INSTITUTIONS" =~ ^[0-9]+$ ]] || die "workers and institutions are numbers"
[[ "$OUTSIDE" =~ ^([0-9]+|NULL)$ ]] || die "the district left out is a number"
[[ "$DISTRICTS" =~ ^([0-9]+|NULL)$ ]] || die "the districts are a number"
log "adding $WORKERS workers and $INSTITUTIONS institutions to $DB"
{ cat "$ROOT/db/workers.sql"; echo "SELECT pg_temp.stavrel_make_workers($WORKERS, $INSTITUTIONS, 2023, $OUTSIDE, $DISTRICTS);"; } |
  as_pg psql -X -q -v ON_ERROR_STOP=1 -h "$STAVREL_PGDATA" -p "$STAVREL_PGPORT" -U "$STAVREL_PGADMIN" -d "$DB" -f - >/dev/null
as_pg psql -X -q -h "$STAVREL_PGDATA" -p "$STAVREL_PGPORT" -U "$STAVREL_PGADMIN" -d "$DB" -c "analyze" >/dev/null
