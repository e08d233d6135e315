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
# The address space each process of the server may take, in KB: a statement that asks for more
# memory (a login may raise its own work_mem) fails alone with "out of memory", instead of the
# kernel killing a process, which restarts every session of the server. The shared buffers and the
# server's code take about 400 MB of it, so a session works in about 1.1 GB.
PG_MEMORY_KB=1572864
BUILD_DIR="${STAVREL_BUILD_DIR:-$ROOT/build}"
# The language of the server's messages (lc_messages), which the programs show as they come:
# made on the machine by scripts/install-deps.sh.
MESSAGES_LOCALE="ru_RU.UTF-8"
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

# The steps that bring a database from one version of the schema to the next, in db/upgrade:
# NNN-<what>.sql makes version NNN of a database of version NNN-1 (see db/schema/99-versions.sql).
UPGRADE_DIR="$ROOT/db/upgrade"

# Sets UPGRADE_STEPS to the step files in order, and SCHEMA_VERSION to the version of db/schema:
# the last step's number, which db/schema/99-versions.sql must record too.
upgrade_steps() {
  local f n recorded
  UPGRADE_STEPS=()
  while IFS= read -r f; do
    [ -f "$f" ] && UPGRADE_STEPS+=("$f")
  done < <(printf '%s\n' "$UPGRADE_DIR"/[0-9][0-9][0-9]-*.sql | LC_ALL=C sort)
  [ ${#UPGRADE_STEPS[@]} -gt 0 ] || die "no upgrade steps in $UPGRADE_DIR"
  n="$(basename "${UPGRADE_STEPS[-1]}")"
  SCHEMA_VERSION=$((10#${n%%-*}))
  recorded="$(sed -n "s/^INSERT INTO stavrel_schema_steps (version, name) VALUES (\([0-9]*\), 'made from db\/schema');/\1/p" \
    "$SCHEMA_DIR/99-versions.sql")"
  [ "$recorded" = "$SCHEMA_VERSION" ] ||
    die "db/schema/99-versions.sql records version ${recorded:-none}, the last step of db/upgrade is $SCHEMA_VERSION"
}

# The catalogue of database $1 as db/upgrade/fingerprint.sql writes it, through the caller's psql_on.
catalogue_lines() {
  psql_on "$1" -v ON_ERROR_STOP=1 -At -f - < "$UPGRADE_DIR/fingerprint.sql"
}

# Compares the catalogue lines of a database (file $2) with those of the schema it should hold
# (file $1); names in the lines of file $3 (another version's catalogue), when given, are the
# system's too. Prints a line per difference, tab-separated:
#   addition  <kind> <name> <relation>   what an administrator added beside the schema: an
#       extension, an index, a storage option, a relation or function of a name the system does
#       not use (with what belongs to it); kept by the upgrade, and no reason to refuse it
#   differs   <kind> <name>              an object of the system's names that is changed, missing
#       or has a column, constraint, trigger or policy the schema does not give it
compare_catalogue() {
  awk -F '\t' -v want_file="$1" -v have_file="$2" '
    FILENAME == want_file { want[$0] = 1; sysname[$1 FS $2] = 1; if ($1 == "relation") sysrel[$2] = 1; next }
    FILENAME != have_file { sysname[$1 FS $2] = 1; if ($1 == "relation") sysrel[$2] = 1; next }
    { havekey[$1 FS $2] = 1; n++; line[n] = $0; if ($1 == "relation" && !($2 in sysrel)) added[$2] = 1 }
    END {
      for (i = 1; i <= n; i++) {
        split(line[i], f, "\t")
        if (line[i] in want) continue
        if ((f[1] FS f[2]) in sysname) { print "differs\t" f[1] "\t" f[2]; continue }
        if (f[3] in added && f[1] != "relation") continue
        if (f[1] ~ /^(extension|index|option|relation|function)$/) print "addition\t" f[1] "\t" f[2] "\t" f[3]
        else print "differs\t" f[1] "\t" f[2]
      }
      for (l in want) {
        split(l, f, "\t")
        if (!((f[1] FS f[2]) in havekey)) print "differs\t" f[1] "\t" f[2]
      }
    }' "$1" ${3:+"$3"} "$2" | LC_ALL=C sort -u
}

# The additions of compare_catalogue's output (on stdin) as an administrator reads them, a line each.
describe_additions() {
  awk -F '\t' '$1 == "addition" {
    if ($2 == "extension") print "extension " $3
    else if ($2 == "index") print "index " $3 " on " $4
    else if ($2 == "option") { split($3, o, " "); print "storage option " o[2] " of " o[1] }
    else if ($2 == "function") print "function " $3
    else print "relation " $3 }'
}

# The version of the schema of database $1 through the caller's psql_on (psql on the database $1
# with the arguments after it): the recorded one; 1 for a database that recorded none and whose
# catalogue is that of version 1 with at most an administrator's additions (told on stderr);
# "none" for an empty database; "unknown" otherwise (the differences told on stderr).
database_schema_version() {
  local recorded work
  recorded="$(psql_on "$1" -v ON_ERROR_STOP=1 -Atc "select case
      when to_regclass('public.stavrel_schema_steps') is not null then 'steps'
      when to_regclass('public.teachers') is null then 'none' end")" || return 1
  case "$recorded" in
    steps) psql_on "$1" -v ON_ERROR_STOP=1 -Atc "select public.stavrel_schema_version()" ;;
    none) echo none ;;
    *)
      work="$(mktemp)"
      catalogue_lines "$1" > "$work.lines" || { rm -f "$work" "$work.lines"; return 1; }
      compare_catalogue "$UPGRADE_DIR/unversioned.catalogue" "$work.lines" > "$work"
      if grep -q '^differs' "$work"; then
        log "database $1: not version 1 of the schema, which differs in:"
        grep '^differs' "$work" | cut -f2,3 | tr '\t' ' ' | head -20 | sed 's/^/   /' >&2
        echo unknown
      else
        describe_additions < "$work" | while IFS= read -r a; do log "database $1: kept as its administrator added it: $a"; done
        echo 1
      fi
      rm -f "$work" "$work.lines" ;;
  esac
}

