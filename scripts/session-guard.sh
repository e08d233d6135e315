#!/usr/bin/env bash
# The guard of the sessions of the system's database (db/schema/80-sessions.sql): every second it
# ends the logins' sessions that hold up others, and prints whom it ended and why. It runs until
# it is told to stop (TERM, INT or HUP); a round that fails (the server restarting, the database
# not made yet, the login refused) is told once and tried again every 5 s. Each round is a
# connection of its own: between rounds the guard holds no session of the database, which
# `create database … template` needs free, and no lock. A round never waits on what a login
# holds (each of its statements gives up a lock after a second, the guard's functions sooner),
# and each end and each refusal it makes is a transaction of its own, recorded as it is made:
# a statement that fails later takes none of them back.
# A session that fills the server's shared table of locks faster than a round lets no one connect,
# the next round included. So the guard also keeps one session of the cluster's database
# `postgres`, opened at its start and again when lost, in which it looks every quarter of a second
# for a login's session holding more than 64 locks outside relations, in any database, and ends it;
# that statement's locks of catalogues take no room of the shared table (a session keeps a few in
# slots of its own), so it works while the table is full. Whom it ended is logged at once and
# recorded in the system's database by the next round.
#   session-guard.sh <socket folder> <port> <user> <database> [<cluster folder>]
# A region's server runs it as the service scripts/stavrel-guard.service, which systemd starts
# again. The local cluster's guard (scripts/lib.sh, guard_start) names the cluster's folder, which
# holds its copy of this script: there a keeper (this script with --keeper) starts the guard again
# within a second or two when it dies, the guard starts the keeper again when that dies, and both
# stop once the cluster has been stopped for 3 s (a restart keeps them). Their process ids are in
# stavrel-guard.pid (the keeper) and stavrel-guard-run.pid (the guard) of the folder; while the
# file stavrel-guard.stop is there, neither starts the other (scripts/lib.sh replaces them so).
#   session-guard.sh --keeper <cluster folder> <socket folder> <port> <user> <database>
set -u
self="$(readlink -f "$0")"
say() { while IFS= read -r line; do printf '%s %s\n' "$(date '+%F %T')" "$line"; done; }
# Whether process $1 runs this script (as the keeper when $2 is keeper).
runs_here() {
  local cmd
  [ -n "$1" ] && kill -0 "$1" 2>/dev/null && cmd="$(tr '\0' ' ' 2>/dev/null < "/proc/$1/cmdline")" || return 1
  case "$cmd" in
    *"/${self##*/} --keeper "*) [ "$2" = keeper ] ;;
    *"/${self##*/} "*) [ "$2" = guard ] ;;
    *) return 1 ;;
  esac
}
# Starts this script detached, in a session of its own, logging into the cluster's folder.
start_detached() {
  setsid bash "$self" "$@" < /dev/null >> "$local_data/stavrel-guard.log" 2>&1 &
}

