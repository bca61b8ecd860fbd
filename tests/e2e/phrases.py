#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Where phrase by phrase paused, from a recording of the sink (signed 16-bit little-endian mono).

  phrases.py stops REC.raw RATE SPEED LEAD
      The recording holds runs of sound separated by digital silence (the program holding at a
      stop point). In each run a click marks the source LEAD seconds before the stop point; the
      run's last sound, (end − click) × SPEED − LEAD after it in source time, is where playing
      stopped. Prints one signed error in milliseconds per run (positive: after the point).
"""
import sys

import numpy as np


def runs(x, gap):
    sound = np.flatnonzero(np.abs(x) > 0)
    if sound.size == 0:
        return []
    breaks = np.flatnonzero(np.diff(sound) > gap)
    starts = np.concatenate(([sound[0]], sound[breaks + 1]))
    ends = np.concatenate((sound[breaks], [sound[-1]])) + 1
    return list(zip(starts, ends))


def stops(path, rate, speed, lead):
    x = np.fromfile(path, dtype="<i2").astype(np.float64) / 32768.0
    out = []
    for start, end in runs(x, int(0.05 * rate)):
        if end - start < 0.1 * rate:
            continue
        # The click stands well above the tone under it.
        level = 0.6 * np.max(np.abs(x[start:end]))
        loud = np.flatnonzero(np.abs(x[start:end]) > level)
        if loud.size == 0:
            continue
        click = start + loud[-1]
        # The click's first sample: the start of the last burst.
        while click > start and np.max(np.abs(x[max(start, click - 40) : click])) > level:
            click -= 1
        out.append(((end - click) / rate * speed - lead) * 1000)
    return out


def main(argv):
    if argv[1] == "stops":
        for e in stops(argv[2], int(argv[3]), float(argv[4]), float(argv[5])):
            print("%.2f" % e)


if __name__ == "__main__":
    main(sys.argv)
