#!/usr/bin/env bash
# The guard of the sessions of the system's database (db/schema/80-sessions.sql): every second it
# ends the logins' sessions that hold up others, and prints whom it ended and why. It runs until
# it is told to stop (TERM, INT or HUP); a round that fails (the server restarting, the database
# not made yet, the login refused) is told once and tried again every 5 s. Each round is a
# connection of its own: between rounds the guard holds no session of the database, which
# `create database … template` needs free, and no lock.
#   session-guard.sh <socket folder> <port> <user> <database>
# The local cluster's guard is started, and started again when it dies, by scripts/lib.sh
# (guard_start); a region's server runs it as the service scripts/stavrel-guard.service.
set -u
[ $# -eq 4 ] || { echo "usage: session-guard.sh <socket folder> <port> <user> <database>" >&2; exit 2; }
socket="$1" port="$2" user="$3" db="$4"
PSQL=/usr/lib/postgresql/15/bin/psql
say() { while IFS= read -r line; do printf '%s %s\n' "$(date '+%F %T')" "$line"; done; }

stop=0
trap 'stop=1' TERM INT HUP
echo "guard of database $db (socket $socket, port $port, as $user): started" | say
failed="" working=0
while [ "$stop" = 0 ]; do
  # Whoever holds up a read for 4 s (5 s at most with the round) or another wait for 10 s is ended,
  # up the chain of who waits for whom: the programs' own statements wait 15 s for a lock. Then
  # the sessions piling up locks in the server's shared table (db/schema/85-lock-table.sql).
  if out="$(PGAPPNAME=stavrel-guard PGCONNECT_TIMEOUT=10 PGOPTIONS='-c statement_timeout=30s' \
              "$PSQL" -X -q -At -v ON_ERROR_STOP=1 -h "$socket" -p "$port" -U "$user" -d "$db" -c "
      select format('ended session %s of login %s (%s): %s; waiting: %s', pid, login, program, reason, waiters)
        from (select * from stavrel_end_blockers('4 s', '10 s')
              union all select * from stavrel_end_lock_hoarders()) e" 2>&1)"; then
    [ "$working" = 1 ] || echo "at work" | say
    working=1 failed=""
    [ -z "$out" ] || printf '%s\n' "$out" | say
    pause=1
  else
    if [ "$out" != "$failed" ]; then
      printf '%s\n' "$out" | say
      echo "the round failed: trying again every 5 s" | say
    fi
    working=0 failed="$out"
    pause=5
  fi
  # A signal ends the pause at once.
  sleep "$pause" &
  wait $! 2>/dev/null || kill $! 2>/dev/null
done
echo "stopped" | say
