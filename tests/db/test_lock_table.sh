#!/usr/bin/env bash
# No login fills the server's table of locks, which every session shares: on the tests' cluster, a
# login of the test's own takes each road into it (advisory locks, a lock of every relation it may
# reach in 10 sessions, temporary tables, predicate locks at serializable in 10 sessions, nested
# savepoints that write, the whole table filled in one statement and kept), and meanwhile or right
# after the owner, a privileged login and another ordinary login connect and work. First the local
# cluster's guard of the sessions and its keeper, each killed, are back within 10 s.
#   tests/db/test_lock_table.sh <source folder> <build folder>
source "$1/scripts/lib.sh"
BUILD="$(cd "$2" && pwd)"
load_env
[ -n "${STAVREL_PGDATA:-}" ] || die "no local cluster: run scripts/db-setup.sh first"
DATA="$STAVREL_PGDATA"
DB="${STAVREL_DB:-$PG_DB}"
set +e

failures=0
fail() { printf 'FAILED: %s\n' "$*"; failures=$((failures + 1)); }
owner() { as_pg "$PG_BIN/psql" -X -q -At -v ON_ERROR_STOP=1 -h "$DATA" -p "$STAVREL_PGPORT" -U "$STAVREL_PGADMIN" -d "$DB" "$@"; }
scramble() { printf '%s' "$1" | "$BUILD/bin/stavrel-scramble"; }
# psql as a login, over TLS as the programs connect: <login> <password> [psql arguments]
as_login() {
  local login="$1" password="$2"
  shift 2
  PGPASSWORD="$(scramble "$password")" PGSSLMODE=verify-full PGSSLROOTCERT="$STAVREL_PGROOTCERT" PGCONNECT_TIMEOUT=10 \
    "$PG_BIN/psql" -X -q -At -v ON_ERROR_STOP=1 -h "$STAVREL_PGHOST" -p "$STAVREL_PGPORT" -U "$login" -d "$DB" "$@"
}

WORK="$(mktemp -d /tmp/stavrel-locks.XXXXXX)"
LOGIN="test_locks_$$"
PASSWORD="flood-$$"
HELD=()
cleanup() {
  local p
  for p in "${HELD[@]}"; do kill "$p" 2>/dev/null; done
  owner -c "select pg_terminate_backend(pid) from pg_stat_activity where usename = '$LOGIN'" >/dev/null 2>&1
  sleep 0.5
  owner -c "drop role if exists $LOGIN" >/dev/null 2>&1
  rm -rf "$WORK"
}
trap cleanup EXIT
# An ordinary login, limited to 10 sessions as every login is, and allowed what any login is.
owner -c "create role $LOGIN login connection limit $LOGIN_CONNECTIONS password '$(scramble "$PASSWORD")'" >/dev/null ||
  die "could not make the test's login"

# ---- the local cluster's guard comes back ----------------------------------------------------------
# The guard and its keeper each start the other again: killed one after the other, in either order,
# the guard is back at work, and its keeper too.
echo "== the local cluster's guard and its keeper, killed one after the other, are started again"
LOG="$DATA/stavrel-guard.log"
keeper_pid() { as_pg cat "$DATA/stavrel-guard.pid" 2>/dev/null; }
guard_pid() { as_pg cat "$DATA/stavrel-guard-run.pid" 2>/dev/null; }
running() { [ -n "$1" ] && tr '\0' ' ' 2>/dev/null < "/proc/$1/cmdline" | grep -qF -- "$2"; }
# Kills <keeper|guard> and waits until another runs (a guard: until it did a round more): 10 s.
kill_and_back() {   # <which>
  local was now before i
  was="$("$1_pid")"
  before="$(as_pg grep -c 'at work' "$LOG")"
  kill -KILL "$was"
  for i in $(seq 100); do
    now="$("$1_pid")"
    if [ "$1" = keeper ]; then
      running "$now" 'stavrel-guard.sh --keeper' && [ "$now" != "$was" ] && { echo "   the $1 is back after $((i * 100)) ms"; return 0; }
    elif running "$now" stavrel-guard.sh && [ "$now" != "$was" ] && [ "$(as_pg grep -c 'at work' "$LOG")" -gt "$before" ]; then
      echo "   the $1 is back at work after $((i * 100)) ms"
      return 0
    fi
    sleep 0.1
  done
  fail "the killed $1 ($was) was not back within 10 s"
  return 1
}
if ! running "$(keeper_pid)" 'stavrel-guard.sh --keeper' || ! running "$(guard_pid)" stavrel-guard.sh; then
  fail "the local cluster's guard does not run with its keeper (keeper $(keeper_pid), guard $(guard_pid))"
