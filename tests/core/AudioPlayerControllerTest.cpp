// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioPlayerController.h"

#include "ControllerFixture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace lentara;
using namespace lentara::testing_support;
using namespace std::chrono_literals;
using LoadState = AudioPlayerController::LoadState;

namespace {

// --- seeking ---

TEST_F(ControllerTest, TenQuickSkipsCostTwoPlayerSeeks) {
    openWith(song, playable(3600), false);
    // The first skip goes to the player at once as a seek to 5. The other nine build on the time
    // shown, 10, 15 and so on to 50, and each overwrites the one waiting target instead of
    // queueing behind it.
    for (int i = 0; i < 10; ++i)
        controller->skip(5);
    EXPECT_EQ(controller->currentTime(), 50);
    EXPECT_EQ(player->seekTargets, (std::vector<double>{5}));

    // Finishing the first seek releases only the newest target, 50. Finishing that one finds
    // nothing waiting, so the list stays at two.
    player->completeSeek();
    EXPECT_EQ(player->seekTargets, (std::vector<double>{5, 50}));
    player->completeSeek();
    EXPECT_EQ(player->seekTargets, (std::vector<double>{5, 50}));
    EXPECT_EQ(player->pendingSeekCount(), 0u);
}

// While the seek to 10 runs, 30 replaces 20 as the waiting target. A completion that reports false
// must still hand over to it, or the player would stay at a place the user has already left.
TEST_F(ControllerTest, InterruptedSeekIssuesTheLatestTargetLikeAFinishedOne) {
    openWith(song, playable(600), false);
    controller->seek(10);
    controller->seek(20);
    controller->seek(30);
    player->completeSeek(false);
    EXPECT_EQ(player->seekTargets, (std::vector<double>{10, 30}));
}

struct SeekClampCase {
    double requested;
    double expected;
};

// Joins the controller fixture with a table of values, so each row runs against a controller of
// its own.
class SeekClampTest : public ControllerTest, public testing::WithParamInterface<SeekClampCase> {};

TEST_P(SeekClampTest, TargetIsClampedToTheTrack) {
    openWith(song, playable(60), false);
    controller->seek(GetParam().requested);
    EXPECT_EQ(controller->currentTime(), GetParam().expected);
    // Stops the test here if no seek was made, because the next line reads element 0.
    ASSERT_EQ(player->seekTargets.size(), 1u);
    EXPECT_EQ(player->seekTargets[0], GetParam().expected);
}

// Values that are not finite go to the start, plus infinity included, so a bare clamp to 0 and 60
// is not enough: it would turn plus infinity into 60. Finite values are held to the track, 61
// becoming 60 and -3 becoming 0, with both ends allowed.
INSTANTIATE_TEST_SUITE_P(
    Controller, SeekClampTest,
    testing::ValuesIn(std::vector<SeekClampCase>{
        {kNaN, 0}, {kInf, 0}, {-kInf, 0}, {-3, 0}, {12.5, 12.5}, {60, 60}, {61, 60}}));

// Covers two states in which transport calls must have no effect: before a file is opened, and
// while the opened file is still loading.
TEST_F(ControllerTest, TransportDoesNothingUnlessReady) {
    controller->seek(10);
    controller->skip(10);
    controller->jump(10, true);
    controller->play();
    EXPECT_TRUE(player->seekTargets.empty());
    EXPECT_EQ(player->playCalls, 0);
    EXPECT_EQ(controller->currentTime(), 0);

    // The probe is left unfinished here, which keeps the controller in the loading state for the
    // second round of calls.
    controller->open(song);
    controller->seek(10);
    controller->play();
    EXPECT_TRUE(player->seekTargets.empty());
    EXPECT_EQ(player->playCalls, 0);
    EXPECT_EQ(controller->loadState(), LoadState::loading());
}

TEST_F(ControllerTest, PendingTargetOfAPreviousFileIsNeverIssuedToTheNext) {
    openWith(song, playable(600), false);
    controller->seek(100);
    controller->seek(200); // waits for the first seek
    // Opening the next file has to drop the waiting 200. The completion of the seek to 100 arrives
    // only afterwards, and it must neither send 200 to the new file nor move its time away from 0.
    openWith(other, playable(300), false);
    player->completeAllSeeks();
    EXPECT_EQ(player->seekTargets, (std::vector<double>{100}));
    EXPECT_EQ(controller->currentTime(), 0);
}

// --- ticks ---

TEST_F(ControllerTest, TicksMoveThePositionOnlyWhenNothingElseOwnsIt) {
    openWith(song, playable(100), false);
    player->tick(3);
    EXPECT_EQ(controller->currentTime(), 3);

    // From the request on, the time shown is the target. Taking the late tick of 4 would make the
    // position jump back from 40 before the seek lands.
    controller->seek(40);
    player->tick(4); // the seek is still running
    EXPECT_EQ(controller->currentTime(), 40);
    player->completeSeek();
    player->tick(41);
    EXPECT_EQ(controller->currentTime(), 41);

    // A preview moves only the time shown. The player gets no seek until scrubbing ends, which is
    // why the list still holds just 40, and ticks are ignored meanwhile.
    controller->beginScrubbing();
    controller->previewScrub(70);
    player->tick(42);
    EXPECT_EQ(controller->currentTime(), 70);
    EXPECT_EQ(player->seekTargets, (std::vector<double>{40}));

    controller->endScrubbing(75, false);
    // The seek to 75 has to finish first, or the ticks below would be ignored for that reason and
    // prove nothing. After that a NaN tick leaves 75 in place, while 250 and -1 are held to the
    // track's 0 to 100.
    player->completeSeek();
    player->tick(kNaN);
    EXPECT_EQ(controller->currentTime(), 75);
    player->tick(250);
    EXPECT_EQ(controller->currentTime(), 100);
    player->tick(-1);
    EXPECT_EQ(controller->currentTime(), 0);
}

// The position heard, for the loop's bounds: the player's own, which runs up to a tick ahead of
// the last tick; the position shown while the player is asked elsewhere or does not know.
struct HeardCase {
    const char* name;
    // The position the fake player reports as its own; NaN stands for a player that does not know
    // it.
    double heard;
    enum class While { playing, seeking, scrubbing } state;
    double expected;
};

class PositionHeardTest : public ControllerTest, public testing::WithParamInterface<HeardCase> {};

TEST_P(PositionHeardTest, IsThePlayersOwnUnlessTheShownPositionLeads) {
    const HeardCase& c = GetParam();
    openPlaying(100);
    // Sets the last tick, and so the time shown, to 10. The player's own position is then set
    // apart from it, so the result tells which of the two was used.
    player->tick(10);
    player->hearAhead(c.heard);
    if (c.state == HeardCase::While::seeking)
        controller->seek(30);
    if (c.state == HeardCase::While::scrubbing) {
        controller->beginScrubbing();
        controller->previewScrub(45);
    }
    EXPECT_EQ(controller->positionHeard(), c.expected);
}

// While playing, 10.04 is returned as it is, NaN falls back to the shown 10, and 100.5 is cut to
// the duration of 100. A seek or a scrub puts its own target first, 30 or 45, even though the
// player still reports 10.04.
INSTANTIATE_TEST_SUITE_P(Controller, PositionHeardTest,
                         testing::ValuesIn(std::vector<HeardCase>{
                             {"AheadOfTheLastTick", 10.04, HeardCase::While::playing, 10.04},
                             {"Unknown", kNaN, HeardCase::While::playing, 10},
                             {"PastTheEnd", 100.5, HeardCase::While::playing, 100},
                             {"WhileASeekIsUnderWay", 10.04, HeardCase::While::seeking, 30},
                             {"WhileScrubbing", 10.04, HeardCase::While::scrubbing, 45},
                         }),
                         [](const testing::TestParamInfo<HeardCase>& info) {
                             // The row's name becomes part of the test's name, so GoogleTest needs
                             // it to be unique and made of letters and digits.
                             return info.param.name;
                         });

TEST_F(ControllerTest, TicksBeforeReadyAreIgnored) {
    controller->open(song);
    player->tick(12);
    EXPECT_EQ(controller->currentTime(), 0);
}

// Without beginScrubbing a preview is dropped, so a stray call cannot move the time shown away
// from the player's position.
TEST_F(ControllerTest, PreviewOutsideScrubbingDoesNothing) {
    openWith(song, playable(100), false);
    controller->previewScrub(50);
    EXPECT_EQ(controller->currentTime(), 0);
}

TEST_F(ControllerTest, EndScrubbingResumesOnlyWhenAsked) {
    openWith(song, playable(100), false);
    controller->beginScrubbing();
    // One call both seeks to the final position and, given true, starts playback, although the
    // track was paused before the scrub.
    controller->endScrubbing(30, true);
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_EQ(player->seekTargets, (std::vector<double>{30}));

    controller->pause();
    controller->beginScrubbing();
    controller->endScrubbing(40, false);
    EXPECT_FALSE(controller->isPlaying());
}

// --- saving the position ---

struct SaveCase {
    const char* name;
    std::vector<double> ticks;
    bool pauseAtEnd;
    // The positions stored, in order. Comparing the whole list catches a surplus write as well as
    // a missing one.
    std::vector<double> expectedSaves;
};

class SaveScheduleTest : public ControllerTest, public testing::WithParamInterface<SaveCase> {};

TEST_P(SaveScheduleTest, SavesAfterTwentySecondsOfMovementAndAtPause) {
    const SaveCase& c = GetParam();
    openPlaying(300);
    std::vector<double> saved;
    // Reads the stored position back on every change of the store, so the list holds what was
    // really written. Connecting after openPlaying keeps any write made while opening out of it.
    QObject::connect(&positions, &PlaybackPositionStore::recordsChanged,
                     [&] { saved.push_back(storedPosition(song)); });
    for (double t : c.ticks)
        player->tick(t);
    if (c.pauseAtEnd)
        controller->pause();
    EXPECT_EQ(saved, c.expectedSaves);
}

// Distance is measured from the last save and in both directions. After 90, a tick at 105 is 15 s
// away and writes nothing, while 110 is 20 s away and is saved. Going back, 75 is too near and
// 69.5, at 20.5 s, is saved. A pause skips the distance rule, so 112 is written just 2 s after
// 110.
INSTANTIATE_TEST_SUITE_P(Controller, SaveScheduleTest,
                         testing::ValuesIn(std::vector<SaveCase>{
                             // The first tick after opening always saves.
                             {"first", {0.05}, false, {0.05}},
                             {"twentySeconds", {90, 105, 110}, false, {90, 110}},
                             {"pauseForces", {90, 105, 110, 112}, true, {90, 110, 112}},
                             {"backwardsCounts", {90, 75, 69.5}, false, {90, 69.5}},
                             // Pausing where the last save was writes nothing.
                             {"pauseAtSavedPosition", {90}, true, {90}},
                         }),
                         [](const testing::TestParamInfo<SaveCase>& info) {
                             return info.param.name;
                         });

TEST_F(ControllerTest, SeekCompletionSavesTheTarget) {
    openPlaying(300);
    controller->seek(120);
    // Asking for a seek stores nothing. The target is written when the seek completes, without
    // waiting for a tick or for 20 s of movement.
    EXPECT_EQ(newSaves(), 0);
    player->completeSeek();
    EXPECT_EQ(newSaves(), 1);
    EXPECT_EQ(storedPosition(song), 120);
}

// The file is neither played nor sought, so its position near 0 says nothing about where the
// listener was. Pausing and closing, which otherwise save, must leave the 95.5 alone.
TEST_F(ControllerTest, OpenedButUntouchedFileKeepsItsStoredPosition) {
    positions.remember(song, 95.5, 300);
    openWith(song, playable(300), false);
    player->tick(0.2); // a tick alone does not make the position meaningful
    controller->pause();
    controller->closeFile();
    EXPECT_EQ(storedPosition(song), 95.5);
}

TEST_F(ControllerTest, OpeningAnotherFileSavesTheOneLeft) {
    openPlaying(300);
    player->tick(33);
    // 37 is only 4 s past the save made at 33, so the schedule does not write it. It is stored
    // because opening another file saves first, and that has to happen while the controller still
    // knows the old file and its time.
    player->tick(37);
    controller->open(other);
    EXPECT_EQ(storedPosition(song), 37);
}

TEST_F(ControllerTest, EndOfItemStopsAndSavesTheDuration) {
    openPlaying(200);
    player->tick(199.9);
    // The end handler moves the time from the last tick, 199.9, to the full duration and stores
    // that, although it is only 0.1 s from the previous save.
    player->reachEnd();
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_EQ(controller->currentTime(), 200);
    EXPECT_EQ(storedPosition(song), 200);
}

TEST_F(ControllerTest, TearDownSavesAndPauses) {
    openPlaying(300);
    player->tick(42);
    controller->tearDown();
    EXPECT_EQ(storedPosition(song), 42);
    EXPECT_EQ(player->timeControlStatus(), TimeControlStatus::paused);
}

// The time shown returns to 0 on closing, but the store must keep 42, so the reset itself may not
// be saved. The item and its end handler leave the player too, so a late end of item has nothing
// to call.
TEST_F(ControllerTest, CloseSavesAndEmpties) {
    openPlaying(300);
    player->tick(42);
    controller->closeFile();
    EXPECT_EQ(storedPosition(song), 42);
    EXPECT_EQ(controller->loadState(), LoadState::empty());
    EXPECT_EQ(controller->track(), std::nullopt);
    EXPECT_EQ(controller->duration(), 0);
    EXPECT_EQ(controller->currentTime(), 0);
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_FALSE(player->hasItem());
    EXPECT_FALSE(player->hasEndHandler());
}

// --- play and pause ---

struct RestartCase {
    // Seconds left before the end of the 60 s track when play is called.
    double beforeEnd;
    bool seeksToStart;
};

class PlayNearEndTest : public ControllerTest, public testing::WithParamInterface<RestartCase> {};

TEST_P(PlayNearEndTest, RestartsOnlyWithinFiftyMillisecondsOfTheEnd) {
    openWith(song, playable(60), false);
    controller->seek(60 - GetParam().beforeEnd);
    // The seek has to be over before play is called. Otherwise a restart would wait behind it and
    // not show up in seekTargets.
    player->completeSeek();
    controller->play();
    // The first entry is the test's own seek, so a restart shows as a second entry of 0.
    const bool sought = player->seekTargets.size() == 2 && player->seekTargets[1] == 0;
    EXPECT_EQ(sought, GetParam().seeksToStart);
    EXPECT_TRUE(controller->isPlaying());
}

// The limit itself counts as the end: 0.05 s left restarts, while 0.06 s left, a position of
// 59.94, plays on from there.
INSTANTIATE_TEST_SUITE_P(Controller, PlayNearEndTest,
                         testing::ValuesIn(std::vector<RestartCase>{
                             {0, true}, {0.04, true}, {0.05, true}, {0.06, false}, {30, false}}));

// A playing status that arrives during loading is ignored. Once ready, waitingToPlay counts as
// playing, so the state does not flicker to paused while the player waits to start.
TEST_F(ControllerTest, StatusChangesFollowThePlayerOnlyWhileReady) {
    controller->open(song);
    player->changeStatus(TimeControlStatus::playing);
    EXPECT_FALSE(controller->isPlaying());
    probe->finishLast(playable(100));
    player->changeStatus(TimeControlStatus::waitingToPlay);
    EXPECT_TRUE(controller->isPlaying());
    player->changeStatus(TimeControlStatus::paused);
    EXPECT_FALSE(controller->isPlaying());
}

TEST_F(ControllerTest, TogglePlayPause) {
    openWith(song, playable(100), false);
    controller->togglePlayPause();
    EXPECT_TRUE(controller->isPlaying());
    controller->togglePlayPause();
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_EQ(player->playCalls, 1);
}

// --- jumps ---

TEST_F(ControllerTest, JumpPastTheEndReportsAndDoesNotPlay) {
    openWith(song, playable(60), false);
    // The second argument asks for playback, but a target past the end overrides it: the time goes
    // to the end, a message is shown and play is not called.
    controller->jump(10000, true);
    EXPECT_EQ(controller->currentTime(), 60);
    EXPECT_EQ(controller->transientMessage(), QStringLiteral("Past the end \u2014 jumped to 1:00"));
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_EQ(player->playCalls, 0);
}

TEST_F(ControllerTest, JumpPastTheEndOfALongTrackShowsHours) {
    openWith(song, playable(4000), false);
    controller->jump(5000, false);
    // 4000 s is 1 h, 6 min and 40 s. From an hour up, the minutes are padded to two digits.
    EXPECT_EQ(controller->transientMessage(),
              QStringLiteral("Past the end \u2014 jumped to 1:06:40"));
}

TEST_F(ControllerTest, JumpStartsPlaybackOnlyWhenPaused) {
    openWith(song, playable(600), false);
    controller->jump(30, true);
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_EQ(player->playCalls, 1);
    // The track is already playing, so this jump only seeks and the count of play calls stays at
    // 1. Both targets lie inside the track, so no message appears.
    controller->jump(90, true);
    EXPECT_EQ(player->playCalls, 1);
    EXPECT_EQ(controller->currentTime(), 90);
    EXPECT_EQ(controller->transientMessage(), std::nullopt);
}

TEST_F(ControllerTest, JumpWithoutPlaying) {
    openWith(song, playable(600), false);
    controller->jump(30, false);
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_EQ(controller->currentTime(), 30);
}

// --- speed ---

struct SpeedCase {
    double written;
    double expected;
};

class SpeedWriteTest : public ControllerTest, public testing::WithParamInterface<SpeedCase> {};

// Runs without an open file: the speed belongs to the controller, and a write reaches the
// preference and the player's rate even then.
TEST_P(SpeedWriteTest, WritesAreClampedAndStored) {
    controller->setSpeed(GetParam().written);
    EXPECT_EQ(controller->speed(), GetParam().expected);
    EXPECT_EQ(preferences.lastSpeed(), GetParam().expected);
    EXPECT_EQ(player->rate(), GetParam().expected);
}

// Speeds are held to 0.5 to 2.0 and rounded to hundredths, so 0.654 becomes 0.65 and 1.235 becomes
// 1.24. NaN gives the normal speed, 1.0. The comparisons are exact, so the stored value must equal
// the written decimal to the last bit.
INSTANTIATE_TEST_SUITE_P(Controller, SpeedWriteTest,
                         testing::ValuesIn(std::vector<SpeedCase>{
                             {3.0, 2.0}, {0.1, 0.5}, {0.654, 0.65}, {1.235, 1.24}, {kNaN, 1.0}}));

TEST_F(ControllerTest, SpeedThatClampsToTheCurrentOneWritesNothing) {
    // Reaches the upper limit before the counters are connected, so this real change is not
    // counted.
    controller->setSpeed(2.0);
    int notified = 0;
    int stored = 0;
    QObject::connect(controller.get(), &AudioPlayerController::speedChanged, [&] { ++notified; });
    QObject::connect(&preferences, &AppPreferences::lastSpeedChanged, [&] { ++stored; });
    const std::size_t rateWrites = player->rateWrites.size();
    // Each of these comes out as 2.0 again: 3.0 by clamping, 2.001 by rounding, and 2.0 + 0.05 by
    // clamping. The comparison with the current speed must therefore use the adjusted value, not
    // the one passed in.
    controller->setSpeed(3.0);
    controller->setSpeed(2.001);
    controller->nudgeSpeed(0.05);
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(stored, 0);
    EXPECT_EQ(player->rateWrites.size(), rateWrites);
}

// Setting a rate must not start a paused player, and starting it later must not put the rate back
// to 1.0. During playback the new rate applies without a stop.
TEST_F(ControllerTest, SpeedChangeWhilePausedNeitherPlaysNorStops) {
    openWith(song, playable(100), false);
    controller->setSpeed(0.65);
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_EQ(player->playCalls, 0);
    EXPECT_EQ(player->rate(), 0.65);
    controller->play();
    EXPECT_EQ(player->rate(), 0.65);
    controller->setSpeed(0.8);
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_EQ(player->rate(), 0.8);
}

// The sums are compared exactly, so 1.0 + 0.1 - 0.05 must come out as the double nearest 1.05,
// with no error left over from the steps.
TEST_F(ControllerTest, NudgeAndReset) {
    controller->nudgeSpeed(0.1);
    EXPECT_EQ(controller->speed(), 1.1);
    controller->nudgeSpeed(-0.05);
    EXPECT_EQ(controller->speed(), 1.05);
    controller->resetSpeed();
    EXPECT_EQ(controller->speed(), 1.0);
}

TEST_F(ControllerTest, StartsAtTheLastSpeedAndKeepsSpeedAcrossFiles) {
    // Stored before build(), so the controller finds it when it starts. A stored 3.0 comes up as
    // 2.0, which keeps an out-of-range preference from reaching the player.
    preferences.setLastSpeed(3.0);
    build();
    EXPECT_EQ(controller->speed(), 2.0);
    EXPECT_EQ(player->rate(), 2.0);
    controller->setSpeed(0.75);
    openWith(song, playable(100), false);
    controller->play();
    EXPECT_EQ(player->rate(), 0.75);
}

// --- time-stretch quality ---

TEST_F(ControllerTest, QualityFollowsThePreference) {
    preferences.setPitchAlgorithm(PitchAlgorithmPreference::music);
    controller->applyPitchAlgorithmPreference();
    // With no file open there is no quality in use, so applying the preference has nothing to
    // change. The choice takes effect with the next load, which is given the spectral quality.
    EXPECT_EQ(controller->engineTimePitchAlgorithm(), std::nullopt);

    openWith(song, playable(100), false);
    ASSERT_EQ(player->loads.size(), 1u);
    EXPECT_EQ(player->loads[0].quality, TimeStretchQuality::spectral);

    preferences.setPitchAlgorithm(PitchAlgorithmPreference::voice);
    // Changing the preference alone leaves the loaded file as it was; only the apply call switches
    // it over to timeDomain.
    EXPECT_EQ(controller->engineTimePitchAlgorithm(), TimeStretchQuality::spectral);
    controller->applyPitchAlgorithmPreference();
    EXPECT_EQ(controller->engineTimePitchAlgorithm(), TimeStretchQuality::timeDomain);
}

// --- transient messages ---

TEST_F(ControllerTest, MessageClearsAfterThreeSeconds) {
    openWith(song, playable(60), false);
    controller->jump(100, false);
    // The scheduler's time moves only through advance, so the limit can be tested to the
    // millisecond: the message is still there at 2999 ms and gone at 3000.
    scheduler.advance(2999ms);
    EXPECT_TRUE(controller->transientMessage());
    scheduler.advance(1ms);
    EXPECT_EQ(controller->transientMessage(), std::nullopt);
}

// The second message comes at 2 s and is due to go at 5 s. The clearing planned for the first, at
// 3 s, must not take it away, so the message is still up at 4.5 s.
TEST_F(ControllerTest, NewerMessageGetsItsOwnThreeSeconds) {
    openWith(song, playable(60), false);
    controller->jump(100, false);
    scheduler.advance(2s);
    controller->jump(200, false);
    scheduler.advance(2500ms); // 4.5 s after the first message
    EXPECT_TRUE(controller->transientMessage());
    scheduler.advance(500ms);
    EXPECT_EQ(controller->transientMessage(), std::nullopt);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(ControllerTest, DismissCancelsTheClearing) {
    openWith(song, playable(60), false);
    controller->jump(100, false);
    controller->dismissMessage();
    EXPECT_EQ(controller->transientMessage(), std::nullopt);
    // Hiding the message is not enough. A clearing left behind could cut short a message shown
    // soon after.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(ControllerTest, TearDownCancelsTheClearing) {
    openWith(song, playable(60), false);
    controller->jump(100, false);
    controller->tearDown();
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

// --- notifications ---

TEST_F(ControllerTest, PropertiesNotifyOnlyOnChange) {
    int times = 0;
    int states = 0;
    int tracks = 0;
    int durations = 0;
    QObject::connect(controller.get(), &AudioPlayerController::currentTimeChanged,
                     [&] { ++times; });
    QObject::connect(controller.get(), &AudioPlayerController::loadStateChanged, [&] { ++states; });
    QObject::connect(controller.get(), &AudioPlayerController::trackChanged, [&] { ++tracks; });
    QObject::connect(controller.get(), &AudioPlayerController::durationChanged,
                     [&] { ++durations; });

    controller->open(song);           // loading, track with the file name
    probe->finishLast(playable(100)); // ready; no metadata, so the track stays
    EXPECT_EQ(states, 2);
    EXPECT_EQ(tracks, 1);
    EXPECT_EQ(durations, 1);
    player->tick(5);
    // The same time again is no change, so it sends no second signal.
    player->tick(5);
    EXPECT_EQ(times, 1);
    controller->closeFile();
    // The first close moves the state to empty and removes the track, one signal each. The second
    // finds nothing to change and adds none.
    controller->closeFile();
    EXPECT_EQ(states, 3);
    EXPECT_EQ(tracks, 2);
}

// Equality covers both the kind of state and the failure text, so a failure with no text still
// differs from empty.
TEST(LoadState, EqualityAndReadiness) {
    EXPECT_EQ(LoadState::failed(QStringLiteral("a")), LoadState::failed(QStringLiteral("a")));
    EXPECT_NE(LoadState::failed(QStringLiteral("a")), LoadState::failed(QStringLiteral("b")));
    EXPECT_NE(LoadState::failed(QString()), LoadState::empty());
    EXPECT_EQ(LoadState(), LoadState::empty());
    EXPECT_TRUE(LoadState::ready().isReady());
    EXPECT_FALSE(LoadState::loading().isReady());
    EXPECT_FALSE(LoadState::failed(QStringLiteral("x")).isReady());
}

// --- observers ---

TEST(PlayerObservers, DestructionRemovesEveryRegistration) {
    // Declared outside the inner block so that it outlives the observers, whose destructor has to
    // reach it to remove their handlers.
    FakeMediaPlayer player;
    FakeMediaPlayer* watched = &player;
    {
        PlayerObservers observers(*watched);
        observers.addPeriodicTimeObserver([](double) {});
        observers.observeTimeControlStatus([](TimeControlStatus) {});
        observers.observeOutputRate([](int) {});
        observers.addItemObservers([] {}, [](const MediaPlayerFailure&) {});
        // Drops the handlers tied to the current item and keeps those tied to the player, such as
        // the tick handler. They are added again below so that the destructor has every kind to
        // remove.
        observers.clearItemNotifications();
        EXPECT_FALSE(watched->hasEndHandler());
        EXPECT_TRUE(watched->hasTickHandler());
        observers.addItemObservers([] {}, [](const MediaPlayerFailure&) {});
    }
    EXPECT_FALSE(watched->hasTickHandler());
    EXPECT_FALSE(watched->hasStatusHandler());
    EXPECT_FALSE(watched->hasOutputRateHandler());
    EXPECT_FALSE(watched->hasEndHandler());
    EXPECT_FALSE(watched->hasFailureHandler());
}

TEST_F(ControllerTest, SeekCompletionAfterDestructionIsHarmless) {
    openWith(song, playable(100), false);
    controller->seek(50);
    // Takes the callback out of the fake player, so it can still be called once the controller is
    // gone.
    MediaPlayer::SeekCompletion completion = player->takeOldestSeekCompletion();
    ASSERT_TRUE(completion);
    controller.reset();
    // The callback must notice that its controller no longer exists and do nothing; touching it
    // here would be a use after free.
    completion(true);
}

} // namespace
