// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "markers/MarkerList.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace lentara {

// Markers as the label text that audio editors read and write: one label a line, "start\tend\t
// label", times in seconds with a point for the decimals; a point marker has start = end. Lines
// that follow a label with a backslash (the editors' frequency range of a label) are skipped
// without complaint, and so are empty lines.
namespace MarkerLabels {

// Larger files are not label lists: they are refused before being read.
inline constexpr qint64 maximumBytes = 4 * 1024 * 1024;

// The markers as label text, named as shown, with a line break after each.
QByteArray write(const MarkerList& markers);

struct Parsed {
    // Each label as a marker at its start (a range's end is not kept), in the file's order.
    std::vector<Marker> markers;
    // Lines that were not labels: how many, the first one's number (from 1) and why.
    int skipped = 0;
    int firstSkippedLine = 0;
    QString firstSkippedReason;
    bool operator==(const Parsed&) const = default;
};

// Absent when `bytes` is not text (not UTF-8, or holds a NUL). Lines may end in LF or CRLF; a
// label may hold tabs (they become spaces). Labels past `duration` (0: not checked) are
// skipped.
std::optional<Parsed> parse(const QByteArray& bytes, double duration);

} // namespace MarkerLabels

} // namespace lentara