if [ "${1:-}" = --keeper ]; then
  [ $# -eq 6 ] || { echo "usage: session-guard.sh --keeper <cluster folder> <socket folder> <port> <user> <database>" >&2; exit 2; }
  local_data="$2"
  shift 2
  [ -e "$local_data/stavrel-guard.stop" ] && exit 0
  runs_here "$(cat "$local_data/stavrel-guard.pid" 2>/dev/null)" keeper && exit 0
  echo $$ > "$local_data/stavrel-guard.pid"
  stop=0 gone=0
  trap 'stop=1' TERM INT HUP
  while [ "$stop" = 0 ] && [ "$gone" -lt 3 ]; do
    if [ -e "$local_data/postmaster.pid" ]; then gone=0; else gone=$((gone + 1)); fi
    guard="$(cat "$local_data/stavrel-guard-run.pid" 2>/dev/null)"
    if [ ! -e "$local_data/stavrel-guard.stop" ] && ! runs_here "$guard" guard; then
      [ -z "$guard" ] || echo "the guard is gone: started again" | say
      start_detached "$@" "$local_data"
      # Its pid file is written as it starts.
      for _ in 1 2 3 4 5 6 7 8 9 10; do
        [ "$(cat "$local_data/stavrel-guard-run.pid" 2>/dev/null)" != "$guard" ] && break
        sleep 0.1
      done
    fi
    sleep 1 &
    wait $! 2>/dev/null || kill $! 2>/dev/null
  done
  guard="$(cat "$local_data/stavrel-guard-run.pid" 2>/dev/null)"
  ! runs_here "$guard" guard || kill -TERM "$guard"
  exit 0
fi

[ $# -eq 4 ] || [ $# -eq 5 ] || { echo "usage: session-guard.sh <socket folder> <port> <user> <database> [<cluster folder>]" >&2; exit 2; }
socket="$1" port="$2" user="$3" db="$4" local_data="${5:-}"
if [ -n "$local_data" ]; then
  [ -e "$local_data/stavrel-guard.stop" ] && exit 0
  runs_here "$(cat "$local_data/stavrel-guard-run.pid" 2>/dev/null)" guard && exit 0
  echo $$ > "$local_data/stavrel-guard-run.pid"
fi
# The keeper of the local cluster's guard, started again when it is gone (not while stopping).
keep_keeper() {
  [ -n "$local_data" ] && [ "$stop" = 0 ] && [ ! -e "$local_data/stavrel-guard.stop" ] || return 0
  runs_here "$(cat "$local_data/stavrel-guard.pid" 2>/dev/null)" keeper && return 0
  echo "the keeper is gone: started again" | say
  start_detached --keeper "$local_data" "$socket" "$port" "$user" "$db"
}
PSQL=/usr/lib/postgresql/15/bin/psql

# The locks outside relations a login's session may hold: the programs hold one or two. The watch
# runs in the database postgres, where the system's functions are not: its statement is that of
# stavrel_lock_hoarders (db/schema/85-lock-table.sql), the same count, bound and reason, to be
# kept alike with it; the round passes the function this bound. Ordinary logins are told from the
# shared catalogues, as stavrel_guarded_role tells them in the database: not a superuser, not a
# member of stavrel_admins or of the database's owner. Each line: what is recorded (JSON, no tab
# or line break in it), a tab, what is logged.
most=64
tab=$'\t'
mark='== end of the watch round =='
hoard_sql="select e.rec, regexp_replace(format('ended session %s of login %s (%s): %s; waiting: {}',
                                              e.pid, e.login, e.program, e.reason), '[[:cntrl:]]', ' ', 'g')
  from (select s.*, pg_terminate_backend(s.pid) as gone,
               json_build_object('ended', clock_timestamp(), 'pid', s.pid, 'login', s.login,
                                 'program', s.program, 'reason', s.reason) as rec
          from (select a.pid, a.usename::text as login, coalesce(a.application_name, '') as program,
                       format('держит %s блокировок в общей таблице блокировок сервера (не больше %s)', l.n, $most) as reason
                  from (select l.pid, count(*) as n from pg_locks l
                         where l.locktype not in ('relation', 'page', 'extend') group by l.pid) l
                  join pg_stat_activity a on a.pid = l.pid
                  join pg_roles r on r.oid = a.usesysid
                 where l.n > $most and a.backend_type = 'client backend' and not r.rolsuper
                   and not exists (select 1 from pg_roles g where g.rolname = 'stavrel_admins'
                                                              and pg_has_role(r.oid, g.oid, 'MEMBER'))
                   and not coalesce(pg_has_role(r.oid, (select d.datdba from pg_database d where d.datname = :'db'),
                                                'MEMBER'), true)
                 offset 0) s) e
 where e.gone;"

hoard_open() {
  coproc HOARD {
    PGAPPNAME=stavrel-guard PGCONNECT_TIMEOUT=3 PGOPTIONS='-c statement_timeout=2s -c lock_timeout=1s -c idle_session_timeout=0 -c log_statement=none -c log_duration=off -c log_min_duration_statement=-1 -c log_min_duration_sample=-1 -c log_transaction_sample_rate=0' \
      exec "$PSQL" -X -q -At -F "$tab" -v db="$db" -h "$socket" -p "$port" -U "$user" -d postgres 2>&1
  }
}
hoard_close() {
  [ -z "${HOARD_PID:-}" ] || { kill "$HOARD_PID" 2>/dev/null; wait "$HOARD_PID" 2>/dev/null; }
  HOARD_PID=""
}
# One look of the watch; fails when its session is lost or does not answer within 3 s.
pending=() watch_said=""
hoard_round() {
  local line said="" answered=1
  [ -n "${HOARD_PID:-}" ] && kill -0 "$HOARD_PID" 2>/dev/null && [ -n "${HOARD[1]:-}" ] || return 1
  printf '%s\n\\echo %s\n' "$hoard_sql" "$mark" >&"${HOARD[1]}" 2>/dev/null || return 1
  while [ -n "${HOARD[0]:-}" ] && IFS= read -r -t 3 line <&"${HOARD[0]}"; do
    if [ "$line" = "$mark" ]; then
      answered=0
      break
    elif [[ "$line" == '{'*"$tab"* ]]; then
      pending+=("${line%%"$tab"*}")
      printf '%s\n' "${line#*"$tab"}" | say
    else
      said+="$line"$'\n'
    fi
  done
  # Anything else its session printed (an error) is told once, until it changes.
  [ -z "$said" ] || [ "$said" = "$watch_said" ] || printf '%s' "$said" | say
  watch_said="$said"
  return "$answered"
}

