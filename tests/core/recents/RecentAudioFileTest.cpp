// SPDX-License-Identifier: GPL-3.0-or-later
#include "recents/RecentAudioFile.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace lentara;

namespace {

// The appended Z makes Qt read the text as UTC; without it the same digits would be taken as local
// time and the expected seconds would shift with the machine's time zone. Milliseconds may be left
// out of the text.
QDateTime utc(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso) + QLatin1Char('Z'), Qt::ISODateWithMs)
        .toUTC();
}

// Sets the six required members and no optional one, so tests can add what they examine. The
// quarter second in lastOpened is exactly representable as a double, which lets the tests compare
// seconds with EXPECT_EQ instead of a tolerance.
RecentAudioFile minimalRecord() {
    RecentAudioFile record;
    record.key = QStringLiteral("path:00ff");
    record.path = QStringLiteral("/music/Song.mp3");
    record.displayName = QStringLiteral("Song.mp3");
    record.position = 12.5;
    record.duration = 200;
    record.lastOpened = utc("2024-03-01T10:00:00.250");
    return record;
}

RecentAudioFile fullRecord() {
    RecentAudioFile record = minimalRecord();
    // The length has to be given because the data begins with a zero byte, where a constructor
    // working from the text alone would stop. It is 4 raw bytes plus the 9 characters of "
    // bookmark", 13 in all.
    record.bookmark = QByteArray("\x00\x01\xfe\xff bookmark", 13);
    record.addedAt = utc("2023-12-24T18:30:00");
    record.title = QString::fromUtf8("Lecture “Ⅰ” — part 1");
    // Present but empty, which is not the same as an artist that was never set: encoding must
    // still write the member.
    record.artist = QStringLiteral("");
    return record;
}

// Looks at the first element of the array alone. Text that does not parse gives an empty object
// rather than an error, so a failure shows up in the callers as missing members.
QJsonObject parseObject(const QByteArray& json) {
    return QJsonDocument::fromJson(json).array().at(0).toObject();
}

TEST(RecentAudioFile, ReferenceDateIsStartOf2001Utc) {
    EXPECT_EQ(secondsSinceReferenceDate(utc("2001-01-01T00:00:00")), 0.0);
    EXPECT_EQ(secondsSinceReferenceDate(utc("2001-01-01T00:00:01.500")), 1.5);
    // Dates before the reference give negative seconds, so a conversion must not clamp them to
    // zero.
    EXPECT_EQ(secondsSinceReferenceDate(utc("2000-12-31T23:59:59")), -1.0);
    EXPECT_EQ(dateFromSecondsSinceReferenceDate(86400.25), utc("2001-01-02T00:00:00.250"));
    EXPECT_EQ(dateFromSecondsSinceReferenceDate(std::numeric_limits<double>::infinity()),
              std::nullopt);
    // Finite, but far more milliseconds than a 64-bit count can hold. Being finite is therefore
    // not enough for a number to become a date.
    EXPECT_EQ(dateFromSecondsSinceReferenceDate(1e300), std::nullopt);
}

TEST(RecentAudioFile, RecordWithoutOptionalsHasExactlySixMembers) {
    const auto json = RecentAudioFile::encodeList({minimalRecord()});
    ASSERT_TRUE(json.has_value());
    const QJsonObject object = parseObject(*json);
    // QJsonObject returns its keys sorted, so the expected list is alphabetical and says nothing
    // about the order of assignment. Comparing the whole list also catches a member written by
    // mistake.
    EXPECT_EQ(object.keys(),
              (QStringList{"displayName", "duration", "key", "lastOpened", "path", "position"}));
    EXPECT_EQ(object.value("lastOpened").toDouble(),
              secondsSinceReferenceDate(minimalRecord().lastOpened));
    // A literal checks the value independently of the conversion function used just above: 8460
    // days from the start of 2001 to 1 March 2024 make 730944000 s, 10 hours add 36000 and the
    // fraction stays 0.25.
    EXPECT_EQ(object.value("lastOpened").toDouble(), 730980000.25);
    // Compact: no line breaks or indentation.
    EXPECT_FALSE(json->contains('\n'));
}

