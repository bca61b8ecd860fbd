#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Sample-exact checks of what the sound server played (needs numpy).

  timing.py clicks OUT.wav SECONDS [RATE [TONE]]
      writes a 16-bit stereo WAV of SECONDS seconds at RATE Hz (48000) that is silent except
      for a one-sample click at the start of every second; with TONE, a quiet sine of TONE Hz
      (at a tenth of the clicks' level, under the onset threshold) runs beneath them.
  timing.py intervals REC.raw RATE EXPECTED
      REC is signed 16-bit little-endian mono. Prints the intervals, in samples, between
      successive clicks that differ from EXPECTED, then a summary line
      "clicks N worst D" (D: the largest deviation in samples, after the first click).
  timing.py loop REC.raw LOOP.wav GAIN
      REC as above, at LOOP's rate; LOOP a float WAV of one loop of the metronome as the program
      renders it.
      Follows the recording through the loop, block by block, and prints every place where
      the recording leaves the loop's timeline (samples missing or added), then
      "blocks N slips K worst D" (D: the largest sample difference where the timeline holds,
      relative to full scale).
"""
import struct
import sys
import wave

import numpy as np


def read_raw(path):
    return np.fromfile(path, dtype="<i2").astype(np.float64) / 32768.0


def read_wav(path):
    # Float WAVs (format 3) are not read by the wave module: parse the chunks ourselves.
    with open(path, "rb") as f:
        data = f.read()
    pos = 12
    fmt = None
    while pos + 8 <= len(data):
        cid, size = data[pos : pos + 4], struct.unpack("<I", data[pos + 4 : pos + 8])[0]
        body = data[pos + 8 : pos + 8 + size]
        if cid == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif cid == b"data":
            tag, channels, rate, _, _, bits = fmt
            kind = "<f4" if tag == 3 or (tag == 0xFFFE and bits == 32) else "<i2"
            x = np.frombuffer(body, dtype=kind).astype(np.float64)
            if kind == "<i2":
                x /= 32768.0
            return x.reshape(-1, channels)[:, 0], rate
        pos += 8 + size + (size & 1)
    raise SystemExit("no data in " + path)


def clicks(path, seconds, rate=48000, tone=0.0):
    t = np.arange(seconds * rate) / rate
    level = np.rint(1600 * np.sin(2 * np.pi * tone * t)) if tone > 0 else np.zeros(t.size)
    frames = np.repeat(level[:, None], 2, axis=1).astype("<i2")
    frames[::rate, :] = 16000
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(frames.tobytes())


def onsets(x, threshold):
    # A click is the first sample above the threshold after at least 1000 quiet samples.
    loud = np.flatnonzero(np.abs(x) > threshold)
    if loud.size == 0:
        return loud
    keep = np.concatenate(([True], np.diff(loud) > 1000))
    return loud[keep]


def intervals(path, rate, expected):
    x = read_raw(path)
    at = onsets(x, 0.1)
    gaps = np.diff(at)
    worst = 0
    for i, g in enumerate(gaps):
        d = int(g) - expected
        if d != 0:
            print("interval %d at %.3f s: %d samples (%+d)" % (i + 1, at[i] / rate, g, d))
        worst = max(worst, abs(d))
    print("clicks %d worst %d" % (at.size, worst))


def loop(path, loop_path, gain):
    x = read_raw(path)
    ref, rate = read_wav(loop_path)
    ref = ref * gain
    n = ref.size
    block = 2400
    # Where in the loop the recording starts: the best match of its first loud stretch.
    start = int(np.flatnonzero(np.abs(x) > 0.01)[0]) if np.any(np.abs(x) > 0.01) else 0
    x = x[start:]
    probe = x[:block]
    tiled = np.concatenate((ref, ref[:block]))
    errs = np.array([np.max(np.abs(tiled[o : o + block] - probe)) for o in range(n)])
    offset = int(np.argmin(errs))
    slips = 0
    worst = 0.0
    blocks = x.size // block - 1
    pos = 0
    for b in range(blocks):
        seg = x[pos : pos + block]
        idx = (offset + np.arange(block)) % n
        err = np.max(np.abs(ref[idx] - seg))
        if err > 2.5 / 32768 + 1e-9 and np.max(np.abs(seg)) > 0:
            # Find the shift that explains this block, within half a second either way.
            best = None
            for shift in range(-24000, 24001):
                idx2 = (offset + shift + np.arange(block)) % n
                e = np.max(np.abs(ref[idx2] - seg))
                if e <= 2.5 / 32768 + 1e-9:
                    best = shift
                    break
            if best is None:
                print("block at %.3f s matches nowhere (error %.5f)" % ((start + pos) / rate, err))
                slips += 1
                worst = max(worst, err)
            else:
                print("slip at %.3f s: %+d samples" % ((start + pos) / rate, -best))
                slips += 1
                offset = (offset + best) % n
        else:
            worst = max(worst, err)
        pos += block
        offset = (offset + block) % n
    print("blocks %d slips %d worst %.6f" % (blocks, slips, worst))


def main():
    cmd = sys.argv[1]
    if cmd == "clicks":
        rate = int(sys.argv[4]) if len(sys.argv) > 4 else 48000
        clicks(sys.argv[2], int(sys.argv[3]), rate, float(sys.argv[5]) if len(sys.argv) > 5 else 0.0)
    elif cmd == "intervals":
        intervals(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif cmd == "loop":
        loop(sys.argv[2], sys.argv[3], float(sys.argv[4]))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
