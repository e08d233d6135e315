#!/usr/bin/env bash
# A program started by the scripts gets the data source and its program folder from the
# checkout's settings, never the cluster owner's password or the other keys kept there.
#   tests/check_program_env.sh <source folder>
source "$1/scripts/lib.sh"
ENV_FILE="$(mktemp)"
trap 'rm -f "$ENV_FILE"' EXIT
cat > "$ENV_FILE" <<'KEYS'
STAVREL_PGDATA=/x/pgdata
STAVREL_PGPORT=5499
STAVREL_PGADMIN=stavrel_admin
STAVREL_PGADMIN_PASSWORD=owner secret
ODBCINI=/x/odbc.ini
ODBCSYSINI=/x/odbcsys
STAVREL_HOME=/x/home
KEYS
load_env
keep_for_programs
status=0
for k in STAVREL_PGDATA STAVREL_PGPORT STAVREL_PGADMIN STAVREL_PGADMIN_PASSWORD; do
  if [ -n "${!k+set}" ]; then echo "$k reaches the program"; status=1; fi
done
for k in ODBCINI ODBCSYSINI STAVREL_HOME; do
  if [ -z "${!k:-}" ]; then echo "$k is taken from the program"; status=1; fi
done
# Every script that starts a program leaves it only these keys.
for s in start.sh screenshot.sh; do
  grep -q '^keep_for_programs$' "$1/scripts/$s" || { echo "scripts/$s starts a program with every key"; status=1; }
done
# Nor does the cluster the scripts start: its server keeps its environment for as long as it runs.
fake="$(mktemp -d)"
trap 'rm -f "$ENV_FILE"; rm -rf "$fake"' EXIT
chmod 755 "$fake"
cat > "$fake/pg_ctl" <<'SH'
#!/bin/sh
case "$*" in *status*) exit 3 ;; esac
env > "$(dirname "$0")/server.env"
SH
chmod 755 "$fake/pg_ctl"
: > "$fake/server.env"
chmod 666 "$fake/server.env"
load_env
export PGPASSWORD=secret
guard_start() { :; }   # the fake cluster has no sessions to guard
PG_BIN="$fake" STAVREL_PGDATA="$fake" pg_start 2>/dev/null
if [ ! -s "$fake/server.env" ]; then
  echo "the cluster was not started"; status=1
elif grep -q 'secret' "$fake/server.env"; then
  echo "the cluster's server holds the owner's password"; status=1
fi
exit $status
