#!/usr/bin/env bash
# Starts the local PostgreSQL cluster of this checkout (made on first use, with TLS: a root
# certificate of the checkout's own signs the server's, and everything that connects over TCP
# checks the server against that root), creates
# the database from the schema files in db/schema and db/demo.sql when it is missing (and brings
# one of an earlier schema version up to date, scripts/db-upgrade.sh), the demo
# login, and the data source dbspg (registered by quarnet in ODBC files of the checkout), and
# the demo's program folder with its settings and the signed code in the file store. Idempotent.
#   --reset   drop and recreate the database (schema and demo data anew)
#   --tests   what the tests need only: the demo's program folder and file store stay as they are
source "$(dirname "$0")/lib.sh"

RESET=0
DEMO=1
for arg in "$@"; do
  case "$arg" in
    --reset) RESET=1 ;;
    --tests) DEMO=0 ;;
    *) die "usage: scripts/db-setup.sh [--reset] [--tests]" ;;
  esac
done

mkdir -p "$LOCAL"
chmod 711 "$LOCAL"   # the database user passes through to its folder
DATA="$(pg_data_dir)"
PGU="$(pg_user)"
load_env

# --- the cluster -----------------------------------------------------------------------
if [ ! -s "$DATA/PG_VERSION" ]; then
  log "making the cluster in $DATA"
  as_root mkdir -p "$DATA"
  as_root chown "$PGU" "$DATA"
  as_root chmod 700 "$DATA"
  ADMIN_PASSWORD="$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | cut -c1-24)"
  # The password file belongs to the database user and no one else may read it (mktemp: 0600).
  pwfile="$(as_pg mktemp)"
  printf '%s\n' "$ADMIN_PASSWORD" | as_pg tee "$pwfile" >/dev/null
  as_pg "$PG_BIN/initdb" -D "$DATA" -U "$PG_ADMIN" --pwfile="$pwfile" -E UTF8 \
    --locale=C.UTF-8 --auth-local=trust --auth-host=scram-sha-256 >/dev/null
  as_pg rm -f "$pwfile"
  PORT="$(pg_default_port)"
  while ss -ltn 2>/dev/null | awk '{print $4}' | grep -q ":$PORT\$"; do PORT=$((PORT + 1)); done
  as_pg tee -a "$DATA/postgresql.conf" >/dev/null <<CONF
# local cluster of the checkout
listen_addresses = '127.0.0.1'
port = $PORT
unix_socket_directories = '$DATA'
shared_buffers = 256MB
log_min_messages = warning
CONF
  {
    echo "STAVREL_PGDATA=$DATA"
    echo "STAVREL_PGPORT=$PORT"
    echo "STAVREL_PGHOST=127.0.0.1"
    echo "STAVREL_PGADMIN=$PG_ADMIN"
    echo "STAVREL_PGADMIN_PASSWORD=$ADMIN_PASSWORD"
    echo "STAVREL_DB=$PG_DB"
    echo "STAVREL_TEMPLATE_DB=$PG_TEMPLATE"
    echo "ODBCINI=$LOCAL/odbc.ini"
    echo "STAVREL_HOME=$LOCAL/home"
  } > "$ENV_FILE"
  chmod 600 "$ENV_FILE"
  load_env
fi

[ -n "${STAVREL_PGPORT:-}" ] || die "$ENV_FILE is missing; remove $DATA and run again"

