// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <vector>

namespace lentara {

// A named place in a recording, in source seconds.
struct Marker {
    double seconds = 0;
    // The name given to it (by the user, Find Phrases or an import); empty: it is called
    // "Marker N", N its place in time order.
    QString name;

    bool operator==(const Marker&) const = default;
};

// The stretch between two neighbouring markers, or between a marker and the file's start or end.
struct Section {
    double start = 0;
    double end = 0;
    // The marker it starts at; none for the stretch before the first marker.
    std::optional<int> marker;

    double length() const { return end - start; }
    bool operator==(const Section&) const = default;
};

// A file's markers in time order, at most maximumPerFile, never two closer than minimumSpacing.
// A value type: the rules of naming, moving between markers and sections. Times are seconds.
class MarkerList {
public:
    // Markers a file keeps at most.
    static constexpr int maximumPerFile = 200;
    // Two markers closer than this are at the same place: a section is never shorter.
    static constexpr double minimumSpacing = 0.05;
    // A position this close to a marker is at it (a paused position lies on a frame).
    static constexpr double atMarker = 0.005;
    // Page Up within this long after a marker goes to the one before it, as a CD player's back
    // button does.
    static constexpr double backGrace = 1.0;
    // Names are kept to this many characters.
    static constexpr int maximumNameLength = 100;

    MarkerList() = default;
    // Sorted; markers at a negative or non-finite time, closer than minimumSpacing to an earlier
    // one, or past maximumPerFile are left out; names as cleanName() makes them.
    explicit MarkerList(std::vector<Marker> markers);

    const std::vector<Marker>& markers() const { return m_markers; }
    int size() const { return static_cast<int>(m_markers.size()); }
    bool isEmpty() const { return m_markers.empty(); }
    bool isFull() const { return size() >= maximumPerFile; }
    const Marker& at(int index) const { return m_markers.at(static_cast<size_t>(index)); }
    std::vector<double> times() const;

    // Its name, or "Marker N" for an unnamed one.
    QString displayName(int index) const;
    // "0:42  Verse 2": the Markers menu's line for it.
    QString menuText(int index, bool hours) const;

    // The marker within minimumSpacing of `seconds`, if any (the nearest).
    std::optional<int> indexNear(double seconds) const;
    // Adds a marker; its index, or none when the list is full or one is within minimumSpacing.
    std::optional<int> add(double seconds, const QString& name = {});
    bool remove(int index);
    // An empty name (after cleaning) makes it unnamed. False for an index out of range.
    bool rename(int index, const QString& name);
    // The marker at its new time; its new index, or none when another is within minimumSpacing
    // there (it stays where it was).
    std::optional<int> move(int index, double seconds);

    // Page Down: the first marker after `position`.
    std::optional<int> nextAfter(double position) const;
    // Page Up: the start of the section heard, or of the one before it when `position` is less
    // than backGrace past that start; the file's start (0) stands before the first marker.
    double previousTarget(double position) const;
    // The last marker at or before `position`: the one F2 renames.
    std::optional<int> lastAtOrBefore(double position) const;
    // The section `position` lies in (at a marker: the one starting there); `duration` is the
    // file's length.
    Section sectionAt(double position, double duration) const;
    // The section that ends at the marker at `seconds`, if one is there.
    std::optional<Section> sectionEndingAt(double seconds) const;
    // The section from `start` to `end` exactly (within atMarker), if there is one.
    std::optional<Section> sectionOf(double start, double end, double duration) const;

    // The stored form: [{"seconds": 12.5, "name": "Solo"}, {"seconds": 30}] (no name when
    // unnamed). All or nothing: absent for a value that is not such an array.
    QJsonArray toJson() const;
    static std::optional<MarkerList> fromJson(const QJsonValue& value);

    // A name as kept: control characters (tabs, line breaks) as spaces, spaces simplified, at
    // most maximumNameLength characters.
    static QString cleanName(const QString& name);

    bool operator==(const MarkerList&) const = default;

private:
    std::vector<Marker> m_markers;
};

} // namespace lentara
