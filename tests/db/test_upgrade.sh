#!/usr/bin/env bash
# The upgrade of a database from an earlier version of the schema (scripts/db-upgrade.sh), on the
# tests' cluster: schema-v1-demo.dump is the demo database as the set-up made it with version 1 of
# the schema (the last that recorded no version), 300 workers, forms and pupils included.
#   tests/db/test_upgrade.sh <source folder>
source "$1/scripts/lib.sh"
load_env
[ -n "${STAVREL_PGDATA:-}" ] || die "no local cluster: run scripts/db-setup.sh first"
FIXTURE="$ROOT/tests/db/schema-v1-demo.dump"
connect=(-h "$STAVREL_PGDATA" -p "$STAVREL_PGPORT" -U "$STAVREL_PGADMIN")
psql_on() { local db="$1"; shift; as_pg "$PG_BIN/psql" -X "${connect[@]}" -d "$db" "$@"; }
psql_admin() { as_pg "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 "${connect[@]}" "$@"; }
upgrade_steps

failures=0
fail() { printf 'FAILED: %s\n' "$*"; failures=$((failures + 1)); }
# Databases of the tests' naming (test_<suite>_<pid>_<n>): what a crashed run leaves is dropped by
# the next scripts/db-template.sh.
made=()
new_db() {   # [template]: sets db
  db="test_upgrade_$$_${#made[@]}"
  psql_admin -d postgres -c "create database $db encoding 'UTF8' template ${1:-template0}" >/dev/null
  made+=("$db")
}
cleanup() { for d in "${made[@]}"; do psql_admin -d postgres -c "drop database if exists $d with (force)" >/dev/null 2>&1; done; }
trap cleanup EXIT
restore_v1() { as_pg "$PG_BIN/pg_restore" "${connect[@]}" --exit-on-error -d "$1" < "$FIXTURE"; }
upgrade() { bash "$ROOT/scripts/db-upgrade.sh" "$@" 2>&1; }

# Every row of every table, by the columns the table had before the upgrade: what a query over the
# database as it was sees, before and after. Not the keys of who sees a worker (vis), which the
# steps work out anew as the rule they keep changes (checked below against those worked out anew).
row_queries() {
  psql_on "$1" -v ON_ERROR_STOP=1 -At -c "
    select format('select %L || '' '' || count(*) || '' '' || md5(coalesce(string_agg(x::text, chr(10) order by x::text), '''')) from (select %s from %I.%I) x;',
                  n.nspname || '.' || c.relname, string_agg(quote_ident(a.attname), ', ' order by a.attnum), n.nspname, c.relname)
    from pg_class c join pg_namespace n on n.oid = c.relnamespace
    join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped
                           and not (a.attname = 'vis' and c.relname in ('teachers', 'tacyear', 'workspaces'))
    where c.relkind = 'r' and n.nspname in ('public', 'stavrel_gate')
    group by n.nspname, c.relname order by 1"
}
rows_of() { psql_on "$1" -v ON_ERROR_STOP=1 -At -f - < "$2"; }

echo "== a database of version 1 is brought to version $SCHEMA_VERSION, its rows kept"
new_db
restore_v1 "$db"
queries="$(mktemp)"; before="$(mktemp)"; after="$(mktemp)"
trap 'cleanup; rm -f "$queries" "$before" "$after"' EXIT
row_queries "$db" > "$queries"
rows_of "$db" "$queries" > "$before"
[ "$(wc -l < "$before")" -gt 40 ] || fail "the fixture holds too few tables: $(wc -l < "$before")"
grep -q '^public.teachers 300 ' "$before" || fail "the fixture's 300 workers are not there"
out="$(upgrade --check "$db")" || fail "the upgrade with its check failed: $out"
grep -q "schema version 1 brought to $SCHEMA_VERSION" <<< "$out" || fail "not upgraded from version 1: $out"
grep -q "its catalogue is that of a database made anew" <<< "$out" || fail "the catalogue is not that of a new database: $out"
[ "$(psql_on "$db" -Atc 'select stavrel_schema_version()')" = "$SCHEMA_VERSION" ] || fail "the version is not recorded"
# The tables whose every row a step wrote anew are left at their size: their old rows are gone
# from the files, not only free for reuse.
rewrote="$(sed -n 's/.*writing anew at their size the tables its steps rewrote: //p' <<< "$out")"
for t in teachers tacyear workspaces; do
  [[ ", $rewrote, " == *", $t, "* ]] || fail "$t is not written anew at its size after the steps: [$rewrote]"
  sizes="$(psql_on "$db" -v ON_ERROR_STOP=1 -Atq -c "create table upgrade_copy as select * from $t" \
    -c "select pg_relation_size('$t') || ' ' || pg_relation_size('upgrade_copy')" -c "drop table upgrade_copy")"
  read -r kept fresh <<< "$sizes"
  [ "$kept" -le $((fresh * 5 / 4 + 8192)) ] || fail "$t takes $kept bytes after the upgrade, a copy of its rows $fresh"
done
steps="$(psql_on "$db" -Atc "select string_agg(version || ' ' || name, ', ' order by version) from stavrel_schema_steps")"
want="1 recorded without a version, recognised"
for s in "${UPGRADE_STEPS[@]}"; do n="$(basename "$s")"; want="$want, $((10#${n%%-*})) $n"; done
[ "$steps" = "$want" ] || fail "the steps recorded are [$steps], not [$want]"
rows_of "$db" "$queries" > "$after"
diff -u "$before" "$after" || fail "rows changed by the upgrade (above)"
stale="$(psql_on "$db" -v ON_ERROR_STOP=1 -At -c "
  select count(*) from teachers t left join stavrel_persons_keys(array(select id from teachers)) k using (id)
   where t.vis is distinct from k.keys or not t.vis @> array['p' || t.id]
     or exists (select 1 from tacyear y where y.idteacher = t.id and y.vis is distinct from t.vis)
     or exists (select 1 from tacyear y join workspaces w on w.idtacyear = y.id where y.idteacher = t.id and w.vis is distinct from t.vis)")"
[ "$stale" = 0 ] || fail "$stale persons keep keys other than those worked out anew, or their years or places do"
out="$(upgrade "$db")" || fail "a second upgrade failed: $out"
grep -q "schema version $SCHEMA_VERSION, up to date" <<< "$out" || fail "a second upgrade did something: $out"
# The check sees what a step would have missed.
psql_on "$db" -q -c "drop policy teachers_read on teachers"
out="$(upgrade --check "$db")" && fail "the check missed a policy that is not there: $out"
grep -q -- '-CREATE POLICY teachers_read ON public.teachers' <<< "$out" || fail "the check does not show the difference: $out"

echo "== a database of version 1 with its administrator's additions is upgraded, the additions kept"
new_db
restore_v1 "$db"
# What a region's administrator adds beside the schema: an extension (whose functions and views
# land in public), an index of his own, a table's and an index's storage options.
psql_on "$db" -q -v ON_ERROR_STOP=1 -c "create extension pg_stat_statements" \
  -c "create index admin_teachers_surname_idx on teachers (surname)" \
  -c "alter table tacyear set (fillfactor = 70)" -c "alter index teachers_pkey set (fillfactor = 80)"
out="$(upgrade --check "$db")" || fail "the upgrade of a database with additions failed: $out"
grep -q "schema version 1 brought to $SCHEMA_VERSION" <<< "$out" || fail "not upgraded from version 1: $out"
grep -q "its catalogue is that of a database made anew" <<< "$out" || fail "the check did not pass: $out"
for a in "extension pg_stat_statements" "index public.admin_teachers_surname_idx on public.teachers" \
         "storage option fillfactor of public.tacyear" "storage option fillfactor of public.teachers_pkey"; do
  # Once by the recognition of version 1, once by the check, in the README's words.
  [ "$(grep -c "kept as its administrator added it: $a\$" <<< "$out")" = 2 ] ||
    fail "the recognition and the check do not both tell the addition [$a]: $out"
done
kept="$(psql_on "$db" -Atc "select (select count(*) from pg_extension where extname = 'pg_stat_statements')
  || ' ' || (to_regclass('admin_teachers_surname_idx') is not null)
  || ' ' || (select array_to_string(reloptions, ',') from pg_class where oid = 'tacyear'::regclass)
  || ' ' || (select array_to_string(reloptions, ',') from pg_class where oid = 'teachers_pkey'::regclass)")"
[ "$kept" = "1 true fillfactor=70 fillfactor=80" ] || fail "the additions are not all there after the upgrade: $kept"
# Vacuumed and analysed after its steps: no dead row left of the rows the steps wrote anew.
dead="$(psql_on "$db" -Atc "select string_agg(relname || ' ' || n_dead_tup || ' dead, vacuumed ' || coalesce(last_vacuum::text, 'never')
                                     || ', analysed ' || coalesce(last_analyze::text, 'never'), '; ')
  from pg_stat_user_tables where relname in ('teachers', 'tacyear', 'workspaces')
                             and (n_dead_tup > 0 or last_vacuum is null or last_analyze is null)")"
[ -z "$dead" ] || fail "the upgrade left dead rows or tables not analysed: $dead"
# Beside the additions, a change of the system's own is still a difference, and told alone.
psql_on "$db" -q -c "drop policy teachers_read on teachers"
out="$(upgrade --check "$db")" && fail "the check missed a policy that is not there beside the additions: $out"
grep -q -- '-CREATE POLICY teachers_read ON public.teachers' <<< "$out" || fail "the check does not show the difference: $out"
grep -E '^[-+]' <<< "$out" | grep -q -e admin_teachers_surname_idx -e fillfactor -e pg_stat_statements &&
  fail "the check shows the additions as differences: $out"

echo "== a step that fails leaves the database as it was"
new_db
restore_v1 "$db"
# A type of the step's table's name: outside the catalogue's lines, so the database is still
# version 1, and the step's first statement fails.
psql_on "$db" -q -c "create type stavrel_schema_steps as enum ('x')"
out="$(upgrade "$db")" && fail "an upgrade with a failing step succeeded: $out"
grep -q "step 002-versions.sql failed: nothing of it was applied; the database $db holds version 1" <<< "$out" ||
  fail "the failed step is not told: $out"
[ -z "$(psql_on "$db" -Atc "select to_regprocedure('stavrel_schema_version()')")" ] || fail "a part of the failed step stayed"

echo "== a database without a version that is not version 1 is refused as it is"
new_db
restore_v1 "$db"
psql_on "$db" -q -c "drop function stavrel_institution_places(integer)"
out="$(upgrade "$db")" && fail "an unknown schema was upgraded: $out"
grep -q "recorded no version number and is not" <<< "$out" || fail "the refusal does not say why: $out"
grep -q "scripts/db-setup.sh --reset" <<< "$out" || fail "the refusal does not say what to do: $out"
[ -z "$(psql_on "$db" -Atc "select to_regclass('stavrel_schema_steps')")" ] || fail "the refused database was changed"

echo "== a database of a newer version is refused"
new_db "$STAVREL_TEMPLATE_DB"
psql_on "$db" -q -c "insert into stavrel_schema_steps (version, name) values ($((SCHEMA_VERSION + 1)), 'later')"
out="$(upgrade "$db")" && fail "a newer database was upgraded: $out"
grep -q "holds version $((SCHEMA_VERSION + 1)) of the schema, newer than these scripts' $SCHEMA_VERSION" <<< "$out" ||
  fail "the refusal of a newer version does not say so: $out"

echo "== an owner that is not a superuser loads db/schema the README's way"
owner="test_upgrade_owner_$$"
psql_admin -d postgres -c "create role $owner login" >/dev/null
trap 'cleanup; psql_admin -d postgres -c "drop role if exists $owner" >/dev/null 2>&1; rm -f "$queries" "$before" "$after"' EXIT
new_db
psql_admin -d postgres -c "alter database $db owner to $owner" >/dev/null
log_file="$(mktemp)"
loaded=0
for f in "$ROOT"/db/schema/*.sql; do
  as_pg "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 -h "$STAVREL_PGDATA" -p "$STAVREL_PGPORT" -U "$owner" -d "$db" -f - < "$f" \
    >> "$log_file" 2>&1 || break
  loaded=$((loaded + 1))
done
files=("$ROOT"/db/schema/*.sql)
[ "$loaded" = "${#files[@]}" ] || fail "the load stopped after $loaded of ${#files[@]} files: $(tail -3 "$log_file")"
grep -q "\(WARNING\|ПРЕДУПРЕЖДЕНИЕ\):.*a superuser must" "$log_file" || fail "the owner is not warned of what a superuser must do: $(cat "$log_file")"
[ "$(psql_on "$db" -Atc 'select stavrel_schema_version()')" = "$SCHEMA_VERSION" ] || fail "the owner's database records no version"
rm -f "$log_file"

[ "$failures" = 0 ] || { echo "$failures failed"; exit 1; }
echo "all passed"
