#!/usr/bin/env bash
# The README's procedures for a region's server, run as the README writes them, on clusters of the
# test's own made with initdb: the server's settings (the local cluster's too), the owner and its
# database, the load of db/schema by an owner that is not a superuser, what only the superuser
# does, pg_hba.conf, a district login and a privileged login, the settings file, the guard of the
# sessions as a service, as the owner and its removal, the limit per client address as a service
# (in a network namespace of its own), a backup, its restore onto another cluster, a check of it,
# the upgrade of a database of the previous version and both ways to try it, and the removal of the
# system from the server; then the programs' connection as each login.
#   tests/db/test_readme.sh <source folder> <build folder>
#
# Which blocks run: a fenced block of README.md whose opening fence names it after its language,
#   ```sh test=backup        (or ```sql test=owner, ```text test=hba, ```ini test=settings)
# is read by `block <name>`: the lines up to the closing fence, less the opening fence's indent.
# A name marks one block only, and every marked block must be run here (the test fails on a name
# it does not know, so that a new block is never left unrun). Before running, the region's
# placeholders become the test's: db.region.local -> 127.0.0.1, port 5432 -> the cluster's port,
# the region's network 10.0.0.0/8 -> 127.0.0.1/32, the server's socket folder /var/run/postgresql
# -> the first cluster's, the folders of systemd's units and of the guard -> folders of the test's
# (where a systemctl of the test's plays systemd's part: below). An sh block runs with bash -e in a folder where
# db, scripts and build lead to the checkout and the build, with PGHOST, PGPORT, PGSSLMODE,
# PGSSLROOTCERT and PGPASSFILE set and PGUSER=postgres (a block that needs another role names it,
# as the README does); its standard input is what `stavrel-scramble` there reads. An sql block
# runs in psql as the role and database the README's text around it names.
#
# The clusters listen on 127.0.0.1 only, at ports of their own, with TLS by a root certificate
# of the test's own (the server's certificate names localhost and 127.0.0.1), and on a socket in a
# folder apart from the data folder, as Debian lays a cluster out, with Debian's `local all all
# peer` (the test runs as root: the system user postgres reaches the superuser postgres); they are
# stopped and removed at the end, whatever happened.
set -euo pipefail
SRC="$(cd "$1" && pwd)"
BUILD="$(cd "$2" && pwd)"
source "$SRC/scripts/lib.sh"
README="$SRC/README.md"
CONNECT="$BUILD/tests/db/readme_connect"
# The programs' data source dbspg is the local set-up's (exported by the test command).
[ -n "${ODBCINI:-}" ] || { load_env; export ODBCINI ODBCSYSINI; }

failures=0
fail() { printf 'FAILED: %s\n' "$*"; failures=$((failures + 1)); }

# ---- the README's blocks ------------------------------------------------------------------------
KNOWN_BLOCKS="server-settings shared-memory owner load superuser hba connection-limit district-login
              privileged-login guard guard-removal guard-owner-ident guard-owner-hba limit flood-addresses
              flood-block settings backup restore restore-check upgrade try-upgrade-owner
              try-upgrade-superuser local-backup limit-removal server-removal"
source "$SRC/tests/db/readme_blocks.sh"
block() {
  local text
  text="$(readme_block "$README" "$1")" || { echo "README.md holds no single block test=$1" >&2; return 1; }
  printf '%s\n' "$text" | placeholders
}
placeholders() {
  sed -e "s/db\.region\.local/127.0.0.1/g" -e "s/\b5432\b/$PGPORT/g" -e "s|10\.0\.0\.0/8|127.0.0.1/32|g" \
      -e "s|/var/run/postgresql|$WORK/region.run|g" -e "s|/etc/systemd/system|$WORK/units|g" \
      -e "s|/usr/local/lib/stavrel|$WORK/lib|g"
}
for name in $(sed -n 's/^ *```[a-z]* test=\([a-z-]*\).*/\1/p' "$README"); do
  [[ " $(echo $KNOWN_BLOCKS) " == *" $name "* ]] || fail "README.md's block test=$name is run by no test"
done

