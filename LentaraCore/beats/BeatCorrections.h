// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/BeatGrid.h"

#include <QJsonObject>
#include <QJsonValue>

#include <optional>
#include <vector>

namespace lentara {

// What the user corrected in a file's beat grid. Kept in the file's record rather than the grid
// itself, so that the corrections still hold when the file is analysed again. Seconds are source
// seconds.
struct BeatCorrections {
    // From `from` on, beats every 60 / bpm seconds through `beat` replace the grid's: the tempo
    // and phase tapped there. In the corrected tempo (after the factor).
    struct Anchor {
        double from = 0;
        double beat = 0;
        double bpm = 0;

        bool isValid() const;
        bool operator==(const Anchor&) const = default;
    };

    // The tempo factor as a power of two: -1 halves the beats, 1 doubles them.
    int tempoExponent = 0;
    // The beat nearest this time starts a bar; absent: the analysis's bar start.
    std::optional<double> barStart;
    // Absent: the analysis's meter.
    std::optional<BeatGrid::Meter> meter;
    // In the order tapped; a later one wins where they overlap.
    std::vector<Anchor> anchors;

    // Halving or doubling more often than this does nothing.
    static constexpr int kMaximumExponent = 2;
    // Tap re-anchors kept per file; the oldest go first.
    static constexpr int kMaximumAnchors = 32;

    bool isEmpty() const;
    double tempoFactor() const;

    // The detected grid with the corrections applied, in this order: the tempo factor (halving
    // keeps the beats of the bar start's parity, so that bar starts stay; doubling puts a beat
    // between each two), the anchors, the meter, the bar start. Beats and confidence otherwise
    // as detected; bpm is the median of the result. An empty grid stays empty.
    BeatGrid applied(const BeatGrid& detected) const;

    // The stored form: an object with "tempoFactor" (0.25…4, left out at 1), "barStart"
    // (seconds), "meter" ("4/4", "3/4", "6/8") and "anchors" (objects with "from", "beat" and
    // "bpm"), each left out when absent.
    QJsonObject toJson() const;
    // All or nothing: any malformed member gives absent; so does an empty object.
    static std::optional<BeatCorrections> fromJson(const QJsonValue& value);

    bool operator==(const BeatCorrections&) const = default;
};

// "4/4", "3/4", "6/8".
QString meterName(BeatGrid::Meter meter);
std::optional<BeatGrid::Meter> meterFromName(const QString& name);

} // namespace lentara
