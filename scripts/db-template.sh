#!/usr/bin/env bash
# Makes the template database of the tests from the schema files in db/schema when they changed
# since it was made (a file's content, name or place in the order), and drops the databases that
# earlier test programs left behind. Each test program clones the template; runs at the same
# time on one cluster leave each other alone.
source "$(dirname "$0")/lib.sh"
load_env
[ -n "${STAVREL_PGDATA:-}" ] || die "no local cluster: run scripts/db-setup.sh first"

psql_admin() {
  as_pg psql -X -q -v ON_ERROR_STOP=1 -h "$STAVREL_PGDATA" -p "$STAVREL_PGPORT" -U "$STAVREL_PGADMIN" "$@"
}

# Test databases are named test_<suite>_<pid>_<random>: drop those whose program has ended.
for db in $(psql_admin -d postgres -Atc "select datname from pg_database where datname like 'test\_%'"); do
  pid="$(printf '%s' "$db" | awk -F_ '{print $(NF-1)}')"
  if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
    psql_admin -d postgres -c "drop database if exists \"$db\" with (force)" 2>/dev/null || true
  fi
done

# The template is the tests' to clone, no login's to connect to (a session in it would keep it from
# being cloned, and could make temporary tables there).
close_template() {
  psql_admin -d postgres -c "revoke connect, temporary on database $1 from public"
}

stamp="$(schema_stamp)"
current="$(psql_admin -d postgres -Atc "select shobj_description(oid, 'pg_database') from pg_database where datname = '$PG_TEMPLATE'")"
if [ "$current" = "$stamp" ]; then
  close_template "$PG_TEMPLATE"
  exit 0
fi

# Built under another name and renamed, so a clone never sees a half-made template.
work="${PG_TEMPLATE}_new_$$"
psql_admin -d postgres -c "create database $work encoding 'UTF8' template template0"
close_template "$work"
if ! load_schema "$work"; then
  psql_admin -d postgres -c "drop database $work"
  exit 1
fi
psql_admin -d postgres -c "comment on database $work is '$stamp'"
if [ -n "$current" ] || psql_admin -d postgres -Atc "select 1 from pg_database where datname = '$PG_TEMPLATE'" | grep -q 1; then
  psql_admin -d postgres -c "alter database $PG_TEMPLATE is_template false" \
                         -c "drop database $PG_TEMPLATE with (force)"
fi
psql_admin -d postgres -c "alter database $work rename to $PG_TEMPLATE" \
                       -c "alter database $PG_TEMPLATE is_template true"
