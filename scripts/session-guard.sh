#!/usr/bin/env bash
# The guard of the sessions of a cluster's database (db/schema/80-sessions.sql): every second it
# ends the logins' sessions that hold up others, and prints whom it ended and why. It runs as
# long as the cluster does (scripts/lib.sh starts it with the cluster) and connects as the
# cluster's owner through the cluster's socket; a connection lost (the server restarting, the
# database not made yet) is made again 5 s later.
#   session-guard.sh <data folder (the socket's)> <port> <owner> <database>
set -u
data="$1" port="$2" owner="$3" db="$4"
while [ -e "$data/postmaster.pid" ]; do
  # Idle in a transaction for 5 s, or holding another up for 10 s: the programs' own statements
  # wait 15 s for a locked row, and their sessions are never idle in a transaction.
  PGAPPNAME=stavrel-guard /usr/lib/postgresql/15/bin/psql -X -q -At -v ON_ERROR_STOP=1 \
    -h "$data" -p "$port" -U "$owner" -d "$db" 2>&1 <<'SQL' | while IFS= read -r line; do printf '%s %s\n' "$(date '+%F %T')" "$line"; done
select format('ended session %s of login %s (%s): %s; waiting: %s', pid, login, program, reason, waiters)
  from stavrel_end_blockers('5 s', '10 s') \watch 1
SQL
  sleep 5
done
