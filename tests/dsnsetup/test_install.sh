#!/usr/bin/env bash
# A school machine as the README installs it: `cmake --install` into a folder of its own (a key or
# a root that is not what it should be refused before anything is installed), the
# data source registered by the installed quarnet in ODBC files that start as the distribution's
# (its driver list turns the driver's communication log on), then the installed programs against
# the tests' cluster: stavrel-sign logs in and publishes an installed plug-in, no driver log is
# left in the temporary folder, and stavrel starts and shows its login dialog.
#   tests/dsnsetup/test_install.sh <source folder> <build folder>
source "$1/scripts/lib.sh"
BUILD="$2"
load_env
[ -n "${STAVREL_PGDATA:-}" ] || die "no local cluster: run scripts/db-setup.sh first"
connect=(-h "$STAVREL_PGDATA" -p "$STAVREL_PGPORT" -U "$STAVREL_PGADMIN")
psql_admin() { as_pg "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 "${connect[@]}" "$@"; }

failures=0
fail() { printf 'FAILED: %s\n' "$*"; failures=$((failures + 1)); }

work="$(mktemp -d)"
db="test_install_$$"
gui=""
cleanup() {
  set +e
  [ -n "$gui" ] && kill "$gui" 2>/dev/null && wait "$gui" 2>/dev/null
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
  psql_admin -d postgres -c "drop database if exists $db with (force)" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
psql_admin -d postgres -c "create database $db template $STAVREL_TEMPLATE_DB" >/dev/null

prefix="$work/prefix"
"$BUILD/bin/stavrel-sign" keygen "$work/code.pub" "$work/code.key" || die "stavrel-sign keygen failed"

# ---- the install ------------------------------------------------------------------------------
# Without the region's key or its root it stops, saying what to set, and installs nothing.
[ -s "${STAVREL_PGROOTCERT:-}" ] || die "the local cluster has no root certificate: run scripts/db-setup.sh"
for missing in STAVREL_CODE_KEY STAVREL_ROOT_CERT; do
  given=()
  [ "$missing" = STAVREL_CODE_KEY ] || given+=(STAVREL_CODE_KEY="$work/code.pub")
  [ "$missing" = STAVREL_ROOT_CERT ] || given+=(STAVREL_ROOT_CERT="$STAVREL_PGROOTCERT")
  if out="$(env -u STAVREL_CODE_KEY -u STAVREL_ROOT_CERT "${given[@]}" \
            cmake --install "$BUILD" --prefix "$work/no$missing" 2>&1)"; then
    fail "an install without $missing went through"
  fi
  grep -q "$missing" <<<"$out" || fail "an install without $missing does not name it: $out"
  [ -e "$work/no$missing" ] && fail "an install without $missing installed something: $(find "$work/no$missing" -type f | head -3)"
done

# A file that is not what its variable names is refused, and nothing installed: the secret key
# (which would reach every school), a certificate as the key, a key of another form; a server's
# certificate, a root with its private key (plain, or encrypted in either PEM form: refused
# without asking for its pass phrase, and so with no terminal to ask on) or with a public key,
# a key as the root certificate.
tls="$work/tls"
mkdir -p "$tls"
openssl req -x509 -new -nodes -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -days 2 -subj "/CN=other root" \
  -keyout "$tls/other.key" -out "$tls/other.crt" 2>/dev/null
openssl req -new -nodes -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -subj "/CN=db.region.example" \
  -keyout "$tls/leaf.key" -out "$tls/leaf.csr" 2>/dev/null
printf 'basicConstraints=critical,CA:FALSE\n' > "$tls/leaf.ext"
openssl x509 -req -in "$tls/leaf.csr" -CA "$tls/other.crt" -CAkey "$tls/other.key" -days 2 -extfile "$tls/leaf.ext" \
  -out "$tls/leaf.crt" 2>/dev/null
cat "$tls/other.crt" "$tls/other.key" > "$tls/with-key.crt"
openssl pkcs8 -topk8 -v2 aes256 -in "$tls/other.key" -passout pass:secret -out "$tls/other.p8"
cat "$tls/other.crt" "$tls/other.p8" > "$tls/with-encrypted-key.crt"
openssl ec -aes256 -in "$tls/other.key" -passout pass:secret -out "$tls/other.pem" 2>/dev/null
grep -q '^Proc-Type: 4,ENCRYPTED' "$tls/other.pem" || die "openssl wrote no key of the older encrypted form"
cat "$tls/other.crt" "$tls/other.pem" > "$tls/with-old-encrypted-key.crt"
openssl pkey -in "$tls/other.key" -pubout -out "$tls/other.pub"
cat "$tls/other.crt" "$tls/other.pub" > "$tls/with-public-key.crt"
cat "$STAVREL_PGROOTCERT" "$tls/leaf.crt" > "$tls/root-and-leaf.crt"
printf 'not a key at all\n' > "$tls/text.pub"
while read -r variable file why; do
  given=(STAVREL_CODE_KEY="$work/code.pub" STAVREL_ROOT_CERT="$STAVREL_PGROOTCERT" "$variable=$file")
  if out="$(setsid -w env "${given[@]}" cmake --install "$BUILD" --prefix "$work/refused" 2>&1 </dev/null)"; then
    fail "an install with $variable=$file went through"
  fi
  # CMake breaks its message into lines.
  grep -q "$variable='$file': .*$why" <<<"$(tr -s '\n ' '  ' <<<"$out")" ||
    fail "an install with $variable=$file does not say '$why': $out"
  [ -e "$work/refused" ] && fail "an install with $variable=$file installed something: $(find "$work/refused" -type f | head -3)"
  rm -rf "$work/refused"
done <<CASES
STAVREL_CODE_KEY $work/code.key secret signing key
STAVREL_CODE_KEY $STAVREL_PGROOTCERT not a public code key
STAVREL_CODE_KEY $tls/text.pub not a public code key
STAVREL_ROOT_CERT $tls/leaf.crt not of a certificate authority
STAVREL_ROOT_CERT $tls/root-and-leaf.crt not of a certificate authority
STAVREL_ROOT_CERT $tls/with-key.crt holds a private key
STAVREL_ROOT_CERT $tls/with-encrypted-key.crt holds a private key
STAVREL_ROOT_CERT $tls/with-old-encrypted-key.crt holds a private key
STAVREL_ROOT_CERT $tls/with-public-key.crt more than certificates
STAVREL_ROOT_CERT $work/code.pub no certificate
CASES
# Two roots in one file (as while a region replaces its root) are taken.
rm -rf "$work/roots"
cat "$STAVREL_PGROOTCERT" "$tls/other.crt" > "$tls/two-roots.crt"
STAVREL_CODE_KEY="$work/code.pub" STAVREL_ROOT_CERT="$tls/two-roots.crt" \
  cmake -DCMAKE_INSTALL_PREFIX="$work/roots" -P "$1/cmake/InstallRegionFiles.cmake" >"$work/roots.log" 2>&1 ||
  fail "two roots in one file were refused: $(cat "$work/roots.log")"
cmp -s "$tls/two-roots.crt" "$work/roots/bin/stavrel-root.crt" || fail "two roots in one file were not installed as they are"

STAVREL_CODE_KEY="$work/code.pub" STAVREL_ROOT_CERT="$STAVREL_PGROOTCERT" cmake --install "$BUILD" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; die "cmake --install failed"; }
for f in bin/stavrel bin/pelmira bin/quarnet bin/stavrel-sign bin/stavrel-scramble; do
  [ -x "$prefix/$f" ] || fail "$f is not installed as a program"
done
for f in lib/stavrel/tirvan.so lib/stavrel/holmed.so lib/stavrel/korbel.so lib/stavrel/dravel.so \
         share/doc/stavrel/README.md; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
cmp -s "$work/code.pub" "$prefix/bin/stavrel-code.pub" || fail "the trusted key is not beside the programs"
cmp -s "$STAVREL_PGROOTCERT" "$prefix/bin/stavrel-root.crt" || fail "the region's root is not beside the programs"
[ "$(stat -c %a "$prefix/bin/stavrel-code.pub")" = 644 ] || fail "the trusted key is not readable by every user"
missing="$(ldd "$prefix/bin/stavrel" "$prefix/bin/quarnet" "$prefix/bin/stavrel-sign" | grep 'not found')" &&
  fail "libraries missing: $missing"

# ---- the data source, in ODBC files as the distribution ships them ----------------------------
mkdir -p "$work/odbc" "$work/home"
cp /etc/odbcinst.ini "$work/odbc/odbcinst.ini"
: >"$work/odbc/odbc.ini"
export ODBCSYSINI="$work/odbc" ODBCINI="$work/odbc/user.ini" STAVREL_HOME="$work/home"
"$prefix/bin/quarnet" >"$work/quarnet.out" 2>"$work/quarnet.err" || fail "quarnet: $(cat "$work/quarnet.err")"
grep -q '^\[dbspg\]' "$work/odbc/odbc.ini" || fail "quarnet registered no data source for all users"
logs_on="$(sed -n '/^\[PostgreSQL Unicode\]/,/^\[/p' "$work/odbc/odbcinst.ini" | grep -E '^(CommLog|Debug) *= *[^0 ]')" &&
  fail "the driver's own section still turns its logs on: $logs_on"
grep -q '^Driver=psqlodbcw.so' "$work/odbc/odbcinst.ini" || fail "quarnet changed the rest of the driver list"

# ---- an installed program logs in and publishes a plug-in --------------------------------------
cat >"$work/home/stavrel.wf" <<EOF
[database]
server=$STAVREL_PGHOST
port=$STAVREL_PGPORT
database=$db
EOF
# The driver writes its logs into /tmp under the program's name and process id.
STAVREL_PASSWORD="$STAVREL_PGADMIN_PASSWORD" \
  "$prefix/bin/stavrel-sign" store "$work/code.key" "$prefix/lib/stavrel/tirvan.so" 1.0.3 "$STAVREL_PGADMIN" \
  >"$work/sign.out" 2>&1 &
pid=$!
wait "$pid" || fail "the installed stavrel-sign did not log in and store: $(cat "$work/sign.out")"
stored="$(psql_admin -d "$db" -Atc "select rem from blobcontents where fname='tirvan.so' and type='upd_dll'")"
[ "$stored" = 1.0.3 ] || fail "tirvan.so 1.0.3 is not in the file store (found '$stored')"
me="$(id -un)"
left="$(ls /tmp/psqlodbc_*"$me$pid".log /tmp/mylog_*"$me$pid".log 2>/dev/null)" &&
  fail "the driver left its log: $left"

# ---- the installed personnel program shows its login dialog -----------------------------------
# On a screen of the test's own: the dialog's window, found by its title, is what the user sees.
start_xvfb 1024x768 150
DISPLAY="$XVFB_DISPLAY" "$prefix/bin/stavrel" >"$work/stavrel.out" 2>&1 &
gui=$!
shown=""
for _ in $(seq 150); do
  shown="$(DISPLAY="$XVFB_DISPLAY" xwininfo -root -tree 2>/dev/null | grep -F '"Регистрация пользователя"')" && break
  kill -0 "$gui" 2>/dev/null || break
  sleep 0.2
done
if [ -z "$shown" ]; then
  if kill -0 "$gui" 2>/dev/null; then
    fail "the installed stavrel shows no login dialog after 30 s: $(DISPLAY="$XVFB_DISPLAY" xwininfo -root -tree 2>&1 | grep '"' | head -5) $(cat "$work/stavrel.out")"
  else
    status=0
    wait "$gui" || status=$?
    fail "the installed stavrel ended before its login dialog (status $status): $(cat "$work/stavrel.out")"
  fi
fi
kill "$gui" 2>/dev/null
wait "$gui" 2>/dev/null || true
gui=""
kill "$XVFB_PID" 2>/dev/null
wait "$XVFB_PID" 2>/dev/null || true
XVFB_PID=""

[ "$failures" -eq 0 ] || exit 1
echo "installed programs: all checks passed"