else
  kill_and_back keeper && kill_and_back guard && kill_and_back guard && kill_and_back keeper
fi

# ---- what the others do while a road is taken -------------------------------------------------------
# The owner over the socket, a privileged login and another ordinary login over TLS: each connects,
# reads, and writes (rolled back).
others_work() {   # <what>
  local out
  out="$(owner -c "select count(*) >= 0 from teachers" -c "begin" -c "update consts set constname = constname" -c "rollback" 2>&1)"
  [ "$(head -1 <<< "$out")" = t ] || fail "$1: the owner: $out"
  for login in admin demo2; do
    out="$(as_login "$login" "$login" -c "select count(*) >= 0 from vedinst" -c "begin" \
           -c "insert into predmets (predmet) values ('Черчение')" -c "rollback" 2>&1)"
    [ "$(head -1 <<< "$out")" = t ] || fail "$1: $login: $out"
  done
}
# Starts <n> sessions of the test's login, each running the SQL of file $2 and then waiting, and
# waits until each has said "held" (their pids in HELD). Fails when one of them failed.
hold() {   # <n> <file> <what>
  local i
  HELD=()
  for i in $(seq "$1"); do
    { cat "$2"; echo "select 'held';"; echo "select pg_sleep(120);"; } |
      as_login "$LOGIN" "$PASSWORD" -f - > "$WORK/held.$i" 2>&1 &
    HELD+=($!)
  done
  for _ in $(seq 600); do
    [ "$(cat "$WORK"/held.* 2>/dev/null | grep -cx held)" -ge "$1" ] && return 0
    grep -l 'ERROR\|ОШИБКА\|FATAL\|ВАЖНО' "$WORK"/held.* >/dev/null 2>&1 && break
    sleep 0.1
  done
  fail "$3: the login's sessions did not all take it: $(cat "$WORK"/held.* | grep -v '^$' | sort | uniq -c | head -5)"
  return 1
}
release() {
  local p
  owner -c "select count(pg_terminate_backend(pid)) from pg_stat_activity where usename = '$LOGIN'" >/dev/null
  for p in "${HELD[@]}"; do wait "$p" 2>/dev/null; done
  HELD=()
  rm -f "$WORK"/held.*
}
locks_of_login() { owner -c "select count(*) from pg_locks l join pg_stat_activity a using (pid) where a.usename = '$LOGIN' $1"; }

echo "== advisory locks and temporary tables: refused"
for sql in "select pg_advisory_lock(1)" "select pg_advisory_lock(1, 2)" "select pg_advisory_lock_shared(1)" \
           "select pg_try_advisory_lock(1)" "select pg_advisory_xact_lock(1)" "select pg_try_advisory_xact_lock_shared(1, 2)" \
           "create temporary table t (i integer)"; do
  out="$(as_login "$LOGIN" "$PASSWORD" -c "$sql" 2>&1)" && fail "a login may: $sql"
  grep -q '42501\|permission denied\|нет доступа\|нет прав' <<< "$out" || fail "$sql: not refused for want of the right: $out"
done

echo "== a lock of every relation the login reaches, in 10 sessions"
cat > "$WORK/relations.sql" <<'SQL'
begin;
do $$
declare r regclass;
begin
  for r in select c.oid from pg_class c where has_schema_privilege(c.relnamespace, 'usage')
                                         and c.relkind in ('r', 'v', 'm', 'p', 'f', 'S') loop
    -- Refused without the right to read it; a sequence is locked by the read below.
    begin
      execute format('lock table %s in access share mode', r);
    exception when insufficient_privilege or wrong_object_type then null;
    end;
    -- Planning a read locks the relation's indexes too.
    begin
      execute format('explain select * from %s', r);
    exception when others then null;
    end;
  end loop;
end $$;
SQL
if hold "$LOGIN_CONNECTIONS" "$WORK/relations.sql" "every relation"; then
  taken="$(locks_of_login "and l.locktype = 'relation'")"
  room="$(owner -c "select current_setting('max_locks_per_transaction')::int * current_setting('max_connections')::int")"
  echo "   the login's 10 sessions hold $taken locks of relations; the table's room: $room"
  [ "$taken" -ge $((LOGIN_CONNECTIONS * 100)) ] || fail "the login locked only $taken relations in its sessions"
  [ "$((taken * 4))" -le "$room" ] || fail "the login's locks of relations, $taken, take more than a quarter of the table's room, $room"
  others_work "every relation locked by a login's 10 sessions"
fi
release

