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

# CTest counts a test program that skipped some of its cases as passed. After each run, every
# skipped case is counted and named: from the GoogleTest programs' XML reports and from the
# QtTest programs' "SKIP" lines in CTest's log.
# run_ctest build-folder [ctest args...]
run_ctest() {
  local dir=$1 status=0
  shift
  local reports=$PWD/$dir/test-reports
  rm -rf "$reports"
  mkdir -p "$reports"
  # A test that hangs fails after 20 minutes instead of holding the run until CI gives up.
  GTEST_OUTPUT=xml:$reports/ ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" \
    --timeout 1200 "$@" ||
    status=$?
  python3 - "$reports" "$dir/Testing/Temporary/LastTest.log" <<'PYTHON'
import glob, re, sys
import xml.etree.ElementTree as ET

reports, log = sys.argv[1], sys.argv[2]
skipped = []
for path in sorted(glob.glob(reports + "/*.xml")):
    for case in ET.parse(path).iter("testcase"):
        if case.get("result") == "skipped":
            reason = case.find("skipped")
            message = reason.get("message", "") if reason is not None else ""
            # GoogleTest's message starts with the file and line.
            message = message.split("\n", 1)[-1].strip()
            skipped.append(("%s.%s" % (case.get("classname"), case.get("name")), message))
try:
    with open(log, errors="replace") as f:
        for line in f:
            m = re.match(r"SKIP\s+: (\S+?\(.*?\))\s*(.*)", line)
            if m:
                skipped.append((m.group(1), m.group(2).strip()))
except OSError:
    pass
print("%d skipped%s" % (len(skipped), ": " + ", ".join(n for n, _ in skipped) if skipped else ""))
for name, why in skipped:
    print("  skipped %s: %s" % (name, why or "no reason given"))
PYTHON
  return "$status"
}
run_ctest "$build_dir" "$@"

# The threaded engine, controller and metronome tests again under ThreadSanitizer, and the
# whole program on a real display, sound server and session bus; both skipped when the arguments
# pick some tests only.
if [ $# -eq 0 ]; then
  tsan_dir=${LENTARA_TSAN_BUILD_DIR:-build/tsan}
  LENTARA_BUILD_DIR=$tsan_dir scripts/build.sh tsan
  # ThreadSanitizer's runtime (clang 14) can deadlock in its own slot lock when a thread is joined
  # while it starts (seen once on a loaded machine, with every thread inside the runtime): such a
  # test is stopped after 10 minutes and run again.
  run_ctest "$tsan_dir" --timeout 600 --repeat after-timeout:2
  tests/e2e/mpris.sh "$build_dir/Lentara/lentara"
  tests/e2e/run.sh
  # The metronome following a band, measured on the sound server with the release build that
  # run.sh made.
  tests/e2e/follow.sh "${LENTARA_E2E_BUILD_DIR:-build/release}/Lentara/lentara"
  # Phrase by phrase pausing where it is heard, with the same build.
  tests/e2e/phrases.sh "${LENTARA_E2E_BUILD_DIR:-build/release}/Lentara/lentara"
  # The focus heard on the sound server: Without Centre on a generated mix, kept for the next
  # launch, and switched without a click.
  tests/e2e/focus.sh "${LENTARA_E2E_BUILD_DIR:-build/release}/Lentara/lentara"
  # The note view on a chord, read as assistive technology reads it.
  tests/e2e/notes.sh "${LENTARA_E2E_BUILD_DIR:-build/release}/Lentara/lentara"
fi
