#!/usr/bin/env bash
# Starts a program of the system on the demo again, once scripts/run.sh has set everything up:
# the local cluster when it is not running, then the program (default stavrel) with the
# demo's data source and program folder. Without a display it runs under Xvfb.
#   scripts/start.sh [stavrel|pelmira|quarnet]
source "$(dirname "$0")/lib.sh"
load_env
[ -n "${STAVREL_PGPORT:-}" ] || die "nothing set up yet: run scripts/run.sh first"
program="$ROOT/build/bin/${1:-stavrel}"
[ -x "$program" ] || die "$program is missing: run scripts/run.sh first"
pg_start
keep_for_programs
export ODBCINI ODBCSYSINI STAVREL_HOME
mkdir -p "$STAVREL_HOME"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  log "no display: starting under Xvfb"
  exec xvfb-run -a "$program"
fi
exec "$program"
