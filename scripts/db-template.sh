#!/usr/bin/env bash
# Rebuilds the template database of the tests from db/schema.sql and drops the databases
# that earlier test runs left behind. Each test program clones the template.
source "$(dirname "$0")/lib.sh"
load_env
[ -n "${STAVREL_PGDATA:-}" ] || die "no local cluster: run scripts/db-setup.sh first"

psql_admin() {
  as_pg psql -X -q -v ON_ERROR_STOP=1 -h "$STAVREL_PGDATA" -p "$STAVREL_PGPORT" -U "$STAVREL_PGADMIN" "$@"
}

for db in $(psql_admin -d postgres -Atc "select datname from pg_database where datname like 'test\_%' or datname = '$PG_TEMPLATE'"); do
  psql_admin -d postgres -c "alter database \"$db\" is_template false" -c "drop database \"$db\" with (force)"
done
psql_admin -d postgres -c "create database $PG_TEMPLATE encoding 'UTF8' template template0"
psql_admin -d "$PG_TEMPLATE" -f - < "$ROOT/db/schema.sql"
psql_admin -d postgres -c "alter database $PG_TEMPLATE is_template true"
