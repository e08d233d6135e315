#!/usr/bin/env bash
# No client of one address fills the server before it logs in: with the project's limit per client
# address (scripts/stavrel-limit.nft), a client that opens connections it never logs in with (TLS
# made, the startup packet sent, the password never answered, each held open and replaced as soon
# as it ends) leaves the owner, a privileged login and a login of another address able to connect
# every time, and the superuser through the socket too; the server ends the held connections
# itself (authentication_timeout) and the client takes no more than its address's share. Then,
# the limit taken away, the same client shuts the owner out: the limit is what kept it in.
#
# Everything runs inside network namespaces of the test's own, never on the machine's rules: the
# server's (a cluster of the test's own made with initdb, with the README's settings and
# pg_hba.conf lines of a region's server, listening on the port 5432 of that namespace) and one
# for each client address, joined to it by a pair of virtual interfaces each: 10.89.1.2 the
# hostile client (tests/db/unauthenticated_clients.py), 10.89.2.2 a school's login, 10.89.3.2 the
# office of the owner and a privileged login. Without root, a namespace, nft or the kernel's
# counting of connections (a container without CAP_NET_ADMIN), the test says it is skipped and
# why, and passes.
#   tests/db/test_connection_flood.sh <source folder>
set -euo pipefail
SRC="$(cd "$1" && pwd)"
source "$SRC/scripts/lib.sh"
source "$SRC/tests/db/readme_blocks.sh"
RULES="$SRC/scripts/stavrel-limit.nft"

skip() { printf 'SKIPPED: %s\n' "$*"; exit 0; }

# ---- what the test needs, looked at from the machine's own namespace ----------------------------
if [ "${2:-}" != --inside ]; then
  [ "$(id -u)" = 0 ] || skip "the network namespaces, their rules and the server's user need root"
  for tool in unshare nsenter ip nft python3; do
    command -v "$tool" >/dev/null || skip "no $tool on this machine (scripts/install-deps.sh installs it)"
  done
  out="$(unshare --net true 2>&1)" || skip "no network namespace can be made here: $out"
  # The rules themselves, loaded into a namespace of their own: the kernel's connection tracking
  # and its counting of connections (nft_connlimit) must be there.
  out="$(unshare --net nft -f "$RULES" 2>&1)" || skip "the kernel does not take the limit's rules: $out"
  exec unshare --net -- bash "$0" "$SRC" --inside
fi