echo "== reads of every table at serializable, in 10 sessions"
cat > "$WORK/serializable.sql" <<'SQL'
begin isolation level serializable;
do $$
declare r regclass; n bigint;
begin
  for r in select c.oid from pg_class c where has_schema_privilege(c.relnamespace, 'usage') and c.relkind in ('r', 'v', 'm')
                                         and has_table_privilege(c.oid, 'select') loop
    begin
      execute format('select count(*) from (select * from %s) x', r) into n;
    exception when others then null;
    end;
  end loop;
end $$;
SQL
if hold "$LOGIN_CONNECTIONS" "$WORK/serializable.sql" "serializable reads"; then
  echo "   the login's 10 sessions hold $(locks_of_login "and l.mode = 'SIReadLock'") predicate locks"
  others_work "every table read at serializable by a login's 10 sessions"
fi
release

echo "== nested savepoints that write: the guard ends the session"
# The pid a session of the test's login prints first ("pid <n>"), from its output file.
pid_of() { grep -m1 -x 'pid [0-9]*' "$1" | cut -d' ' -f2; }
# Ended by the guard's watch, a session is recorded by the guard's next round, within a second or two.
until_recorded() {   # <pid>
  for _ in $(seq 50); do
    [ "$(owner -c "select count(*) from stavrel_ended_sessions
                    where login = '$LOGIN' and pid = $1 and reason like '%общей таблице блокировок%'")" -ge 1 ] && return 0
    sleep 0.1
  done
  return 1
}
{ echo "select 'pid ' || pg_backend_pid();"
  echo "begin;"
  for i in $(seq 400); do echo "savepoint s$i; update predmets set predmet = predmet where id = (select min(id) from predmets);"; done
  echo "select 'held';"; echo "select pg_sleep(60);"
} > "$WORK/savepoints.sql"
as_login "$LOGIN" "$PASSWORD" -f "$WORK/savepoints.sql" > "$WORK/savepoints.out" 2>&1 &
nested=$!
HELD=("$nested")
ended=""
for i in $(seq 300); do
  kill -0 "$nested" 2>/dev/null || { ended="$i"; break; }
  sleep 0.1
done
[ -n "$ended" ] || fail "the session of nested savepoints was not ended within 30 s"
victim="$(pid_of "$WORK/savepoints.out")"
[ -n "$victim" ] && until_recorded "$victim" ||
  fail "the end of the session of nested savepoints is not recorded: $(tail -3 "$WORK/savepoints.out")"
others_work "after nested savepoints"
owner -c "delete from stavrel_ended_sessions where login = '$LOGIN'" >/dev/null
HELD=()

echo "== the whole table of locks filled in one message, the transaction then kept open"
# 100,000 nested savepoints that write, sent as one message (psql's \;), more locks than the
# table's room: once full, every new connection fails, the guard's rounds included, until it ends.
# Its transaction is then kept open (psql waits for more input). The guard's watch, a session of
# its own, ends it within a quarter of a second past 64 locks, mostly before the table is full.
{ echo "select 'pid ' || pg_backend_pid();"
  echo "begin;"
  seq 100000 | sed 's/.*/savepoint s& \\; update predmets set predmet = predmet where id = (select min(id) from predmets) \\; /' | tr -d '\n'
  echo "select 'held';"
} > "$WORK/fill.sql"
{ cat "$WORK/fill.sql"; sleep 60; } | as_login "$LOGIN" "$PASSWORD" -f - > "$WORK/fill.out" 2>&1 &
filler=$!
HELD=("$filler")
victim=""
for _ in $(seq 100); do victim="$(pid_of "$WORK/fill.out")"; [ -n "$victim" ] && break; sleep 0.1; done
gone=""
if [ -z "$victim" ]; then
  fail "the filling session did not start: $(head -3 "$WORK/fill.out")"
else
  # Its pid leaves the server within 5 s, whether it was ended filling the table or idle after.
  for i in $(seq 50); do
    [ "$(owner -c "select count(*) from pg_stat_activity where pid = $victim" 2>/dev/null)" = 0 ] && { gone="$i"; break; }
    sleep 0.1
  done
  [ -n "$gone" ] && echo "   ended within $((gone * 100)) ms ($(grep -q "shared memory\|разделяемой памяти" "$WORK/fill.out" && echo "having filled the table" || echo "before the table was full"))" ||
    fail "the filling session $victim was not ended within 5 s"
  others_work "after a session filled the table of locks"
  as_pg grep -q "ended session $victim of login $LOGIN " "$LOG" || fail "the guard's log does not name the filling session $victim"
  until_recorded "$victim" || fail "the end of the filling session $victim is not recorded"
fi
kill "$filler" 2>/dev/null
wait "$filler" 2>/dev/null
owner -c "delete from stavrel_ended_sessions where login = '$LOGIN'" >/dev/null
HELD=()

[ "$failures" = 0 ] || { echo "$failures failed"; exit 1; }
echo "all passed"
