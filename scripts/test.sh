#!/usr/bin/env bash
# Sets everything up on this machine, builds with the address and undefined-behaviour
# sanitizers and runs every test against the local cluster. Extra arguments go to ctest
# (e.g. -L core). The demo's program folder and file store are left as they are.
source "$(dirname "$0")/lib.sh"
"$ROOT/scripts/install-deps.sh"
export STAVREL_BUILD_DIR="$ROOT/build-asan"
"$ROOT/scripts/build.sh" -DSTAVREL_SANITIZE=ON -DSTAVREL_TESTS=ON -DSTAVREL_BENCH=OFF
STAVREL_SCRAMBLE="$STAVREL_BUILD_DIR/bin/stavrel-scramble" "$ROOT/scripts/db-setup.sh" --tests
load_env
export STAVREL_PGDATA STAVREL_PGPORT STAVREL_PGHOST STAVREL_PGADMIN STAVREL_PGADMIN_PASSWORD \
       STAVREL_DB STAVREL_TEMPLATE_DB STAVREL_PGROOTCERT ODBCINI ODBCSYSINI
# The sanitizers' reduced check for a definition made twice (one whose size differs) for every
# test; the full one would report every plug-in, which carries its own copy of the libraries the
# program is made of, bound to the program's at run time (see the README).
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_odr_violation=1"
export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$STAVREL_BUILD_DIR" -j "${STAVREL_JOBS:-$(nproc)}" --output-on-failure "$@"