# ---- inside the server's namespace --------------------------------------------------------------
failures=0
fail() { printf 'FAILED: %s\n' "$*"; failures=$((failures + 1)); }
WORK="$(mktemp -d /tmp/stavrel-flood.XXXXXX)"
chmod 755 "$WORK"
DATA="$WORK/data"
PIDS=()
finish() {
  local p
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null || true; done
  [ ! -s "$DATA/postmaster.pid" ] || as_pg "$PG_BIN/pg_ctl" -D "$DATA" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap finish EXIT

ip link set lo up
# A namespace for each client address (its sleeper holds it), joined to this one.
declare -A NS
client_address() {   # <name> <number>: the client 10.89.<number>.2, the server 10.89.<number>.1
  unshare --net sleep 600 &
  NS[$1]=$!
  PIDS+=("$!")
  # Its own namespace once unshare has made it.
  for _ in $(seq 100); do
    [ "$(readlink "/proc/${NS[$1]}/ns/net")" = "$(readlink /proc/self/ns/net)" ] || break
    sleep 0.05
  done
  ip link add "s-$1" type veth peer name "c-$1" netns "${NS[$1]}"
  ip addr add "10.89.$2.1/24" dev "s-$1"
  ip link set "s-$1" up
  nsenter --net="/proc/${NS[$1]}/ns/net" sh -c "ip link set lo up && ip addr add 10.89.$2.2/24 dev c-$1 && ip link set c-$1 up"
}
client_address hostile 1
client_address school 2
client_address office 3
in_ns() { local ns="$1"; shift; nsenter --net="/proc/${NS[$ns]}/ns/net" "$@"; }

# The region's root and the server's certificate for its three addresses.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=test region root" \
  -keyout "$WORK/root.key" -out "$WORK/root.crt" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=db.region.test" \
  -keyout "$WORK/server.key" -out "$WORK/server.csr" 2>/dev/null
printf 'subjectAltName=IP:10.89.1.1,IP:10.89.2.1,IP:10.89.3.1\n' > "$WORK/san.ext"
openssl x509 -req -in "$WORK/server.csr" -CA "$WORK/root.crt" -CAkey "$WORK/root.key" -CAcreateserial -days 2 \
  -extfile "$WORK/san.ext" -out "$WORK/server.crt" 2>/dev/null
chmod 644 "$WORK/root.crt"

# The server: the README's settings of a region's server and its pg_hba.conf lines for the logins
# (the region's network 10.89.0.0/16), the superuser through the socket by peer.
mkdir -p "$DATA"
chown "$(pg_user)" "$DATA"
chmod 700 "$DATA"
as_pg "$PG_BIN/initdb" --no-sync -D "$DATA" -U postgres -E UTF8 --locale=C.UTF-8 --auth-local=peer --auth-host=scram-sha-256 >/dev/null
install -o "$(pg_user)" -m 600 "$WORK/server.crt" "$WORK/server.key" "$DATA/"
settings="$(readme_block "$SRC/README.md" server-settings)" || die "README.md holds no single block test=server-settings"
has_locale "$MESSAGES_LOCALE" || settings="$(grep -v '^lc_messages' <<< "$settings")"
{ printf '%s\n' "$settings"
  printf "listen_addresses = '*'\nport = 5432\nunix_socket_directories = '%s'\nfsync = off\n" "$DATA"
} | as_pg tee -a "$DATA/postgresql.conf" >/dev/null
{ echo "local all postgres peer"
  readme_block "$SRC/README.md" hba | sed 's|10\.0\.0\.0/8|10.89.0.0/16|'
} | as_pg tee "$DATA/pg_hba.conf" >/dev/null
as_pg "$PG_BIN/pg_ctl" -D "$DATA" -l "$DATA/server.log" -w -t 120 start >/dev/null
superuser() { as_pg "$PG_BIN/psql" -X -q -At -v ON_ERROR_STOP=1 -h "$DATA" -U postgres "$@"; }
max_connections="$(superuser -d postgres -c 'show max_connections')"
timeout="$(superuser -d postgres -c "select setting from pg_settings where name = 'authentication_timeout'")"
# The owner, a privileged login and a school's login, as "Logins and their rights" makes them.
superuser -d postgres <<'SQL'
create role stavrel_owner login createrole password 'owner-pw';
create database stavrel owner stavrel_owner;
create role stavrel_admins;
create role chief login connection limit 10 password 'chief-pw' in role stavrel_admins;
create role teacher1 login connection limit 10 password 'teacher1-pw';
SQL
# The largest share of one address the rules give (the count of connections at once).
share="$(sed -n 's/.*ip saddr ct count over \([0-9]*\).*/\1/p' "$RULES")"
[ -n "$share" ] || die "$RULES names no count of connections per address"
echo "   the server: max_connections $max_connections, authentication_timeout ${timeout} s; one address's share: $share"

# A connection as the programs make one (TLS, the server checked), from a client's namespace.
connects() {   # <namespace> <login> <password>: what it answered or why it failed, its status returned
  in_ns "$1" env PGPASSWORD="$3" PGCONNECT_TIMEOUT=15 "$PG_BIN/psql" -X -At \
    "host=10.89.${ADDRESS[$1]}.1 port=5432 dbname=stavrel user=$2 sslmode=verify-full sslrootcert=$WORK/root.crt" \
    -c 'select 1' 2>&1
}
declare -A ADDRESS=([hostile]=1 [school]=2 [office]=3)
TRIES=0
others_connect() {   # <what>: each of the others connects once, all at once; every failure is told
  local i who=("the owner" "the privileged login" "the school's login" "the superuser through the socket")
  TRIES=$((TRIES + 1))
  local started=()
  connects office stavrel_owner owner-pw > "$WORK/other.0" 2>&1 & started+=($!)
  connects office chief chief-pw > "$WORK/other.1" 2>&1 & started+=($!)
  connects school teacher1 teacher1-pw > "$WORK/other.2" 2>&1 & started+=($!)
  superuser -d stavrel -c 'select 1' > "$WORK/other.3" 2>&1 & started+=($!)
  wait "${started[@]}" || true
  for i in 0 1 2 3; do
    [ "$(cat "$WORK/other.$i")" = 1 ] || fail "$1: ${who[$i]} could not connect: $(cat "$WORK/other.$i")"
  done
}
status() {   # <field>: the hostile client's count
  sed -n "s/.*\b$1=\([0-9]*\).*/\1/p" "$WORK/hostile.status" 2>/dev/null || true
}
others_connect "before"

echo "== one address opens connections it never logs in with, the limit per address in place (at $SECONDS s)"
nft -f "$RULES"
nsenter --net="/proc/${NS[hostile]}/ns/net" python3 "$SRC/tests/db/unauthenticated_clients.py" "$WORK/hostile.status" \
  10.89.1.1 5432 teacher1 stavrel $((max_connections + 100)) > "$WORK/hostile.out" 2>&1 &
HOSTILE=$!
PIDS+=("$HOSTILE")
# The others connect again and again until the server has ended a whole share of the held
# connections (its authentication_timeout ran out on them) and the client has taken as many anew.
cut_seen="" looked=""
for _ in $(seq 1000); do
  others_connect "the limit in place"
  held="$(status held)" cut="$(status cut)" taken="$(status taken)"
  # The README's look at the addresses with the most connections names the client's first.
  if [ -z "$looked" ] && [ "${held:-0}" -ge $((share / 2)) ]; then
    looked="$(bash -e -c "$(readme_block "$SRC/README.md" flood-addresses)" 2>&1)" || fail "the look at the addresses: $looked"
    [ "$(head -1 <<< "$looked" | awk '{ print $2 }')" = 10.89.1.2 ] ||
      fail "the look at the addresses does not name the client's first: $looked"
  fi
  [ -z "$cut_seen" ] && [ "${cut:-0}" -ge "$share" ] && cut_seen="$taken"
  [ -n "$cut_seen" ] && [ "${taken:-0}" -ge $((cut_seen + 8)) ] && break
  [ "$SECONDS" -lt $((timeout * 6 + 120)) ] || { fail "the held connections were not ended and taken anew: $(cat "$WORK/hostile.status")"; break; }
  sleep 0.5
done
echo "   $(cat "$WORK/hostile.status"); the others connected $TRIES times each"
echo "   the README's look at the addresses: $(head -2 <<< "$looked" | tr -s ' \n' ' ')"
[ -n "$looked" ] || fail "the client never held half its share: the addresses were not looked at"
most="$(status most)"
[ "${most:-0}" -le "$share" ] || fail "the address held $most connections at once, more than its share of $share"
[ "${most:-0}" -ge $((share / 2)) ] || fail "the hostile client held only ${most:-0} connections at once: it did not take its share"
[ "$(status cut)" -ge "$share" ] 2>/dev/null || fail "the server did not end the connections that never logged in"

echo "== the same client, the limit taken away (at $SECONDS s)"
nft delete table inet stavrel_limit
shut_out=""
until_then=$((SECONDS + 120))
while [ "$SECONDS" -lt "$until_then" ]; do
  if out="$(connects office stavrel_owner owner-pw)"; then
    sleep 0.2
  elif grep -q 'too many clients\|слишком много клиентов\|remaining connection slots\|слоты подключений зарезервированы\|timeout expired' <<< "$out"; then
    shut_out="$out"
    break
  else
    fail "the owner's connection failed otherwise: $out"
    break
  fi
done
echo "   $(cat "$WORK/hostile.status"); the owner: $(grep -m1 . <<< "$shut_out")"
[ -n "$shut_out" ] || fail "without the limit the client did not shut the owner out: the test's client does not fill the server"

kill "$HOSTILE" 2>/dev/null || true
wait "$HOSTILE" 2>/dev/null || true
[ "$failures" = 0 ] || { echo "$failures failed"; exit 1; }
echo "all passed in $SECONDS s"
