// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/TrackKey.h"

#include "ControllerFixture.h"
#include "FakeBeatSource.h"
#include "beats/TrackBeats.h"

#include <QTemporaryDir>

using namespace lentara;
using namespace lentara::testing_support;

namespace {

// Checks the key of the open track as the analysis finds it, as the user corrects it, and as it is
// heard through tuning and pitch offset. Real TrackBeats and TrackKey objects sit on the
// controller; only the beat source is a fake, so the key stays unknown until a test delivers a
// finished analysis. A correction goes into the position entry of the file, which is how it
// outlives opening another track.
constexpr auto kMajor = MusicalKey::Mode::major;
constexpr auto kMinor = MusicalKey::Mode::minor;

Tonality found(MusicalKey key, double tuningCents) {
    Tonality tonality;
    tonality.key = key;
    tonality.tuningCents = tuningCents;
    tonality.lowestNote = 40;
    tonality.highestNote = 88;
    return tonality;
}

class TrackKeyTest : public ControllerTest {
protected:
    // The raw pointer is taken before the move, because beats receives the fake and the tests
    // still have to steer it. The key is built last, since it takes a reference to beats.
    TrackKeyTest() {
        auto fake = std::make_unique<FakeBeatSource>();
        source = fake.get();
        beats = std::make_unique<TrackBeats>(*controller, std::move(fake),
                                             BeatCache(m_dir.filePath(QStringLiteral("beats"))));
        key = std::make_unique<TrackKey>(*controller, *beats, positions);
        QObject::connect(key.get(), &TrackKey::changed, [this] { ++changes; });
    }

    // Opens the song, ready, and lets the analysis find `tonality`.
    void openAnalysed(const Tonality& tonality) {
        openWith(song, playable(60), false);
        // A failed assertion here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(source->deliverLast(FakeBeatSource::finished({}, tonality)));
    }

    QTemporaryDir m_dir;
    FakeBeatSource* source = nullptr;
    std::unique_ptr<TrackBeats> beats;
    // Declared after beats so that it is destroyed first, while the object it refers to still
    // exists.
    std::unique_ptr<TrackKey> key;
    int changes = 0;
};

TEST_F(TrackKeyTest, IsFoundByTheAnalysisOfTheOpenTrack) {
    EXPECT_FALSE(key->isFinding());
    openWith(song, playable(60), false);
    EXPECT_TRUE(key->isFinding());
    EXPECT_FALSE(key->key());
    // Opening may already have raised signals, so only the growth from here on counts.
    const int before = changes;
    ASSERT_TRUE(source->deliverLast(FakeBeatSource::finished({}, found({2, kMajor}, -31.8))));
    EXPECT_GT(changes, before);
    EXPECT_FALSE(key->isFinding());
    EXPECT_EQ(key->detected(), (MusicalKey{2, kMajor}));
    EXPECT_EQ(key->key(), (MusicalKey{2, kMajor}));
    EXPECT_EQ(key->tuningCents(), -31.8);
    EXPECT_EQ(key->noteRange(), (std::pair{40, 88}));

    controller->closeFile();
    EXPECT_FALSE(key->key());
    EXPECT_FALSE(key->tuningCents());
}

TEST_F(TrackKeyTest, TheKeySetIsTheFilesAndComesBackWithIt) {
    openAnalysed(found({2, kMajor}, 0));
    key->setKey(MusicalKey{11, kMinor});
    EXPECT_EQ(key->key(), (MusicalKey{11, kMinor}));
    EXPECT_EQ(key->detected(), (MusicalKey{2, kMajor}));
    EXPECT_EQ(positions.entry(song)->musicalKey, (MusicalKey{11, kMinor}));

    // The other file has no correction of its own, so the one made for the first song must not
    // show through.
    openWith(other, playable(30), false);
    EXPECT_FALSE(key->corrected());
    openWith(song, playable(60), false);
    // The correction is back before any new analysis has been delivered.
    EXPECT_EQ(key->corrected(), (MusicalKey{11, kMinor}));

    // Clearing the correction empties the stored entry too. The reopened track needs its own
    // result delivered before the detected key can take over again.
    key->setKey(std::nullopt);
    EXPECT_FALSE(positions.entry(song)->musicalKey);
    ASSERT_TRUE(source->deliverLast(FakeBeatSource::finished({}, found({2, kMajor}, 0))));
    EXPECT_EQ(key->key(), (MusicalKey{2, kMajor}));
}

struct HeardCase {
    const char* name;
    double tuning;
    PitchOffset pitch;
    int shift;
};

class TrackKeyHeard : public TrackKeyTest, public testing::WithParamInterface<HeardCase> {};

// The heard key moves by the semitones nearest to the tuning and the offset together.
TEST_P(TrackKeyHeard, MovesByTheNearestSemitones) {
    openAnalysed(found({2, kMajor}, GetParam().tuning));
    controller->setPitch(GetParam().pitch);
    EXPECT_EQ(key->heardShift(), GetParam().shift);
    EXPECT_EQ(key->heardKey(), (MusicalKey{2, kMajor}).transposed(GetParam().shift));
}

// The shift is the semitones plus tuning and cents over 100, rounded. Tuning -45 with -10 cents
// makes -0.55, so -1; tuning 20 with 40 cents makes 0.6, so 1; tuning -32 with two semitones makes
// 1.68, so 2.
INSTANTIATE_TEST_SUITE_P(TrackKey, TrackKeyHeard,
                         testing::ValuesIn(std::vector<HeardCase>{
                             {"AsRecorded", 0, {0, 0}, 0},
                             {"UpTwo", 0, {2, 0}, 2},
                             {"DownAnOctave", 0, {-12, 0}, -12},
                             {"FlatRecordingTunedTo440", -32, {0, 32}, 0},
                             {"FlatRecordingUpTwo", -32, {2, 0}, 2},
                             {"MoreThanHalfASemitoneFlat", -45, {0, -10}, -1},
                             {"CentsAloneSharp", 20, {0, 40}, 1},
                         }),
                         [](const testing::TestParamInfo<HeardCase>& info) {
                             return info.param.name;
                         });

TEST_F(TrackKeyTest, TuningToConcertPitchSetsTheCentsAndKeepsTheSemitones) {
    openAnalysed(found({2, kMajor}, -31.8));
    controller->setPitch(PitchOffset{3, 0});
    ASSERT_TRUE(key->canTuneToConcertPitch());
    // A recording 31.8 cents flat needs 31.8 cents upward, rounded to the whole cent: 32.
    EXPECT_EQ(key->concertPitchCents(), 32);
    key->tuneToConcertPitch();
    EXPECT_EQ(controller->pitch(), (PitchOffset{3, 32}));
    EXPECT_EQ(positions.entry(song)->pitch, (PitchOffset{3, 32}));
    // Done: nothing more to do.
    EXPECT_FALSE(key->canTuneToConcertPitch());
}

TEST_F(TrackKeyTest, CannotTuneWithoutAReadyTrackOrATuning) {
    EXPECT_FALSE(key->canTuneToConcertPitch());
    openWith(song, playable(60), false);
    EXPECT_FALSE(key->canTuneToConcertPitch()); // still analysing
    Tonality none;
    ASSERT_TRUE(source->deliverLast(FakeBeatSource::finished({}, none)));
    EXPECT_FALSE(key->canTuneToConcertPitch());
    // Calling it without a known tuning must leave the pitch offset as it was.
    key->tuneToConcertPitch();
    EXPECT_EQ(controller->pitch(), PitchOffset{});
}

} // namespace
