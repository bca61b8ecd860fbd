// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's focus and equaliser: F's cycle and its return to the whole mix, the parts of
// the stereo image left out of a file whose channels are alike, the equaliser's limits, and both
// remembered per file and applied before the file is loaded.

#include "AudioPlayerController.h"

#include "ControllerFixture.h"
#include "focus/FocusChoice.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace lentara {
void PrintTo(FocusMode mode, std::ostream* out) {
    *out << FocusChoice::title(mode).toStdString();
}
} // namespace lentara

using namespace lentara;
using namespace lentara::testing_support;

namespace {

std::optional<FocusMode> storedFocus(const PlaybackPositionStore& store, const QUrl& url) {
    const auto entry = store.entry(url);
    return entry ? entry->focus : std::nullopt;
}

std::optional<EqualiserSettings> storedEqualiser(const PlaybackPositionStore& store,
                                                 const QUrl& url) {
    const auto entry = store.entry(url);
    return entry ? entry->equaliser : std::nullopt;
}

// --- the cycle -----------------------------------------------------------------------------------

struct CycleCase {
    const char* name;
    ChannelContent content;
    std::vector<FocusMode> presses; // where each press of F lands
};

class FocusCycleTest : public ControllerTest, public testing::WithParamInterface<CycleCase> {};

// F goes round the modes the file allows, back to the whole mix after the last; each step is
// applied to the player, notified and remembered once.
TEST_P(FocusCycleTest, FGoesRoundTheModesTheFileAllows) {
    const CycleCase& c = GetParam();
    openWith(song, playable(100), false);
    player->findChannels(c.content);
    int notified = 0;
    QObject::connect(controller.get(), &AudioPlayerController::focusChanged, [&] { ++notified; });
    for (size_t i = 0; i < c.presses.size(); ++i) {
        controller->cycleFocus();
        EXPECT_EQ(controller->focus(), c.presses[i]) << "press " << i + 1;
        EXPECT_EQ(player->focus(), c.presses[i]);
        EXPECT_EQ(storedFocus(positions, song).value_or(FocusMode::fullMix), c.presses[i]);
    }
    EXPECT_EQ(notified, static_cast<int>(c.presses.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Files, FocusCycleTest,
    testing::Values(CycleCase{"Stereo",
                              ChannelContent::distinct,
                              {FocusMode::bass, FocusMode::centre, FocusMode::withoutCentre,
                               FocusMode::sides, FocusMode::fullMix, FocusMode::bass}},
                    CycleCase{"NotYetKnown",
                              ChannelContent::unknown,
                              {FocusMode::bass, FocusMode::centre, FocusMode::withoutCentre}},
                    CycleCase{"Mono",
                              ChannelContent::mono,
                              {FocusMode::bass, FocusMode::fullMix, FocusMode::bass}},
                    CycleCase{"ChannelsAlike",
                              ChannelContent::identical,
                              {FocusMode::bass, FocusMode::fullMix}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControllerTest, ShiftFReturnsToTheWholeMixAndTheRecordForgetsTheFocus) {
    openWith(song, playable(100), false);
    controller->setFocus(FocusMode::withoutCentre);
    EXPECT_EQ(storedFocus(positions, song), FocusMode::withoutCentre);
    controller->resetFocus();
    EXPECT_EQ(controller->focus(), FocusMode::fullMix);
    EXPECT_EQ(player->focus(), FocusMode::fullMix);
    EXPECT_EQ(storedFocus(positions, song), std::nullopt);
    // Again at the whole mix: nothing to do.
    const auto writes = player->focusWrites.size();
    controller->resetFocus();
    EXPECT_EQ(player->focusWrites.size(), writes);
}

// --- channels alike ------------------------------------------------------------------------------

// The centre and the sides cannot be chosen once the channels are known to be alike; one already
// on (remembered, or chosen before the file was looked at) gives way to the whole mix, and the
// record keeps the user's choice.
TEST_F(ControllerTest, ChannelsFoundAlikeTakeTheStereoFocusBackToTheWholeMix) {
    openWith(song, playable(100), false);
    controller->setFocus(FocusMode::centre);
    int contentNotified = 0;
    QObject::connect(controller.get(), &AudioPlayerController::channelContentChanged,
                     [&] { ++contentNotified; });
    player->findChannels(ChannelContent::identical);
    EXPECT_EQ(controller->channelContent(), ChannelContent::identical);
    EXPECT_EQ(contentNotified, 1);
    EXPECT_EQ(controller->focus(), FocusMode::fullMix);
    EXPECT_EQ(player->focus(), FocusMode::fullMix);
    EXPECT_EQ(storedFocus(positions, song), FocusMode::centre);
    controller->setFocus(FocusMode::sides);
    EXPECT_EQ(controller->focus(), FocusMode::fullMix);
    controller->setFocus(FocusMode::bass);
    EXPECT_EQ(controller->focus(), FocusMode::bass);

    // The next file is not known yet: everything is open again.
    openWith(other, playable(50), false);
    EXPECT_EQ(controller->channelContent(), ChannelContent::unknown);
    controller->setFocus(FocusMode::sides);
    EXPECT_EQ(controller->focus(), FocusMode::sides);
}

TEST_F(ControllerTest, FocusActsOnlyOnAReadyTrack) {
    controller->cycleFocus();
    EXPECT_EQ(controller->focus(), FocusMode::fullMix);
    controller->open(song, false);
    controller->setFocus(FocusMode::bass); // still loading
    controller->setEqualiserGain(0, 6);
    EXPECT_EQ(controller->focus(), FocusMode::fullMix);
    EXPECT_TRUE(controller->equaliser().isFlat());
    EXPECT_TRUE(player->focusWrites.empty());
    EXPECT_TRUE(player->equaliserWrites.empty());
}

// --- the equaliser -------------------------------------------------------------------------------

TEST_F(ControllerTest, TheEqualisersGainsAreLimitedAndItsBypassKeepsThem) {
    openWith(song, playable(100), false);
    int notified = 0;
    QObject::connect(controller.get(), &AudioPlayerController::equaliserChanged,
                     [&] { ++notified; });
    controller->setEqualiserGain(1, 20);
    controller->setEqualiserGain(3, -4.5);
    controller->setEqualiserGain(7, 3); // no such band
    EqualiserSettings expected;
    expected.gains = {0, 12, 0, -4.5, 0};
    EXPECT_EQ(controller->equaliser(), expected);
    EXPECT_EQ(player->equaliser(), expected);
    EXPECT_EQ(notified, 2);

    controller->setEqualiserBypassed(true);
    expected.bypassed = true;
    EXPECT_EQ(player->equaliser(), expected);
    EXPECT_EQ(storedEqualiser(positions, song), expected);

    controller->resetEqualiser();
    EXPECT_EQ(controller->equaliser(), EqualiserSettings{});
    EXPECT_EQ(storedEqualiser(positions, song), std::nullopt);
    EXPECT_EQ(notified, 4);
}

// --- per file ------------------------------------------------------------------------------------

// Each file keeps its own focus and equaliser; they are in the player before the file is loaded
// into it, so that the first sound is already focused; a new file starts at the whole mix.
TEST_F(ControllerTest, EachFileKeepsItsFocusAndEqualiserAppliedBeforeItLoads) {
    openWith(song, playable(100), false);
    controller->setFocus(FocusMode::bass);
    EqualiserSettings equaliser;
    equaliser.gains = {-3, 0, 6, 0, 0};
    controller->setEqualiser(equaliser);

    openWith(other, playable(50), false);
    EXPECT_EQ(controller->focus(), FocusMode::fullMix);
    EXPECT_EQ(player->focus(), FocusMode::fullMix);
    EXPECT_TRUE(player->equaliser().isFlat());

    controller->open(song, false);
    EXPECT_EQ(controller->focus(), FocusMode::bass);
    EXPECT_EQ(player->focus(), FocusMode::bass);
    EXPECT_EQ(player->equaliser(), equaliser);
    const size_t loads = player->loads.size();
    ASSERT_TRUE(probe->finishLast(playable(100)));
    ASSERT_EQ(player->loads.size(), loads + 1);
    EXPECT_EQ(player->focus(), FocusMode::bass);
}

TEST_F(ControllerTest, ClosingReturnsToTheWholeMixAndKeepsTheFilesFocus) {
    openWith(song, playable(100), false);
    controller->setFocus(FocusMode::sides);
    controller->setEqualiserGain(4, 5);
    controller->closeFile();
    EXPECT_EQ(controller->focus(), FocusMode::fullMix);
    EXPECT_EQ(player->focus(), FocusMode::fullMix);
    EXPECT_TRUE(player->equaliser().isFlat());
    EXPECT_EQ(storedFocus(positions, song), FocusMode::sides);
}

// After a restart of the program the focus and the equaliser come back from what was saved.
TEST_F(ControllerTest, TheFocusSurvivesARestart) {
    openWith(song, playable(100), false);
    controller->setFocus(FocusMode::withoutCentre);
    controller->setEqualiserGain(2, -7);
    controller->tearDown();

    PlaybackPositionStore reloaded(positionBacking);
    auto fakePlayer = std::make_unique<FakeMediaPlayer>();
    FakeMediaPlayer* nextPlayer = fakePlayer.get();
    AudioPlayerController next(preferences, reloaded, std::move(fakePlayer),
                               std::make_unique<FakeAssetProbe>(), scheduler, grantor);
    next.open(song, false);
    EXPECT_EQ(next.focus(), FocusMode::withoutCentre);
    EXPECT_EQ(nextPlayer->focus(), FocusMode::withoutCentre);
    EXPECT_EQ(nextPlayer->equaliser().gains[2], -7);
}

} // namespace