# --- durability and abandoned sessions -----------------------------------------------------
# The server settings that the system relies on, in a file of their own that
# postgresql.conf includes last, so that they win over what an older checkout wrote above
# (fsync, synchronous_commit and full_page_writes off): written at every run and applied by a
# reload. Nothing acknowledged may be lost to a crash or a power cut; the session of a program
# cut off the network, or hung in the middle of a transaction, ends with its locks. The
# README's "A region's server" section says the same for a server of a region.
SERVER_CONF="stavrel-server.conf"
server_conf() {
  cat <<CONF
# Written by scripts/db-setup.sh at every run (change it there): included last by
# postgresql.conf, it wins over what that says above.
# TCP only with TLS (pg_hba.conf): the server's certificate, signed by the checkout's root.
ssl = on
ssl_cert_file = 'server.crt'
ssl_key_file = 'server.key'
fsync = on
synchronous_commit = on
full_page_writes = on
# The programs never wait on the user inside a transaction, and their own sessions end after
# 10 s idle in one; a session of another client (psql) idle in one for minutes belongs to a
# client that hangs or lost its network, and holds its locks until it ends.
idle_in_transaction_session_timeout = '5min'
# A client machine that went away (power, cable) is found by the keepalives: the first after
# 60 s of silence, and 60 s without an answer end the session (tcp_user_timeout, which also
# ends one whose client has not acknowledged what the server sent for 60 s); a statement still
# running for a client whose connection is found gone is ended within 10 s.
tcp_keepalives_idle = 60
tcp_keepalives_interval = 10
tcp_keepalives_count = 6
tcp_user_timeout = '60s'
client_connection_check_interval = '10s'
# The temporary files of one session (its sorts and hashes beyond work_mem) are bounded: a
# login's own statement must not fill the server's disk. The programs' largest sort, the
# workers list of a region, needs a few tens of megabytes.
temp_file_limit = '1GB'
# A connection takes a server process, and one of the max_connections slots, before its client
# has logged in: one that has not finished TLS and its startup packet, or then the password's
# exchange, within authentication_timeout is cut (the programs' own login time-out; a school's
# ten logins at once on the slowest line need about 5 s). The slots: 10 for each login, and the room for one address's connections that have
# not logged in yet, the owner's tools and the superuser's reserved slots (the guard of the
# sessions and an administrator); README "A region's server". The two counts take effect at the
# server's start.
authentication_timeout = '15s'
max_connections = 300
superuser_reserved_connections = 4
# The server's table of locks, which every session of every database shares (a connection too
# takes its entries): room for every session of the server holding a lock of each relation it
# may read (about 540 in the system's database, twice that allowed for), so that no login's
# sessions leave none for another's connection. Advisory locks, which have no such bound, are
# refused to the logins (db/schema/10-platform.sql). Prepared transactions, whose locks outlive
# their session, stay off. Both take effect at the server's start.
max_locks_per_transaction = 256
max_prepared_transactions = 0
CONF
  # The server's messages, which the programs show as they come (a record others reference, a
  # taken key, a write the login has no right to), in Russian. Without the locale the server would
  # not start with the setting: it is left out, and the messages stay English.
  if has_locale "$MESSAGES_LOCALE"; then
    printf "lc_messages = '%s'\n" "$MESSAGES_LOCALE"
  fi
}
if ! has_locale "$MESSAGES_LOCALE"; then
  log "the machine has no locale $MESSAGES_LOCALE: the server's messages stay English (scripts/install-deps.sh makes it)"
fi
# Who connects to what, also written at every run: TCP only with TLS, the socket (inside the
# cluster's own folder) for the set-up. The owner reaches every database; the logins not the
# cluster's own (postgres, template1), where no rule of the system holds (their right to connect
# is taken too, below).
hba_conf() {
  cat <<HBA
# Written by scripts/db-setup.sh at every run (change it there).
local   all                 all             trust
hostssl all                 $PG_ADMIN   127.0.0.1/32   scram-sha-256
hostssl postgres,template1  all             127.0.0.1/32   reject
hostssl all                 all             127.0.0.1/32   scram-sha-256
HBA
}
hba_changed=0
if ! hba_conf | as_pg cmp -s - "$DATA/pg_hba.conf"; then
  hba_conf | as_pg tee "$DATA/pg_hba.conf" >/dev/null
  hba_changed=1
fi

conf_changed=0
if ! server_conf | as_pg cmp -s - "$DATA/$SERVER_CONF"; then
  server_conf | as_pg tee "$DATA/$SERVER_CONF" >/dev/null
  conf_changed=1
