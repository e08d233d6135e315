#!/usr/bin/env bash
# The generated workers of db/workers.sql, which load with the tables' triggers, references and
# secondary indexes off: afterwards the catalogue is as it was (every trigger on, every reference
# validated, every index there with its statistics target), every person's keys and his years'
# and places' are those the schema works out, and keys that would differ keep nothing.
#   tests/db/test_generated_workers.sh <source folder>
source "$1/scripts/lib.sh"
load_env
[ -n "${STAVREL_PGDATA:-}" ] || die "no local cluster: run scripts/db-setup.sh first"
connect=(-h "$STAVREL_PGDATA" -p "$STAVREL_PGPORT" -U "$STAVREL_PGADMIN")
psql_on() { local db="$1"; shift; as_pg "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 "${connect[@]}" -d "$db" "$@"; }

failures=0
fail() { printf 'FAILED: %s\n' "$*"; failures=$((failures + 1)); }
db="test_generated_workers_$$_0"
v1="test_generated_workers_$$_1"
trap 'for d in test_generated_workers_$$_0 $v1; do psql_on postgres -c "drop database if exists $d with (force)" >/dev/null 2>&1; done' EXIT
psql_on postgres -c "create database $db encoding 'UTF8' template template0" >/dev/null
for f in "$ROOT"/db/schema/*.sql "$ROOT/db/demo.sql"; do psql_on "$db" -f - < "$f" >/dev/null || die "loading $f failed"; done

# What the load turns off and makes again, beyond the fingerprint: whether each trigger is on,
# each constraint validated, and the statistics targets of the indexes' columns.
catalogue() {
  psql_on "$db" -At -f - < "$UPGRADE_DIR/fingerprint.sql"
  psql_on "$db" -At -c "select 'trigger', tgrelid::regclass, tgname, tgenabled from pg_trigger where not tgisinternal order by 2, 3" \
    -c "select 'constraint', conrelid::regclass, conname, convalidated from pg_constraint where conrelid <> 0 order by 2, 3" \
    -c "select 'statistics', c.relname, a.attnum, a.attstattarget from pg_attribute a join pg_class c on c.oid = a.attrelid
          join pg_namespace n on n.oid = c.relnamespace where n.nspname = 'public' and a.attnum > 0 order by 2, 3"
}
generate() {
  { cat "$ROOT/db/workers.sql"; echo "select pg_temp.stavrel_make_workers($1, $2);"; } | psql_on "$db" -At -f - 2>&1
}
# The persons, years and places whose keys differ from those worked out anew (as the races' test asks).
differing() {
  psql_on "$db" -At -c "
    select count(*) from (
      select t.id from teachers t left join stavrel_persons_keys(array(select id from teachers)) k using (id)
       where t.vis is distinct from k.keys
      union all
      select y.id from tacyear y join teachers t on t.id = y.idteacher where y.vis is distinct from t.vis
      union all
      select w.id from workspaces w join tacyear y on y.id = w.idtacyear join teachers t on t.id = y.idteacher
       where w.vis is distinct from t.vis) x"
}

echo "== 2,000 workers at 20 new schools, then 1,000 more: the catalogue as it was, the keys right"
before="$(catalogue)"
out="$(generate 2000 20)" || fail "the generation failed: $out"
out="$(generate 1000 0)" || fail "the second generation failed: $out"
diff -u <(echo "$before") <(catalogue) || fail "the catalogue changed (above)"
[ "$(psql_on "$db" -At -c 'select count(*) from teachers')" = 3000 ] || fail "not 3,000 workers"
[ "$(psql_on "$db" -At -c 'select count(*) from teacher_identities')" = 3000 ] || fail "not 3,000 identities"
[ "$(differing)" = 0 ] || fail "$(differing) persons, years or places with keys other than the schema's"
# The keys are kept by the triggers again: a place moved to a school of another district moves
# its person's keys there.
psql_on "$db" -c "update workspaces set scoollid = (select max(id) from edinstitutes where regionid is distinct from
                    (select e.regionid from edinstitutes e join workspaces w on w.scoollid = e.id order by w.id limit 1))
                  where id = (select min(id) from workspaces)" >/dev/null || fail "a place could not be moved"
[ "$(differing)" = 0 ] || fail "keys stale after a place moved"

echo "== keys that differ from the schema's keep nothing"
# A schema whose rule gives every person one key more than the load writes.
psql_on "$db" -c "alter function stavrel_persons_keys(integer[]) rename to stavrel_persons_keys_kept" \
  -c "create function stavrel_persons_keys(ids integer[]) returns table (id integer, keys text[]) language sql stable
      as \$\$ select k.id, k.keys || array['z'] from stavrel_persons_keys_kept(ids) k \$\$" >/dev/null
before="$(catalogue)"
out="$(generate 100 1)" && fail "the generation passed with keys other than the schema's: $out"
grep -q "generated keys differ from the schema's: person " <<< "$out" || fail "the refusal does not say why: $out"
[ "$(psql_on "$db" -At -c 'select count(*) from teachers')" = 3000 ] || fail "the refused generation kept workers"
diff -u <(echo "$before") <(catalogue) || fail "the refused generation changed the catalogue (above)"

echo "== on a database of version 1: its catalogue as it was, the keys its own schema's"
# The demo as version 1 made it, which the upgrade's benchmark grows: the persons' keys without
# the person's own, none on the years and places.
db="$v1"
psql_on postgres -c "create database $db encoding 'UTF8' template template0" >/dev/null
as_pg "$PG_BIN/pg_restore" "${connect[@]}" --exit-on-error -d "$db" < "$ROOT/tests/db/schema-v1-demo.dump"
before="$(catalogue)"
out="$(generate 1000 10)" || fail "the generation on version 1 failed: $out"
diff -u <(echo "$before") <(catalogue) || fail "the catalogue of version 1 changed (above)"
[ "$(psql_on "$db" -At -c "select count(*) || ' ' || count(*) filter (where t.vis = k.keys and t.id in (select teacherid from teacher_identities))
                             from teachers t left join stavrel_persons_keys(array(select id from teachers)) k using (id)")" = "1300 1300" ] ||
  fail "not 1,300 workers of version 1's keys and identities"

[ "$failures" -eq 0 ] && echo "all passed"
exit $((failures > 0))
