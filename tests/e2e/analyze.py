#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Listens to a raw recording of the sound server (signed 16-bit little-endian mono).

  analyze.py level FILE RATE               -> RMS level, 0..1
  analyze.py peak FILE RATE LOW HIGH       -> the strongest frequency between LOW and HIGH Hz
  analyze.py spacing FILE RATE FREQ        -> seconds between bursts at FREQ Hz
                                              (FREQ 0: bursts of any sound), to 5 ms
  analyze.py period FILE RATE FREQ         -> the same, to a fraction of a millisecond: the
                                              slope of the bursts' onsets, fitted
  analyze.py longest-silence FILE RATE     -> longest run of silence in seconds, between
                                              the first and the last sound, to 1 ms
  analyze.py bands FILE RATE F1 F2 STEP    -> for each STEP seconds, "a" where F1 is the louder,
                                              "b" where F2 is, "-" where neither sounds

Plain Python, no third-party modules: a Goertzel filter per frequency is enough here.
"""
import math
import struct
import sys


def samples(path):
    with open(path, "rb") as f:
        data = f.read()
    count = len(data) // 2
    return [s / 32768.0 for s in struct.unpack("<%dh" % count, data[: count * 2])]


def goertzel(block, rate, freq):
    coeff = 2.0 * math.cos(2.0 * math.pi * freq / rate)
    s1 = s2 = 0.0
    for x in block:
        s0 = x + coeff * s1 - s2
        s2, s1 = s1, s0
    return (s1 * s1 + s2 * s2 - coeff * s1 * s2) / max(1, len(block)) ** 2


def level(x):
    return math.sqrt(sum(v * v for v in x) / len(x)) if x else 0.0


def peak(x, rate, low, high):
    # Two seconds under a Hann window: its main lobe is 2 Hz wide, so the 1 Hz grid cannot fall
    # between two nulls (as it does without a window for a tone at n + 0.5 Hz); then 0.05 Hz
    # steps around the best bin.
    block = x[: rate * 2]
    n = len(block)
    block = [v * (0.5 - 0.5 * math.cos(2.0 * math.pi * i / n)) for i, v in enumerate(block)]
    best = max((goertzel(block, rate, f), f) for f in range(int(low), int(high) + 1))[1]
    fine = [best - 1 + i * 0.05 for i in range(41)]
    return max((goertzel(block, rate, f), f) for f in fine)[1]


def spacing(x, rate, freq):
    frame = rate // 200  # 5 ms
    def power(block):
        return goertzel(block, rate, freq) if freq > 0 else level(block) ** 2

    energy = [power(x[i : i + frame]) for i in range(0, len(x) - frame, frame)]
    if not energy:
        return 0.0
    # The period is the lag, between 0.3 s and 1.2 s, at which the envelope best matches
    # itself: steadier than single onsets, which time-stretching smears.
    mean = sum(energy) / len(energy)
    e = [v - mean for v in energy]
    seconds = frame / rate
    lags = range(int(0.3 / seconds), min(int(1.2 / seconds), len(e) // 2) + 1)
    if not lags:
        return 0.0
    score = {lag: sum(e[i] * e[i + lag] for i in range(len(e) - lag)) / (len(e) - lag) for lag in lags}
    # Multiples of the period match as well; the first strong peak is the period itself.
    top = max(score.values())
    peaks = [
        lag
        for lag in lags
        if score[lag] >= 0.7 * top
        and score[lag] >= score.get(lag - 1, score[lag])
        and score[lag] >= score.get(lag + 1, score[lag])
    ]
    best = peaks[0] if peaks else max(score, key=score.get)
    before, after = score.get(best - 1), score.get(best + 1)
    shift = 0.0
    if before is not None and after is not None:
        curve = before - 2 * score[best] + after
        if curve < 0:
            shift = 0.5 * (before - after) / curve
    return (best + shift) * seconds


def envelope(x, rate, freq):
    """Level around FREQ Hz (any sound for 0), sample by sample, over a moving 2 ms window.
    Around FREQ: the signal moved down by FREQ, so that the window averages out whatever lies
    more than about 500 Hz away (its nulls fall every 500 Hz)."""
    width = max(1, rate // 500)
    if freq > 0:
        w = 2.0 * math.pi * freq / rate
        re = [v * math.cos(w * i) for i, v in enumerate(x)]
        im = [-v * math.sin(w * i) for i, v in enumerate(x)]
    else:
        re, im = [v * v for v in x], [0.0] * len(x)
    out = []
    sr = si = 0.0
    for i in range(len(x)):
        sr += re[i]
        si += im[i]
        if i >= width:
            sr -= re[i - width]
            si -= im[i - width]
        out.append(math.hypot(sr, si) / width if freq > 0 else math.sqrt(max(sr, 0.0) / width))
    return out


def period(x, rate, freq):
    # Onsets: where the level first rises through a third of its peak, placed between samples;
    # a burst's own ripple cannot start another within 0.2 s. The period is the least-squares
    # slope of the onset times against their burst numbers, which tolerates a missed burst.
    env = envelope(x, rate, freq)
    if not env or max(env) <= 0:
        return 0.0
    threshold = max(env) / 3
    onsets = []
    for i in range(1, len(env)):
        if env[i - 1] < threshold <= env[i]:
            at = i - 1 + (threshold - env[i - 1]) / (env[i] - env[i - 1])
            if not onsets or at - onsets[-1] > 0.2 * rate:
                onsets.append(at)
    if len(onsets) < 3:
        return 0.0
    gaps = sorted(b - a for a, b in zip(onsets, onsets[1:]))
    rough = gaps[len(gaps) // 2]
    k = [round((t - onsets[0]) / rough) for t in onsets]
    n = len(k)
    mk, mt = sum(k) / n, sum(onsets) / n
    slope = sum((a - mk) * (t - mt) for a, t in zip(k, onsets)) / sum((a - mk) ** 2 for a in k)
    return slope / rate


def longest_silence(x, rate):
    frame = rate // 1000
    quiet = [level(x[i : i + frame]) < 1e-3 for i in range(0, len(x) - frame, frame)]
    if False not in quiet:
        return len(x) / rate
    first = quiet.index(False)
    last = len(quiet) - 1 - quiet[::-1].index(False)
    longest = run = 0
    for q in quiet[first : last + 1]:
        run = run + 1 if q else 0
        longest = max(longest, run)
    return longest * frame / rate


def bands(x, rate, f1, f2, step):
    size = int(rate * step)
    out = []
    for i in range(0, len(x) - size + 1, size):
        block = x[i : i + size]
        a, b = goertzel(block, rate, f1), goertzel(block, rate, f2)
        out.append("-" if max(a, b) < 1e-7 else ("a" if a > b else "b"))
    return "".join(out)


def main(argv):
    what, path, rate = argv[1], argv[2], int(argv[3])
    x = samples(path)
    if what == "level":
        print("%.4f" % level(x))
    elif what == "peak":
        print("%.1f" % peak(x, rate, float(argv[4]), float(argv[5])))
    elif what == "spacing":
        print("%.3f" % spacing(x, rate, float(argv[4])))
    elif what == "period":
        print("%.5f" % period(x, rate, float(argv[4])))
    elif what == "bands":
        print(bands(x, rate, float(argv[4]), float(argv[5]), float(argv[6])))
    elif what == "longest-silence":
        print("%.3f" % longest_silence(x, rate))
    else:
        raise SystemExit("unknown analysis: " + what)


if __name__ == "__main__":
    main(sys.argv)
