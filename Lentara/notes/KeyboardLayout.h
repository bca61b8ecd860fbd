// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <utility>

namespace lentara {

// Where the keys of a piano keyboard lie, in widths of a white key from the left edge of C0, and
// which part of A0–C8 is in view. A white key spans [whiteIndex, whiteIndex + 1); a black key is
// kBlackWidth wide, a little off the line between its two white keys as on a piano. A pitch
// between two keys (a fractional MIDI note) lies between their centres.
class KeyboardLayout {
public:
    static constexpr int kLowest = 21;   // A0
    static constexpr int kHighest = 108; // C8
    static constexpr double kBlackWidth = 0.58;
    // The narrowest view: an octave and a half.
    static constexpr double kMinimumSpan = 10.5;

    static bool isBlack(int midi);
    // The white key's number from C0 (for a black key, that of the white key below it).
    static int whiteIndex(int midi);
    // The key's centre and edges.
    static double centreOf(int midi);
    static double leftOf(int midi);
    static double rightOf(int midi);
    // Any pitch, between the centres of the keys around it; limited to the keyboard.
    static double unitsOf(double pitch);
    // The inverse of unitsOf() (for a pointer's place).
    static double pitchAt(double units);
    // The whole keyboard, A0 to C8.
    static double wholeFrom() { return leftOf(kLowest); }
    static double wholeTo() { return rightOf(kHighest); }

    // The view: white-key units [from, to).
    double from() const { return m_from; }
    double to() const { return m_to; }
    double span() const { return m_to - m_from; }

    // The view fitted to the notes between `lowest` and `highest` (MIDI) with a key to spare at
    // each end, at least two octaves and a half wide; the middle of the keyboard without them.
    void fit(std::optional<std::pair<double, double>> notes);
    void showWhole();
    // Zooms by `factor` (above 1: closer) keeping `aroundUnits` where it is.
    void zoom(double factor, double aroundUnits);
    // Moves by `units` (positive: up the keyboard).
    void scroll(double units);

    bool operator==(const KeyboardLayout&) const = default;

private:
    // Kept within the keyboard and at least kMinimumSpan wide.
    void limit();

    double m_from = leftOf(36);
    double m_to = rightOf(96);
};

} // namespace lentara
