# Shared by the set-up scripts: where things live for this checkout. Source it, don't run it.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
LOCAL="$ROOT/.local"            # git-ignored: settings, data source, program folder of the demo
ENV_FILE="$LOCAL/env"           # KEY=VALUE lines read by the scripts and the tests
PG_BIN="/usr/lib/postgresql/15/bin"
PG_DB="stavrel"
PG_TEMPLATE="stavrel_template"
PG_ADMIN="stavrel_admin"
DEMO_LOGIN="demo"
DEMO_PASSWORD="demo"
# The demo's other logins, each with its own name as password: a second ordinary login (another
# district, see db/demo.sql) and the privileged logins of the settings, members of stavrel_admins.
DEMO_OTHER_LOGINS="demo2"
DEMO_PRIVILEGED_LOGINS="admin ulk"
# The sessions a login may hold at once: its programs, a psql, and a program's connection made
# again after a cut while the server has not yet ended the old one. Each session's temporary
# files are bounded by the server's temp_file_limit, so this bounds what a login's take in all.
LOGIN_CONNECTIONS=10
BUILD_DIR="${STAVREL_BUILD_DIR:-$ROOT/build}"
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/stavrel-ccache}"
# Paths inside the checkout are hashed relative to it, so a fresh clone in another folder
# reuses what earlier builds on this machine compiled.
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=1

# The system's version, the one the programs carry: the CMake project's VERSION.
SYSTEM_VERSION="$(sed -n 's/^project(stavrel VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")"

log() { printf '== %s\n' "$*" >&2; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

# The schema is one file per subsystem in db/schema, loaded in the order of their names (the
# number in front): the names are the one place that order is written.
SCHEMA_DIR="$ROOT/db/schema"

# Sets SCHEMA_FILES to the schema files in load order.
schema_files() {
  local f
  SCHEMA_FILES=()
  while IFS= read -r f; do
    SCHEMA_FILES+=("$f")
  done < <(printf '%s\n' "$SCHEMA_DIR"/*.sql | LC_ALL=C sort)
  [ -f "${SCHEMA_FILES[0]}" ] || die "no schema files in $SCHEMA_DIR"
}

# What a database made from the schema was made of: each file's name, in load order, with a hash
# of its content. A changed, added, removed, renamed or reordered file changes it.
schema_stamp() {
  local f
  schema_files
  for f in "${SCHEMA_FILES[@]}"; do
    printf '%s %s\n' "$(basename "$f")" "$(sha1sum < "$f" | cut -c1-40)"
  done | sha1sum | cut -c1-40
}

# Loads the schema into database $1, each file in a psql session of its own, through the
# caller's psql_admin (the database user may not read the checkout: the files go on stdin).
load_schema() {
  local f
  schema_files
  for f in "${SCHEMA_FILES[@]}"; do
    psql_admin -d "$1" -f - < "$f" || { log "loading ${f#"$ROOT"/} into $1 failed"; return 1; }
  done
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# PostgreSQL never runs as root: as root we use the postgres system user, otherwise ourselves.
pg_user() {
  if [ "$(id -u)" -eq 0 ]; then echo postgres; else id -un; fi
}

as_pg() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

# The cluster lives in the checkout when its user can reach it, otherwise under /var/tmp
# in a folder named after the checkout's path.
pg_data_dir() {
  local inside="$LOCAL/pgdata"
  if [ "$(id -u)" -ne 0 ] || runuser -u postgres -- test -x "$ROOT"; then
    echo "$inside"
  else
    echo "/var/tmp/stavrel-pg-$(printf '%s' "$ROOT" | sha1sum | cut -c1-12)"
  fi
}

# A loopback port of the checkout's own, stable across runs.
pg_default_port() {
  local h
  h=$(printf '%s' "$ROOT" | cksum | cut -d' ' -f1)
  echo $(( 40000 + h % 10000 ))
}

# Starts the cluster of the checkout when it is not running (after load_env).
pg_start() {
  local data="${STAVREL_PGDATA:-$(pg_data_dir)}"
  if ! as_pg "$PG_BIN/pg_ctl" -D "$data" status >/dev/null 2>&1; then
    log "starting PostgreSQL on 127.0.0.1:$STAVREL_PGPORT"
    # The server keeps the environment it starts with: none of the set-up's keys (the owner's
    # password among them), only a path and the language.
    as_pg env -i PATH="$PATH" LANG="${LANG:-C.UTF-8}" "$PG_BIN/pg_ctl" -D "$data" -l "$data/server.log" -w -t 60 start >/dev/null
  fi
}

# What the programs get of the env file: their data source and folder. The cluster's owner login
# and password, and where the cluster lives, stay with the set-up scripts.
keep_for_programs() {
  [ -f "$ENV_FILE" ] || return 0
  local k v
  while IFS='=' read -r k v; do
    case "$k" in
      ODBCINI|ODBCSYSINI|STAVREL_HOME|"") ;;
      *) unset "$k" ;;
    esac
  done < "$ENV_FILE"
}

# Stops the program a script started on a screen of its own ($app, its pid) and that screen; set
# as the script's EXIT trap.
stop_program_and_screen() {
  set +e # a program or screen already gone must not keep the other running
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
  wait 2>/dev/null
}

# A screen in memory: Xvfb of $1 (WxH) on the first display nobody uses from :$2 on; sets
# XVFB_DISPLAY (":N") and XVFB_PID, and waits until the screen is up. The caller stops it.
start_xvfb() {
  local n="${2:-90}"
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 "${1}x24" -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  XVFB_DISPLAY=":$n"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
}

# Reads KEY=VALUE lines of the env file into the shell's environment.
load_env() {
  [ -f "$ENV_FILE" ] || return 0
  local k v
  while IFS='=' read -r k v; do
    [ -n "$k" ] && export "$k=$v"
  done < "$ENV_FILE"
}