fi
if ! as_pg grep -qx "include = '$SERVER_CONF'" "$DATA/postgresql.conf"; then
  printf '\n# the settings the system relies on; keep this line last\ninclude = '"'%s'"'\n' "$SERVER_CONF" |
    as_pg tee -a "$DATA/postgresql.conf" >/dev/null
  conf_changed=1
fi

# --- the server's certificate ---------------------------------------------------------------
# The server proves who it is before a password goes to it: the checkout's own root (as a
# region has its own, README "A region's server") signs a certificate for the names the cluster
# listens on, and the programs, the tests, the benchmarks and the scripts check the server
# against that root. A cluster made before gets them here; a certificate that the root does not
# verify for those names (an older self-signed one, an expired one) is made anew.
TLS="$LOCAL/tls"
ROOT_CERT="$TLS/root.crt"
mkdir -p "$TLS"
chmod 700 "$TLS"
if [ ! -s "$TLS/root.key" ] || [ ! -s "$ROOT_CERT" ]; then
  log "making the root certificate of the checkout in $TLS"
  rm -f "$TLS/server.crt"
  ( umask 077
    openssl req -x509 -new -nodes -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -days 3650 \
      -subj "/CN=stavrel local root $(printf '%s' "$ROOT" | cksum | cut -d' ' -f1)" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
      -keyout "$TLS/root.key" -out "$ROOT_CERT" 2>/dev/null ) || die "openssl could not make the root certificate"
  chmod 644 "$ROOT_CERT"
fi
server_cert_good() {
  [ -s "$TLS/server.crt" ] && [ -s "$TLS/server.key" ] &&
    openssl verify -CAfile "$ROOT_CERT" -verify_hostname localhost "$TLS/server.crt" >/dev/null 2>&1 &&
    openssl verify -CAfile "$ROOT_CERT" -verify_ip 127.0.0.1 "$TLS/server.crt" >/dev/null 2>&1
}
if ! server_cert_good; then
  log "making the server's certificate for localhost and 127.0.0.1"
  ( umask 077
    openssl req -new -nodes -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -subj "/CN=localhost" \
      -keyout "$TLS/server.key" -out "$TLS/server.csr" 2>/dev/null &&
    openssl x509 -req -in "$TLS/server.csr" -CA "$ROOT_CERT" -CAkey "$TLS/root.key" \
      -set_serial "0x$(openssl rand -hex 16)" -days 825 -out "$TLS/server.crt" -extfile <(printf '%s\n' \
        "subjectAltName=DNS:localhost,IP:127.0.0.1" "basicConstraints=critical,CA:FALSE" \
        "keyUsage=critical,digitalSignature,keyEncipherment" "extendedKeyUsage=serverAuth") 2>/dev/null ) ||
    die "openssl could not make the server's certificate"
  rm -f "$TLS/server.csr"
  server_cert_good || die "the server's certificate in $TLS does not verify against $ROOT_CERT"
fi
tls_changed=0
if ! as_pg cmp -s - "$DATA/server.crt" < "$TLS/server.crt" || ! as_pg cmp -s - "$DATA/server.key" < "$TLS/server.key"; then
  # The database user writes its own copies (the checkout's folder may be closed to it).
  as_pg sh -c 'umask 077 && cat > "$1"' _ "$DATA/server.key" < "$TLS/server.key"
  as_pg sh -c 'umask 077 && cat > "$1"' _ "$DATA/server.crt" < "$TLS/server.crt"
  tls_changed=1
fi
grep -q '^STAVREL_PGROOTCERT=' "$ENV_FILE" || echo "STAVREL_PGROOTCERT=$ROOT_CERT" >> "$ENV_FILE"
export STAVREL_PGROOTCERT="$ROOT_CERT"

running=0
as_pg "$PG_BIN/pg_ctl" -D "$DATA" status >/dev/null 2>&1 && running=1
pg_start

psql_admin() {
  as_pg psql -X -q -v ON_ERROR_STOP=1 -h "$DATA" -p "$STAVREL_PGPORT" -U "$PG_ADMIN" "$@"
}
export -f psql_admin as_pg 2>/dev/null || true

