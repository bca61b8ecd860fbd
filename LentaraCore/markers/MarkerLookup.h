// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "markers/MarkerList.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <variant>

namespace lentara {

// A marker found by its name as typed in the jump field: any case, spaces around it ignored. An
// exact name wins over a prefix; a prefix that only one name starts with is enough. Markers
// that share a name are one name: the first of them after the position heard is found (typing
// "chorus" again and again goes from chorus to chorus), else the first.
namespace MarkerLookup {

struct Found {
    int index = 0;
    bool operator==(const Found&) const = default;
};
// Why nothing was found, for the status line: “No marker named “sol”” or
// “”ver” matches Verse 1 and Verse 2”.
struct Refused {
    QString message;
    bool operator==(const Refused&) const = default;
};
using Result = std::variant<Found, Refused>;

Result find(const MarkerList& markers, QStringView typed, double position);

// The name inside quotes ("…" or “…”), when `typed` is quoted: then it is a marker's name only,
// never a time.
std::optional<QString> quotedName(QStringView typed);

} // namespace MarkerLookup

} // namespace lentara
