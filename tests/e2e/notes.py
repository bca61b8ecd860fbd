#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The note view's end-to-end helper.

  notes.py midi OUT.mid      a short piece in D major on the piano with a held D major chord
                             (D4 F#4 A4) from 4 s to 8 s, alone; prints nothing
  notes.py read              the note view as assistive technology reads it: its description
                             (the notes), the key button's name and the tuning, a line each
  notes.py press NAME        activates the button whose accessible name starts with NAME

Reading goes through AT-SPI: the program must run with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 on a
session bus that has the accessibility bus.
"""
import sys

TICKS = 480  # per quarter; one quarter a second


def var_len(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def midi(path):
    events = [(0, 0, b"\xff\x51\x03" + (1_000_000).to_bytes(3, "big")), (0, 0, bytes([0xC0, 0]))]

    def note(key, start, length, velocity=80):
        on, off = round(start * TICKS), round((start + length) * TICKS)
        events.append((on, 2, bytes([0x90, key, velocity])))
        events.append((off, 1, bytes([0x80, key, 0])))

    # I–IV–V–I in D before and after the chord, a chord a second, with a melody above it.
    progression = [(50, 54, 57), (55, 59, 62), (57, 61, 64), (50, 54, 57)]
    melody = [74, 71, 73, 74]
    for bar, start in ((0, 0.0), (1, 8.0), (2, 12.0)):
        for i, chord in enumerate(progression):
            t = start + i
            for key in chord:
                note(key + 12 if bar == 2 else key, t, 0.9, 72)
            note(melody[i], t, 0.45, 84)
            note(melody[(i + 1) % 4] - 2, t + 0.5, 0.45, 76)
    for key in (62, 66, 69):
        note(key, 4.0, 4.0, 90)
    events.sort(key=lambda e: (e[0], e[1]))
    track, last = b"", 0
    for tick, _, data in events:
        track += var_len(tick - last) + data
        last = tick
    track += var_len(0) + b"\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + (6).to_bytes(4, "big") + (0).to_bytes(2, "big") + (1).to_bytes(2, "big"))
        f.write(TICKS.to_bytes(2, "big"))
        f.write(b"MTrk" + len(track).to_bytes(4, "big") + track)


def program():
    import pyatspi

    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and (app.name or "").lower().startswith("lentara"):
            return app
    return None


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    for i in range(node.childCount):
        try:
            yield from walk(node.getChildAtIndex(i), depth + 1)
        except Exception:
            continue


def find(app, predicate):
    for node in walk(app):
        try:
            if predicate(node):
                return node
        except Exception:
            continue
    return None


def read():
    app = program()
    if app is None:
        print("\n\n")
        return 1
    panel = find(app, lambda n: n.name == "Notes")
    key = find(app, lambda n: (n.name or "").startswith("Key:"))
    tuning = find(app, lambda n: (n.name or "").startswith("A = "))
    print(panel.description if panel else "")
    print(key.name if key else "")
    print(tuning.name if tuning else "")
    return 0


def press(name):
    app = program()
    button = app and find(app, lambda n: (n.name or "").startswith(name) and n.getRoleName() in
                          ("push button", "toggle button", "check box"))
    if not button:
        return 1
    action = button.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click", "Toggle", "toggle"):
            action.doAction(i)
            return 0
    action.doAction(0)
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "midi":
        midi(sys.argv[2])
        sys.exit(0)
    if sys.argv[1] == "read":
        sys.exit(read())
    if sys.argv[1] == "press":
        sys.exit(press(sys.argv[2]))
    sys.exit(2)