# A connection of a round, its statements given up when they wait a second for a lock, and the
# script on standard input. Its commits do not wait for the disk (an end a moment before the
# server crashed may miss its record, as the session it ended is gone with the server): a round
# records each end as it makes it, and a flush of each would keep the next end waiting.
guard_psql() {
  PGAPPNAME=stavrel-guard PGCONNECT_TIMEOUT=10 PGOPTIONS='-c statement_timeout=30s -c lock_timeout=1s -c synchronous_commit=off -c log_statement=none -c log_duration=off -c log_min_duration_statement=-1 -c log_min_duration_sample=-1 -c log_transaction_sample_rate=0' \
    "$PSQL" -X -q -At -v ON_ERROR_STOP=1 "$@" -h "$socket" -p "$port" -U "$user" -d "$db" -f -
}
# The round's ends: each a statement, and so a transaction, of its own (psql's \gexec runs each
# line the statement before it returns).
ends_sql="select format('select stavrel_end_session(%s, %L, %L, %L, %L)', d.pid, d.login, d.program, d.reason, d.waiters)
          from (select distinct on (e.pid) e.*
                  from (select 1 as rule, * from stavrel_sessions_due('4 s', '6 s', '10 min')
                        union all select 2, * from stavrel_lock_hoarders(:most)) e
                 order by e.pid, e.rule) d \\gexec"

stop=0
trap 'stop=1' TERM INT HUP
# A write into the watch's session lost fails, and does not end the guard.
trap '' PIPE
echo "guard of database $db (socket $socket, port $port, as $user): started" | say
# A round starts every second, counted from the start of the one before (at once after one that
# took longer), or 5 s after one that failed; times in microseconds.
failed="" working=0 watching="" tick=0 next_round=0
HOARD_PID=""
while [ "$stop" = 0 ]; do
  # The watch of the shared table of locks, every quarter of a second; its session opened again
  # once a second while lost.
  if [ -z "$HOARD_PID" ] && [ $((tick % 4)) = 0 ]; then hoard_open; fi
  if [ -n "$HOARD_PID" ]; then
    if hoard_round; then
      [ "$watching" = 1 ] || echo "watching the table of locks" | say
      watching=1
    else
      hoard_close
      [ "$watching" = 0 ] || echo "the watch of the table of locks has no session of database postgres: opening it again every second" | say
      watching=0
    fi
  fi
  [ $((tick % 4)) != 0 ] || keep_keeper
  started="${EPOCHREALTIME/./}"
  if [ "$stop" = 0 ] && [ "$started" -ge "$next_round" ]; then
    # Whoever holds up a read for 4 s (5 s at most with the round) or another wait for 6 s is
    # ended, up the chain of who waits for whom: the programs' own statements wait 15 s for a lock.
    # Then the sessions piling up locks in the server's shared table (db/schema/85-lock-table.sql);
    # first the record of those the watch ended. Each end and each refusal is a transaction of its
    # own.
    if [ ${#pending[@]} -gt 0 ] &&
       guard_psql -v recs="$(IFS=,; printf '[%s]' "${pending[*]}")" > /dev/null 2>&1 <<'SQL'
        insert into stavrel_ended_sessions (ended, pid, login, program, reason, waiters)
        select stavrel_local_time(w.ended), w.pid, w.login, w.program, w.reason, '{}'
          from json_to_recordset(:'recs') as w(ended timestamptz, pid integer, login text, program text, reason text);
SQL
    then
      pending=()
    fi
    if out="$(guard_psql -v most="$most" 2>&1 <<SQL
        select stavrel_give_back_logins() \g /dev/null
        select stavrel_local_time(clock_timestamp()) as round_start \gset
        $ends_sql
        -- A waiter the guard acted for that still waits half a second on has every session it
        -- waits for ended, one passing on another login's wait too: looked at again in the round.
        select exists (select 1 from stavrel_ended_sessions e
                        where e.ended >= :'round_start' and cardinality(e.waiters) > 0) as acted \gset
        \if :acted
          select pg_sleep(0.6) \g /dev/null
          $ends_sql
        \endif
        select format('select format(%L, e.pid, e.login, e.program, e.reason, e.waiters) from stavrel_refuse_login(%L, %L, %L) e',
                      'ended session %s of login %s (%s): %s; waiting: %s', r.login, '10 min', r.reason)
          from stavrel_logins_to_refuse(10) r \gexec
        select stavrel_forget_ended_sessions() \g /dev/null
SQL
    )"; then
      [ "$working" = 1 ] || echo "at work" | say
      working=1 failed=""
      [ -z "$out" ] || printf '%s\n' "$out" | say
      next_round=$((started + 1000000))
    else
      if [ "$out" != "$failed" ]; then
        printf '%s\n' "$out" | say
        echo "the round failed: trying again every 5 s" | say
      fi
      working=0 failed="$out"
      next_round=$((started + 5000000))
    fi
  fi
  tick=$((tick + 1))
  # A signal ends the pause at once.
  sleep 0.25 &
  wait $! 2>/dev/null || kill $! 2>/dev/null
done
hoard_close
echo "stopped" | say
