// SPDX-License-Identifier: GPL-3.0-or-later
#include "markers/MarkerList.h"

#include "time/TimeFormatting.h"

#include <QJsonObject>
#include <QLatin1String>

#include <algorithm>
#include <cmath>

namespace lentara {

namespace {

// Keeps markers in time order and answers navigation and section questions by scanning that order.
// The constructor and add() are where times enter, and both check them and the spacing; move()
// goes through add(), and fromJson() through the constructor. An index is a marker's place in time
// order, so adding, removing or moving one can change the indices of others. Sections are worked
// out from neighbouring markers at each call and are not stored.
const QLatin1String kSeconds("seconds");
const QLatin1String kName("name");

bool isTime(double seconds) {
    return std::isfinite(seconds) && seconds >= 0;
}

} // namespace

MarkerList::MarkerList(std::vector<Marker> markers) {
    // A stable sort, so that of several markers at the same time the one given first is kept.
    std::stable_sort(markers.begin(), markers.end(),
                     [](const Marker& a, const Marker& b) { return a.seconds < b.seconds; });
    for (Marker& marker : markers) {
        if (isFull())
            break;
        if (!isTime(marker.seconds))
            continue;
        // The distance is measured from the last marker kept, not the last one seen: of 1.00, 1.04
        // and 1.08, the second is dropped and the third stays.
        if (!m_markers.empty() && marker.seconds - m_markers.back().seconds < minimumSpacing)
            continue;
        marker.name = cleanName(marker.name);
        m_markers.push_back(std::move(marker));
    }
}

std::vector<double> MarkerList::times() const {
    std::vector<double> times;
    times.reserve(m_markers.size());
    for (const Marker& marker : m_markers)
        times.push_back(marker.seconds);
    return times;
}

QString MarkerList::displayName(int index) const {
    // at() throws std::out_of_range for a bad index, unlike remove(), rename() and move(), which
    // report it. An unnamed marker at index 2 reads "Marker 3", and the number changes when
    // markers before it come or go.
    const Marker& marker = at(index);
    return marker.name.isEmpty() ? QStringLiteral("Marker %1").arg(index + 1) : marker.name;
}

QString MarkerList::menuText(int index, bool hours) const {
    return TimeFormatting::clock(at(index).seconds, hours) + QStringLiteral("  ") +
           displayName(index);
}

QString MarkerList::cleanName(const QString& name) {
    QString clean = name;
    for (QChar& c : clean) {
        // simplified() folds whitespace only, so other control characters would survive it if they
        // were not made spaces first.
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    clean = clean.simplified();
    // The size counts UTF-16 units, so the cut can fall inside a surrogate pair, or just after a
    // space, which the last trim takes off.
    if (clean.size() > maximumNameLength) {
        clean.truncate(maximumNameLength);
        // Not half a surrogate pair.
        if (clean.back().isHighSurrogate())
            clean.chop(1);
        clean = clean.trimmed();
    }
    return clean;
}

std::optional<int> MarkerList::indexNear(double seconds) const {
    std::optional<int> nearest;
    // Starting from the spacing with a strict comparison means a marker exactly that far away is
    // not near. Of two equally distant markers, the earlier is returned.
    double best = minimumSpacing;
    for (int i = 0; i < size(); ++i) {
        const double distance = std::abs(at(i).seconds - seconds);
        if (distance < best) {
            best = distance;
            nearest = i;
        }
    }
    return nearest;
}

std::optional<int> MarkerList::add(double seconds, const QString& name) {
    // indexNear() is tested for having a value, so index 0 counts as taken as well.
    if (isFull() || !isTime(seconds) || indexNear(seconds))
        return std::nullopt;
    // The first marker later than `seconds`; inserting before it keeps the time order that every
    // search here relies on.
    const auto at =
        std::upper_bound(m_markers.begin(), m_markers.end(), seconds,
                         [](double s, const Marker& marker) { return s < marker.seconds; });
    // The index comes from the iterator insert() returns, because inserting may reallocate and
    // leave `at` invalid.
    const auto inserted = m_markers.insert(at, Marker{seconds, cleanName(name)});
    return static_cast<int>(inserted - m_markers.begin());
}

bool MarkerList::remove(int index) {
    if (index < 0 || index >= size())
        return false;
    m_markers.erase(m_markers.begin() + index);
    return true;
}

bool MarkerList::rename(int index, const QString& name) {
    if (index < 0 || index >= size())
        return false;
    m_markers[static_cast<size_t>(index)].name = cleanName(name);
    return true;
}

std::optional<int> MarkerList::move(int index, double seconds) {
    if (index < 0 || index >= size() || !isTime(seconds))
        return std::nullopt;
    // Working on a copy without the marker keeps its old place from blocking a small move, and
    // frees a slot when the list is full. If add() refuses, this list has not been touched.
    MarkerList others = *this;
    const Marker moved = others.at(index);
    others.m_markers.erase(others.m_markers.begin() + index);
    const auto placed = others.add(seconds, moved.name);
    if (!placed)
        return std::nullopt;
    *this = std::move(others);
    return placed;
}

std::optional<int> MarkerList::nextAfter(double position) const {
    for (int i = 0; i < size(); ++i) {
        // The same threshold as in lastAtOrBefore(), so each marker falls on exactly one side.
        // With a marker at 10 and a position of 9.997, that marker counts as reached and the next
        // one is returned.
        if (at(i).seconds > position + atMarker)
            return i;
    }
    return std::nullopt;
}

std::optional<int> MarkerList::lastAtOrBefore(double position) const {
    std::optional<int> found;
    for (int i = 0; i < size() && at(i).seconds <= position + atMarker; ++i)
        found = i;
    return found;
}

double MarkerList::previousTarget(double position) const {
    const std::optional<int> current = lastAtOrBefore(position);
    if (!current)
        return 0;
    // With markers at 10 and 30, a position of 31.5 goes to 30, 30.4 goes to 10, and 10.4 goes to
    // 0.
    if (position - at(*current).seconds >= backGrace)
        return at(*current).seconds;
    return *current > 0 ? at(*current - 1).seconds : 0.0;
}

Section MarkerList::sectionAt(double position, double duration) const {
    Section section;
    section.end = duration;
    // Without a marker on one side, the section runs from 0 or to `duration`; an empty list gives
    // the whole file.
    if (const std::optional<int> current = lastAtOrBefore(position)) {
        section.start = at(*current).seconds;
        section.marker = current;
    }
    if (const std::optional<int> next = nextAfter(position))
        section.end = at(*next).seconds;
    return section;
}

std::optional<Section> MarkerList::sectionEndingAt(double seconds) const {
    for (int i = 0; i < size(); ++i) {
        // Markers lie much further apart than this tolerance, so no second one can match. The
        // first marker ends the stretch that starts at 0 and has no marker; the end of the file is
        // not a marker, so it matches nothing by itself.
        if (std::abs(at(i).seconds - seconds) <= atMarker) {
            Section section;
            section.end = at(i).seconds;
            if (i > 0) {
                section.start = at(i - 1).seconds;
                section.marker = i - 1;
            }
            return section;
        }
    }
    return std::nullopt;
}

std::optional<Section> MarkerList::sectionOf(double start, double end, double duration) const {
    // A start just short of its marker still finds the section beginning there, as sectionAt()
    // allows the same tolerance. Both bounds are then checked, so a loop over two sections is not
    // taken for one.
    const Section section = sectionAt(start, duration);
    if (std::abs(section.start - start) <= atMarker && std::abs(section.end - end) <= atMarker)
        return section;
    return std::nullopt;
}

QJsonArray MarkerList::toJson() const {
    QJsonArray array;
    for (const Marker& marker : m_markers) {
        QJsonObject object{{kSeconds, marker.seconds}};
        if (!marker.name.isEmpty())
            object.insert(kName, marker.name);
        array.append(object);
    }
    return array;
}

std::optional<MarkerList> MarkerList::fromJson(const QJsonValue& value) {
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    std::vector<Marker> markers;
    // The first ones are kept; the rest are not read.
    const qsizetype kept = std::min<qsizetype>(array.size(), maximumPerFile);
    markers.reserve(static_cast<size_t>(kept));
    for (qsizetype i = 0; i < kept; ++i) {
        const QJsonValue element = array.at(i);
        if (!element.isObject())
            return std::nullopt;
        const QJsonValue seconds = element.toObject().value(kSeconds);
        const QJsonValue name = element.toObject().value(kName);
        // A bad time refuses the whole array here, though the constructor would merely leave that
        // marker out.
        if (!seconds.isDouble() || !isTime(seconds.toDouble()))
            return std::nullopt;
        // A missing or null name passes and becomes an empty string, which means unnamed and
        // matches what toJson() leaves out.
        if (!name.isUndefined() && !name.isNull() && !name.isString())
            return std::nullopt;
        markers.push_back(Marker{seconds.toDouble(), name.toString()});
    }
    // Order and spacing are no reason to refuse: the constructor sorts the markers and drops those
    // too close together.
    return MarkerList(std::move(markers));
}

} // namespace lentara
