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
# Point the programs at the local cluster (section "database" of the settings file).
python3 - "$STAVREL_HOME/stavrel.wf" "$STAVREL_PGHOST" "$STAVREL_PGPORT" "$STAVREL_DB" <<'PY'
import os, sys
path, values = sys.argv[1], dict(server=sys.argv[2], port=sys.argv[3], database=sys.argv[4])
lines = open(path, encoding="utf-8").read().splitlines() if os.path.exists(path) else []
out, section, done = [], None, set()
def flush():
    if section == "database":
        out.extend(f"{k}={v}" for k, v in values.items() if k not in done)
        done.update(values)
for line in lines:
    t = line.strip()
    if t.startswith("[") and t.endswith("]"):
        flush()
        section = t[1:-1].strip().lower()
    elif section == "database" and "=" in line and line.split("=", 1)[0].strip().lower() in values:
        key = line.split("=", 1)[0].strip().lower()
        line = f"{key}={values[key]}"
        done.add(key)
    out.append(line)
flush()
if "database" not in [l.strip()[1:-1].strip().lower() for l in out if l.strip().startswith("[")]:
    out += ["[database]"] + [f"{k}={v}" for k, v in values.items()]
open(path, "w", encoding="utf-8").write("\n".join(out) + "\n")
PY

program="$ROOT/build/bin/stavrel"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  log "no display: starting under Xvfb"
  exec xvfb-run -a "$program"
fi
exec "$program"