TEST(RecentAudioFile, FullRecordWritesEveryMember) {
    const QJsonObject object = parseObject(*RecentAudioFile::encodeList({fullRecord()}));
    // The six required members plus bookmark, addedAt, title and artist. This count is what proves
    // that the empty artist was written, since reading a missing member with toString() would give
    // an empty string as well.
    EXPECT_EQ(object.size(), 10);
    // The first bytes are chosen so that the encoded text contains both + and /, which pins the
    // standard Base64 alphabet, and 13 bytes leave a remainder that needs the == padding.
    EXPECT_EQ(object.value("bookmark").toString(), QStringLiteral("AAH+/yBib29rbWFyaw=="));
    EXPECT_EQ(object.value("addedAt").toDouble(), 725135400.0);
    EXPECT_EQ(object.value("title").toString(), fullRecord().title);
    EXPECT_EQ(object.value("artist").toString(), QString());
    // id() returns the key, so storing it as well would put the same value in the record twice.
    EXPECT_FALSE(object.contains("id"));
}

TEST(RecentAudioFile, ListRoundTripsExactly) {
    RecentAudioFile other = minimalRecord();
    other.key = QStringLiteral("vol:1234-ABCD:file:42");
    // The sum is 0.30000000000000004 as a double, not 0.3. Writing it with too few digits would
    // read back as a different number and fail the exact comparison.
    other.position = 0.1 + 0.2;
    other.duration = 0;
    const std::vector<RecentAudioFile> records{fullRecord(), other};
    const auto json = RecentAudioFile::encodeList(records);
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(RecentAudioFile::decodeList(*json), records);
}

TEST(RecentAudioFile, EmptyListIsEmptyArray) {
    // An empty list is a result with a value, distinct from the nullopt that stands for a failure.
    // A caller can tell "no records" from "could not be written", and the same holds for reading
    // below.
    EXPECT_EQ(RecentAudioFile::encodeList({}), QByteArray("[]"));
    EXPECT_EQ(RecentAudioFile::decodeList("[]"), std::vector<RecentAudioFile>{});
}

TEST(RecentAudioFile, NonFiniteNumbersCannotBeWritten) {
    RecentAudioFile record = minimalRecord();
    // JSON has no notation for NaN. The record before it is valid, yet the result is nullopt for
    // the whole list, so a bad record is neither skipped nor written with a substitute number.
    record.position = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(RecentAudioFile::encodeList({minimalRecord(), record}), std::nullopt);
    record = minimalRecord();
    // A default QDateTime is invalid and has no number of seconds, so the single record already
    // refuses to become JSON.
    record.lastOpened = QDateTime();
    EXPECT_EQ(record.toJson(), std::nullopt);
}

// A stored object, member by member, starting from a valid one.
const char* const kValidObject =
    R"({"key":"path:ab","path":"/m/a.mp3","displayName":"a.mp3","position":5,"duration":60,)"
    R"("lastOpened":700000000.5})";

// Removes the closing brace of the valid object, adds the extra text and closes object and array
// again. The extra text must be empty or start with a comma: ,"rating":5 ends up directly after
// lastOpened. It adds members and does not replace existing ones; cases that alter a required
// value use replace() on the result instead.
QByteArray withMembers(const char* extra) {
    QByteArray object(kValidObject);
    object.chop(1);
    return "[" + object + extra + "}]";
}

// The name becomes the suffix of the generated test's name, so it has to be unique within the
// suite and made of letters and digits.
struct DecodeCase {
    const char* name;
    QByteArray json;
    bool readable;
};

class Decoding : public testing::TestWithParam<DecodeCase> {};

// Compares just whether a list came back, not its contents; the round-trip tests cover the values.
// One unreadable element makes the entire list unreadable.
TEST_P(Decoding, IsAllOrNothing) {
    const DecodeCase& c = GetParam();
    const auto records = RecentAudioFile::decodeList(c.json);
    EXPECT_EQ(records.has_value(), c.readable);
}

// The copies share one key, so a case built from this that is readable also shows that decoding
// does not reject duplicate keys.
QByteArray repeatedArray(int count) {
    QByteArrayList objects;
    for (int i = 0; i < count; ++i) {
        objects.append(QByteArray(kValidObject));
    }
    return "[" + objects.join(',') + "]";
}

// Parses the valid array, removes the member and writes it again, which keeps the text well-formed
// so that the absence is the sole reason for rejection. The result is still an array of one
// object; a caller joining it to another element strips the leading bracket with mid(1).
QByteArray withoutMember(const char* member) {
    QJsonObject object = QJsonDocument::fromJson(withMembers("")).array().at(0).toObject();
    object.remove(QString::fromLatin1(member));
    return QJsonDocument(QJsonArray{object}).toJson(QJsonDocument::Compact);
}