# ---- the code's pointers into the README ---------------------------------------------------------
# A warning, a refusal or a comment that sends the reader to a section of the README ((README,
# "<section>") on one line) names one it has; a warning of the schema's is about what that section speaks
# of: each name of it written with "_" (a setting, a role, a view) stands in the section.
readme_section() {   # <title>: the section's lines, its subsections' too
  awk -v title="$1" '
    match($0, /^#+ /) {
      if (inside && RLENGTH - 1 <= level) exit
      if (!inside && substr($0, RLENGTH + 1) == title) { inside = 1; level = RLENGTH - 1 }
    }
    inside' "$README"
}
while IFS= read -r hit; do
  where="${hit%%:[^0-9]*}"
  title="$(sed -E 's/.*README,? \\?"([^"\\]+)\\?".*/\1/' <<< "$hit" | sed "s/''/'/g")"
  text="$(readme_section "$title")"
  [ -n "$text" ] || { fail "$where points to a section \"$title\" the README does not have"; continue; }
  [[ "$hit" == *"RAISE WARNING"* ]] || continue
  message="${hit#*RAISE WARNING}"
  for name in $(grep -oE '\b[a-z]+(_[a-z0-9]+)+\b' <<< "${message%%(README*}" | sort -u); do
    grep -qF -- "$name" <<< "$text" || fail "$where warns of $name, of which \"$title\" says nothing"
  done
done < <(cd "$SRC" && grep -rnE 'README,? \\?"[^"\\]+\\?"' --include='*.sql' --include='*.sh' --include='*.cmake' \
           --include='*.cpp' --include='*.h' --include='*.txt' --include='*.service' --include='*.nft' \
           db scripts cmake core ui platform directories institutions workers workercard forms personnel \
           gifted dsnsetup plugins programs CMakeLists.txt)

# ---- the clusters -------------------------------------------------------------------------------
WORK="$(mktemp -d /tmp/stavrel-readme.XXXXXX)"
chmod 755 "$WORK"
CLUSTERS=()
stop_clusters() {
  local c
  [ ! -s "$WORK/stavrel-guard.service.pid" ] || kill -TERM -- "-$(cat "$WORK/stavrel-guard.service.pid")" 2>/dev/null || true
  [ -z "${owner_guard:-}" ] || kill -TERM -- "-$owner_guard" 2>/dev/null || true
  for c in "${CLUSTERS[@]}"; do as_pg "$PG_BIN/pg_ctl" -D "$c" -m immediate -w stop >/dev/null 2>&1 || true; done
  rm -rf "$WORK"
}
trap stop_clusters EXIT

# The region's root and the server's certificate, for the host names the clusters listen on.
make_certificates() {
  local d="$WORK/tls"
  mkdir -p "$d"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=test region root" \
    -keyout "$d/root.key" -out "$d/root.crt" 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=localhost" \
    -keyout "$d/server.key" -out "$d/server.csr" 2>/dev/null
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' > "$d/san.ext"
  openssl x509 -req -in "$d/server.csr" -CA "$d/root.crt" -CAkey "$d/root.key" -CAcreateserial -days 2 \
    -extfile "$d/san.ext" -out "$d/server.crt" 2>/dev/null
  # Signed by the same root for another host: a server that is not the one named.
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=other.example" \
    -keyout "$d/other.key" -out "$d/other.csr" 2>/dev/null
  printf 'subjectAltName=DNS:other.example\n' > "$d/other.ext"
  openssl x509 -req -in "$d/other.csr" -CA "$d/root.crt" -CAkey "$d/root.key" -CAcreateserial -days 2 \
    -extfile "$d/other.ext" -out "$d/other.crt" 2>/dev/null
  chmod 644 "$d/root.crt" "$d/server.crt" "$d/other.crt"
  chmod 600 "$d/other.key"
  [ "$(id -u)" -ne 0 ] || chown postgres "$d/other.key" "$d/other.crt"
}
# A loopback port nothing listens on, from a start of this checkout's own.
free_port() {
  local p=$(( $(pg_default_port) + 7000 + $1 * 17 )) i
  for i in $(seq 50); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return 0; fi
    p=$((p + 1))
  done
  die "no free port near $p"
}
# A cluster as a region makes one: initdb, the superuser postgres with a password, the README's
# settings, TLS on, pg_hba.conf of the superuser's own line and the README's. Sets PGPORT to its
# port. The server's own messages stay English, which the checks below read; the system's
# database gets the Russian ones from the superuser's block.
make_cluster() {   # <name> <number>
  local data="$WORK/$1" password
  mkdir -p "$data"
  chown "$(pg_user)" "$data"
  chmod 700 "$data"
  install -d -o "$(pg_user)" -m 755 "$WORK/$1.run"
  password="$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
  printf '%s\n' "$password" > "$WORK/$1.pw"
  chmod 644 "$WORK/$1.pw"
  as_pg "$PG_BIN/initdb" -D "$data" -U postgres --pwfile="$WORK/$1.pw" -E UTF8 --locale=C.UTF-8 \
    --auth-local=scram-sha-256 --auth-host=scram-sha-256 >/dev/null
  rm -f "$WORK/$1.pw"
  export PGPORT="$(free_port "$2")"
  install -o "$(pg_user)" -m 600 "$WORK/tls/server.crt" "$WORK/tls/server.key" "$data/"
  block server-settings | grep -v '^lc_messages' >> "$data/postgresql.conf"
  cat >> "$data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $PGPORT
unix_socket_directories = '$WORK/$1.run, $data'
ssl = on
ssl_cert_file = 'server.crt'
ssl_key_file = 'server.key'
fsync = off
CONF
  { echo "local all all peer"; echo "hostssl all postgres 127.0.0.1/32 scram-sha-256"; block hba; } > "$data/pg_hba.conf"
  as_pg "$PG_BIN/pg_ctl" -D "$data" -l "$data/server.log" -w -t 60 start >/dev/null
  CLUSTERS+=("$data")
  printf '127.0.0.1:%s:*:postgres:%s\n' "$PGPORT" "$password" >> "$PGPASSFILE"
}

make_certificates
export PGHOST=127.0.0.1 PGSSLMODE=verify-full PGSSLROOTCERT="$WORK/tls/root.crt" PGPASSFILE="$WORK/pgpass"
export PGCONNECT_TIMEOUT=15 PGUSER=postgres
unset PGDATABASE PGSERVICE PGOPTIONS PGPASSWORD
: > "$PGPASSFILE"; chmod 600 "$PGPASSFILE"
OWNER_PASSWORD="owner-$RANDOM$RANDOM"
# The passwords the logins type; the server holds their scrambled forms.
TEACHER_PASSWORD="Учитель-1"
CHIEF_PASSWORD="chief-2"

# The folder the sh blocks run in: the checkout's files, the build's programs in build.
make_checkout() {
  mkdir -p "$1"
  for entry in "$SRC"/*; do [ "$(basename "$entry")" = build ] || ln -s "$entry" "$1/"; done
  ln -s "$BUILD" "$1/build"
}
RUN="$WORK/checkout"
make_checkout "$RUN"
run_sh() {   # <block> [stdin text] [folder]: the block's output on stdout, its status returned
  local text
  text="$(block "$1")" || return 1
  (cd "${3:-$RUN}" && printf '%s\n' "${2:-}" | bash -e -c "$text" 2>&1)
}
run_sql() {   # <block> <role> <database>
  local text
  text="$(block "$1")" || return 1
  printf '%s\n' "$text" | psql -X -q -v ON_ERROR_STOP=1 -U "$2" -d "$3" -f - 2>&1
}
sql() { psql -X -At -v ON_ERROR_STOP=1 "$@"; }

echo "== the owner and its database, loaded by the owner, who is not a superuser"
make_cluster region 0
PORT_A="$PGPORT"
out="$(run_sql owner postgres postgres)" || fail "the owner's role and database: $out"
sql -d postgres -c "alter role stavrel_owner password '$OWNER_PASSWORD'" >/dev/null
printf '127.0.0.1:*:*:stavrel_owner:%s\n' "$OWNER_PASSWORD" >> "$PGPASSFILE"
[ "$(sql -d postgres -c "select rolsuper from pg_roles where rolname = 'stavrel_owner'")" = f ] ||
  fail "the README's owner is a superuser"
upgrade_steps
gate_counted="select count(*) from pg_proc where 'track_counts=off' = any(proconfig)"
out="$(run_sh load)" || fail "the load: $out"
grep -q 'stopped at' <<< "$out" && fail "the load stopped: $out"
[ "$(sql -U stavrel_owner -d stavrel -c 'select stavrel_schema_version()')" = "$SCHEMA_VERSION" ] ||
  fail "the owner's database is not at version $SCHEMA_VERSION: $out"
grep -q 'WARNING:  large objects stay open' <<< "$out" || fail "the owner is not warned of the large objects: $out"
grep -q 'WARNING:  advisory locks stay open' <<< "$out" || fail "the owner is not warned of the advisory locks: $out"
grep -q 'WARNING:  the statistics of the tables and indexes stay open' <<< "$out" ||
  fail "the owner is not warned of the statistics of accesses: $out"
grep -q 'WARNING:  the statistics of the counters' <<< "$out" && fail "the owner allowed to set track_counts is warned: $out"
[ "$(sql -d stavrel -c "$gate_counted")" = 8 ] || fail "the owner's load did not keep the counters out of the statistics"

echo "== the server's shared memory, as the superuser asks the running server"
out="$(run_sql shared-memory postgres postgres)" || fail "the shared memory's size: $out"
grep -qE '^ *[0-9]+MB$' <<< "$out" || fail "the server does not tell its shared memory in MB: $out"

echo "== what only the superuser does"
out="$(run_sql superuser postgres stavrel)" || fail "the superuser's block: $out"
lo_open="select count(*) from pg_proc p where p.proname like 'lo%' and p.pronamespace = 'pg_catalog'::regnamespace
         and has_function_privilege('public', p.oid, 'execute') and p.proname in
         ('lo_creat', 'lo_create', 'lo_from_bytea', 'lo_import', 'lowrite', 'lo_put')"
advisory_open="select count(*) from pg_proc p where p.pronamespace = 'pg_catalog'::regnamespace
               and p.proname ~ '^pg_(try_)?advisory_' and has_function_privilege('public', p.oid, 'execute')"
closed_to_logins() {   # <what>: the database's and the cluster's rights as the README leaves them
  local open
  [ "$(sql -d stavrel -c "$gate_counted")" = 8 ] || fail "$1: the counters' functions are counted"
  [ "$(sql -d stavrel -c "$lo_open")" = 0 ] || fail "$1: large objects are open to every login"
  [ "$(sql -d stavrel -c "$advisory_open")" = 0 ] || fail "$1: advisory locks are open to every login"
  # The counts of the accesses of tables and indexes, which would tell a login's recognitions to
  # another: each function and view that shows them, as the schema names them and by the names of
  # the views the README gives; pg_stat_activity, which the programs read, stays open.
  open="$(sql -d stavrel -c "select string_agg(object, ', ') from stavrel_access_statistics() where open_to_all")"
  [ -z "$open" ] || fail "$1: the statistics of accesses are open to every login: $open"
  [ "$(sql -d stavrel -c "select count(*) from stavrel_access_statistics()")" -ge 90 ] || fail "$1: the statistics are not all named"
  open="$(sql -d stavrel -c "select string_agg(v, ', ') from unnest(array['pg_stat_all_indexes', 'pg_stat_all_tables',
      'pg_statio_all_tables', 'pg_stat_user_indexes', 'pg_stat_database']) v where has_table_privilege('public', v, 'select')")"
  [ -z "$open" ] || fail "$1: every login reads $open"
  [ "$(sql -d stavrel -c "select has_table_privilege('public', 'pg_stat_activity', 'select')
                             and has_function_privilege('public', 'pg_stat_get_activity(integer)', 'execute')")" = t ] ||
    fail "$1: pg_stat_activity is closed to the logins"
  # The logins connect to the system's database only, and make no temporary tables there.
  open="$(sql -d postgres -c "select string_agg(d.datname || ' ' || p.privilege_type, ', ' order by 1)
      from pg_database d, lateral aclexplode(coalesce(d.datacl, acldefault('d', d.datdba))) p
      where p.grantee = 0 and d.datname <> 'template0'
        and p.privilege_type = case d.datname when 'stavrel' then 'TEMPORARY' else 'CONNECT' end")"
  [ -z "$open" ] || fail "$1: every login may still: $open"
  [ "$(sql -d postgres -c "select pg_get_userbyid(datdba) from pg_database where datname = 'stavrel'")" = stavrel_owner ] ||
    fail "$1: the database is not the owner's"
}
closed_to_logins "loaded by the owner"
# The server's messages in the system's database, which the programs show, are Russian.
russian_messages() {   # <what>
  local out
  out="$(sql -U stavrel_owner -d stavrel -c 'select 1 / 0' 2>&1)" && fail "$1: a division by zero went through"
  grep -q 'деление на ноль' <<< "$out" || fail "$1: the server's messages in the system's database are not Russian: $out"
}
russian_messages "loaded by the owner"

echo "== a district login and a privileged login, made by the owner, their passwords in no statement"
# Every statement logged: what the server gets of the logins' passwords is their verifiers only.
sql -d postgres -c "alter system set log_statement = 'all'" -c "select pg_reload_conf()" >/dev/null
out="$(run_sh district-login "$TEACHER_PASSWORD")" || fail "the district login: $out"
out="$(run_sh privileged-login "$CHIEF_PASSWORD")" || fail "the privileged login: $out"
sql -d postgres -c "alter system reset log_statement" -c "select pg_reload_conf()" >/dev/null
grep -q 'create role teacher1 login connection limit 10 password .SCRAM-SHA-256\$4096:' "${CLUSTERS[0]}/server.log" ||
  fail "the server did not log the district login's statement with a verifier: $(grep -i 'create role' "${CLUSTERS[0]}/server.log")"
for password in "$TEACHER_PASSWORD" "$CHIEF_PASSWORD"; do
  scrambled="$(printf '%s' "$password" | "$BUILD/bin/stavrel-scramble")"
  grep -qF -- "$scrambled" "${CLUSTERS[0]}/server.log" && fail "the server's log holds a login's password"
done
out="$(run_sql connection-limit stavrel_owner stavrel)" || fail "the connection limits: $out"
[ "$(sql -d postgres -c "select string_agg(rolname || ' ' || rolconnlimit, ', ' order by rolname)
                          from pg_roles where rolname in ('teacher1', 'chief')")" = "chief 10, teacher1 10" ] ||
  fail "the logins' limits of sessions are not 10"

echo "== the guard as the owner, with every statement logged: none of its own in the log"
# As the owner (given by the superuser's block the right to set its sessions' statement logging),
# over TLS: its round's statements, which a server that logs statements would log every second,
# stay out of the server's log, while another session's statement goes in.
sql -d postgres -c "alter system set log_statement = 'all'" -c "alter system set log_min_duration_statement = 0" \
    -c "select pg_reload_conf()" >/dev/null
setsid bash "$SRC/scripts/session-guard.sh" 127.0.0.1 "$PGPORT" stavrel_owner stavrel > "$WORK/owner-guard.log" 2>&1 &
owner_guard=$!
for _ in $(seq 150); do grep -q 'at work' "$WORK/owner-guard.log" && break; sleep 0.1; done
grep -q 'at work' "$WORK/owner-guard.log" || fail "the guard as the owner does not work: $(cat "$WORK/owner-guard.log")"
sql -U stavrel_owner -d stavrel -c "select 'a statement of the owner''s own'" >/dev/null
kill -TERM -- "-$owner_guard" 2>/dev/null; wait "$owner_guard" 2>/dev/null || true
sql -d postgres -c "alter system reset log_statement" -c "alter system reset log_min_duration_statement" \
    -c "select pg_reload_conf()" >/dev/null
grep -q "a statement of the owner''s own" "${CLUSTERS[0]}/server.log" || fail "the server logged no statement"
guard_statements='stavrel_sessions_due\|stavrel_end_session\|stavrel_give_back_logins\|stavrel_logins_to_refuse\|from pg_locks'
logged="$(grep -c "$guard_statements" "${CLUSTERS[0]}/server.log")" || true
[ "$logged" = 0 ] || fail "the server's log holds $logged lines of the guard's statements: $(grep -m3 "$guard_statements" "${CLUSTERS[0]}/server.log")"

echo "== the guard of the sessions as a service, through the socket apart from the data folder"
# systemd's part as the test plays it: daemon-reload reads the units anew (nothing to do here);
# enable --now links the unit into the .wants folder of each unit its WantedBy names and starts
# its ExecStart, with the README's placeholders made the test's, as the unit's User, in a session
# of its own (its id in <unit>.pid), logging into <unit>.log; a unit of Type=oneshot is run to its
# end instead, as root, its failure enable's; disable --now takes the links away and stops that
# session and waits for its end, or runs a oneshot unit's ExecStop (whose failure a leading "-"
# lets pass).
mkdir -p "$WORK/bin"
{ printf '#!/usr/bin/env bash\nset -euo pipefail\nWORK=%q PGPORT=%q\n' "$WORK" "$PGPORT"
  declare -f placeholders
  cat <<'STUB'
unit="$WORK/units/${3:-}"
case "$1" in
  daemon-reload) ;;
  enable)
    [ "$2" = --now ] || { echo "systemctl of the test: enable without --now" >&2; exit 1; }
    user="$(sed -n 's/^User=//p' "$unit")"
    command="$(sed -n 's/^ExecStart=//p' "$unit" | placeholders)"
    for wanted in $(sed -n 's/^WantedBy=//p' "$unit"); do
      mkdir -p "$WORK/units/$wanted.wants"
      ln -sfn "$unit" "$WORK/units/$wanted.wants/$3"
    done
    if grep -qx 'Type=oneshot' "$unit"; then
      [ -n "$command" ] || { echo "$unit: no ExecStart" >&2; exit 1; }
      $command
      exit
    fi
    [ -n "$user" ] && [ -n "$command" ] || { echo "$unit: no User or ExecStart" >&2; exit 1; }
    # ExecStart's words, split as systemd splits a line without quotes.
    setsid runuser -u "$user" -- $command < /dev/null >> "$WORK/$3.log" 2>&1 &
    echo $! > "$WORK/$3.pid" ;;
  disable)
    # disable --now stops the unit's processes and waits for them, as systemd does.
    [ "$2" = --now ] || { echo "systemctl of the test: disable without --now" >&2; exit 1; }
    rm -f "$WORK/units/"*.wants/"$3"
    if grep -qx 'Type=oneshot' "$unit"; then
      stop="$(sed -n 's/^ExecStop=//p' "$unit" | placeholders)"
      if [ "${stop:0:1}" = - ]; then ${stop#-} || true; elif [ -n "$stop" ]; then $stop; fi
      exit
    fi
    pid="$(cat "$WORK/$3.pid")"
    kill -TERM -- "-$pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 -- "-$pid" 2>/dev/null || break; sleep 0.1; done
    ! kill -0 -- "-$pid" 2>/dev/null || { echo "$3 did not stop" >&2; exit 1; }
    rm -f "$WORK/$3.pid" ;;
  *) echo "systemctl of the test: $*: not played" >&2; exit 1 ;;
esac
STUB
} > "$WORK/bin/systemctl"
chmod 755 "$WORK/bin/systemctl"
out="$(PATH="$WORK/bin:$PATH" run_sh guard)" || fail "the guard's service: $out"
GUARD_LOG="$WORK/stavrel-guard.service.log"
for _ in $(seq 100); do grep -q 'at work' "$GUARD_LOG" 2>/dev/null && break; sleep 0.1; done
grep -q 'at work' "$GUARD_LOG" 2>/dev/null || fail "the guard's service does not work: $(cat "$GUARD_LOG" 2>/dev/null)"
grep -q "^ExecStart=.*/var/run/postgresql 5432 postgres stavrel\$" "$SRC/scripts/stavrel-guard.service" ||
  fail "the unit does not run the guard on Debian's socket folder as postgres"
# Between its rounds the guard holds no session of the database: a copy of it can be made.
for i in 1 2 3; do
  sql -d postgres -c "create database stavrel_copy template stavrel" >/dev/null 2>&1 &&
    sql -d postgres -c "drop database stavrel_copy" >/dev/null || fail "the guard keeps the database from being copied"
done
# A district login's lock of a table, which the programs never take, held in a transaction: the
# guard whose log is $1 ends the session within a round or two, whether or not anyone waits, and
# records and names it; the owner's read of the table meanwhile gets its answer, not its statement
# time-out. How long the read waits is the guard's benchmark's to measure, not a test's.
TEACHER_SCRAMBLED="$(printf '%s' "$TEACHER_PASSWORD" | "$BUILD/bin/stavrel-scramble")"
guard_ends_a_held_lock() {   # <the guard's log> <what>
  local held started waited before
  before="$(sql -d stavrel -c "select count(*) from stavrel_ended_sessions where login = 'teacher1'")"
  PGPASSWORD="$TEACHER_SCRAMBLED" psql -X -q -U teacher1 -d stavrel -c "begin" \
    -c "lock table vteachers in access exclusive mode" -c "select pg_sleep(60)" > "$WORK/held.out" 2>&1 &
  held=$!
  for _ in $(seq 100); do
    kill -0 "$held" 2>/dev/null || break
    [ -n "$(sql -d stavrel -c "select 1 from pg_locks l join pg_stat_activity a using (pid)
                              where a.usename = 'teacher1' and l.mode = 'AccessExclusiveLock' limit 1")" ] && break
    sleep 0.1
  done
  started=$(date +%s%N)
  [ "$(sql -q -U stavrel_owner -d stavrel -c "set statement_timeout = '20s'" -c "select count(*) >= 0 from teachers")" = t ] ||
    fail "$2: the owner's read behind the district login's lock failed"
  waited=$(( ($(date +%s%N) - started) / 1000000 ))
  wait "$held" && fail "$2: the district login's session holding the lock was not ended: $(cat "$WORK/held.out")"
  grep -q 'по команде администратора\|administrator command' "$WORK/held.out" ||
    fail "$2: the district login's session did not hold the lock until it was ended: $(cat "$WORK/held.out")"
  [ "$(sql -d stavrel -c "select count(*) from stavrel_ended_sessions where login = 'teacher1'")" = $((before + 1)) ] ||
    fail "$2: the guard's end of the district login's session is not recorded"
  # The round logs what it did once all its statements are done, after the end is recorded.
  for _ in $(seq 100); do grep -q 'ended session .* of login teacher1' "$1" && break; sleep 0.1; done
  grep -q 'ended session .* of login teacher1' "$1" || fail "$2: the guard's log does not name the session it ended: $(cat "$1")"
  echo "   the owner's read waited $waited ms"
}
guard_ends_a_held_lock "$GUARD_LOG" "the service"
# The guard as the owner below runs from a copy: the removal takes the installed script away.
cp "$WORK/lib/session-guard.sh" "$WORK/session-guard.sh"
out="$(PATH="$WORK/bin:$PATH" run_sh guard-removal)" || fail "the removal of the guard's service: $out"
grep -q 'stopped$' "$GUARD_LOG" || fail "the guard did not stop with its service: $(cat "$GUARD_LOG")"
left="$(find "$WORK/units" "$WORK/lib" -name 'stavrel-guard*' -o -name session-guard.sh 2>/dev/null || true)"
[ -z "$left" ] || fail "the guard's service left its files: $left"

echo "== the guard as the database's owner, let in through the socket by the README's map, keeps its watch"
block guard-owner-ident >> "${CLUSTERS[0]}/pg_ident.conf"
{ block guard-owner-hba; cat "${CLUSTERS[0]}/pg_hba.conf"; } > "$WORK/pg_hba.conf.new"
cat "$WORK/pg_hba.conf.new" > "${CLUSTERS[0]}/pg_hba.conf"
sql -d postgres -c "select pg_reload_conf()" >/dev/null
OWNER_GUARD_LOG="$WORK/owner-guard.log"
setsid runuser -u "$(pg_user)" -- bash "$WORK/session-guard.sh" "$WORK/region.run" "$PGPORT" stavrel_owner stavrel \
  < /dev/null > "$OWNER_GUARD_LOG" 2>&1 &
owner_guard=$!
for _ in $(seq 100); do grep -q 'at work' "$OWNER_GUARD_LOG" && grep -q 'watching the table of locks' "$OWNER_GUARD_LOG" && break; sleep 0.1; done
sleep 2
grep -q 'at work' "$OWNER_GUARD_LOG" && grep -q 'watching the table of locks' "$OWNER_GUARD_LOG" &&
  ! grep -q 'has no session of database postgres' "$OWNER_GUARD_LOG" ||
  fail "the guard run as the owner does not work with its watch: $(cat "$OWNER_GUARD_LOG")"
guard_ends_a_held_lock "$OWNER_GUARD_LOG" "the guard run as the owner"
kill -TERM -- "-$owner_guard"
owner_guard=""

echo "== the limit per client address as a service, in a network namespace of the test's own"
# The blocks run as written with the test's systemctl, inside a namespace whose rules are the
# test's alone (tests/db/test_connection_flood.sh measures what the rules do, and runs the look at
# the addresses against a flood): the table is there, for the server's port, and takes the
# administrator's rule for an address.
if [ "$(id -u)" != 0 ] || ! command -v nft >/dev/null || ! unshare --net true 2>/dev/null; then
  echo "   skipped: no network namespace of the test's own, or no nft, here"
else
  text="$(block limit && block flood-addresses && block flood-block)" || fail "README.md lacks a block of the limit"
  removal="$(block limit-removal)" || fail "README.md lacks the removal of the limit"
  out="$(cd "$RUN" && PATH="$WORK/bin:$PATH" unshare --net -- bash -e -c "$text
nft list table inet stavrel_limit
[ -L '$WORK/units/sysinit.target.wants/stavrel-limit.service' ] || echo 'not started at boot'
$removal
! nft list table inet stavrel_limit >/dev/null 2>&1 || echo 'the rule stayed loaded'" 2>&1)" ||
    fail "the limit's service and its removal: $out"
  grep -q 'tcp dport 5432 ct state new add @at_once_v4 { ip saddr ct count over [0-9]* }' <<< "$out" ||
    fail "the limit's table does not count the connections of an address to the port 5432: $out"
  grep -q "ip saddr 10.1.2.3 tcp dport $PGPORT drop" <<< "$out" || fail "the administrator's rule for an address is not there: $out"
  grep -q 'not started at boot' <<< "$out" && fail "the limit's service is not linked to start at boot"
  grep -q 'the rule stayed loaded' <<< "$out" && fail "the removal left the limit's rule loaded"
  left="$(find "$WORK/units" -name 'stavrel-limit*' 2>/dev/null; ls -d "$WORK/lib" 2>/dev/null)" || true
  [ -z "$left" ] || fail "the removal of the limit left: $left"
fi

echo "== the local cluster has the README's settings of a region's server"
# Each setting of the README's block, as the set-up writes it for the local cluster (its Russian
# messages only when the machine has the locale).
setting_lines() { sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort; }
local_conf="$(as_pg cat "$STAVREL_PGDATA/stavrel-server.conf" | setting_lines)" || true
missing="$(block server-settings | setting_lines | { has_locale "$MESSAGES_LOCALE" && cat || grep -v '^lc_messages='; } |
           comm -23 - <(printf '%s\n' "$local_conf"))" || true
[ -z "$missing" ] || fail "the local cluster's stavrel-server.conf lacks the README's: $missing"

# The programs' connection as each login, with the README's settings file, through the data source
# as the programs make it; each says what the login sees.
HOME_DIR="$WORK/home"
program_connects() {   # <program> <login> <password>: what readme_connect says, its status returned
  # The region's root stands beside the programs, as the install puts it ("A school machine").
  printf '%s\n' "$3" | STAVREL_HOME="$HOME_DIR" STAVREL_ROOT_BESIDE="$WORK/tls/root.crt" "$CONNECT" "$1" "$2" 2>&1
}
connect_as() {   # <what> <login> <password> <expected line>
  local out program
  rm -rf "$HOME_DIR"; mkdir -p "$HOME_DIR"
  for program in stavrel pelmira; do block settings > "$HOME_DIR/$program.wf"; done
  for program in stavrel pelmira; do
    out="$(program_connects "$program" "$2" "$3")" || { fail "$1: $2 does not connect with $program: $out"; continue; }
    grep -qxF "$4" <<< "$out" || fail "$1: $2 connected with $program, but [$out], not [$4]"
  done
}
connected() {   # <what> <institutions teacher1 sees> <institutions chief sees>
  connect_as "$1" teacher1 "$TEACHER_PASSWORD" "teacher1: $2 institutions, privileged no"
  connect_as "$1" chief "$CHIEF_PASSWORD" "chief: $3 institutions, privileged yes"
}
connected "a new database" 1 1
# pelmira without a settings file of its own, stavrel's beside it: the defaults it took are told,
# with the file it looked for.
rm -rf "$HOME_DIR"; mkdir -p "$HOME_DIR"
block settings > "$HOME_DIR/stavrel.wf"
out="$(program_connects pelmira teacher1 "$TEACHER_PASSWORD")" && fail "pelmira connected without its settings: $out"
grep -qF "localhost, порт 1498" <<< "$out" && grep -qF "$HOME_DIR/pelmira.wf нет" <<< "$out" ||
  fail "pelmira without its settings does not name the server it tried and the file it looked for: $out"

echo "== the local cluster's backup by hand, through its socket as its owner, from a folder only its user enters"
# The set-up's cluster in small: its owner stavrel_admin, a superuser the socket trusts, and
# .local/env naming the socket's folder and the port. The checkout lies in a folder of mode 0700
# (as mktemp -d makes and /root is): run as root, the block's commands run as postgres, who can
# neither enter it nor read the files there.
mkdir -m 700 "$WORK/private"
LOCAL_RUN="$WORK/private/local-checkout"
make_checkout "$LOCAL_RUN"
mkdir -p "$LOCAL_RUN/.local"
printf 'STAVREL_PGDATA=%s\nSTAVREL_PGPORT=%s\n' "${CLUSTERS[0]}" "$PORT_A" > "$LOCAL_RUN/.local/env"
sql -d postgres -c "create role stavrel_admin login superuser" >/dev/null
sed -i '1i local all stavrel_admin trust' "${CLUSTERS[0]}/pg_hba.conf"
sql -d postgres -c "select pg_reload_conf()" >/dev/null
out="$(run_sh local-backup "" "$LOCAL_RUN")" || fail "the local backup by hand: $out"
# (roles.sql reports each role that exists already; nothing else may fail)
grep -i 'error\|ошибка\|Permission denied\|could not' <<< "$out" | grep -qv 'role "[a-z_0-9]*" already exists' &&
  fail "the local backup by hand reports errors: $out"
for f in roles.sql stavrel.dump; do
  [ "$(stat -c '%U %a' "$LOCAL_RUN/$f")" = "$(id -un) 600" ] ||
    fail "the local backup's $f is not the user's alone: $(stat -c '%U %a' "$LOCAL_RUN/$f")"
done
[ "$(sql -d stavrel_restored -c 'select count(*) from edinstitutes')" = 1 ] || fail "the local restore lost its institution: $out"
[ -z "$(sql -d postgres -c "select 1 from pg_database d, aclexplode(coalesce(d.datacl, acldefault('d', d.datdba))) p
  where d.datname = 'stavrel_restored' and p.grantee = 0 and p.privilege_type = 'TEMPORARY'")" ] ||
  fail "the local restore leaves temporary tables to every login"
sql -d postgres -c "drop database stavrel_restored" -c "drop role stavrel_admin" >/dev/null

echo "== a backup, restored onto another cluster"
BACKUP="$RUN"
out="$(run_sh backup)" || fail "the backup: $out"
[ "$(stat -c %a "$RUN/roles.sql")" = 600 ] || fail "roles.sql is readable by others: $(stat -c %a "$RUN/roles.sql")"
make_cluster restored 1
PORT_B="$PGPORT"
before="$(sql -d postgres -c "select rolpassword from pg_authid where rolname = 'postgres'")"
out="$(run_sh restore)" || fail "the restore: $out"
grep -q 'ERROR\|ОШИБКА' <<< "$out" && fail "the restore into a fresh cluster reports errors: $out"
[ "$(sql -d postgres -c "select rolpassword from pg_authid where rolname = 'postgres'")" = "$before" ] ||
  fail "the restore changed the new cluster's superuser password"
closed_to_logins "restored"
# The database's own setting of the server's language came with it: the new cluster's is English.
russian_messages "restored"
[ "$(sql -U stavrel_owner -d stavrel -c 'select count(*) from edinstitutes')" = 1 ] || fail "the restored database lost its institution"
# The owner's functions that keep the counters out of the statistics run for the logins' rights.
sql -U stavrel_owner -d stavrel -c "insert into loginrights (login, regionid)
  select 'teacher1', id from regions where region = 'Лесной район'" >/dev/null || fail "the restored owner cannot give a right"
connected "a restored database" 1 1
out="$(run_sh restore-check)" || fail "the check of a backup: $out"
[ "$(tail -1 <<< "$out")" = "$SCHEMA_VERSION" ] || fail "the check of a backup does not read its version: $out"
[ -z "$(sql -d postgres -c "select 1 from pg_database where datname = 'stavrel_check'")" ] || fail "the scratch database stayed"

echo "== the upgrade of a database of the previous version, by its owner"
# The database as the previous version made it on this server: its objects the owner's.
sql -d postgres -c "drop database stavrel with (force)" >/dev/null
sql -d postgres -c "create database stavrel owner stavrel_owner encoding 'UTF8' template template0" >/dev/null
pg_restore --no-owner --role=stavrel_owner -d stavrel "$SRC/tests/db/schema-v1-demo.dump" 2>/dev/null || true
[ "$(sql -d stavrel -c "select pg_get_userbyid(relowner) from pg_class where oid = 'public.teachers'::regclass")" = stavrel_owner ] ||
  fail "the previous version's database was not restored for its owner"
# An administrator's function of a name in capitals, which SQL must quote.
sql -U stavrel_owner -d stavrel -c 'create function public."AdminReport"() returns integer language sql as $$ select 1 $$' >/dev/null
# Without PGSSLMODE the upgrade checks the server as the programs do: a server whose certificate
# names another host (signed by the region's root all the same) gets no password and no step, and
# a mode that may send the password unchecked is refused before any connection.
cluster="${CLUSTERS[-1]}"   # the one PGPORT names
server_certificate() {   # <name in $WORK/tls>: the cluster presents it from now on
  local i
  cp "$WORK/tls/$1.crt" "$cluster/server.crt"; cp "$WORK/tls/$1.key" "$cluster/server.key"
  as_pg "$PG_BIN/pg_ctl" -D "$cluster" reload >/dev/null
  for i in $(seq 50); do
    if [ "$1" = server ]; then sql -d postgres -c 'select 1' >/dev/null 2>&1 && return 0
    else sql -d postgres -c 'select 1' >/dev/null 2>&1 || return 0; fi
    sleep 0.2
  done
  fail "the cluster does not present the certificate $1"
}
server_certificate other
out="$(cd "$RUN" && env -u PGSSLMODE PGUSER=stavrel_owner scripts/db-upgrade.sh --server --check stavrel 2>&1)" &&
  fail "the upgrade went on with a server whose certificate names another host: $out"
grep -q 'does not match host name\|не соответствует' <<< "$out" || fail "the refusal of the server does not say why: $out"
out="$(cd "$RUN" && PGSSLMODE=prefer PGUSER=stavrel_owner scripts/db-upgrade.sh --server stavrel 2>&1)" &&
  fail "the upgrade went on with PGSSLMODE=prefer: $out"
grep -q 'PGSSLMODE=prefer may send the password' <<< "$out" || fail "the refusal of PGSSLMODE=prefer does not say why: $out"
# Nor does a libpq service file that names the server and turns TLS off (read by libpq before
# PGSSLMODE) make the upgrade connect unchecked.
printf '[region]\nhost=127.0.0.1\nport=%s\nsslmode=disable\nsslrootcert=/nonexistent/root.crt\n' "$PGPORT" > "$WORK/pg_service.conf"
out="$(cd "$RUN" && env -u PGSSLMODE -u PGHOST -u PGPORT PGSERVICEFILE="$WORK/pg_service.conf" PGSERVICE=region \
       PGUSER=stavrel_owner scripts/db-upgrade.sh --server --check stavrel 2>&1)" &&
  fail "the upgrade went on through a service file of sslmode=disable: $out"
grep -q 'does not match host name\|не соответствует' <<< "$out" ||
  fail "through a service file of sslmode=disable the server was not checked: $out"
server_certificate server
[ -z "$(sql -d stavrel -c "select to_regclass('stavrel_schema_steps')")" ] || fail "a refused upgrade changed the database"
out="$(run_sh upgrade)" || fail "the upgrade as the owner: $out"
grep -q "brought to $SCHEMA_VERSION" <<< "$out" || fail "the upgrade does not say it brought the database up: $out"
grep -q "its catalogue is that of a database made anew" <<< "$out" || fail "the upgrade's check failed: $out"
[ "$(grep -c 'kept as its administrator added it: function public.AdminReport()$' <<< "$out")" = 2 ] ||
  fail "the upgrade and its check do not both tell the function in capitals: $out"
[ "$(sql -U stavrel_owner -d stavrel -c 'select public."AdminReport"()')" = 1 ] || fail "the function in capitals was not kept"
grep -q 'WARNING\|ПРЕДУПРЕЖДЕНИЕ' <<< "$out" && fail "the owner's upgrade warns: $out"
[ "$(sql -d stavrel -c "$gate_counted")" = 8 ] || fail "the owner's upgrade did not keep the counters out of the statistics"
out="$(run_sql superuser postgres stavrel)" || fail "the superuser's block after the upgrade: $out"
closed_to_logins "upgraded"
russian_messages "upgraded"
# Every login reads the institutions of the region; only chief is privileged.
all="$(sql -d stavrel -c 'select count(*) from edinstitutes')"
connected "an upgraded database" "$all" "$all"

echo "== the upgrade of a database whose objects a superuser owns is told before it starts"
sql -d postgres -c "drop database stavrel with (force)" >/dev/null
sql -d postgres -c "create database stavrel owner stavrel_owner encoding 'UTF8' template template0" >/dev/null
pg_restore --no-owner -d stavrel "$SRC/tests/db/schema-v1-demo.dump" 2>/dev/null || true
out="$(run_sh upgrade)" && fail "the owner upgraded objects it does not own: $out"
grep -q "PGUSER=postgres" <<< "$out" || fail "the refusal does not say whom to upgrade as: $out"
[ -z "$(sql -d stavrel -c "select to_regclass('stavrel_schema_steps')")" ] || fail "the refused upgrade changed the database"

# The two ways to try the upgrade on the file, as written: each ends with the check's all-clear,
# and the owner's names what the database keeps open to every login.
tried() {   # <block> <what the check must name, a pattern a line>...
  local block="$1" out p
  shift
  out="$(run_sh "$block")" || { fail "$block: $out"; return; }
  grep -q "database stavrel_v1: schema version 1 brought to $SCHEMA_VERSION" <<< "$out" || fail "$block did not upgrade: $out"
  grep -q "database stavrel_v1: its catalogue is that of a database made anew" <<< "$out" || fail "$block: no all-clear: $out"
  for p in "$@"; do grep -q "stavrel_v1: open to every login, which .*: $p" <<< "$out" || fail "$block does not name $p: $out"; done
  [ -z "$(sql -d postgres -c "select 1 from pg_database where datname like 'stavrel\_v1%'")" ] || fail "$block left its database"
}
echo "== the upgrade tried as the owner"
tried try-upgrade-owner "large objects: lo_creat(integer), lo_create(oid)," "advisory locks: 21 functions" \
  "the statistics of the accesses of tables, indexes and functions: [0-9]* functions and [0-9]* views (pg_stat_all_indexes," \
  "temporary tables of database stavrel_v1"
echo "== the upgrade tried as the superuser, the file's roles made where missing (stavrel_admins is there)"
tried try-upgrade-superuser
[ "$(sql -d postgres -c "select count(*) from pg_roles where rolname in ('stavrel_admin', 'stavrel_admins')")" = 2 ] ||
  fail "the roles of the file were not made"
sql -d postgres -c "drop role stavrel_admin" >/dev/null || fail "the role made for the file cannot be dropped as the README says"

echo "== the system removed from the first server"
export PGPORT="$PORT_A"
sql -U stavrel_owner -d stavrel -c "select count(*) from loginrights where login = 'teacher1'" | grep -qv '^0$' ||
  fail "teacher1 holds no right before the removal"
out="$(run_sh server-removal)" || fail "the removal of the system: $out"
[ -z "$(sql -d postgres -c "select string_agg(datname, ', ') from pg_database where datname like 'stavrel%'")" ] ||
  fail "the removal left databases: $(sql -d postgres -c "select string_agg(datname, ', ') from pg_database")"
left="$(sql -d postgres -c "select string_agg(rolname, ', ') from pg_roles where rolname in ('stavrel_owner', 'stavrel_admins', 'teacher1', 'chief')")"
[ -z "$left" ] || fail "the removal left roles: $left"
[ "$(sql -d postgres -c "select has_database_privilege('public', 'postgres', 'connect')
                           and has_database_privilege('public', 'template1', 'connect')")" = t ] ||
  fail "the removal left the cluster's rights as the system set them"

[ "$failures" = 0 ] || { echo "$failures failed"; exit 1; }
echo "all passed"
