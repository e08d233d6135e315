#!/usr/bin/env bash
# Restores a backup made by scripts/backup.sh into a new database of the local cluster: the
# logins first (roles.sql; a login that exists already takes the password and memberships of
# the backup, the cluster's owner stays as the set-up made it), then the database with
# pg_restore, with the database's own settings the backup holds (alter database … set). An
# existing database is never written over. At the end the demo login reads its workers in the new
# database through the ODBC driver, as the programs connect.
#   scripts/restore.sh [--skip-roles] <folder> [new database]   (default: <database>_restored)
#   --skip-roles   the logins are in the cluster already (the backup was taken from it)
source "$(dirname "$0")/lib.sh"
load_env
[ -n "${STAVREL_PGDATA:-}" ] || die "no local cluster: run scripts/run.sh first"
ROLES=1
if [ "${1:-}" = --skip-roles ]; then ROLES=0; shift; fi
[ $# -ge 1 ] && [ $# -le 2 ] || die "usage: scripts/restore.sh [--skip-roles] <folder> [new database]"
folder="$1"
dumps=("$folder"/*.dump)
[ ${#dumps[@]} -eq 1 ] && [ -f "${dumps[0]}" ] || die "$folder holds no single <database>.dump of scripts/backup.sh"
[ "$ROLES" = 0 ] || [ -f "$folder/roles.sql" ] || die "$folder holds no roles.sql"
source_db="$(basename "${dumps[0]}" .dump)"
target="${2:-${source_db}_restored}"
[[ "$target" =~ ^[a-z_][a-z0-9_]*$ ]] || die "a new database's name: small Latin letters, digits and _"
pg_start

psql_admin() {
  as_pg psql -X -q -v ON_ERROR_STOP=1 -h "$STAVREL_PGDATA" -p "$STAVREL_PGPORT" -U "$STAVREL_PGADMIN" "$@"
}
[ -z "$(psql_admin -d postgres -Atc "select 1 from pg_database where datname = '$target'")" ] ||
  die "database $target exists: drop it first (drop database $target) or name another"

# Roles first: the database's grants and row rules name them. pg_dumpall creates each role
# and then sets it; here a role that is there already is only set.
if [ "$ROLES" = 1 ]; then
  log "restoring the logins of $folder/roles.sql"
  sed -E -e "/^(CREATE|ALTER) ROLE $STAVREL_PGADMIN[ ;]/d" \
         -e 's/^CREATE ROLE (.*);$/DO $do$ BEGIN CREATE ROLE \1; EXCEPTION WHEN duplicate_object THEN NULL; END $do$;/' \
         "$folder/roles.sql" |
    PGOPTIONS="-c client_min_messages=warning" psql_admin -d postgres -f -
fi

# The dump keeps the database's own settings (alter database … set, alter role … in database … set:
# the language of the server's messages) for a restore that makes the database under its old name
# (pg_restore --create): here they are read from it and set on the new one. pg_restore reads the
# file itself, without a server.
database_settings() {   # <dump> <new database>: the statements
  local list old
  list="$(mktemp)"
  "$PG_BIN/pg_restore" -C -l "$1" | grep -E '^[0-9]+; [0-9]+ [0-9]+ DATABASE PROPERTIES - ' > "$list" || { rm -f "$list"; return 0; }
  old="$("$PG_BIN/pg_restore" -l "$1" | sed -n 's/^;     dbname: //p')"
  [[ "$old" =~ ^[a-z_][a-z0-9_]*$ ]] || old="\"${old//\"/\"\"}\""
  "$PG_BIN/pg_restore" -C -L "$list" -f - "$1" |
    awk -v from=" DATABASE $old SET " -v to=" DATABASE $2 SET " '/^ALTER (DATABASE|ROLE) / {
      i = index($0, from); if (i) print substr($0, 1, i - 1) to substr($0, i + length(from)) }'
  rm -f "$list"
}
settings="$(database_settings "${dumps[0]}" "$target")" || die "could not read the database's settings from ${dumps[0]}"

log "restoring $source_db into the new database $target"
psql_admin -d postgres -c "create database $target encoding 'UTF8' template template0"
# The database's own rights come from the dump only when pg_restore makes it (--create): its
# logins make no temporary tables; nor does a cluster keep them from its own databases unless
# told (README, "A region's server").
psql_admin -d postgres -c "revoke temporary on database $target from public" \
                       -c "revoke connect on database postgres, template1 from public"
if [ -n "$settings" ]; then
  log "setting the database's own settings of the backup: $(printf '%s' "$settings" | sed 's/^ALTER //; s/;$//' | tr '\n' ';')"
  printf '%s\n' "$settings" | psql_admin -d postgres -f -
fi
as_pg "$PG_BIN/pg_restore" --exit-on-error -h "$STAVREL_PGDATA" -p "$STAVREL_PGPORT" -U "$STAVREL_PGADMIN" \
  -d "$target" < "${dumps[0]}"
psql_admin -d "$target" -c "analyze"
for table in edinstitutes teachers workspaces loginrights; do
  log "$table: $(psql_admin -d "$target" -Atc "select count(*) from $table") rows"
done

# The demo login through the driver, with a data source of its own made for this check (the
# login's password in a file only the user reads, never on a command line).
SCRAMBLE=""
for d in "${STAVREL_BUILD_DIR:-$ROOT/build}" "$ROOT/build" "$ROOT/build-asan"; do
  [ -x "$d/bin/stavrel-scramble" ] && { SCRAMBLE="$d/bin/stavrel-scramble"; break; }
done
if [ -z "$SCRAMBLE" ] || [ -z "$(psql_admin -d postgres -Atc "select 1 from pg_roles where rolname = '$DEMO_LOGIN'")" ]; then
  log "not checked through the data source: no login $DEMO_LOGIN or no build"
  exit 0
fi
root="$(conninfo_value "${STAVREL_PGROOTCERT:-$LOCAL/tls/root.crt}")" || exit 1
check="$(mktemp -d)"
trap 'rm -rf "$check"' EXIT
cat > "$check/odbc.ini" <<INI
[stavrel_restore_check]
Driver=PostgreSQL Unicode
Servername=$STAVREL_PGHOST
Port=$STAVREL_PGPORT
Database=$target
Username=$DEMO_LOGIN
Password=$(printf '%s' "$DEMO_PASSWORD" | "$SCRAMBLE")
SSLmode=verify-full
pqopt=sslrootcert=$root
INI
seen="$(echo "select count(*) from vteachers" |
  ODBCINI="$check/odbc.ini" ODBCSYSINI="$LOCAL/odbcsys" isql -b -x0x09 stavrel_restore_check 2>&1)" ||
  die "login $DEMO_LOGIN cannot read $target through the driver: $seen"
seen="$(printf '%s\n' "$seen" | grep -E '^[0-9]+$' | head -1)"
[ -n "$seen" ] || die "login $DEMO_LOGIN read nothing from $target through the driver"
log "login $DEMO_LOGIN reads $seen workers of $target through the driver"
log "restored: set database=$target in section [database] of the settings files to work with it"
