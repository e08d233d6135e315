#!/usr/bin/env bash
# Brings a database of an earlier version of the schema to the version of db/schema, keeping its
# data: the steps of db/upgrade above the database's version, in order, each in one transaction and
# recorded in stavrel_schema_steps. Back the database up first (README, "Upgrading a database").
#   scripts/db-upgrade.sh [--check] [database]            a database of the local cluster (stavrel)
#   scripts/db-upgrade.sh --server [--check] [database]   a region's server, reached as psql reaches
#       it (PGHOST, PGPORT, PGUSER: the database's owner, a password in ~/.pgpass), over TLS checked
#       against the region's root (PGSSLROOTCERT) unless PGSSLMODE=require
#   --check   then compare the database's catalogue with that of a scratch database made anew from
#             db/schema on the same server (which the login must be allowed to create); exit 1 when
#             they differ, with the difference
source "$(dirname "$0")/lib.sh"

SERVER=0
CHECK=0
DB=""
for arg in "$@"; do
  case "$arg" in
    --server) SERVER=1 ;;
    --check) CHECK=1 ;;
    -*) die "usage: scripts/db-upgrade.sh [--server] [--check] [database]" ;;
    *) [ -z "$DB" ] || die "one database at a time"; DB="$arg" ;;
  esac
done
DB="${DB:-$PG_DB}"

