// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include "analysis/MusicalKey.h"
#include "beats/BeatCorrections.h"
#include "focus/FocusSettings.h"
#include "loop/LoopRange.h"
#include "markers/MarkerList.h"
#include "time/PitchOffset.h"

#include <optional>
#include <vector>

namespace lentara {

// The record kept per remembered audio file: where it was, how to reach it again, where
// playback stood and what the recent lists show for it. Times are seconds; dates are UTC.
struct RecentAudioFile {
    // Identity key of the file (PlaybackPositionStore::identity); unique within the store.
    QString key;
    // Standardized path the last time the file was seen.
    QString path;
    // File name with extension the last time the file was seen.
    QString displayName;
    std::optional<QByteArray> bookmark;
    // Never negative, always finite.
    double position = 0;
    // 0 while unknown.
    double duration = 0;
    QDateTime lastOpened;
    // Absent in records written before the field existed.
    std::optional<QDateTime> addedAt;
    std::optional<QString> title;
    std::optional<QString> artist;
    // Practice state, absent in records written before it existed: the A–B loop and the saved
    // loops, and the pitch offset (absent at none). Malformed practice data is dropped on its
    // own when read, the rest of the record kept.
    LoopMemory loops;
    std::optional<PitchOffset> pitch;
    // The user's corrections of the file's beat grid; absent at none.
    std::optional<BeatCorrections> beats;
    // The file's named markers; empty in records written before they existed.
    MarkerList markers;
    // What is heard of the file: its focus (absent at the whole mix) and its equaliser (absent
    // while flat; kept when bypassed, gains and all).
    std::optional<FocusMode> focus;
    std::optional<EqualiserSettings> equaliser;
    // The key the user set for the file in place of the one found; absent at none.
    std::optional<MusicalKey> musicalKey;

    // Identity in lists.
    const QString& id() const { return key; }
    // The file location built from `path`.
    QUrl url() const;
    // addedAt, else lastOpened: the order of the recent lists.
    QDateTime listOrderDate() const;
    // The title if not empty, else the file name without its last extension.
    QString listTitle() const;
    // The artist if not empty, else absent.
    std::optional<QString> listSubtitle() const;
    // position ÷ duration, at most 1, when both are above 0; else absent.
    std::optional<double> progress() const;

    bool operator==(const RecentAudioFile&) const = default;

    // One JSON object: absent optionals are left out, dates are seconds since
    // 2001-01-01 00:00:00 UTC, the bookmark is standard Base64. Absent when a number or a date
    // cannot be written (not finite, invalid).
    std::optional<QJsonObject> toJson() const;
    // Absent when a required member is missing or of the wrong type, a number is out of range,
    // or the bookmark is not valid Base64.
    static std::optional<RecentAudioFile> fromJson(const QJsonObject& object);

    // The stored form: one compact JSON array of objects. Absent when any record cannot be
    // written.
    static std::optional<QByteArray> encodeList(const std::vector<RecentAudioFile>& records);
    // All records or none: any bad element, a document that is not an array of objects, or one
    // larger than `maximumStoredRecords` elements gives absent.
    static std::optional<std::vector<RecentAudioFile>> decodeList(const QByteArray& json);

    // Far above what the store ever writes (25 plus one before pruning); a longer list is not
    // ours and is refused rather than loaded.
    static constexpr qsizetype maximumStoredRecords = 1000;
    // Same reasoning for the whole document, checked before it is parsed.
    static constexpr qsizetype maximumStoredBytes = 16 * 1024 * 1024;
};

// Seconds since 2001-01-01 00:00:00 UTC, the date encoding of the stored form.
double secondsSinceReferenceDate(const QDateTime& date);
// Absent when `seconds` is not finite or the date falls outside the years 1 to 9999.
std::optional<QDateTime> dateFromSecondsSinceReferenceDate(double seconds);

} // namespace lentara
