#!/usr/bin/env bash
# Sets everything up on this machine and starts the personnel program against the local
# demo database (login "demo", password "demo").
source "$(dirname "$0")/lib.sh"
"$ROOT/scripts/install-deps.sh"
STAVREL_BUILD_DIR="$ROOT/build" "$ROOT/scripts/build.sh" -DSTAVREL_TESTS=OFF
STAVREL_SCRAMBLE="$ROOT/build/bin/stavrel-scramble" "$ROOT/scripts/db-setup.sh"
load_env
export ODBCINI ODBCSYSINI STAVREL_HOME
mkdir -p "$STAVREL_HOME"

program="$ROOT/build/bin/stavrel"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  log "no display: starting under Xvfb"
  exec xvfb-run -a "$program"
fi
exec "$program"
