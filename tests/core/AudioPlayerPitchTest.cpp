// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's pitch offset: the steps and their limits, the player and the store kept in
// step with every change, and the offset remembered per file.

#include "AudioPlayerController.h"

#include "ControllerFixture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace lentara {
// Readable failures: "−2 st +15 ¢".
void PrintTo(const PitchOffset& offset, std::ostream* out) {
    *out << offset.semitones << " st " << offset.cents << " ¢";
}
} // namespace lentara

using namespace lentara;
using namespace lentara::testing_support;

namespace {

// Gives nullopt in two cases: the store has no entry for the file, or it has one that carries no
// offset. A test that expects nullopt accepts both.
std::optional<PitchOffset> storedPitch(const PlaybackPositionStore& store, const QUrl& url) {
    const auto entry = store.entry(url);
    return entry ? entry->pitch : std::nullopt;
}

// --- steps ------------------------------------------------------------------------------------

enum class Step { semitoneUp, semitoneDown, centsUp, centsDown, normal };

// One row of the step table. `from` has to lie within the limits already, because the test sets it
// through setPitch and stops if the controller changed it.
struct StepCase {
    const char* name;
    PitchOffset from;
    Step step;
    PitchOffset to;
};

class PitchStepTest : public ControllerTest, public testing::WithParamInterface<StepCase> {
protected:
    // A semitone step is 1 and a cents step is 5, so the table's expected values hold for these
    // sizes alone.
    void apply(Step step) {
        switch (step) {
        case Step::semitoneUp:
            return controller->nudgePitchSemitones(1);
        case Step::semitoneDown:
            return controller->nudgePitchSemitones(-1);
        case Step::centsUp:
            return controller->nudgePitchCents(5);
        case Step::centsDown:
            return controller->nudgePitchCents(-5);
        case Step::normal:
            return controller->resetPitch();
        }
    }
};

// Each step lands where the table says; a step that cannot move says nothing, writes nothing to
// the player and saves nothing.
TEST_P(PitchStepTest, StepsLandOnTheOffsetAndStopAtTheLimits) {
    const StepCase& c = GetParam();
    openWith(song, playable(100), false);
    // The starting offset is set before the listener is connected and the counts are taken, so
    // what setPitch itself reports, writes and saves stays out of the comparison below.
    controller->setPitch(c.from);
    ASSERT_EQ(controller->pitch(), c.from);
    int notified = 0;
    QObject::connect(controller.get(), &AudioPlayerController::pitchChanged, [&] { ++notified; });
    const auto writes = player->pitchWrites.size();
    const int savesBefore = saves();

    apply(c.step);

    EXPECT_EQ(controller->pitch(), c.to);
    // Taken from the table and not from the controller, so a step that wrongly stays put or
    // wrongly moves shows up in the three counts as well as in the offset.
    const bool moved = !(c.to == c.from);
    EXPECT_EQ(notified, moved ? 1 : 0);
    EXPECT_EQ(player->pitchWrites.size(), writes + (moved ? 1 : 0));
    EXPECT_EQ(saves(), savesBefore + (moved ? 1 : 0));
    // The player takes one number in semitones, with a cent as a hundredth: {-2, 15} becomes -2 +
    // 0.15 = -1.85.
    EXPECT_DOUBLE_EQ(player->pitch(), c.to.totalSemitones());
    // An offset of zero is stored as no offset at all, so nullopt counts as {0, 0} here.
    EXPECT_EQ(storedPitch(positions, song).value_or(PitchOffset{}), c.to);
}

// Cents run from -50 to 50 and carry beyond that: 50 + 5 = 55 becomes one semitone up and -45, and
// -48 - 5 = -53 becomes one down and 47. At 12 semitones there is nothing to carry into, so 48 + 5
// stops at 50.
INSTANTIATE_TEST_SUITE_P(Controller, PitchStepTest,
                         testing::ValuesIn(std::vector<StepCase>{
                             {"UpFromZero", {0, 0}, Step::semitoneUp, {1, 0}},
                             {"DownKeepsTheCents", {-1, 15}, Step::semitoneDown, {-2, 15}},
                             {"UpAtTheTop", {12, -20}, Step::semitoneUp, {12, -20}},
                             {"DownAtTheBottom", {-12, 0}, Step::semitoneDown, {-12, 0}},
                             {"CentsUp", {-2, 10}, Step::centsUp, {-2, 15}},
                             {"CentsDown", {0, 0}, Step::centsDown, {0, -5}},
                             {"CentsCarryIntoTheNextSemitone", {0, 50}, Step::centsUp, {1, -45}},
                             {"CentsCarryDownward", {3, -48}, Step::centsDown, {2, 47}},
                             {"CentsStopAtTheTop", {12, 48}, Step::centsUp, {12, 50}},
                             {"CentsAtTheTop", {12, 50}, Step::centsUp, {12, 50}},
                             {"CentsAtTheBottom", {-12, -50}, Step::centsDown, {-12, -50}},
                             {"Normal", {-7, 33}, Step::normal, {0, 0}},
                             {"NormalAtNormal", {0, 0}, Step::normal, {0, 0}},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControllerTest, AnOffsetOutOfRangeIsLimitedBeforeItIsApplied) {
    openWith(song, playable(100), false);
    controller->setPitch(PitchOffset{30, -99});
    // Each part is limited by itself: 30 becomes 12 and -99 becomes -50, with no carry between
    // them. Limiting the total of 29.01 semitones would have ended at {12, 50} instead.
    EXPECT_EQ(controller->pitch(), (PitchOffset{12, -50}));
    EXPECT_DOUBLE_EQ(player->pitch(), 11.5);
    EXPECT_EQ(storedPitch(positions, song), (PitchOffset{12, -50}));
}

TEST_F(ControllerTest, PitchActsOnlyOnAReadyTrackAndLeavesTheSpeedAlone) {
    controller->setSpeed(0.8);
    // No file is open yet, so the nudge is dropped, while the speed set just before is kept for
    // the track to come.
    controller->nudgePitchSemitones(1);
    EXPECT_EQ(controller->pitch(), PitchOffset{});
    controller->open(song, false);
    controller->nudgePitchCents(5); // still loading
    EXPECT_EQ(controller->pitch(), PitchOffset{});
    // Opening a file without a remembered offset writes no pitch to the player either, which lets
    // the last check expect a single write.
    EXPECT_TRUE(player->pitchWrites.empty());

    ASSERT_TRUE(probe->finishLast(playable(100)));
    controller->play();
    controller->nudgePitchSemitones(-2);
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_EQ(controller->speed(), 0.8);
    EXPECT_EQ(player->rate(), 0.8);
    EXPECT_EQ(preferences.lastSpeed(), 0.8);
    // Exactly one write in the whole test: neither the end of loading nor the start of playback
    // sends the pitch again.
    EXPECT_EQ(player->pitchWrites, (std::vector<double>{-2}));
}

// --- per file ---------------------------------------------------------------------------------

TEST_F(ControllerTest, EachFileKeepsItsOwnOffsetAndANewFileStartsAtZero) {
    openWith(song, playable(100), false);
    controller->nudgePitchSemitones(-2);
    controller->nudgePitchCents(5);
    controller->nudgePitchCents(5);
    controller->nudgePitchCents(5);
    EXPECT_EQ(controller->pitch(), (PitchOffset{-2, 15}));

    openWith(other, playable(50), false);
    EXPECT_EQ(controller->pitch(), PitchOffset{});
    EXPECT_EQ(player->pitch(), 0.0);
    // Opening a file is not enough to record an offset for it; zero is shown but not stored.
    EXPECT_EQ(storedPitch(positions, other), std::nullopt);

    // The remembered offset is in the player before the file is loaded into it, so that the
    // first sound is already transposed; the position setting does not matter.
    controller->open(song, false);
    // Checked before the probe finishes, while the track is still loading.
    EXPECT_EQ(controller->pitch(), (PitchOffset{-2, 15}));
    EXPECT_DOUBLE_EQ(player->pitch(), -1.85);
    ASSERT_TRUE(probe->finishLast(playable(100)));
    // The loads are song, other and song again. The third one must leave the pitch that was set
    // ahead of it untouched.
    ASSERT_EQ(player->loads.size(), 3u);
    EXPECT_DOUBLE_EQ(player->pitch(), -1.85);

    // Back to normal: the record forgets the offset.
    controller->resetPitch();
    // Zero removes the offset from the record and is not saved as {0, 0}.
    EXPECT_EQ(storedPitch(positions, song), std::nullopt);
}

TEST_F(ControllerTest, ClosingReturnsToZeroAndKeepsTheFilesOffset) {
    openWith(song, playable(100), false);
    controller->nudgePitchSemitones(3);
    // The return to zero on closing must not go through the path that saves, or it would erase the
    // file's +3.
    controller->closeFile();
    EXPECT_EQ(controller->pitch(), PitchOffset{});
    EXPECT_EQ(player->pitch(), 0.0);
    EXPECT_EQ(storedPitch(positions, song), (PitchOffset{3, 0}));
}

// After a restart of the program the offset comes back from what was saved.
TEST_F(ControllerTest, TheOffsetSurvivesARestart) {
    openWith(song, playable(100), false);
    controller->setPitch(PitchOffset{-2, 15});
    // The first controller has to be gone before the second one works on the same backing store.
    controller->tearDown();

    // A second store over the same backing: the offset is found only if it was written through,
    // not just held in `positions`.
    PlaybackPositionStore reloaded(positionBacking);
    auto fakePlayer = std::make_unique<FakeMediaPlayer>();
    // Taken before the pointer is moved away; the controller owns the fake from then on, so this
    // is valid as long as `next` lives.
    FakeMediaPlayer* nextPlayer = fakePlayer.get();
    auto fakeProbe = std::make_unique<FakeAssetProbe>();
    AudioPlayerController next(preferences, reloaded, std::move(fakePlayer), std::move(fakeProbe),
                               scheduler, grantor);
    // The probe is not finished here, so the offset has to be in place from open() alone.
    next.open(song, false);
    EXPECT_EQ(next.pitch(), (PitchOffset{-2, 15}));
    EXPECT_DOUBLE_EQ(nextPlayer->pitch(), -1.85);
}

} // namespace