if { [ "$hba_changed" = 1 ] || [ "$tls_changed" = 1 ]; } && [ "$running" = 1 ] && [ "$conf_changed" = 0 ]; then
  psql_admin -d postgres -Atc "select pg_reload_conf()" >/dev/null
fi
if [ "$conf_changed" = 1 ]; then
  [ "$running" = 1 ] && psql_admin -d postgres -Atc "select pg_reload_conf()" >/dev/null
  # What was written while fsync was off may still be only in the kernel's cache: the data
  # folder goes to disk once, now that fsync is on (PostgreSQL's advice for turning it on).
  for _ in $(seq 50); do
    [ "$(psql_admin -d postgres -Atc "show fsync")" = on ] && break
    sleep 0.1
  done
  [ "$(psql_admin -d postgres -Atc "show fsync")" = on ] || die "the server did not take $DATA/$SERVER_CONF"
  psql_admin -d postgres -c "checkpoint"
  as_pg "$PG_BIN/initdb" --sync-only -D "$DATA" >/dev/null
fi
# A setting that takes effect only at the server's start (the slots of connections, the table of
# locks) restarts it once.
if [ "$(psql_admin -d postgres -Atc "select count(*) from pg_settings where pending_restart")" != 0 ]; then
  log "restarting PostgreSQL for the settings that take effect at its start"
  as_pg "$PG_BIN/pg_ctl" -D "$DATA" -m fast -w -t 60 stop >/dev/null
  pg_start
fi

# The logins connect to the system's databases only: the cluster's own are not theirs, and there
# they could make temporary tables and large objects that no rule of the system bounds.
psql_admin -d postgres -c "revoke connect on database postgres, template1 from public"

# --- the database ----------------------------------------------------------------------
exists="$(psql_admin -d postgres -Atc "select 1 from pg_database where datname='$PG_DB'")"
if [ "$exists" = "1" ] && [ "$RESET" = "1" ]; then
  psql_admin -d postgres -c "drop database $PG_DB with (force)"
  exists=""
fi
if [ "$exists" != "1" ]; then
  log "creating database $PG_DB with the demo region"
  psql_admin -d postgres -c "create database $PG_DB encoding 'UTF8' template template0"
  load_schema "$PG_DB"
  psql_admin -d "$PG_DB" -f - < "$ROOT/db/demo.sql"
  # The demo's records end in the current academic year (a new one starts in September), the
  # one the programs open on.
  latest="$(date +%Y)"
  [ "$(date +%-m)" -ge 9 ] || latest=$((latest - 1))
  psql_admin -d "$PG_DB" -v latest="$latest" -f - < "$ROOT/db/demo-dates.sql"
  # A few hundred workers of the demo districts (scripts/generate-workers.sh adds a region's worth).
  { cat "$ROOT/db/workers.sql"; echo "SELECT pg_temp.stavrel_make_workers(300, 0, $latest);"; } |
    psql_admin -d "$PG_DB" -f - >/dev/null
  psql_admin -d "$PG_DB" -v latest="$latest" -f - < "$ROOT/db/demo-first-workers.sql" >/dev/null
  # The mentors of the demo's gifted pupils are workers: linked once the workers are there.
  psql_admin -d "$PG_DB" -f - < "$ROOT/db/demo-mentors.sql"
else
  # A database made by an earlier version of the schema is brought to this one, its data kept;
  # one that cannot be is refused, and the set-up stops there.
  psql_on() { local db="$1"; shift; as_pg psql -X -h "$DATA" -p "$STAVREL_PGPORT" -U "$PG_ADMIN" -d "$db" "$@"; }
  upgrade_database "$PG_DB"
fi

