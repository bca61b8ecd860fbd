#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What a focus leaves of the parts of focusmix.py's mix, heard on the sink, and whether
switching it clicked. Recordings are signed 16-bit little-endian, two channels, at RATE.

  focus.py parts TAKE FOLDER RATE -> "voice sides against": what is left of the voice and of
                                     the two sides, in dB of each part as it lies in the mix,
                                     and the voice against the sides (the voice's figure less
                                     theirs: how far it went down next to the band, whatever
                                     the make-up gain did to both)
  focus.py clicks TAKE RATE       -> "worst over": the largest step between neighbouring samples
                                     in any 10 ms window against the largest of the 100 ms to
                                     300 ms before and after it, and how many windows pass that
                                     by more than 5 %

The take is found in the mix by the sides, which every focus but Centre keeps where they are.
Each channel of it is then taken apart into the parts by least squares, frequency bin by bin over
the frames: with P_j the parts' spectra (the voice, the bass, the guitar, the flute) and Y the
channel's, the gains h that make Σ_j h_j·P_j nearest to Y, all four at once, so that what one
part happens to share with another over a finite take is not counted for both. What the take
holds of a part is |h_j|²·Σ|P_j|², less the bias that the rest of the take (what the parts do not
explain) leaves in the estimate. A part left whole comes out at its own level (or above it, by
the make-up gain); one taken out exactly, at the floor of the estimate.
"""
import sys
import wave

import numpy as np

SIZE = 1024
# Frames that do not overlap: each one a fresh look, for the estimate of the bias.
HOP = 1024


def take(path):
    data = np.fromfile(path, dtype="<i2").astype(np.float64) / 32768
    return data[: len(data) // 2 * 2].reshape(-1, 2)


def wav(path):
    with wave.open(path) as w:
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)
        return data.reshape(-1, w.getnchannels()) / 32768


def offset(recorded, sides):
    """Where recorded[0] lies in the parts, by cross-correlation of each channel with its side
    (the guitar repeats every four bars, the flute's tune does not)."""
    n = 1 << int(np.ceil(np.log2(len(recorded) + len(sides))))
    correlation = sum(
        np.fft.irfft(np.fft.rfft(sides[:, c], n) * np.conj(np.fft.rfft(recorded[:, c], n)), n)
        for c in range(2))
    return int(np.argmax(correlation[: len(sides)]))


def spectra(x):
    window = np.hanning(SIZE)
    return np.array([np.fft.rfft(x[s:s + SIZE] * window) for s in range(0, len(x) - SIZE, HOP)])


def held(recorded, parts):
    """Per part, its power in the recording (both channels) over its own power in the mix."""
    count = parts.shape[1]
    p = np.stack([spectra(parts[:, j]) for j in range(count)], axis=-1)  # frames, bins, parts
    own = np.sum(np.abs(p) ** 2, axis=0)  # bins, parts
    kept = np.zeros(count)
    for channel in range(2):
        y = spectra(recorded[:, channel])
        for k in range(y.shape[1]):
            a = p[:, k, :]
            if np.max(own[k]) == 0:
                continue
            h, _, rank, _ = np.linalg.lstsq(a, y[:, k], rcond=1e-9)
            if rank < count:
                continue
            rest = np.sum(np.abs(y[:, k] - a @ h) ** 2) / max(len(y) - count, 1)
            # The estimate's own spread: rest × diag((AᴴA)⁻¹).
            spread = rest * np.real(np.diag(np.linalg.inv(a.conj().T @ a)))
            kept += np.maximum(np.abs(h) ** 2 - spread, 0) * own[k]
    return kept / np.maximum(2 * np.sum(own, axis=0), 1e-30)


def db(x):
    return 10 * np.log10(max(x, 1e-30))


def parts(path, folder, rate):
    recorded = take(path)
    mix_parts = wav(f"{folder}/parts.wav")  # voice, bass, guitar, flute
    at = offset(recorded, mix_parts[:, 2:4])
    length = min(len(recorded), len(mix_parts) - at)
    recorded = recorded[:length]
    mix_parts = mix_parts[at:at + length]
    share = held(recorded, mix_parts)
    # In the mix the voice lies in both channels, each side in one: against their own power
    # there (a part left whole holds all of its own).
    voice_db = db(share[0])
    sides_db = db(share[2] + share[3])
    print("%.1f %.1f %.1f" % (voice_db, sides_db, voice_db - sides_db))


def clicks(path, rate):
    x = take(path)
    step = np.abs(np.diff(x, axis=0)).max(axis=1)
    window = rate // 100
    count = len(step) // window
    per = step[: count * window].reshape(count, window).max(axis=1)
    worst, over = 0.0, 0
    for w in range(30, count - 30):
        around = max(per[w - 30:w - 10].max(), per[w + 10:w + 30].max())
        ratio = per[w] / max(around, 1e-9)
        worst = max(worst, ratio)
        over += ratio > 1.05
    print("%.2f %d" % (worst, over))


if __name__ == "__main__":
    if sys.argv[1] == "parts":
        parts(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    elif sys.argv[1] == "clicks":
        clicks(sys.argv[2], int(sys.argv[3]))
