// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace lentara {

// An A–B loop of a track: from `start` (included) to `end` (excluded), in seconds.
struct LoopRange {
    double start = 0;
    double end = 0;

    // Shorter loops are refused: below this a repeat is a buzz, not a passage.
    static constexpr double minimumLength = 0.05;

    double length() const { return end - start; }
    // Finite, not negative, at least minimumLength long.
    bool isValid() const;
    bool contains(double seconds) const { return seconds >= start && seconds < end; }
    bool operator==(const LoopRange&) const = default;
};

// A loop kept by name with its file.
struct SavedLoop {
    QString name;
    LoopRange range;

    // Loops a file keeps at most.
    static constexpr int maximumPerFile = 20;

    bool operator==(const SavedLoop&) const = default;
};

// What a file remembers of its practice: its current loop, on or off, and its saved loops.
struct LoopMemory {
    std::optional<LoopRange> current;
    bool enabled = false;
    std::vector<SavedLoop> saved;

    bool isEmpty() const { return !current && saved.empty(); }
    bool operator==(const LoopMemory&) const = default;
};

} // namespace lentara