# The system's tables that take half again as many pages as their rows need (each row's size
# with its header and pointer), each a line "<name as SQL writes it>|t" (or "|f"): statements that
# psql's \gexec runs, one per table.
LOOSE_TABLES="select format('select %L, pg_relation_size(%L) > 8192 * 1.5 * ceil(sum(28 + pg_column_size(t.*)) / 8192.0) from %s t',
                     c.oid::regclass, c.oid, c.oid::regclass)
  from pg_class c join pg_namespace n on n.oid = c.relnamespace
  where c.relkind = 'r' and n.nspname in ('public', 'stavrel_gate') order by c.relname"

# Brings database $1 to the version of db/schema through the caller's psql_on, each step in one
# transaction with its record; what it did goes to stderr. Fails, changing nothing, on a database
# it cannot upgrade, with what to do.
upgrade_database() {
  local db="$1" version step n
  upgrade_steps
  version="$(database_schema_version "$db")" || die "cannot read the schema version of $db"
  case "$version" in
    none) die "the database $db holds no schema of the system: load db/schema into it (README, \"The system's database on a region's server\")" ;;
    unknown) die "the database $db was made by an earlier version of the schema that recorded no version number and is not
  version 1, the only such one that can be upgraded step by step: its schema cannot be brought up to date here.
  Back up its data (scripts/backup.sh), then make it anew from db/schema (the demo: scripts/db-setup.sh --reset,
  which loses what was entered in it) and enter or load the records again" ;;
  esac
  if [ "$version" -gt "$SCHEMA_VERSION" ]; then
    die "the database $db holds version $version of the schema, newer than these scripts' $SCHEMA_VERSION: use the scripts and programs of its version"
  fi
  if [ "$version" -eq "$SCHEMA_VERSION" ]; then
    log "database $db: schema version $version, up to date"
    return 0
  fi
  for step in "${UPGRADE_STEPS[@]}"; do
    n="$(basename "$step")"
    n=$((10#${n%%-*}))
    [ "$n" -gt "$version" ] || continue
    log "database $db: step $(basename "$step") (version $((n - 1)) to $n)"
    { printf "SET client_encoding = 'UTF8';\nSET standard_conforming_strings = on;\n"
      cat "$step"
      printf "\nINSERT INTO public.stavrel_schema_steps (version, name) VALUES (%d, '%s');\n" "$n" "$(basename "$step")"
    } | psql_on "$db" -q -v ON_ERROR_STOP=1 --single-transaction -f - >/dev/null ||
      die "step $(basename "$step") failed: nothing of it was applied; the database $db holds version $((n - 1))"
  done
  # The steps rewrote rows of whole tables: their old versions go, and the planner learns the
  # new columns, before the programs come back (VACUUM runs outside a transaction only). A table
  # then half again as large as its rows need (the old rows' room, free for reuse only) is written
  # anew at its size, its indexes with it. The shared catalogues are the cluster's, not the
  # database owner's, to vacuum.
  log "database $db: vacuuming and analysing its tables"
  psql_on "$db" -q -v ON_ERROR_STOP=1 -c "SET client_min_messages = error" -c "VACUUM (ANALYZE)" ||
    die "the database $db holds version $SCHEMA_VERSION, but its tables could not be vacuumed: run VACUUM (ANALYZE) in it"
  local grown
  grown="$(printf '%s \\gexec\n' "$LOOSE_TABLES" | psql_on "$db" -v ON_ERROR_STOP=1 -At -f - |
           awk -F '|' '$2 == "t" { printf "%s%s", sep, $1; sep = ", " }')" ||
    die "the database $db holds version $SCHEMA_VERSION, but the sizes of its tables could not be read"
  if [ -n "$grown" ]; then
    log "database $db: writing anew at their size the tables its steps rewrote: $grown"
    psql_on "$db" -q -v ON_ERROR_STOP=1 -c "SET client_min_messages = error" -c "VACUUM (FULL) $grown" ||
      die "the database $db holds version $SCHEMA_VERSION, but its tables could not be compacted: run VACUUM (FULL) $grown in it"
  fi
  log "database $db: schema version $version brought to $SCHEMA_VERSION"
}