if [ "$SERVER" = 1 ]; then
  # Over TCP the server proves who it is before a password goes to it, as with the programs: TLS
  # checked against the region's root (verify-full) unless PGSSLMODE=require says otherwise; the
  # modes that may send the password in clear, or to a server of any name, are refused. A local
  # socket (no PGHOST, or a folder) carries no TLS: the server's machine trusts it by its user.
  # libpq takes a service file's values (PGSERVICE) before the environment's, so that its
  # sslmode=disable would outrank PGSSLMODE: the mode and the root go into each connection's own
  # parameters (run_pg), which outrank both.
  case "${PGSSLMODE:-}" in
    ""|verify-full) tls="sslmode=verify-full"
      region_root="${PGSSLROOTCERT:-$HOME/.postgresql/root.crt}"
      if [ -s "$region_root" ]; then
        tls="$tls sslrootcert=$(conninfo_value "$region_root")"
      elif [ -n "${PGHOST:-}" ] && [[ "$PGHOST" != /* ]]; then
        die "no root certificate of the region to check the server $PGHOST with: name it in PGSSLROOTCERT (README, \"Another PostgreSQL server\")"
      fi ;;
    require) tls="sslmode=require"
      [[ "${PGHOST:-/}" == /* ]] && [ -z "${PGSERVICE:-}" ] ||
        log "PGSSLMODE=require: the server ${PGHOST:-of service $PGSERVICE} is not checked, any machine between may pose as it" ;;
    *) die "PGSSLMODE=$PGSSLMODE may send the password to a server that is not checked: leave PGSSLMODE unset (verify-full, with the region's root in PGSSLROOTCERT)" ;;
  esac
  # A database named after -d goes with the TLS parameters; nothing else of the command changes.
  run_pg() {
    local arg words=() database=0
    for arg in "$@"; do
      if [ "$database" = 1 ]; then words+=("dbname=$(conninfo_value "$arg") $tls"); database=0
      else words+=("$arg"); [ "$arg" != -d ] || database=1; fi
    done
    "${words[@]}"
  }
  PSQL="$PG_BIN/psql"; [ -x "$PSQL" ] || PSQL=psql
  PG_DUMP="$PG_BIN/pg_dump"; [ -x "$PG_DUMP" ] || PG_DUMP=pg_dump
  PG_RESTORE="$PG_BIN/pg_restore"; [ -x "$PG_RESTORE" ] || PG_RESTORE=pg_restore
  connect=()
else
  load_env
  [ -n "${STAVREL_PGDATA:-}" ] || die "no local cluster: run scripts/db-setup.sh first"
  pg_start
  PSQL="$PG_BIN/psql"
  PG_DUMP="$PG_BIN/pg_dump"
  PG_RESTORE="$PG_BIN/pg_restore"
  run_pg() { as_pg "$@"; }
  connect=(-h "$STAVREL_PGDATA" -p "$STAVREL_PGPORT" -U "$STAVREL_PGADMIN")
fi
psql_on() { local db="$1"; shift; run_pg "$PSQL" -X "${connect[@]}" -d "$db" "$@"; }
psql_admin() { run_pg "$PSQL" -X -q -v ON_ERROR_STOP=1 "${connect[@]}" "$@"; }

# The steps alter the tables, which only their owner (or a superuser) may: told before the first
# step, not as a step that fails halfway through the versions.
tables_owner="$(psql_on "$DB" -v ON_ERROR_STOP=1 -Atc "select case when r.rolsuper or pg_has_role(current_user, c.relowner, 'usage')
    then '' else pg_get_userbyid(c.relowner) end
  from pg_class c, pg_roles r where c.oid = to_regclass('public.teachers') and r.rolname = current_user")" ||
  die "cannot connect to the database $DB"
[ -z "$tables_owner" ] ||
  die "the tables of $DB belong to $tables_owner, not to $(psql_on "$DB" -Atc 'select current_user'): run the upgrade as $tables_owner (PGUSER=$tables_owner)"

upgrade_database "$DB"
[ "$CHECK" = 1 ] || exit 0

# The schema as pg_dump writes it, without its comments, the gate's counters (data: one sequence
# per login, named at random), the extensions (never the system's: an administrator's, told
# below; a login that may not create one could not restore it) and what only a superuser sets
# (the rights of the catalogue's large objects and advisory locks, a function's track_counts: an
# owner that is not a superuser could neither restore it nor load it into the database made anew;
# it is compared on its own below). PostgreSQL writes some expressions (a trigger's condition) with more
# parentheses as loaded from the schema files than as restored from a dump: each side is
# written, restored into a scratch database and written again, which both end alike.
raw_dump() {
  local exclude=() s
  for s in $(psql_on "$1" -Atc "select format('%I.%I', n.nspname, c.relname) from pg_class c
                                 join pg_namespace n on n.oid = c.relnamespace
                                 where n.nspname = 'stavrel_gate' and c.relkind = 'S'"); do
    exclude+=(--exclude-table="$s")
  done
  run_pg "$PG_DUMP" "${connect[@]}" --schema-only -Fc "${exclude[@]}" -d "$1" > "$work/raw.dump" &&
    run_pg "$PG_RESTORE" -l < "$work/raw.dump" | grep -v -E '^[0-9]+; [0-9]+ [0-9]+ (EXTENSION - |COMMENT - EXTENSION )' > "$work/raw.list" &&
    run_pg "$PG_RESTORE" --no-owner -L "$work/raw.list" -f - < "$work/raw.dump" |
    grep -v -e "^    SET track_counts TO 'off'\$" -e '^REVOKE ALL ON FUNCTION pg_catalog\.lo_' \
      -e '^REVOKE ALL ON FUNCTION pg_catalog\.pg_\(try_\)\?advisory_' \
      -e '^\(REVOKE\|GRANT\) [A-Z]* ON \(FUNCTION\|TABLE\) pg_catalog\.pg_stat'
}
# What the database leaves to every login that "A region's server" of the README takes from them
# (what only a superuser sets: the catalogue's large objects, advisory locks and statistics of
# accesses, the counters' track_counts; and the database's own temporary tables), a line each,
# named; nothing when all is as the README sets it.
open_rights() {
  local counted
  counted="$(cat "$SCHEMA_DIR"/*.sql | grep -c '^ *ALTER FUNCTION .* SET track_counts = off;')"
  psql_on "$1" -v ON_ERROR_STOP=1 -At -f - <<SQL
select 'large objects: ' || string_agg(p.oid::regprocedure::text, ', ' order by p.oid::regprocedure::text)
  from pg_proc p where p.pronamespace = 'pg_catalog'::regnamespace
   and p.proname in ('lo_creat', 'lo_create', 'lo_from_bytea', 'lo_import', 'lowrite', 'lo_put')
   and has_function_privilege('public', p.oid, 'execute') having count(*) > 0;
select format('advisory locks: %s functions (%s)', count(*), string_agg(distinct p.proname, ', '))
  from pg_proc p where p.pronamespace = 'pg_catalog'::regnamespace and p.proname ~ '^pg_(try_)?advisory_'
   and has_function_privilege('public', p.oid, 'execute') having count(*) > 0;
select to_regprocedure('public.stavrel_access_statistics()') is not null as named \gset
\if :named
select format('the statistics of the accesses of tables, indexes and functions: %s functions and %s views (%s)',
              count(*) filter (where s.object like 'FUNCTION %'), count(*) filter (where s.object like 'TABLE %'),
              string_agg(substr(s.object, 7), ', ' order by s.object) filter (where s.object like 'TABLE %'))
  from public.stavrel_access_statistics() s where s.open_to_all having count(*) > 0;
\endif
select format('temporary tables of database %I', current_database()) from pg_database d
 where d.datname = current_database() and has_database_privilege('public', d.oid, 'temporary');
select format('the counters of identifications counted in the statistics: %s of the %s functions run with track_counts off',
              count(*) filter (where 'track_counts=off' = any(p.proconfig)), $counted)
  from pg_proc p having count(*) filter (where 'track_counts=off' = any(p.proconfig)) <> $counted;
SQL
}
# Scratch databases of the check: made anew from db/schema, and the two written ones restored.
# Made and dropped from the database itself: the logins, the owner among them, may be kept from
# connecting to the cluster's own databases (README, "A region's server").
# A name as SQL quotes it: the database's name may hold capitals or any other character.
quoted() { local n="${1//\"/\"\"}"; printf '"%s"' "$n"; }
scratch="${DB}_check_$$"
scratches=("${scratch}_new" "${scratch}_a" "${scratch}_b")
drop_scratches() {
  local d
  for d in "${scratches[@]}"; do psql_admin -d "$DB" -c "drop database if exists $(quoted "$d")" >/dev/null 2>&1 || true; done
}
trap drop_scratches EXIT
for d in "${scratches[@]}"; do
  psql_admin -d "$DB" -c "create database $(quoted "$d") encoding 'UTF8' template template0" >/dev/null
done
load_schema "${scratch}_new" >/dev/null 2>&1 || die "could not make a database from db/schema"
work="$(mktemp -d)"
trap 'drop_scratches; rm -rf "$work"' EXIT
chmod 755 "$work"   # the database user writes and reads nothing here, but enters

# What the database's administrator added beside the schema (an extension, an index, a storage
# option, a table of his own: names the system never used) is told and left out of the
# comparison; a change of the system's own objects is not.
catalogue_lines "${scratch}_new" > "$work/new.lines" || die "could not read the catalogue of a database made from db/schema"
catalogue_lines "$DB" > "$work/db.lines" || die "could not read the catalogue of $DB"
compare_catalogue "$work/new.lines" "$work/db.lines" "$UPGRADE_DIR/unversioned.catalogue" | grep '^addition' > "$work/additions" || true
describe_additions < "$work/additions" | while IFS= read -r a; do log "database $DB: kept as its administrator added it: $a"; done
# The statements that take the additions out of the restored copy of the database. Each object is
# found by the name its catalogue line gives it and named to the server by its oid (regclass,
# regprocedure), which quotes what needs quoting ("AdminReport"); the names go in as literals only.
without_additions() {
  local kind name q
  while IFS=$'\t' read -r _ kind name _; do
    q="'$(printf '%s' "$name" | sed "s/'/''/g")'"
    case "$kind" in
      index) printf "SELECT format('DROP INDEX %%s', c.oid::regclass) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
  WHERE n.nspname || '.' || c.relname = %s \\gexec\n" "$q" ;;
      option) printf "SELECT format('ALTER %%s %%s RESET (%%I)', CASE c.relkind WHEN 'i' THEN 'INDEX' WHEN 'I' THEN 'INDEX'
    WHEN 'v' THEN 'VIEW' WHEN 'm' THEN 'MATERIALIZED VIEW' ELSE 'TABLE' END, c.oid::regclass, split_part(o, '=', 1))
  FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace, unnest(c.reloptions) o
  WHERE n.nspname || '.' || c.relname || ' ' || split_part(o, '=', 1) = %s \\gexec\n" "$q" ;;
      relation) printf "SELECT format('DROP %%s %%s CASCADE', CASE c.relkind WHEN 'v' THEN 'VIEW' WHEN 'm' THEN 'MATERIALIZED VIEW'
    WHEN 'S' THEN 'SEQUENCE' WHEN 'f' THEN 'FOREIGN TABLE' ELSE 'TABLE' END, c.oid::regclass)
  FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname || '.' || c.relname = %s \\gexec\n" "$q" ;;
      function) printf "SELECT format('DROP ROUTINE %%s CASCADE', p.oid::regprocedure) FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
  WHERE n.nspname || '.' || p.proname || '(' || pg_get_function_identity_arguments(p.oid) || ')' = %s \\gexec\n" "$q" ;;
    esac
  done < "$work/additions"
}

# $1 written into $3 through the scratch database $2, without the additions when $4 is given.
schema_dump() {
  raw_dump "$1" > "$work/raw" || die "could not write the schema of $1"
  psql_admin -d "$2" -f "$work/raw" >/dev/null 2>&1 || die "could not restore the schema of $1"
  if [ -n "${4:-}" ]; then
    without_additions | psql_admin -d "$2" -f - >/dev/null || die "could not set the additions of $1 apart"
  fi
  raw_dump "$2" | grep -v -e '^--' -e '^$' -e '^\\restrict ' -e '^\\unrestrict ' > "$3" || die "could not write the schema of $1 again"
}
schema_dump "${scratch}_new" "${scratch}_a" "$work/new.sql"
schema_dump "$DB" "${scratch}_b" "$work/db.sql" additions
# What it leaves open to every login is told whatever the comparison finds.
open_rights "$DB" > "$work/open" || die "could not read the rights of $DB"
while IFS= read -r line; do log "database $DB: open to every login, which \"A region's server\" of the README closes: $line"; done < "$work/open"
[ ! -s "$work/open" ] || log "database $DB: run the block superuser of \"The system's database on a region's server\" (README) in it as a superuser"
if diff -u "$work/new.sql" "$work/db.sql" > "$work/diff"; then
  log "database $DB: its catalogue is that of a database made anew from db/schema (version $SCHEMA_VERSION)"
else
  cat "$work/diff"
  die "database $DB: its catalogue differs from that of a database made anew from db/schema (above: - anew, + $DB)"
fi
