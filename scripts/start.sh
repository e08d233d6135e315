#!/usr/bin/env bash
# Starts a program of the system on the demo again, once scripts/run.sh has set everything up:
# the local cluster when it is not running, then the program (default stavrel) with the
# demo's data source and program folder. Without a display a windowed program runs under Xvfb;
# quarnet, a console program, runs in the terminal.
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
# quarnet is a console program: it needs no screen, in memory or not.
if [ "$(basename "$program")" != quarnet ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # A screen in memory of its own, named, so that the program can be looked at and stopped.
  app=""
  trap stop_program_and_screen EXIT
  trap 'exit 130' INT TERM
  start_xvfb 1280x1024 99
  DISPLAY="$XVFB_DISPLAY" "$program" &
  app=$!
  log "no display: $(basename "$program") runs on a screen in memory, DISPLAY=$XVFB_DISPLAY (1280x1024)"
  log "look at it: DISPLAY=$XVFB_DISPLAY import -silent -window root screen.png   (import: package imagemagick)"
  log "stop it: Ctrl+C here, or kill $app (its screen goes with it)"
  wait "$app"
  exit $?
fi
exec "$program"
