// SPDX-License-Identifier: GPL-3.0-or-later
#include "recents/RecentAudioFile.h"

#include "focus/FocusChoice.h"
#include "notes/NoteNames.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLatin1String>

#include <algorithm>
#include <cmath>

namespace lentara {

namespace {

// 2001-01-01 00:00:00 UTC in milliseconds since the Unix epoch.
constexpr qint64 kReferenceDateMSecs = 978307200000;
// The years 1 to 9999, in seconds from the reference date.
constexpr double kEarliestSeconds = -63113904000.0;
// The Unix time 253402300799.999 less 978307200 gives this bound, the last millisecond of the year
// 9999, so the range check includes both ends.
constexpr double kLatestSeconds = 252423993599.999;

namespace Member {
// These names are the stored format, shared by toJson and the readers below. Changing the text of
// a required one makes every record already written unreadable; changing an optional one silently
// loses its value.
const QLatin1String key("key");
const QLatin1String path("path");
const QLatin1String displayName("displayName");
const QLatin1String bookmark("bookmark");
const QLatin1String position("position");
const QLatin1String duration("duration");
const QLatin1String lastOpened("lastOpened");
const QLatin1String addedAt("addedAt");
const QLatin1String title("title");
const QLatin1String artist("artist");
const QLatin1String loop("loop");
const QLatin1String savedLoops("savedLoops");
const QLatin1String pitch("pitch");
const QLatin1String beats("beats");
const QLatin1String markers("markers");
const QLatin1String musicalKey("musicalKey");
const QLatin1String start("start");
const QLatin1String end("end");
const QLatin1String enabled("enabled");
const QLatin1String name("name");
const QLatin1String semitones("semitones");
const QLatin1String cents("cents");
const QLatin1String focus("focus");
const QLatin1String equaliser("equaliser");
const QLatin1String gains("gains");
const QLatin1String bypassed("bypassed");
} // namespace Member

// QJsonObject::value() gives undefined for an absent member, so an explicit null counts as left
// out. Required members do not pass through here: a null there fails their type check.
bool isMissing(const QJsonValue& value) {
    return value.isUndefined() || value.isNull();
}

// Standard alphabet with padding, nothing else: the decoded bytes must encode back to exactly
// the text that was read.
std::optional<QByteArray> strictBase64(const QString& text) {
    const QByteArray encoded = text.toLatin1();
    // Characters outside Latin-1 do not survive the conversion, so the comparison catches them.
    // The length test refuses text whose padding was left off: "QUI=" passes, "QUI" does not.
    if (QString::fromLatin1(encoded) != text || encoded.size() % 4 != 0) {
        return std::nullopt;
    }
    const auto result = QByteArray::fromBase64Encoding(
        encoded, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // Encoding again catches spellings that differ only in unused bits: "QUJ=" and "QUI=" both
    // stand for the bytes "AB", but only "QUI=" comes back from the encoder.
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok ||
        result.decoded.toBase64(QByteArray::Base64Encoding) != encoded) {
        return std::nullopt;
    }
    return result.decoded;
}

std::optional<double> nonNegativeNumber(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    if (!std::isfinite(number) || number < 0) {
        return std::nullopt;
    }
    return number;
}

std::optional<QDateTime> date(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    return dateFromSecondsSinceReferenceDate(value.toDouble());
}

} // namespace

double secondsSinceReferenceDate(const QDateTime& date) {
    // The subtraction is done in whole milliseconds before the division, so no precision is lost
    // on the large epoch values: 978307201500 gives 1500, then 1.5. The date must be valid; toJson
    // checks that before calling.
    return static_cast<double>(date.toMSecsSinceEpoch() - kReferenceDateMSecs) / 1000.0;
}

std::optional<QDateTime> dateFromSecondsSinceReferenceDate(double seconds) {
    // NaN would pass both comparisons, hence the separate finite test. The range test also keeps
    // the product below within what llround and qint64 can hold.
    if (!std::isfinite(seconds) || seconds < kEarliestSeconds || seconds > kLatestSeconds) {
        return std::nullopt;
    }
    // Rounding, not truncation, because the product can land just under a whole millisecond. For
    // example 1.5 becomes 1500, then 978307201500, the reverse of secondsSinceReferenceDate.
    const auto msecs = static_cast<qint64>(std::llround(seconds * 1000.0)) + kReferenceDateMSecs;
    QDateTime result = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
    if (!result.isValid()) {
        return std::nullopt;
    }
    return result;
}

QUrl RecentAudioFile::url() const {
    return QUrl::fromLocalFile(path);
}

QDateTime RecentAudioFile::listOrderDate() const {
    return addedAt.value_or(lastOpened);
}

QString RecentAudioFile::listTitle() const {
    if (title && !title->isEmpty()) {
        return *title;
    }
    // A leading dot names a hidden file, not an extension.
    const qsizetype dot = displayName.lastIndexOf(QLatin1Char('.'));
    // "Song.live.mp3" becomes "Song.live". Names such as ".mp3" (dot at 0), "Take." (dot last) and
    // "Take" (no dot, so -1) fail the test and are shown whole.
    if (dot > 0 && dot < displayName.size() - 1) {
        return displayName.left(dot);
    }
    return displayName;
}

std::optional<QString> RecentAudioFile::listSubtitle() const {
    if (artist && !artist->isEmpty()) {
        return artist;
    }
    return std::nullopt;
}

std::optional<double> RecentAudioFile::progress() const {
    // A zero duration means unknown and must not be divided by. A position of 30 in 120 gives
    // 0.25, while 130 in 120 is limited to 1; a position of 0 gives absent, not 0.
    if (duration > 0 && position > 0) {
        return std::min(position / duration, 1.0);
    }
    return std::nullopt;
}

std::optional<QJsonObject> RecentAudioFile::toJson() const {
    // JSON has no form for NaN or infinity, and Qt writes them as null. fromJson would refuse such
    // a record and decodeList the whole list with it, so the record is refused before it is
    // written.
    if (!std::isfinite(position) || !std::isfinite(duration) || !lastOpened.isValid() ||
        (addedAt && !addedAt->isValid())) {
        return std::nullopt;
    }
    // The six members fromJson requires; they are written unconditionally, while the optional ones
    // follow only when they hold something.
    QJsonObject object{
        {Member::key, key},
        {Member::path, path},
        {Member::displayName, displayName},
        {Member::position, position},
        {Member::duration, duration},
        {Member::lastOpened, secondsSinceReferenceDate(lastOpened)},
    };
    // The encoding must stay the padded standard alphabet that strictBase64 accepts, or fromJson
    // refuses the whole record.
    if (bookmark) {
        object.insert(Member::bookmark,
                      QString::fromLatin1(bookmark->toBase64(QByteArray::Base64Encoding)));
    }
    if (addedAt) {
        object.insert(Member::addedAt, secondsSinceReferenceDate(*addedAt));
    }
    if (title) {
        object.insert(Member::title, *title);
    }
    if (artist) {
        object.insert(Member::artist, *artist);
    }
    // An invalid current loop is left out because loopMemory would drop the saved loops along with
    // it. The enabled flag is stored inside the loop object, so without a valid range it is not
    // kept.
    if (loops.current && loops.current->isValid()) {
        object.insert(Member::loop, QJsonObject{{Member::start, loops.current->start},
                                                {Member::end, loops.current->end},
                                                {Member::enabled, loops.enabled}});
    }
    // Invalid saved loops are skipped one by one, since a single bad element makes loopMemory drop
    // them all. If none is valid, an empty array is written, which reads back as no saved loops.
    if (!loops.saved.empty()) {
        QJsonArray saved;
        for (const SavedLoop& loop : loops.saved) {
            if (loop.range.isValid())
                saved.append(QJsonObject{{Member::name, loop.name},
                                         {Member::start, loop.range.start},
                                         {Member::end, loop.range.end}});
        }
        object.insert(Member::savedLoops, saved);
    }
    // No offset is stored as no member at all; pitchOffset drops a zero offset in the same way, so
    // both directions agree on one form.
    if (pitch && pitch->isValid() && !pitch->isZero()) {
        object.insert(Member::pitch, QJsonObject{{Member::semitones, pitch->semitones},
                                                 {Member::cents, pitch->cents}});
    }
    if (beats && !beats->isEmpty())
        object.insert(Member::beats, beats->toJson());
    if (!markers.isEmpty())
        object.insert(Member::markers, markers.toJson());
    if (focus && *focus != FocusMode::fullMix)
        object.insert(Member::focus, FocusChoice::storedName(*focus));
    // The bypass flag is stored beside the gains, so switching the equaliser off does not lose its
    // settings.
    if (equaliser && !equaliser->isFlat()) {
        QJsonArray gains;
        for (const double gain : equaliser->gains)
            gains.append(gain);
        object.insert(Member::equaliser,
                      QJsonObject{{Member::gains, gains}, {Member::bypassed, equaliser->bypassed}});
    }
    if (musicalKey && musicalKey->isValid())
        object.insert(Member::musicalKey, NoteNames::storedKeyName(*musicalKey));
    return object;
}

namespace {

std::optional<LoopRange> loopRange(const QJsonObject& object) {
    const QJsonValue start = object.value(Member::start);
    const QJsonValue end = object.value(Member::end);
    // Both ends must be numbers, since a missing one would otherwise read as 0. Passing an empty
    // object is fine and gives absent.
    if (!start.isDouble() || !end.isDouble())
        return std::nullopt;
    const LoopRange range{start.toDouble(), end.toDouble()};
    return range.isValid() ? std::optional(range) : std::nullopt;
}

// The loop members of a record, all or nothing: a malformed part drops them all, never the
// record. Saved loops past SavedLoop::maximumPerFile are left unread: the first ones are kept.
LoopMemory loopMemory(const QJsonObject& object) {
    LoopMemory memory;
    // Each `return {}` below hands back a fresh LoopMemory, not the partly filled one: a good
    // current loop is discarded too when the saved loops turn out malformed.
    if (const QJsonValue loop = object.value(Member::loop); !isMissing(loop)) {
        if (!loop.isObject())
            return {};
        memory.current = loopRange(loop.toObject());
        const QJsonValue enabled = loop.toObject().value(Member::enabled);
        // A missing flag is accepted and reads as false below; a flag of another type, such as 1
        // or "true", drops everything.
        if (!memory.current || (!isMissing(enabled) && !enabled.isBool()))
            return {};
        memory.enabled = enabled.toBool(false);
    }
    if (const QJsonValue saved = object.value(Member::savedLoops); !isMissing(saved)) {
        if (!saved.isArray())
            return {};
        const QJsonArray elements = saved.toArray();
        // Only the elements that are kept get checked, so a malformed one beyond the limit does no
        // harm.
        const qsizetype kept = std::min<qsizetype>(elements.size(), SavedLoop::maximumPerFile);
        for (qsizetype i = 0; i < kept; ++i) {
            const QJsonValue element = elements.at(i);
            const QJsonValue name = element.toObject().value(Member::name);
            // toObject() on anything but an object gives an empty object, so these lookups can run
            // before the isObject() test that follows.
            const auto range = loopRange(element.toObject());
            if (!element.isObject() || !name.isString() || !range)
                return {};
            memory.saved.push_back(SavedLoop{name.toString(), *range});
        }
    }
    return memory;
}

// A pitch offset that is not a pair of whole numbers is dropped; one out of range is limited.
std::optional<PitchOffset> pitchOffset(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonValue semitones = value.toObject().value(Member::semitones);
    const QJsonValue cents = value.toObject().value(Member::cents);
    // 3 and 3.0 pass, 2.5 does not. A missing member is not a number either, so both semitones and
    // cents must be present.
    const auto whole = [](const QJsonValue& v) {
        return v.isDouble() && std::isfinite(v.toDouble()) &&
               v.toDouble() == std::trunc(v.toDouble());
    };
    if (!whole(semitones) || !whole(cents))
        return std::nullopt;
    PitchOffset offset;
    // Limiting comes before the cast, because converting a double outside the range of int is
    // undefined. 14 semitones and -70 cents become 12 and -50.
    offset.semitones = static_cast<int>(std::clamp(semitones.toDouble(), -12.0, 12.0));
    offset.cents = static_cast<int>(std::clamp(cents.toDouble(), -50.0, 50.0));
    if (offset.isZero())
        return std::nullopt;
    return offset;
}

// A focus by its stored name; an unknown name (or the whole mix) is dropped.
std::optional<FocusMode> focusMode(const QJsonValue& value) {
    const auto mode =
        value.isString() ? FocusChoice::fromStoredName(value.toString()) : std::nullopt;
    return mode && *mode != FocusMode::fullMix ? mode : std::nullopt;
}

// Five finite gains (limited to ±12 dB) and an optional bypass, or nothing at all; a flat one is
// dropped.
std::optional<EqualiserSettings> equaliserSettings(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonValue gains = value.toObject().value(Member::gains);
    const QJsonValue bypassed = value.toObject().value(Member::bypassed);
    // The number of gains must match exactly; a shorter or longer list is neither padded nor cut.
    if (!gains.isArray() || gains.toArray().size() != EqualiserSettings::kBands ||
        (!isMissing(bypassed) && !bypassed.isBool()))
        return std::nullopt;
    EqualiserSettings settings;
    for (size_t i = 0; i < EqualiserSettings::kBands; ++i) {
        const QJsonValue gain = gains.toArray().at(static_cast<qsizetype>(i));
        if (!gain.isDouble() || !std::isfinite(gain.toDouble()))
            return std::nullopt;
        // Too large a gain is limited, but one that is not a finite number drops the whole
        // equaliser: 15 is kept as 12, "15" loses all bands.
        settings.gains[i] = std::clamp(gain.toDouble(), -EqualiserSettings::kMaximumGain,
                                       EqualiserSettings::kMaximumGain);
    }
    settings.bypassed = bypassed.toBool(false);
    if (settings.isFlat())
        return std::nullopt;
    return settings;
}

} // namespace

std::optional<RecentAudioFile> RecentAudioFile::fromJson(const QJsonObject& object) {
    const QJsonValue key = object.value(Member::key);
    const QJsonValue path = object.value(Member::path);
    const QJsonValue displayName = object.value(Member::displayName);
    // Null and absent members fail here as well, since neither is a string. Empty strings pass.
    if (!key.isString() || !path.isString() || !displayName.isString()) {
        return std::nullopt;
    }
    const auto position = nonNegativeNumber(object.value(Member::position));
    const auto duration = nonNegativeNumber(object.value(Member::duration));
    const auto lastOpened = date(object.value(Member::lastOpened));
    if (!position || !duration || !lastOpened) {
        return std::nullopt;
    }
    RecentAudioFile record;
    record.key = key.toString();
    record.path = path.toString();
    record.displayName = displayName.toString();
    record.position = *position;
    record.duration = *duration;
    record.lastOpened = *lastOpened;

    // From here to the artist a member may be absent, but a malformed one refuses the whole
    // record, unlike the practice data further down.
    if (const QJsonValue bookmark = object.value(Member::bookmark); !isMissing(bookmark)) {
        if (!bookmark.isString()) {
            return std::nullopt;
        }
        record.bookmark = strictBase64(bookmark.toString());
        if (!record.bookmark) {
            return std::nullopt;
        }
    }
    if (const QJsonValue addedAt = object.value(Member::addedAt); !isMissing(addedAt)) {
        record.addedAt = date(addedAt);
        if (!record.addedAt) {
            return std::nullopt;
        }
    }
    // Title and artist share one rule, so each name is paired with a pointer to the field it fills
    // in `record`. An empty string is kept as present; listTitle and listSubtitle treat it as
    // none.
    for (const auto& [member, field] :
         {std::pair{Member::title, &record.title}, std::pair{Member::artist, &record.artist}}) {
        const QJsonValue value = object.value(member);
        if (isMissing(value)) {
            continue;
        }
        if (!value.isString()) {
            return std::nullopt;
        }
        *field = value.toString();
    }
    // From here on malformed data costs only its own field and never returns early. loopMemory
    // takes the whole object because its two members stand or fall together.
    record.loops = loopMemory(object);
    if (const QJsonValue pitch = object.value(Member::pitch); !isMissing(pitch))
        record.pitch = pitchOffset(pitch);
    if (const QJsonValue beats = object.value(Member::beats); !isMissing(beats))
        record.beats = BeatCorrections::fromJson(beats);
    if (const QJsonValue markers = object.value(Member::markers); !isMissing(markers))
        record.markers = MarkerList::fromJson(markers).value_or(MarkerList());
    if (const QJsonValue focus = object.value(Member::focus); !isMissing(focus))
        record.focus = focusMode(focus);
    if (const QJsonValue equaliser = object.value(Member::equaliser); !isMissing(equaliser))
        record.equaliser = equaliserSettings(equaliser);
    // A key that is not one of the 24 is dropped.
    if (const QJsonValue key = object.value(Member::musicalKey); key.isString())
        record.musicalKey = NoteNames::keyFromName(key.toString());
    return record;
}

std::optional<QByteArray> RecentAudioFile::encodeList(const std::vector<RecentAudioFile>& records) {
    QJsonArray array;
    for (const RecentAudioFile& record : records) {
        const auto object = record.toJson();
        // One record that cannot be written stops the whole list, so the caller never gets a
        // shortened one. No records at all gives "[]", not absent.
        if (!object) {
            return std::nullopt;
        }
        array.append(*object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<std::vector<RecentAudioFile>> RecentAudioFile::decodeList(const QByteArray& json) {
    if (json.size() > maximumStoredBytes) {
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Valid JSON with an object at the top is refused too. Empty input holds no array and gives
    // absent, whereas "[]" gives a present, empty list.
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return std::nullopt;
    }
    const QJsonArray array = document.array();
    // Checked before the reserve and the loop, so an oversized list costs no record decoding.
    if (array.size() > maximumStoredRecords) {
        return std::nullopt;
    }
    std::vector<RecentAudioFile> records;
    records.reserve(static_cast<size_t>(array.size()));
    for (const QJsonValue& element : array) {
        if (!element.isObject()) {
            return std::nullopt;
        }
        auto record = fromJson(element.toObject());
        // One refused record refuses the list. This is why toJson must not write anything that
        // fromJson rejects.
        if (!record) {
            return std::nullopt;
        }
        records.push_back(std::move(*record));
    }
    return records;
}

} // namespace lentara
