#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The mix the focus is heard on, made of sounds the program did not make, as the media tests
make it (tests/support/FocusFixtures.h): a voice spoken by espeak-ng and a fingered bass in the
centre, a nylon guitar's arpeggio hard left and a flute's tune hard right (General MIDI rendered
by fluidsynth without reverb or chorus), each part at -22 dB RMS; and a steady mix of tones (two
in the centre, one on each side) for listening for clicks.

  focusmix.py FOLDER RATE SECONDS

Writes FOLDER/mix.wav and FOLDER/tones.wav, 16-bit stereo at RATE, and FOLDER/parts.wav, the
parts at their level in the mix, one a channel: the voice, the bass, the guitar, the flute.
"""
import random
import struct
import subprocess
import sys
import wave

import numpy as np

TICKS = 480
SOUND_FONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
TEXT = ("The committee met on a rainy Tuesday to discuss the budget for the coming year. Several "
        "members asked why the library's opening hours had been shortened, and the chair promised "
        "an answer by the end of the month. After a short break, the treasurer read the accounts "
        "aloud, pausing now and then to explain an unusual expense.")


def var_len(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def write_midi(path, program, notes):
    """notes: (beat, beats long, key, velocity) at 120 bpm."""
    events = [(0, 0, b"\xff\x51\x03" + (500000).to_bytes(3, "big")), (0, 0, bytes([0xC0, program]))]
    for beat, length, key, velocity in notes:
        events.append((round(beat * TICKS), 2, bytes([0x90, key, velocity])))
        events.append((round((beat + length) * TICKS), 1, bytes([0x80, key, 0])))
    events.sort(key=lambda e: (e[0], e[1]))
    track, last = b"", 0
    for tick, _, data in events:
        track += var_len(tick - last) + data
        last = tick
    track += var_len(TICKS) + b"\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)


def parts(bars):
    chords = [(48, 52, 55), (43, 47, 50), (45, 48, 52), (41, 45, 48)]
    roots = [36, 31, 33, 29]
    scale = [72, 74, 76, 77, 79, 81, 83, 84]
    rng = random.Random(3)
    guitar, flute, bass = [], [], []
    for b in range(bars):
        c = chords[b % 4]
        arpeggio = [c[0], c[1], c[2], c[1] + 12]
        for k in range(8):
            guitar.append((b * 4 + k * 0.5, 0.45, arpeggio[k % 4], 85))
        for beat, length in [(0, 1.5), (1.5, 0.5), (2, 1.5)]:
            flute.append((b * 4 + beat, length * 0.95, rng.choice(scale), 90))
        for k in range(4):
            bass.append((b * 4 + k, 0.9, roots[b % 4] + (12 if k == 2 else 0), 100))
    return guitar, flute, bass


def read_mono(path):
    with wave.open(path) as w:
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)
        return data.reshape(-1, w.getnchannels()).mean(axis=1) / 32768


def fit(x, frames):
    """`frames` long (said again from the start if shorter), at -22 dB RMS."""
    x = np.tile(x, frames // len(x) + 1)[:frames]
    return x * 10 ** (-22 / 20) / np.sqrt(np.mean(x ** 2))


def write_stereo(path, left, right, rate):
    frames = np.clip(np.stack([left, right], axis=1), -1, 32767 / 32768)
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.round(frames * 32768).astype("<i2").tobytes())


def main(folder, rate, seconds):
    frames = int(rate * seconds)
    stems = {}
    for name, program, notes in zip(("guitar", "flute", "bass"), (24, 73, 33), parts(12)):
        write_midi(f"{folder}/{name}.mid", program, notes)
        subprocess.run(["fluidsynth", "-ni", "-g", "0.6", "-R", "0", "-C", "0", "-r", str(rate),
                        "-F", f"{folder}/{name}.wav", SOUND_FONT, f"{folder}/{name}.mid"],
                       check=True, capture_output=True)
        stems[name] = fit(read_mono(f"{folder}/{name}.wav"), frames)
    subprocess.run(["espeak-ng", "-w", f"{folder}/voice-22k.wav", TEXT], check=True)
    subprocess.run(["sox", f"{folder}/voice-22k.wav", "-r", str(rate), f"{folder}/voice.wav"],
                   check=True)
    voice = fit(read_mono(f"{folder}/voice.wav"), frames)
    centre = voice + stems["bass"]
    write_stereo(f"{folder}/mix.wav", centre + stems["guitar"], centre + stems["flute"], rate)
    # The parts at their level in the mix, for the analyser: one a channel.
    parts_at_level = np.stack([voice, stems["bass"], stems["guitar"], stems["flute"]], axis=1)
    with wave.open(f"{folder}/parts.wav", "wb") as w:
        w.setnchannels(4)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.round(np.clip(parts_at_level, -1, 32767 / 32768) * 32768)
                      .astype("<i2").tobytes())
    t = np.arange(frames) / rate
    middle = 0.1 * np.sin(2 * np.pi * 330 * t) + 0.15 * np.sin(2 * np.pi * 82.4 * t)
    write_stereo(f"{folder}/tones.wav", middle + 0.15 * np.sin(2 * np.pi * 660 * t),
                 middle + 0.15 * np.sin(2 * np.pi * 1230 * t), rate)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), float(sys.argv[3]))
