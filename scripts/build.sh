#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds Lentara. Usage: scripts/build.sh [release|test|tsan] [extra cmake args...]
#   release (default): the program, optimised, in build/release
#   test: everything with the tests, sanitizers and fuzzers, built with clang in build/test
#   tsan: the libraries and their threaded tests under ThreadSanitizer, with clang in build/tsan
# LENTARA_BUILD_DIR overrides the folder; CI=true turns warnings into errors and keeps only line
# tables in the release build (backtraces still name file and line; the package is stripped anyway).
set -euo pipefail
cd "$(dirname "$0")/.."

kind=${1:-release}
shift || true

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
jobs=$(nproc 2>/dev/null || echo 2)
# The sanitizer builds link some sixty test programs: lld does it in a third of the time.
lld=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld)

case "$kind" in
  release)
    dir=${LENTARA_BUILD_DIR:-build/release}
    debug_info=()
    [ "${CI:-}" = "true" ] && debug_info=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
      "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
    cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DLENTARA_BUILD_TESTS=OFF "${debug_info[@]}" "$@" >/dev/null
    cmake --build "$dir" --parallel "$jobs" --target lentara
    ;;
  test)
    dir=${LENTARA_BUILD_DIR:-build/test}
    werror=OFF
    [ "${CI:-}" = "true" ] && werror=ON
    CC=clang CXX=clang++ cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug \
      -DLENTARA_BUILD_TESTS=ON -DLENTARA_SANITIZE=ON -DLENTARA_FUZZ=ON \
      -DLENTARA_WERROR="$werror" "${lld[@]}" "$@" >/dev/null
    cmake --build "$dir" --parallel "$jobs"
    ;;
  tsan)
    # A folder of its own: ThreadSanitizer cannot share a build with the other sanitizers.
    # -O1 keeps the instrumented code fast enough for the real-time tests.
    dir=${LENTARA_BUILD_DIR:-build/tsan}
    werror=OFF
    [ "${CI:-}" = "true" ] && werror=ON
    CC=clang CXX=clang++ cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_C_FLAGS=-O1 -DCMAKE_CXX_FLAGS=-O1 -DLENTARA_BUILD_TESTS=ON -DLENTARA_TSAN=ON \
      -DLENTARA_WERROR="$werror" "${lld[@]}" "$@" >/dev/null
    cmake --build "$dir" --parallel "$jobs"
    ;;
  *)
    echo "usage: $0 [release|test|tsan] [cmake args...]" >&2
    exit 2
    ;;
esac
