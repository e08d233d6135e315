#!/usr/bin/env bash
# Configures (once) and builds into $STAVREL_BUILD_DIR (default build/). Extra arguments go to
# CMake's configure step, e.g. -DSTAVREL_SANITIZE=ON.
source "$(dirname "$0")/lib.sh"
mkdir -p "$CCACHE_DIR"
if [ ! -f "$BUILD_DIR/build.ninja" ] || [ $# -gt 0 ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja "$@" >/dev/null
fi
cmake --build "$BUILD_DIR" -j "${STAVREL_JOBS:-$(nproc)}"
