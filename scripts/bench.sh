#!/usr/bin/env bash
# Builds the benchmarks (release, into build-bench/) and runs them against the local cluster:
#   scripts/bench.sh [bench_name ...] [-- benchmark flags]
# every benchmark of bench/ when none is named but bench_upgrade (bench/bench_upgrade.sh, the
# upgrade from version 1 at a region's size: minutes and gigabytes of disk), which runs when named.
# They write into folders of their own only: the demo's program folder is checked to be as it was
# before.
source "$(dirname "$0")/lib.sh"

benches=()
flags=()
while [ $# -gt 0 ]; do
  case "$1" in
    --) shift; flags=("$@"); break ;;
    *) benches+=("$1"); shift ;;
  esac
done
if [ ${#benches[@]} -eq 0 ]; then
  benches=(bench_dataset bench_workbook bench_frame bench_workers bench_mainwindow bench_export bench_workercard
           bench_forms bench_codecheck bench_cardload bench_cardwindow bench_walks bench_rights bench_recognitions bench_guard bench_login)
fi

"$ROOT/scripts/install-deps.sh"
export STAVREL_BUILD_DIR="$ROOT/build-bench"
"$ROOT/scripts/build.sh" -DSTAVREL_BENCH=ON -DCMAKE_BUILD_TYPE=Release -DSTAVREL_TESTS=OFF
STAVREL_SCRAMBLE="$STAVREL_BUILD_DIR/bin/stavrel-scramble" "$ROOT/scripts/db-setup.sh" --tests
# Some benchmarks clone the tests' template database, made from db/schema as the tests make it.
"$ROOT/scripts/db-template.sh"
# The programs started by the benchmarks check fetched code with the key the demo's code is signed with.
[ -s "$LOCAL/signing/code.pub" ] && cp "$LOCAL/signing/code.pub" "$STAVREL_BUILD_DIR/bin/stavrel-code.pub"

snapshot() { [ -d "$LOCAL/home" ] && find "$LOCAL/home" -printf '%P %s %T@\n' | sort; true; }
before="$(snapshot)"
status=0
for b in "${benches[@]}"; do
  log "$b"
  if [ -f "$ROOT/bench/$b.sh" ]; then
    bash "$ROOT/bench/$b.sh" "${flags[@]}" || status=1
  else
    "$STAVREL_BUILD_DIR/bin/$b" "${flags[@]}" || status=1
  fi
done
[ "$(snapshot)" = "$before" ] || die "a benchmark changed the demo's program folder $LOCAL/home"
log "the demo's program folder is as it was"
exit $status
