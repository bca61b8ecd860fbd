#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Onsets in a raw recording (signed 16-bit little-endian mono), and how far the metronome's
clicks fall from the band's beats.

  follow.py onsets FILE RATE                 -> onset times in seconds, one per line
  follow.py offsets BEATS CLICKS [FIRST LAST] -> "median p95 missing extra signed-median" in
                                                milliseconds and counts, over the beats
                                                between FIRST and LAST seconds

FILE is already filtered to one band (sox does that better than plain Python). An onset is where
an event's envelope (the peak of the last 20 ms) first rises a fifth of the way from
what sounded before it to its peak: the same rule for the kick
and for the click, so that what is compared is when each sound starts.
"""
import struct
import sys


def samples(path):
    with open(path, "rb") as f:
        data = f.read()
    count = len(data) // 2
    return struct.unpack("<%dh" % count, data[: count * 2])


def onsets(x, rate):
    step = max(1, rate // 2000)  # 0.5 ms
    blocks = [max(abs(v) for v in x[i : i + step]) for i in range(0, len(x) - step, step)]
    if not blocks:
        return []
    # The peak over the last 20 ms: a low tone's envelope without its ripple, rising as soon as
    # the first half-cycle of an attack does.
    env = [max(blocks[max(0, i - 39) : i + 1]) for i in range(len(blocks))]
    # An event is a rise over 10 ms, so that a sound held under it (a bass note under the kick)
    # does not count again.
    base = [min(env[max(0, i - 20) : i + 1]) for i in range(len(env))]
    rise = [e - b for e, b in zip(env, base)]
    threshold = 0.3 * sorted(rise)[int(len(rise) * 0.995)]
    refractory = int(0.15 * 2000)
    out, i = [], 0
    while i < len(env):
        if rise[i] >= threshold:
            peak = max(env[i : i + 60])  # the event's peak within 30 ms
            floor = base[i]
            start = i
            while start > 0 and i - start < 40 and env[start - 1] >= floor + 0.2 * (peak - floor):
                start -= 1
            # A sound cut by the take's start is no onset.
            if start * step >= 0.05 * rate:
                out.append(start * step / rate)
            i += refractory
        else:
            i += 1
    return out


def beats_only(onsets):
    """The onsets that are beats: one soon after another (the seek's jump into a held note, a
    stretcher's doubled transient) is not a beat the band played."""
    if len(onsets) < 3:
        return onsets
    gaps = sorted(b - a for a, b in zip(onsets, onsets[1:]))
    shortest = 0.4 * gaps[len(gaps) // 2]
    kept = [onsets[0]]
    for t in onsets[1:]:
        if t - kept[-1] >= shortest:
            kept.append(t)
    return kept


def offsets(beats, clicks, first, last):
    beats = [b for b in beats_only(beats) if first <= b <= last]
    errors, missing = [], 0
    for b in beats:
        near = min(clicks, key=lambda c: abs(c - b), default=None)
        if near is None or abs(near - b) > 0.06:
            missing += 1
        else:
            errors.append((near - b) * 1000)
    inside = [c for c in clicks if first - 0.06 <= c <= last + 0.06]
    extra = sum(1 for c in inside if min((abs(c - b) for b in beats), default=1) > 0.06)
    magnitudes = sorted(abs(e) for e in errors)
    signed = sorted(errors)
    if not magnitudes:
        return "nan nan %d %d nan" % (missing, extra)
    pick = lambda v, q: v[min(len(v) - 1, int(q * len(v)))]
    return "%.2f %.2f %d %d %.2f" % (pick(magnitudes, 0.5), pick(magnitudes, 0.95), missing, extra,
                                     pick(signed, 0.5))


def main(argv):
    if argv[1] == "onsets":
        for t in onsets(samples(argv[2]), int(argv[3])):
            print("%.5f" % t)
    elif argv[1] == "offsets":
        read = lambda p: [float(v) for v in open(p).read().split()]
        first = float(argv[4]) if len(argv) > 4 else 0
        last = float(argv[5]) if len(argv) > 5 else 1e9
        print(offsets(read(argv[2]), read(argv[3]), first, last))


if __name__ == "__main__":
    main(sys.argv)