# --- the demo's forms and documents ---------------------------------------------------------
# A template with two sheets, assigned to the demo district's institutions, the first school's
# form filled and loaded, and the documents of the two programs' help menus; made once (a demo
# that holds them keeps them as the user left them). The workbooks stay in .local/demo-forms for the README's
# walk through the forms.
if [ "$DEMO" = 1 ]; then
  python3 "$ROOT/db/demo-forms.py" "$LOCAL/demo-forms" | psql_admin -d "$PG_DB" -f - >/dev/null
fi

# --- the demo login --------------------------------------------------------------------
# The programs send the scrambled form of the typed password, so that is the role's password.
SCRAMBLE="${STAVREL_SCRAMBLE:-}"
if [ -z "$SCRAMBLE" ]; then
  for d in "$BUILD_DIR" "$ROOT/build" "$ROOT/build-asan"; do
    [ -x "$d/bin/stavrel-scramble" ] && { SCRAMBLE="$d/bin/stavrel-scramble"; break; }
  done
fi
[ -x "$SCRAMBLE" ] || die "build first: bin/stavrel-scramble is missing"
# What an ordinary login works with is in the table loginrights (db/demo.sql); a privileged
# login is a member of stavrel_admins.
demo_login() {
  local login="$1" password="$2" admin="$3" scrambled
  scrambled="$(printf '%s' "$password" | "$SCRAMBLE")"
  psql_admin -d postgres -f - <<SQL
do \$\$ begin
  if not exists (select from pg_roles where rolname = '$login') then
    create role $login login;
  end if;
end \$\$;
alter role $login password '$scrambled' connection limit $LOGIN_CONNECTIONS;
SQL
  if [ "$admin" = 1 ]; then
    psql_admin -d postgres -c "set client_min_messages = warning" -c "grant stavrel_admins to $login"
  else
    psql_admin -d postgres -c "set client_min_messages = error" -c "revoke stavrel_admins from $login"
  fi
}
demo_login "$DEMO_LOGIN" "$DEMO_PASSWORD" 0
for login in $DEMO_OTHER_LOGINS; do demo_login "$login" "$login" 0; done
for login in $DEMO_PRIVILEGED_LOGINS; do demo_login "$login" "$login" 1; done

# --- the data source -------------------------------------------------------------------
# Registered by quarnet, as on a user's machine, but in ODBC files of the checkout: the
# machine's /etc/odbc.ini is never touched. Server, port and database come with each
# connection string.
BIN="$(dirname "$SCRAMBLE")"
# The programs, stavrel-sign, the tests and the benchmarks find the root beside the executables,
# as a school machine has the region's.
cp "$ROOT_CERT" "$BIN/stavrel-root.crt"
QUARNET="${STAVREL_QUARNET:-$BIN/quarnet}"
[ -x "$QUARNET" ] || die "build first: bin/quarnet is missing"
mkdir -p "$LOCAL/odbcsys"
# The drivers with their logs off: Debian's template turns on the PostgreSQL driver's
# communication log, and whatever the data source says the driver then writes a file into /tmp
# for every program that disconnects.
sed -E 's/^(CommLog|Debug)[[:space:]]*=.*/\1=0/' /etc/odbcinst.ini > "$LOCAL/odbcsys/odbcinst.ini"
touch "$LOCAL/odbcsys/odbc.ini"
: > "$LOCAL/odbc.ini"   # a user entry would hide the registered one
grep -q '^ODBCSYSINI=' "$ENV_FILE" || echo "ODBCSYSINI=$LOCAL/odbcsys" >> "$ENV_FILE"
if [ "$DEMO" = 1 ]; then
  mkdir -p "$LOCAL/home"
  ODBCSYSINI="$LOCAL/odbcsys" ODBCINI="$LOCAL/odbc.ini" STAVREL_HOME="$LOCAL/home" "$QUARNET"
else
  # The tests' run records quarnet's version in a folder of its own, not the demo's.
  scratch="$(mktemp -d)"
  ODBCSYSINI="$LOCAL/odbcsys" ODBCINI="$LOCAL/odbc.ini" STAVREL_HOME="$scratch" "$QUARNET"
  rm -rf "$scratch"
  log "database $PG_DB on $STAVREL_PGHOST:$STAVREL_PGPORT, data source dbspg in $LOCAL/odbcsys"
  exit 0
