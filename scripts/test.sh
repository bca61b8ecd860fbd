#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds everything under the sanitizers and runs every test.
# Extra arguments go to ctest, e.g. scripts/test.sh -R TimestampParser (and then the end-to-end
# runs are left out).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh test

# The sanitizers stop a test at the first fault; leaks inside the system's own libraries
# (fontconfig, the X and D-Bus clients) are not ours and are suppressed by name.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

jobs=$(nproc 2>/dev/null || echo 2)
build_dir=${LENTARA_BUILD_DIR:-build/test}
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" "$@"

# The threaded engine, controller and metronome tests again under ThreadSanitizer, and the
# whole program on a real display, sound server and session bus; both skipped when the arguments
# pick some tests only.
if [ $# -eq 0 ]; then
  tsan_dir=${LENTARA_TSAN_BUILD_DIR:-build/tsan}
  LENTARA_BUILD_DIR=$tsan_dir scripts/build.sh tsan
  ctest --test-dir "$tsan_dir" --output-on-failure --parallel "$jobs"
  tests/e2e/mpris.sh "$build_dir/Lentara/lentara"
  tests/e2e/run.sh
fi
