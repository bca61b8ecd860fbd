#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the file identity, bookmark, position store and missing-file tests with their temporary
# folders on real ext4, xfs, btrfs (top-level subvolume and a subvolume) and tmpfs mounts, where
# a renamed file must keep its identity key and its record.
# Needs root, loop devices, mkfs.xfs (xfsprogs) and mkfs.btrfs (btrfs-progs); says what is
# missing and exits 0 without them.
# Usage: tests/e2e/identity-filesystems.sh [build folder, default build/test]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/test}
tests=(core_FileIdentityTest core_FileBookmarkTest core_PlaybackPositionStoreTest
  core_MissingFileCacheTest)

skip() {
  echo "identity-filesystems: skipped: $*"
  exit 0
}
[ "$(id -u)" = 0 ] || skip "needs root to mount file systems"
for tool in mkfs.ext4 mkfs.xfs mkfs.btrfs btrfs losetup; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
for test in "${tests[@]}"; do
  [ -x "$build/tests/$test" ] || skip "$build/tests/$test is not built"
done

work=$(mktemp -d)
mounts=()
cleanup() {
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[$i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

mount_image() { # name mkfs-command...
  local name=$1
  shift
  truncate -s 320M "$work/$name.img"
  "$@" "$work/$name.img" >/dev/null 2>&1
  mkdir -p "$work/$name"
  mount -o loop "$work/$name.img" "$work/$name" || skip "cannot mount a loop device here"
  mounts+=("$work/$name")
  chmod 1777 "$work/$name"
}

mount_image ext4 mkfs.ext4 -q -F
mount_image xfs mkfs.xfs -q -f
mount_image btrfs mkfs.btrfs -q -f
btrfs subvolume create "$work/btrfs/subvolume" >/dev/null
chmod 1777 "$work/btrfs/subvolume"
mkdir -p "$work/tmpfs"
mount -t tmpfs -o size=64M tmpfs "$work/tmpfs"
mounts+=("$work/tmpfs")

roots=("$work/ext4" "$work/xfs" "$work/btrfs" "$work/btrfs/subvolume" "$work/tmpfs")
failed=0
for root in "${roots[@]}"; do
  echo "== $root ($(stat -f -c %T "$root"))"
  for test in "${tests[@]}"; do
    status=0
    output=$(TMPDIR=$root LENTARA_IDENTITY_ROOTS=$root "$build/tests/$test" --gtest_brief=1 2>&1) ||
      status=$?
    grep -E '^\[ info \]|FAILED|Skipped|Failure' <<<"$output" || true
    if [ "$status" != 0 ]; then
      echo "FAILED: $test on $root"
      failed=1
    fi
  done
done
exit $failed
