#!/usr/bin/env bash
# Sets everything up on this machine and starts the personnel program (or the program named,
# e.g. pelmira) against the local demo database (login "demo", password "demo"). Later starts
# need only scripts/start.sh.
#   scripts/run.sh [stavrel|pelmira|quarnet]
source "$(dirname "$0")/lib.sh"
"$ROOT/scripts/install-deps.sh"
STAVREL_BUILD_DIR="$ROOT/build" "$ROOT/scripts/build.sh" -DSTAVREL_TESTS=OFF
STAVREL_SCRAMBLE="$ROOT/build/bin/stavrel-scramble" "$ROOT/scripts/db-setup.sh"
exec "$ROOT/scripts/start.sh" "${1:-stavrel}"
