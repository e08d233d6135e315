#!/usr/bin/env bash
# What the upgrade from version 1 takes at a region's size, on the local cluster: the demo as
# version 1 made it (tests/db/schema-v1-demo.dump) grown by db/workers.sql to N more workers at one
# more school per 100 of them, spread over the districts (3 academic years and 3 places of work
# each), then brought through every step of db/upgrade by scripts/db-upgrade.sh, RUNS times, each
# on a fresh copy of the grown database.
#   bench/bench_upgrade.sh [workers] [runs]        (100000 and 1 by default)
#   scripts/bench.sh bench_upgrade -- [workers] [runs]
# Prints per run: the wall time and that of each step, the write-ahead log written, the server
# process's peak memory (the largest VmHWM of the upgrade's sessions, the shared buffers they read
# included), the database's size before and after, the data folder's peak growth (the log of the
# steps included) and that of its temporary files (which temp_file_limit bounds), the tables the
# final compaction wrote anew, the sizes of teachers, tacyear and workspaces against a copy of
# their rows made anew, and the machine's load. Needs free disk of about 8 GB per 1,000,000
# workers; its databases (bench_upgrade_*) are dropped at its end, its logs kept in
# .local/bench_upgrade/. With BENCH_UPGRADE_KEEP=1 the grown database of version 1 is
# kept (bench_upgrade_v1_<workers>) and used again by the next run of the same size that sets it
# (one that does not makes it anew, and drops it).
source "$(dirname "$0")/../scripts/lib.sh"
load_env
[ -n "${STAVREL_PGDATA:-}" ] || die "no local cluster: run scripts/db-setup.sh first"
WORKERS="${1:-100000}"
RUNS="${2:-1}"
[[ "$WORKERS" =~ ^[0-9]+$ && "$RUNS" =~ ^[1-9][0-9]*$ ]] || die "usage: bench/bench_upgrade.sh [workers] [runs]"
pg_start
connect=(-h "$STAVREL_PGDATA" -p "$STAVREL_PGPORT" -U "$STAVREL_PGADMIN")
psql_on() { local db="$1"; shift; as_pg "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 "${connect[@]}" -d "$db" "$@"; }
value() { psql_on "$1" -At -c "$2"; }
OUT="$LOCAL/bench_upgrade"
mkdir -p "$OUT"

base="bench_upgrade_v1_$WORKERS"
made=()
drop_all() {
  local d
  for d in "${made[@]}"; do psql_on postgres -c "drop database if exists $d with (force)" >/dev/null 2>&1 || true; done
}
trap drop_all EXIT
mb() { awk -v b="$1" 'BEGIN { printf "%.0f MB", b / 1048576 }'; }
# The files the server removes meanwhile (a recycled segment of its log) make du fail: what it
# counted still stands.
dir_kb() { { as_pg du -sk "$STAVREL_PGDATA${1:-}" 2>/dev/null || true; } | cut -f1; }

log "the free disk before: $(df -h --output=avail "$STAVREL_PGDATA" | tail -1 | tr -d ' ')"
kept="$(value postgres "select 1 from pg_database where datname = '$base'")"
if [ -n "$kept" ] && [ "${BENCH_UPGRADE_KEEP:-0}" = 1 ]; then
  log "using $base, kept by an earlier run"
else
  [ -z "$kept" ] || psql_on postgres -c "drop database $base with (force)"
  log "making $base: version 1's demo grown by $WORKERS workers at $((WORKERS / 100)) more schools"
  psql_on postgres -c "create database $base encoding 'UTF8' template template0" >/dev/null
  made+=("$base")
  start=$(date +%s.%N)
  as_pg "$PG_BIN/pg_restore" "${connect[@]}" --exit-on-error -d "$base" < "$ROOT/tests/db/schema-v1-demo.dump"
  [ -z "$(value "$base" "select to_regclass('stavrel_schema_steps')")" ] || die "the fixture is not of version 1"
  { cat "$ROOT/db/workers.sql"; echo "SELECT pg_temp.stavrel_make_workers($WORKERS, $((WORKERS / 100)));"; } |
    psql_on "$base" -f - >/dev/null
  # As a region's database stands: vacuumed and analysed (by autovacuum) since its rows went in.
  psql_on "$base" -c "VACUUM (ANALYZE)"
  log "made in $(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.0f", e - s }') s"
  [ "${BENCH_UPGRADE_KEEP:-0}" != 1 ] || made=()
