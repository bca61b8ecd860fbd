// SPDX-License-Identifier: GPL-3.0-or-later
#include "markers/MarkerLookup.h"

#include <QStringList>

#include <vector>

namespace lentara::MarkerLookup {

namespace {

// Names listed in an ambiguity at most; the rest are counted.
constexpr int kListed = 3;

QString quoted(const QString& text) {
    return QChar(0x201C) + text + QChar(0x201D);
}

// Of markers of one name, the first after `position`, else the first.
int nextOf(const MarkerList& markers, const std::vector<int>& indices, double position) {
    // The indices rise in time order, so the first hit is the nearest one ahead. The tolerance
    // keeps a marker the position already stands on from being found again.
    for (const int index : indices) {
        if (markers.at(index).seconds > position + MarkerList::atMarker)
            return index;
    }
    // `indices` must not be empty; find() checks that before each call.
    return indices.front();
}

} // namespace

std::optional<QString> quotedName(QStringView typed) {
    const QStringView text = typed.trimmed();
    // A lone quote mark would otherwise serve as both the opening and the closing one.
    if (text.size() < 2)
        return std::nullopt;
    const QChar first = text.front();
    const QChar last = text.back();
    const bool straight = first == QLatin1Char('"') && last == QLatin1Char('"');
    const bool curly = first == QChar(0x201C) && last == QChar(0x201D);
    if (!straight && !curly)
        return std::nullopt;
    return text.mid(1, text.size() - 2).trimmed().toString();
}

Result find(const MarkerList& markers, QStringView typed, double position) {
    const QString key = quotedName(typed).value_or(typed.trimmed().toString());
    const Refused none{QStringLiteral("No marker named ") + quoted(key)};
    // Every name starts with the empty string, so an empty key, as from a pair of quotes with
    // nothing inside, would match all markers as a prefix.
    if (key.isEmpty() || markers.isEmpty())
        return none;
    std::vector<int> exact;
    std::vector<int> prefixed;
    // Display names are compared, so unnamed markers can be found too. Typing "marker 1" finds
    // "Marker 1" exactly, even when "Marker 10" starts the same way.
    for (int i = 0; i < markers.size(); ++i) {
        const QString name = markers.displayName(i);
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            exact.push_back(i);
        else if (name.startsWith(key, Qt::CaseInsensitive))
            prefixed.push_back(i);
    }
    if (!exact.empty())
        return Found{nextOf(markers, exact, position)};
    if (prefixed.empty())
        return none;
    // The names the prefix matches, each once.
    QStringList names;
    for (const int index : prefixed) {
        const QString name = markers.displayName(index);
        // Case is ignored, so "Chorus" and "chorus" count as one name and are no ambiguity.
        if (!names.contains(name, Qt::CaseInsensitive))
            names << name;
    }
    if (names.size() == 1)
        return Found{nextOf(markers, prefixed, position)};
    QString list;
    // At least two names remain here, so there is always something before the "and". Five names
    // give the first three "and 2 more".
    if (names.size() <= kListed) {
        list = names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
               names.back();
    } else {
        list = names.mid(0, kListed).join(QStringLiteral(", ")) +
               QStringLiteral(" and %1 more").arg(names.size() - kListed);
    }
    return Refused{quoted(key) + QStringLiteral(" matches ") + list};
}

} // namespace lentara::MarkerLookup