fi

# --- settings of the programs -----------------------------------------------------------
# The programs find the local cluster in section "database" of their settings files.
for wf in stavrel.wf pelmira.wf; do
python3 - "$LOCAL/home/$wf" "$STAVREL_PGHOST" "$STAVREL_PGPORT" "$PG_DB" "$ROOT_CERT" <<'PY'
import os, sys
path = sys.argv[1]
values = dict(server=sys.argv[2], port=sys.argv[3], database=sys.argv[4], root_certificate=sys.argv[5])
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
done

# --- signed code in the file store ---------------------------------------------------------
# A key of this checkout's own signs the code the set-up puts into the store; its public half
# is installed beside the executables as the trusted key.
mkdir -p "$LOCAL/signing"
chmod 700 "$LOCAL/signing"
if [ ! -s "$LOCAL/signing/code.key" ]; then
  "$BIN/stavrel-sign" keygen "$LOCAL/signing/code.pub" "$LOCAL/signing/code.key"
fi
cp "$LOCAL/signing/code.pub" "$BIN/stavrel-code.pub"

# Code goes in stripped (no debug information: a fraction of the size), and only when the
# store does not hold this very file, version and key already: the stamp beside the staged
# copy names the file's hash and the stored row's.
psql_db() { psql_admin -d "$PG_DB" -Atc "$1"; }
stored_row() {
  psql_db "select md5(content || coalesce(signature, ''::bytea)) from blobcontents
           where fname = '$1' and type = 'upd_dll' and rem = '$SYSTEM_VERSION'"
}
store_signed() {
  local name stage stamp want
  name="$(basename "$1")"
  stage="$LOCAL/code/$name"
  stamp="$stage.stored"
  mkdir -p "$LOCAL/code"
  strip --strip-unneeded -o "$stage.new" "$1"
  if cmp -s "$stage.new" "$stage"; then rm -f "$stage.new"; else mv -f "$stage.new" "$stage"; fi
  want="$(sha256sum "$stage" "$LOCAL/signing/code.pub" | cut -d' ' -f1 | tr '\n' ' ')$SYSTEM_VERSION $(stored_row "$name")"
  if [ -s "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
    return 0
  fi
  log "storing $name $SYSTEM_VERSION, signed"
  STAVREL_HOME="$LOCAL/home" ODBCSYSINI="$LOCAL/odbcsys" ODBCINI="$LOCAL/odbc.ini" \
    STAVREL_PASSWORD="$STAVREL_PGADMIN_PASSWORD" "$BIN/stavrel-sign" store "$LOCAL/signing/code.key" "$stage" \
    "$SYSTEM_VERSION" "$PG_ADMIN"
  sha256sum "$stage" "$LOCAL/signing/code.pub" | cut -d' ' -f1 | tr '\n' ' ' > "$stamp"
  printf '%s %s' "$SYSTEM_VERSION" "$(stored_row "$name")" >> "$stamp"
}
store_signed "$BIN/quarnet"
# The gifted-pupils program itself, under the version it carries: its update check finds the
# store up to date and starts no updater.
store_signed "$BIN/pelmira"
# The list window, the record-editor host, the worker card and the event-participants editor,
# stored signed. A copy of another build in the program folder goes, with its kept signature:
# the loaders then install this one from the store, its signature beside it, which a copy put
# there by hand would lack (and would not be loaded).
for plugin in tirvan.so holmed.so korbel.so dravel.so; do
  store_signed "$BIN/$plugin"
  if [ -e "$LOCAL/home/$plugin" ] && ! cmp -s "$LOCAL/code/$plugin" "$LOCAL/home/$plugin"; then
    rm -f "$LOCAL/home/$plugin" "$LOCAL/home/$plugin.sig"
  fi
done

log "database $PG_DB on $STAVREL_PGHOST:$STAVREL_PGPORT, data source dbspg in $LOCAL/odbcsys"