fi
log "$base: $(value "$base" "select
  (select count(*) from teachers) || ' workers, ' || (select count(*) from tacyear) || ' years, '
  || (select count(*) from workspaces) || ' places, ' || (select count(*) from edinstitutes) || ' institutions, '
  || pg_size_pretty(pg_database_size(current_database()))")"

for run in $(seq "$RUNS"); do
  db="bench_upgrade_run_$$_$run"
  psql_on postgres -c "create database $db template $base" >/dev/null
  made+=("$db")
  psql_on postgres -c "checkpoint"
  size_before=$(value "$db" "select pg_database_size(current_database())")
  lsn_before=$(value postgres "select pg_current_wal_lsn()")
  dir_before=$(dir_kb)
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  runlog="$OUT/run-$run.log"
  start=$(date +%s.%N)
  # Each line of the upgrade with the second it came at.
  { bash "$ROOT/scripts/db-upgrade.sh" "$db" 2>&1; echo "exit $?"; } |
    while IFS= read -r line; do printf '%s %s\n' "$(date +%s.%N)" "$line"; done > "$runlog" &
  upgrade=$!
  # The upgrade's sessions (a server process per step, its title naming the owner and the
  # database), their largest peak; the data folder's largest size; the load.
  peak_kb=0 dir_peak=$dir_before tmp_peak=0 load_peak=0
  while kill -0 "$upgrade" 2>/dev/null; do
    for pid in $(pgrep -f "^postgres: $STAVREL_PGADMIN $db " || true); do
      kb=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
      [ -n "$kb" ] && [ "$kb" -gt "$peak_kb" ] && peak_kb=$kb
    done
    kb=$(dir_kb); [ -n "$kb" ] && [ "$kb" -gt "$dir_peak" ] && dir_peak=$kb
    kb=$(dir_kb /base/pgsql_tmp); [ -n "$kb" ] && [ "$kb" -gt "$tmp_peak" ] && tmp_peak=$kb
    load_peak=$(awk -v a="$load_peak" '{ print ($1 > a) ? $1 : a }' /proc/loadavg)
    sleep 0.5
  done
  wait "$upgrade" || true
  end=$(date +%s.%N)
  grep -q '^[0-9.]* exit 0$' "$runlog" || { cat "$runlog"; die "the upgrade of run $run failed (above)"; }
  lsn_after=$(value postgres "select pg_current_wal_lsn()")
  wal=$(value postgres "select pg_wal_lsn_diff('$lsn_after', '$lsn_before')")
  size_after=$(value "$db" "select pg_database_size(current_database())")
  echo "== run $run of $RUNS: the upgrade of version 1 grown by $WORKERS workers"
  awk -v s="$start" -v e="$end" 'BEGIN { printf "wall time: %.1f s\n", e - s }'
  # A step's time runs from its line to the next one.
  awk -v s="$start" -v e="$end" '
    / == database [^:]*: (step|vacuuming|writing anew)/ { if (name != "") printf "  %-58s %7.1f s\n", name, $1 - at
      name = $0; sub(/^[0-9.]* == database [^:]*: /, "", name); sub(/ \(version.*/, "", name); sub(/ the tables its steps rewrote.*/, "", name); at = $1 }
    / brought to / { if (name != "") printf "  %-58s %7.1f s\n", name, $1 - at; name = "" }' "$runlog"
  echo "write-ahead log: $(mb "$wal")"
  echo "server process peak (VmHWM): $((peak_kb / 1024)) MB"
  echo "database: $(mb "$size_before") before, $(mb "$size_after") after ($(mb $((size_after - size_before))) more)"
  echo "data folder's peak growth: $(mb $(((dir_peak - dir_before) * 1024)))"
  echo "temporary files at most: $(mb $((tmp_peak * 1024)))"
  echo "written anew at their size: $(sed -n 's/.*writing anew at their size the tables its steps rewrote: //p' "$runlog")"
  for t in teachers tacyear workspaces; do
    psql_on "$db" -At -c "create table bench_copy as select * from $t" \
      -c "select '$t: ' || pg_size_pretty(pg_relation_size('$t')) || ', a copy of its rows '
                 || pg_size_pretty(pg_relation_size('bench_copy'))" -c "drop table bench_copy"
  done
  echo "load (1, 5, 15 min): $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after, $load_peak at most; $(nproc) cores"
  psql_on postgres -c "drop database $db with (force)"
done
