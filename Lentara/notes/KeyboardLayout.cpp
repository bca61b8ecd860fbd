// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/KeyboardLayout.h"

#include <algorithm>
#include <cmath>

namespace lentara {

namespace {

int pitchClass(int midi) {
    return ((midi % 12) + 12) % 12;
}

// White keys of an octave from C, by pitch class; black keys take the white below them.
constexpr int kWhiteOf[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
// How far each black key's centre lies from the line between its white keys (white widths):
// C♯ and F♯ lean down, D♯ and A♯ up, as on a piano.
constexpr double kBlackOffset[12] = {0, -0.08, 0, 0.08, 0, 0, -0.1, 0, 0, 0, 0.1, 0};

constexpr int kDefaultLowest = 36;  // C2
constexpr int kDefaultHighest = 96; // C7
constexpr double kFittedSpan = 18;  // about two octaves and a half

} // namespace

bool KeyboardLayout::isBlack(int midi) {
    const int pc = pitchClass(midi);
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

int KeyboardLayout::whiteIndex(int midi) {
    const int octave = int(std::floor(midi / 12.0));
    return 7 * octave + kWhiteOf[pitchClass(midi)];
}

double KeyboardLayout::centreOf(int midi) {
    if (isBlack(midi))
        return whiteIndex(midi) + 1 + kBlackOffset[pitchClass(midi)];
    return whiteIndex(midi) + 0.5;
}

double KeyboardLayout::leftOf(int midi) {
    return isBlack(midi) ? centreOf(midi) - kBlackWidth / 2 : whiteIndex(midi);
}

double KeyboardLayout::rightOf(int midi) {
    return isBlack(midi) ? centreOf(midi) + kBlackWidth / 2 : whiteIndex(midi) + 1;
}

double KeyboardLayout::unitsOf(double pitch) {
    pitch = std::clamp(pitch, double(kLowest) - 0.5, double(kHighest) + 0.5);
    const int below = int(std::floor(pitch));
    const double part = pitch - below;
    return centreOf(below) + part * (centreOf(below + 1) - centreOf(below));
}

double KeyboardLayout::pitchAt(double units) {
    int below = kLowest - 1;
    while (below < kHighest && centreOf(below + 1) <= units)
        ++below;
    const double a = centreOf(below);
    const double b = centreOf(below + 1);
    return below + std::clamp((units - a) / (b - a), 0.0, 1.0);
}

void KeyboardLayout::fit(std::optional<std::pair<double, double>> notes) {
    const double lowest = notes ? notes->first : kDefaultLowest;
    const double highest = notes ? notes->second : kDefaultHighest;
    m_from = leftOf(int(std::floor(lowest)) - 1);
    m_to = rightOf(int(std::ceil(highest)) + 1);
    // Black keys at the ends take their white neighbours with them.
    m_from = std::floor(m_from);
    m_to = std::ceil(m_to);
    if (span() < kFittedSpan) {
        const double middle = (m_from + m_to) / 2;
        m_from = std::round(middle - kFittedSpan / 2);
        m_to = m_from + kFittedSpan;
    }
    limit();
}

void KeyboardLayout::showWhole() {
    m_from = wholeFrom();
    m_to = wholeTo();
}

void KeyboardLayout::zoom(double factor, double aroundUnits) {
    if (!(factor > 0))
        return;
    const double share = span() > 0 ? (aroundUnits - m_from) / span() : 0.5;
    const double newSpan = std::clamp(span() / factor, kMinimumSpan, wholeTo() - wholeFrom());
    m_from = aroundUnits - share * newSpan;
    m_to = m_from + newSpan;
    limit();
}

void KeyboardLayout::scroll(double units) {
    m_from += units;
    m_to += units;
    limit();
}

void KeyboardLayout::limit() {
    const double whole = wholeTo() - wholeFrom();
    double width = std::clamp(span(), kMinimumSpan, whole);
    if (m_from < wholeFrom())
        m_from = wholeFrom();
    m_to = m_from + width;
    if (m_to > wholeTo()) {
        m_to = wholeTo();
        m_from = m_to - width;
    }
}

} // namespace lentara
