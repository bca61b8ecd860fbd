#!/usr/bin/env bash
# Configures and builds Lentara. Usage: scripts/build.sh [release|test] [extra cmake args...]
#   release (default): the program, optimised, in build/release
#   test: everything with the tests, sanitizers and fuzzers, built with clang in build/test
# LENTARA_BUILD_DIR overrides the folder; CI=true turns warnings into errors.
set -euo pipefail
cd "$(dirname "$0")/.."

kind=${1:-release}
shift || true

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
jobs=$(nproc 2>/dev/null || echo 2)

case "$kind" in
  release)
    dir=${LENTARA_BUILD_DIR:-build/release}
    cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DLENTARA_BUILD_TESTS=OFF "$@" >/dev/null
    cmake --build "$dir" --parallel "$jobs" --target lentara
    ;;
  test)
    dir=${LENTARA_BUILD_DIR:-build/test}
    werror=OFF
    [ "${CI:-}" = "true" ] && werror=ON
    CC=clang CXX=clang++ cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug \
      -DLENTARA_BUILD_TESTS=ON -DLENTARA_SANITIZE=ON -DLENTARA_FUZZ=ON \
      -DLENTARA_WERROR="$werror" "$@" >/dev/null
    cmake --build "$dir" --parallel "$jobs"
    ;;
  *)
    echo "usage: $0 [release|test] [cmake args...]" >&2
    exit 2
    ;;
esac
