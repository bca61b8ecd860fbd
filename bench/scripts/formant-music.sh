#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whether keeping the formants suits sung and played material, not only speech: renders one
# melody with General MIDI voices and instruments (fluidsynth, fluid-soundfont-gm) and runs
# tools/formant_check on each render. The envelope figure (RMS dB over 200 Hz…4 kHz, lower is
# closer to the original) is the one to compare between "kept" and "shifted".
#
# Usage: bench/scripts/formant-music.sh [output folder, default a temporary one]
# Needs build/bench (see bench/README.md) with the tool built.
set -euo pipefail
cd "$(dirname "$0")/../.."
tool=${LENTARA_FORMANT_CHECK:-build/bench/bench/tools/formant_check}
font=/usr/share/sounds/sf2/FluidR3_GM.sf2
out=${1:-$(mktemp -d)}
mkdir -p "$out"
[ -x "$tool" ] || { echo "build $tool first (bench/README.md)" >&2; exit 1; }
[ -f "$font" ] || { echo "needs fluidsynth and fluid-soundfont-gm" >&2; exit 1; }

# A twelve-note melody in a singer's middle range, one single-track MIDI file per program:
# 52 Choir Aahs, 53 Voice Oohs, 71 Clarinet, and 42 Cello an octave lower.
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
def vlq(n):
    b = [n & 0x7f]; n >>= 7
    while n:
        b.insert(0, (n & 0x7f) | 0x80); n >>= 7
    return bytes(b)
def write(name, program, notes, tpq=480):
    ev = bytearray(vlq(0) + bytes([0xC0, program]))
    for note, beats in notes:
        ev += vlq(0) + bytes([0x90, note, 96]) + vlq(int(beats * tpq)) + bytes([0x80, note, 0])
    ev += vlq(0) + b'\xff\x2f\x00'
    with open(f'{out}/{name}.mid', 'wb') as f:
        f.write(b'MThd' + struct.pack('>IHHH', 6, 0, 1, tpq) + b'MTrk' + struct.pack('>I', len(ev)) + ev)
melody = [(60, 1), (62, 1), (64, 1), (65, 1), (67, 2), (65, 1), (64, 1), (62, 1), (60, 2), (64, 1), (67, 1), (72, 2)]
write('choir', 52, melody)
write('oohs', 53, melody)
write('clarinet', 71, melody)
write('cello', 42, [(n - 12, b) for n, b in melody])
PY

for name in choir oohs clarinet cello; do
  fluidsynth -ni -F "$out/$name-stereo.wav" -r 48000 -O s16 -T wav "$font" "$out/$name.mid" >/dev/null 2>&1
  sox "$out/$name-stereo.wav" -c 1 "$out/$name.wav"
  "$tool" "$out/$name.wav" "$out"
done
