#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a Standard MIDI File of a band to practise with: a kick on every beat and a bass note
held from every bar start, in 4/4, from TEMPO beats per minute gliding to END (the same when
absent) over BARS bars, so that a synthesiser renders a recording whose beats are known.

  groove.py OUT.mid TEMPO BARS [END]

Prints the beat times in seconds, one per line, as the synthesiser will play them.
"""
import struct
import sys

TICKS = 480  # per quarter note


def var_len(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def main(argv):
    path, tempo, bars = argv[1], float(argv[2]), int(argv[3])
    end = float(argv[4]) if len(argv) > 4 else tempo
    beats = bars * 4
    events = []  # (tick, order, bytes): order puts note-offs before note-ons at the same tick
    seconds, times = 0.0, []
    bass = [40, 45, 43, 38]  # E2 A2 G2 D2
    events.append((0, 0, bytes([0xC0, 33])))  # finger bass
    for beat in range(beats):
        bpm = tempo + (end - tempo) * beat / max(1, beats - 1)
        micros = round(60_000_000 / bpm)
        tick = beat * TICKS
        events.append((tick, 1, b"\xff\x51\x03" + micros.to_bytes(3, "big")))
        events.append((tick, 2, bytes([0x99, 36, 112])))
        events.append((tick + TICKS // 4, 0, bytes([0x89, 36, 0])))
        if beat % 4 == 0:
            note = bass[(beat // 4) % len(bass)]
            events.append((tick, 2, bytes([0x90, note, 96])))
            events.append((tick + 4 * TICKS - TICKS // 8, 0, bytes([0x80, note, 0])))
        times.append(seconds)
        seconds += micros / 1_000_000
    events.sort(key=lambda e: (e[0], e[1]))
    track, last = b"", 0
    for tick, _, data in events:
        track += var_len(tick - last) + data
        last = tick
    track += var_len(TICKS) + b"\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)
    print("\n".join("%.6f" % t for t in times))


if __name__ == "__main__":
    main(sys.argv)