# A value of libpq's connection options as a data source's pqopt line holds it (the driver takes
# it from there as it stands): between apostrophes, its apostrophes and backslashes escaped, so
# that a path is that path whatever it holds and nothing in it ends the value or adds an option.
# A line break would end the line: refused.
conninfo_value() {
  case "$1" in *$'\n'* | *$'\r'*) die "a line break in '$1'" ;; esac
  local v="${1//\\/\\\\}"
  printf "'%s'" "${v//\'/\\\'}"
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Whether the machine has the locale (e.g. ru_RU.UTF-8; locale -a writes it ru_RU.utf8).
has_locale() {
  local want
  want="$(printf '%s' "$1" | tr 'A-Z' 'a-z' | sed 's/utf-8$/utf8/')"
  locale -a 2>/dev/null | tr 'A-Z' 'a-z' | grep -qxF "$want"
}

# PostgreSQL never runs as root: as root we use the postgres system user, otherwise ourselves.
pg_user() {
  if [ "$(id -u)" -eq 0 ]; then echo postgres; else id -un; fi
}

# As root, from /: the checkout may lie in a folder postgres cannot enter (mode 0700, /root), and
# PostgreSQL's programs go back to their working folder at their start. What they read of the
# checkout goes to them on standard input, never by its path.
as_pg() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- env -C / "$@"; else "$@"; fi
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
    as_pg env -i PATH="$PATH" LANG="${LANG:-C.UTF-8}" bash -c 'ulimit -v "$1" && exec "$2" -D "$3" -l "$3/server.log" -w -t 60 start' \
      - "$PG_MEMORY_KB" "$PG_BIN/pg_ctl" "$data" >/dev/null
  fi
  guard_start "$data"
}

# Starts the guard of the sessions (scripts/session-guard.sh, copied into the cluster's folder,
# which the database user reaches) with its keeper, unless they run already: the keeper starts the
# guard again within a second or two when it dies, the guard starts the keeper again when that
# dies, and both stop once the cluster has been stopped for 3 s (a restart keeps them). A guard
# of an older copy of the script (or of the time before the keeper) is stopped and replaced. Both
# log into stavrel-guard.log of the cluster's folder.
guard_start() {
  local data="$1" keeper="" guard="" p _
  keeper="$(as_pg cat "$data/stavrel-guard.pid" 2>/dev/null)" || keeper=""
  guard="$(as_pg cat "$data/stavrel-guard-run.pid" 2>/dev/null)" || guard=""
  if guard_process "$keeper" 'stavrel-guard.sh --keeper' && cmp -s "$ROOT/scripts/session-guard.sh" "$data/stavrel-guard.sh"; then
    return 0
  fi
  # Neither starts the other while they stop; a watch of the time before the keeper is stopped
  # with its session (it holds the guard and its psql).
  as_pg touch "$data/stavrel-guard.stop"
  ! guard_process "$keeper" stavrel-guard-watch || as_pg kill -TERM -- "-$keeper" 2>/dev/null || true
  for p in "$keeper" "$guard"; do
    ! guard_process "$p" stavrel-guard || as_pg kill -TERM "$p" 2>/dev/null || true
  done
  for _ in $(seq 50); do
    guard_process "$keeper" stavrel-guard || guard_process "$guard" stavrel-guard || break
    sleep 0.1
  done
  for p in "$keeper" "$guard"; do
    ! guard_process "$p" stavrel-guard || as_pg kill -KILL "$p" 2>/dev/null || true
  done
  if ! cmp -s "$ROOT/scripts/session-guard.sh" "$data/stavrel-guard.sh"; then
    as_pg tee "$data/stavrel-guard.sh.new" < "$ROOT/scripts/session-guard.sh" >/dev/null
    as_pg mv -f "$data/stavrel-guard.sh.new" "$data/stavrel-guard.sh"
  fi
  as_pg rm -f "$data/stavrel-guard.stop"
  # Nothing of the caller's output stays open in it: a caller reading that to its end would wait.
  as_pg env -i PATH="$PATH" LANG="${LANG:-C.UTF-8}" setsid bash -c '
    exec < /dev/null >> "$1/stavrel-guard.log" 2>&1
    exec bash "$1/stavrel-guard.sh" --keeper "$@"' stavrel-guard-start \
    "$data" "$data" "$STAVREL_PGPORT" "$PG_ADMIN" "$PG_DB" < /dev/null > /dev/null 2>&1 &
}

# Whether process $1 runs with $2 in its command line (the guard of the sessions, its keeper).
guard_process() {
  [ -n "$1" ] && tr '\0' ' ' 2>/dev/null < "/proc/$1/cmdline" | grep -qF -- "$2"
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