// Null counts as absent for an optional member but is an error for a required one. Bookmarks must
// be strict Base64: AAH+/w== gives the bytes 00 01 fe ff, while a foreign character, a space,
// missing padding or padding in the middle rejects the list, although Qt's default decoding skips
// illegal characters. The replace() cases depend on the exact spelling inside kValidObject; if
// that changes, nothing is replaced and the case turns readable. Thirty records pass and ten
// thousand do not, so decoding has an upper limit between them.
INSTANTIATE_TEST_SUITE_P(
    RecentAudioFile, Decoding,
    testing::ValuesIn(std::vector<DecodeCase>{
        {"Valid", withMembers(""), true},
        {"UnknownMemberIgnored", withMembers(R"(,"rating":5,"id":"x")"), true},
        {"NullOptionals",
         withMembers(R"(,"bookmark":null,"addedAt":null,"title":null,"artist":null)"), true},
        {"ValidBookmark", withMembers(R"(,"bookmark":"AAH+/w==")"), true},
        {"EmptyBookmark", withMembers(R"(,"bookmark":"")"), true},
        {"ZeroPositionAndDuration",
         R"([{"key":"k","path":"p","displayName":"d","position":0,"duration":0,"lastOpened":0}])",
         true},
        {"ThirtyRecords", repeatedArray(30), true},
        {"NotJson", "this is not json", false},
        {"Empty", "", false},
        {"TruncatedJson", withMembers("").left(40), false},
        {"Object", kValidObject, false},
        {"ArrayOfNumbers", "[1,2,3]", false},
        {"NullElement", "[null]", false},
        {"MissingKey", withoutMember("key"), false},
        {"MissingPath", withoutMember("path"), false},
        {"MissingDisplayName", withoutMember("displayName"), false},
        {"MissingPosition", withoutMember("position"), false},
        {"MissingDuration", withoutMember("duration"), false},
        {"MissingLastOpened", withoutMember("lastOpened"), false},
        {"OneBadElementOfTwo",
         "[" + QByteArray(kValidObject) + "," + withoutMember("duration").mid(1), false},
        {"KeyNotString",
         R"([{"key":7,"path":"p","displayName":"d","position":0,"duration":0,"lastOpened":0}])",
         false},
        {"PositionAsString",
         R"([{"key":"k","path":"p","displayName":"d","position":"5","duration":0,"lastOpened":0}])",
         false},
        {"NullPosition",
         R"([{"key":"k","path":"p","displayName":"d","position":null,"duration":0,"lastOpened":0}])",
         false},
        {"LastOpenedAsIsoText",
         R"([{"key":"k","path":"p","displayName":"d","position":0,"duration":0,"lastOpened":"2024-01-01"}])",
         false},
        {"NegativePosition", withMembers("").replace("\"position\":5", "\"position\":-1"), false},
        {"HugeNumberOverflows", withMembers("").replace("\"duration\":60", "\"duration\":1e999"),
         false},
        {"DateOutOfRange", withMembers("").replace("700000000.5", "1e300"), false},
        {"AddedAtOutOfRange", withMembers(R"(,"addedAt":-1e20)"), false},
        {"AddedAtAsString", withMembers(R"(,"addedAt":"yesterday")"), false},
        {"TitleNotString", withMembers(R"(,"title":12)"), false},
        {"ArtistNotString", withMembers(R"(,"artist":["a"])"), false},
        {"BookmarkNotString", withMembers(R"(,"bookmark":[1,2])"), false},
        {"BookmarkInvalidCharacter", withMembers(R"(,"bookmark":"AAH*/w==")"), false},
        {"BookmarkUrlAlphabet", withMembers(R"(,"bookmark":"AAH-_w==")"), false},
        {"BookmarkMissingPadding", withMembers(R"(,"bookmark":"AAH+/w")"), false},
        {"BookmarkWithSpace", withMembers(R"(,"bookmark":"AAH+ /w==")"), false},
        {"BookmarkPaddingInside", withMembers(R"(,"bookmark":"AA==AAAA")"), false},
        {"TenThousandRecords", repeatedArray(10000), false},
    }),
    [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

// --- practice state: the loops and the pitch offset ---

TEST(RecentAudioFile, PracticeStateRoundTripsAndIsLeftOutWhenEmpty) {
    RecentAudioFile record = fullRecord();
    record.loops.current = LoopRange{70, 85.25};
    record.loops.enabled = true;
    // The second name contains plain letters and the first a non-ASCII dash, so names must survive
    // as UTF-8. The current loop differs from the saved one with nearly the same range, which
    // shows that they are stored separately.
    record.loops.saved = {SavedLoop{QString::fromUtf8("1:10–1:25"), {70, 85}},
                          SavedLoop{QStringLiteral("bridge"), {120.5, 130}}};
    record.pitch = PitchOffset{-2, 15};
    const auto json = RecentAudioFile::encodeList({record, minimalRecord()});
    ASSERT_TRUE(json);
    // The second record has no practice state and must come back equal too, so leaving the members
    // out has to read as the same empty state.
    EXPECT_EQ(RecentAudioFile::decodeList(*json), (std::vector{record, minimalRecord()}));
    const QJsonObject object = parseObject(*json);
    EXPECT_EQ(object.value("loop").toObject(),
              (QJsonObject{{"start", 70}, {"end", 85.25}, {"enabled", true}}));
    EXPECT_EQ(object.value("pitch").toObject(), (QJsonObject{{"semitones", -2}, {"cents", 15}}));
    EXPECT_EQ(object.value("savedLoops").toArray().size(), 2);
    // A record without any keeps the members it always had.
    EXPECT_EQ(QJsonDocument::fromJson(*json).array().at(1).toObject().size(), 6);
}

// The members text is a plain pointer that is read when the test runs, long after the case was
// built, so whatever it points to must outlive the test. String literals do; built texts need
// storage of their own.
struct PracticeCase {
    const char* name;
    const char* members;
    LoopMemory loops;
    std::optional<PitchOffset> pitch;
};

class PracticeDecoding : public testing::TestWithParam<PracticeCase> {};

// Whatever is wrong with the practice members, the record itself is kept: a bad loop member
// drops the loops, a pitch offset out of range is limited and one that is not whole numbers is
// dropped.
TEST_P(PracticeDecoding, KeepsTheRecordAndDropsOrLimitsOnlyThePracticeState) {
    const auto records = RecentAudioFile::decodeList(withMembers(GetParam().members));
    // Stops the test here, because the lines below dereference the result.
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ(records->front().path, QStringLiteral("/m/a.mp3"));
    EXPECT_EQ(records->front().position, 5);
    EXPECT_EQ(records->front().loops, GetParam().loops);
    EXPECT_EQ(records->front().pitch, GetParam().pitch);
}

// Saved loops named "1", "2"…, loop n from n s to n + 0.5 s, then `extra` as it is.
QByteArray savedLoops(int count, const QByteArray& extra = {}) {
    // The first arg() fills both places marked %1, the name and the start, and the second fills
    // the end: loop 3 becomes name "3", start 3, end 3.5.
    QByteArrayList loops;
    for (int i = 1; i <= count; ++i)
        loops.append(
            QStringLiteral(R"({"name":"%1","start":%1,"end":%2})").arg(i).arg(i + 0.5).toUtf8());
    if (!extra.isEmpty())
        loops.append(extra);
    // The leading comma lets the result be passed straight to withMembers() or appended to another
    // member.
    return R"(,"savedLoops":[)" + loops.join(',') + "]";
}

// The expected counterpart of savedLoops(): names and times must follow the same pattern in both.
// Halves are exact in binary, so the parsed ends compare equal.
std::vector<SavedLoop> firstSaved(int count) {
    std::vector<SavedLoop> loops;
    for (int i = 1; i <= count; ++i)
        loops.push_back(SavedLoop{QString::number(i), {double(i), i + 0.5}});
    return loops;
}

// These four live at namespace scope because the cases keep just the constData() pointer; a
// temporary would be gone before the test reads it.
const QByteArray kTwentyLoops = savedLoops(20);
const QByteArray kTwentyOneLoops = savedLoops(21);
const QByteArray kFortyLoopsAndTheCurrent =
    R"(,"loop":{"start":1,"end":2,"enabled":true})" + savedLoops(40);
// The malformed loop stands in position 21, past what is kept. The same kind of entry among the
// first twenty would drop all loops, so this shows that reading stops at the limit instead of
// checking the rest.
const QByteArray kTwentyLoopsAndAMalformedOne = savedLoops(20, R"({"name":7})");

// A fault in either loop member empties both the current and the saved loops. From 3 to 3.04 is 40
// ms, below the 50 ms minimum. Pitch is limited per part: 30 semitones become 12 and -99 cents
// become -50. 1e300 counts as a whole number and also becomes 12, so limiting must come before any
// conversion to int, which could not hold it. A pitch of zero reads as no pitch at all.
INSTANTIATE_TEST_SUITE_P(
    RecentAudioFile, PracticeDecoding,
    testing::ValuesIn(std::vector<PracticeCase>{
        {"WrittenBeforePractice", "", {}, std::nullopt},
        {"LoopOn",
         R"(,"loop":{"start":1,"end":2.5,"enabled":true})",
         {LoopRange{1, 2.5}, true, {}},
         std::nullopt},
        {"LoopWithoutEnabledIsOff",
         R"(,"loop":{"start":1,"end":2.5})",
         {LoopRange{1, 2.5}, false, {}},
         std::nullopt},
        {"NullLoop", R"(,"loop":null)", {}, std::nullopt},
        {"LoopStartAsText", R"(,"loop":{"start":"1","end":2})", {}, std::nullopt},
        {"LoopEndBeforeStart", R"(,"loop":{"start":3,"end":2})", {}, std::nullopt},
        {"LoopShorterThan50Ms", R"(,"loop":{"start":3,"end":3.04})", {}, std::nullopt},
        {"LoopNegative", R"(,"loop":{"start":-1,"end":2})", {}, std::nullopt},
        {"LoopEnabledAsNumber", R"(,"loop":{"start":1,"end":2,"enabled":1})", {}, std::nullopt},
        {"LoopNotObject", R"(,"loop":[1,2])", {}, std::nullopt},
        {"BadSavedLoopDropsTheCurrentToo",
         R"(,"loop":{"start":1,"end":2},"savedLoops":[{"name":3,"start":1,"end":2}])",
         {},
         std::nullopt},
        {"TwentySavedLoops",
         kTwentyLoops.constData(),
         {std::nullopt, false, firstSaved(20)},
         std::nullopt},
        // More than a file keeps (written by another version, or edited): the first ones.
        {"TwentyOneSavedLoopsKeepTheFirstTwenty",
         kTwentyOneLoops.constData(),
         {std::nullopt, false, firstSaved(20)},
         std::nullopt},
        {"FortySavedLoopsKeepTheCurrentAndTheFirstTwenty",
         kFortyLoopsAndTheCurrent.constData(),
         {LoopRange{1, 2}, true, firstSaved(20)},
         std::nullopt},
        {"PastTheTwentiethNothingIsRead",
         kTwentyLoopsAndAMalformedOne.constData(),
         {std::nullopt, false, firstSaved(20)},
         std::nullopt},
        {"Pitch", R"(,"pitch":{"semitones":-12,"cents":50})", {}, PitchOffset{-12, 50}},
        {"PitchLimited", R"(,"pitch":{"semitones":30,"cents":-99})", {}, PitchOffset{12, -50}},
        {"PitchZero", R"(,"pitch":{"semitones":0,"cents":0})", {}, std::nullopt},
        {"PitchFractional", R"(,"pitch":{"semitones":1.5,"cents":0})", {}, std::nullopt},
        {"PitchAsText", R"(,"pitch":{"semitones":"2","cents":0})", {}, std::nullopt},
        {"PitchHuge", R"(,"pitch":{"semitones":1e300,"cents":0})", {}, PitchOffset{12, 0}},
        {"PitchNotObject", R"(,"pitch":7)", {}, std::nullopt},
    }),
    [](const testing::TestParamInfo<PracticeCase>& info) { return info.param.name; });

TEST(RecentAudioFile, MissingAddedAtOrdersByLastOpened) {
    const auto records = RecentAudioFile::decodeList(withMembers(""));
    ASSERT_TRUE(records.has_value());
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ(records->front().addedAt, std::nullopt);
    // Without addedAt the order falls back to lastOpened, so records lacking the member still have
    // a date to sort by.
    EXPECT_EQ(records->front().listOrderDate(), records->front().lastOpened);
    EXPECT_EQ(records->front().lastOpened, *dateFromSecondsSinceReferenceDate(700000000.5));
}

TEST(RecentAudioFile, ListOrderDatePrefersAddedAt) {
    // The two dates differ, December 2023 against March 2024, so picking the wrong one would fail.
    EXPECT_EQ(fullRecord().listOrderDate(), *fullRecord().addedAt);
}

struct TitleCase {
    const char* displayName;
    std::optional<QString> title;
    const char* expected;
};

class ListTitle : public testing::TestWithParam<TitleCase> {};

TEST_P(ListTitle, UsesTitleElseNameWithoutExtension) {
    RecentAudioFile record = minimalRecord();
    record.displayName = QString::fromUtf8(GetParam().displayName);
    record.title = GetParam().title;
    EXPECT_EQ(record.listTitle(), QString::fromUtf8(GetParam().expected));
}

// An empty title is treated like a missing one. The name loses what follows its last dot, so
// archive.tar.gz keeps .tar, and a dot in first place does not start an extension: .hidden stays
// whole instead of becoming an empty title.
INSTANTIATE_TEST_SUITE_P(RecentAudioFile, ListTitle,
                         testing::ValuesIn(std::vector<TitleCase>{
                             {"Song.mp3", std::nullopt, "Song"},
                             {"Song.mp3", QString(), "Song"},
                             {"Song.mp3", QStringLiteral("Real Title"), "Real Title"},
                             {"archive.tar.gz", std::nullopt, "archive.tar"},
                             {"Notes", std::nullopt, "Notes"},
                             {".hidden", std::nullopt, ".hidden"},
                             {"Take 1.final.m4a", std::nullopt, "Take 1.final"},
                         }));

TEST(RecentAudioFile, ListSubtitleSkipsEmptyArtist) {
    RecentAudioFile record = minimalRecord();
    EXPECT_EQ(record.listSubtitle(), std::nullopt);
    // An empty artist gives no subtitle, not an empty one, so callers need a single check.
    record.artist = QString();
    EXPECT_EQ(record.listSubtitle(), std::nullopt);
    record.artist = QStringLiteral("Ensemble");
    EXPECT_EQ(record.listSubtitle(), QStringLiteral("Ensemble"));
}

struct ProgressCase {
    double position;
    double duration;
    std::optional<double> expected;
};

class Progress : public testing::TestWithParam<ProgressCase> {};

TEST_P(Progress, IsPositionOverDurationAtMostOne) {
    RecentAudioFile record = minimalRecord();
    record.position = GetParam().position;
    record.duration = GetParam().duration;
    EXPECT_EQ(record.progress(), GetParam().expected);
}

// 50 of 200 gives 0.25, and 250 of 200 would be 1.25 but is limited to 1. A position of zero gives
// nullopt rather than 0, and a duration of zero does too, which avoids a division by zero.
INSTANTIATE_TEST_SUITE_P(RecentAudioFile, Progress,
                         testing::ValuesIn(std::vector<ProgressCase>{
                             {50, 200, 0.25},
                             {0, 200, std::nullopt},
                             {50, 0, std::nullopt},
                             {250, 200, 1.0},
                             {200, 200, 1.0},
                         }));

TEST(RecentAudioFile, UrlAndIdComeFromPathAndKey) {
    const RecentAudioFile record = minimalRecord();
    EXPECT_EQ(record.url(), QUrl::fromLocalFile("/music/Song.mp3"));
    EXPECT_EQ(record.id(), record.key);
}

TEST(RecentAudioFile, EqualityCoversEveryField) {
    // Starts from the full record because resetting an optional changes something only if it was
    // set.
    const RecentAudioFile base = fullRecord();
    // One change per entry, each applied alone. A field added to the record needs its own entry:
    // nothing here fails if the comparison ignores a field that is not listed. The focus and the
    // equaliser are compared in their own round-trip test.
    std::vector<std::function<void(RecentAudioFile&)>> changes{
        [](RecentAudioFile& r) { r.key += "x"; },
        [](RecentAudioFile& r) { r.path += "x"; },
        [](RecentAudioFile& r) { r.displayName += "x"; },
        [](RecentAudioFile& r) { r.bookmark.reset(); },
        [](RecentAudioFile& r) { r.position += 1; },
        [](RecentAudioFile& r) { r.duration += 1; },
        [](RecentAudioFile& r) { r.lastOpened = r.lastOpened.addMSecs(1); },
        [](RecentAudioFile& r) { r.addedAt.reset(); },
        [](RecentAudioFile& r) { r.title.reset(); },
        [](RecentAudioFile& r) { r.artist.reset(); },
        [](RecentAudioFile& r) { r.loops.enabled = true; },
        [](RecentAudioFile& r) {
            r.loops.current = LoopRange{1, 2};
        },
        [](RecentAudioFile& r) { r.loops.saved.push_back({}); },
        [](RecentAudioFile& r) {
            r.pitch = PitchOffset{1, 0};
        },
        [](RecentAudioFile& r) {
            r.musicalKey = MusicalKey{2, MusicalKey::Mode::major};
        },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        // A fresh copy for each change, so that an earlier difference cannot hide a field the
        // comparison misses. The number in the message is the position in the list above, counted
        // from zero.
        RecentAudioFile changed = base;
        changes[i](changed);
        EXPECT_FALSE(changed == base) << "field " << i;
    }
}

// --- what is heard: the focus and the equaliser ---

TEST(RecentAudioFile, FocusAndEqualiserRoundTripAndAreLeftOutAtNone) {
    RecentAudioFile record = fullRecord();
    record.focus = FocusMode::withoutCentre;
    // Five gains, with a negative, a fractional and a zero value among them, and the bypass on, so
    // the bypass must be stored separately from the gains.
    record.equaliser = EqualiserSettings{{-3, 0, 4.5, 0, 12}, true};
    const auto json = RecentAudioFile::encodeList({record, minimalRecord()});
    ASSERT_TRUE(json);
    EXPECT_EQ(RecentAudioFile::decodeList(*json), (std::vector{record, minimalRecord()}));
    const QJsonObject object = parseObject(*json);
    EXPECT_EQ(object.value("focus").toString(), QStringLiteral("withoutCentre"));
    EXPECT_EQ(object.value("equaliser").toObject(),
              (QJsonObject{{"gains", QJsonArray{-3, 0, 4.5, 0, 12}}, {"bypassed", true}}));
    // The whole mix and a flat equaliser are what a record without them means.
    RecentAudioFile plain = minimalRecord();
    plain.focus = FocusMode::fullMix;
    plain.equaliser = EqualiserSettings{};
    // Still the six required members: values that mean "none" are not written, so after reading
    // they come back as absent optionals.
    EXPECT_EQ(plain.toJson()->size(), 6);
    // Each one is part of what makes records equal.
    RecentAudioFile other = record;
    other.focus = FocusMode::sides;
    EXPECT_FALSE(other == record);
    other = record;
    // This gain was 0 in the record, so a change in one band is enough to make the records differ.
    other.equaliser->gains[1] = 1;
    EXPECT_FALSE(other == record);
}

struct HeardCase {
    const char* name;
    const char* members;
    std::optional<FocusMode> focus;
    std::optional<EqualiserSettings> equaliser;
};

class HeardDecoding : public testing::TestWithParam<HeardCase> {};

// A focus or an equaliser that cannot be read is dropped alone; the record, its position and its
// other practice state are kept.
TEST_P(HeardDecoding, KeepsTheRecordAndDropsOnlyWhatCannotBeRead) {
    // Each case carries a readable pitch in front of its own members. It must come back as 2
    // semitones, which shows that dropping a focus or an equaliser leaves its neighbours alone.
    const QByteArray members =
        QByteArray(R"(,"pitch":{"semitones":2,"cents":0})") + GetParam().members;
    const auto records = RecentAudioFile::decodeList(withMembers(members.constData()));
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ(records->front().position, 5);
    EXPECT_EQ(records->front().pitch, (PitchOffset{2, 0}));
    EXPECT_EQ(records->front().focus, GetParam().focus);
    EXPECT_EQ(records->front().equaliser, GetParam().equaliser);
}

// Gains out of range are limited, 40 to 12 and -1e300 to -12, but a wrong count, a gain given as
// text or a bypass given as a number drops the whole equaliser. A flat one reads as none even when
// bypassed is true, so that flag is lost with it. The last case pairs an unreadable equaliser with
// a valid focus, which is still read.
INSTANTIATE_TEST_SUITE_P(
    RecentAudioFile, HeardDecoding,
    testing::ValuesIn(std::vector<HeardCase>{
        {"WrittenBeforeTheFocus", "", std::nullopt, std::nullopt},
        {"Bass", R"(,"focus":"bass")", FocusMode::bass, std::nullopt},
        {"Sides", R"(,"focus":"sides")", FocusMode::sides, std::nullopt},
        {"FullMixIsNone", R"(,"focus":"fullMix")", std::nullopt, std::nullopt},
        {"UnknownFocus", R"(,"focus":"vocals")", std::nullopt, std::nullopt},
        {"FocusAsNumber", R"(,"focus":2)", std::nullopt, std::nullopt},
        {"Equaliser", R"(,"equaliser":{"gains":[1,2,3,4,5],"bypassed":false})", std::nullopt,
         EqualiserSettings{{1, 2, 3, 4, 5}, false}},
        {"EqualiserWithoutBypass", R"(,"equaliser":{"gains":[0,0,-6,0,0]})", std::nullopt,
         EqualiserSettings{{0, 0, -6, 0, 0}, false}},
        {"EqualiserLimited", R"(,"equaliser":{"gains":[40,0,0,0,-1e300]})", std::nullopt,
         EqualiserSettings{{12, 0, 0, 0, -12}, false}},
        {"EqualiserFlatIsNone", R"(,"equaliser":{"gains":[0,0,0,0,0],"bypassed":true})",
         std::nullopt, std::nullopt},
        {"EqualiserFourBands", R"(,"equaliser":{"gains":[1,2,3,4]})", std::nullopt, std::nullopt},
        {"EqualiserGainAsText", R"(,"equaliser":{"gains":[1,"2",3,4,5]})", std::nullopt,
         std::nullopt},
        {"EqualiserBypassAsNumber", R"(,"equaliser":{"gains":[1,2,3,4,5],"bypassed":1})",
         std::nullopt, std::nullopt},
        {"EqualiserNotObject", R"(,"equaliser":[1,2,3,4,5],"focus":"centre")", FocusMode::centre,
         std::nullopt},
    }),
    [](const testing::TestParamInfo<HeardCase>& info) { return info.param.name; });
// --- the key the user set for the file ---

TEST(RecentAudioFile, TheKeySetIsWrittenByNameAndReadBack) {
    RecentAudioFile record = fullRecord();
    record.musicalKey = MusicalKey{1, MusicalKey::Mode::major};
    const auto json = RecentAudioFile::encodeList({record});
    ASSERT_TRUE(json);
    // The text holds a name, not the number 1, and semitone 1 is spelled with a flat here.
    EXPECT_EQ(parseObject(*json).value("musicalKey").toString(), QStringLiteral("Db major"));
    EXPECT_EQ(RecentAudioFile::decodeList(*json), std::vector{record});
}

struct KeyCase {
    const char* name;
    const char* members;
    std::optional<MusicalKey> key;
};

class KeyDecoding : public testing::TestWithParam<KeyCase> {};

// Twelve tonics in two modes make the twenty-four. A name outside them leaves the key unset, and
// the file's record stays in the list.
TEST_P(KeyDecoding, KeepsTheRecordAndDropsAKeyThatIsNotOneOfTheTwentyFour) {
    const auto records = RecentAudioFile::decodeList(withMembers(GetParam().members));
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ(records->front().path, QStringLiteral("/m/a.mp3"));
    EXPECT_EQ(records->front().musicalKey, GetParam().key);
}

constexpr auto kMajor = MusicalKey::Mode::major;
constexpr auto kMinor = MusicalKey::Mode::minor;

// The number counts semitones up from C. Reading accepts either accidental as ASCII or as the ♯
// sign, in any case, and wraps around the octave: E sharp is 4 + 1 = 5, and C flat is one below 0,
// so 11. The spelling is not kept, since the value holds just the number and the mode.
INSTANTIATE_TEST_SUITE_P(
    RecentAudioFile, KeyDecoding,
    testing::ValuesIn(std::vector<KeyCase>{
        {"WrittenBeforeTheKey", "", std::nullopt},
        {"Stored", R"(,"musicalKey":"Db major")", MusicalKey{1, kMajor}},
        {"AsShown", R"(,"musicalKey":"F♯ minor")", MusicalKey{6, kMinor}},
        {"AnyCaseAndSpelling", R"(,"musicalKey":"e# MINOR")", MusicalKey{5, kMinor}},
        {"CFlat", R"(,"musicalKey":"Cb major")", MusicalKey{11, kMajor}},
        {"NoSuchLetter", R"(,"musicalKey":"H major")", std::nullopt},
        {"NoSuchMode", R"(,"musicalKey":"C dorian")", std::nullopt},
        {"Empty", R"(,"musicalKey":"")", std::nullopt},
        {"Number", R"(,"musicalKey":5)", std::nullopt},
        {"Null", R"(,"musicalKey":null)", std::nullopt},
    }),
    [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

} // namespace
