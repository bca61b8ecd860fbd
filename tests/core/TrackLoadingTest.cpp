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

class LoadingTest : public ControllerTest {};

TEST_F(LoadingTest, OpenShowsTheFileNameAtOnceAndLoads) {
    controller->open(song);
    EXPECT_EQ(controller->loadState(), LoadState::loading());
    // Stops the test if there is no track, since the next lines dereference the optional.
    ASSERT_TRUE(controller->track());
    EXPECT_EQ(controller->track()->url, song);
    EXPECT_EQ(controller->track()->fileName, QStringLiteral("Song One.mp3"));
    EXPECT_EQ(controller->track()->title, std::nullopt);
    ASSERT_EQ(probe->requestCount(), 1u);
    EXPECT_EQ(probe->lastRequest().path, QStringLiteral("/practice/Song One.mp3"));
    // The player gets nothing until the probe has found the file playable.
    EXPECT_TRUE(player->loads.empty());

    probe->finishLast(playable(123.5));
    EXPECT_EQ(controller->loadState(), LoadState::ready());
    EXPECT_EQ(controller->duration(), 123.5);
    ASSERT_EQ(player->loads.size(), 1u);
    EXPECT_EQ(player->loads[0].path, QStringLiteral("/practice/Song One.mp3"));
    EXPECT_EQ(player->loads[0].quality, TimeStretchQuality::timeDomain);
    // Both handlers belong to the loaded item: opening another file removes the end handler, and a
    // failure removes the failure handler, as later tests check.
    EXPECT_TRUE(player->hasEndHandler());
    EXPECT_TRUE(player->hasFailureHandler());
    // The store learns of the opening with the duration.
    ASSERT_TRUE(positions.entry(song));
    EXPECT_EQ(positions.entry(song)->duration, 123.5);
}

TEST_F(LoadingTest, OpenResetsThePreviousTrack) {
    // The last argument refuses resuming, so the position starts at 0 whatever the store holds.
    openWith(song, playable(300), false);
    controller->play();
    controller->seek(100);
    // No probe result follows, so the reset has to happen in open() itself and not when the next
    // file becomes ready.
    controller->open(other);
    EXPECT_EQ(controller->currentTime(), 0);
    EXPECT_EQ(controller->duration(), 0);
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_FALSE(player->hasItem());
    EXPECT_FALSE(player->hasEndHandler());
}

// --- checks and their messages ---

struct FailureCase {
    // Becomes part of the test's name, so it must be unique in its table and hold only letters,
    // digits and underscores.
    const char* name;
    AssetProbeResult result;
    const char* message;
};

// Takes an optional so that a present but empty error, as in failedWith(QString()), differs from
// no error at all.
AssetProbeResult failedWith(std::optional<QString> error) {
    AssetProbeResult result;
    result.error = std::move(error);
    return result;
}

// Starts from a good result and replaces only the checked values, so a row can break one rule or
// several at a time.
AssetProbeResult with(double duration, bool isPlayable, int audioTracks) {
    AssetProbeResult result = playable(duration);
    result.isPlayable = isPlayable;
    result.audioTrackCount = audioTracks;
    return result;
}

// ControllerTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class LoadFailureTest : public ControllerTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(LoadFailureTest, EndsInFailedNamingTheFile) {
    const FailureCase& c = GetParam();
    // The quotes, the "#" and the character outside the basic plane must survive the way from URL
    // to file name to message.
    const QUrl url = fileUrl("take \"2\" #\U0001F3B8.mp3");
    // Saved beforehand to show that a failure leaves the records of other files alone.
    positions.remember(other, 42, 300);
    openWith(url, c.result);

    EXPECT_EQ(controller->loadState(), LoadState::failed(QString::fromUtf8(c.message)));
    // The window still names the file that failed.
    ASSERT_TRUE(controller->track());
    EXPECT_EQ(controller->track()->fileName, QString::fromUtf8("take \"2\" #\U0001F3B8.mp3"));
    EXPECT_EQ(controller->duration(), 0);
    EXPECT_EQ(controller->currentTime(), 0);
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_FALSE(player->hasItem());
    // The access started by open() is given back once, at the failure, without waiting for the
    // file to be closed.
    EXPECT_EQ(grantor.count(QStringLiteral("stop")), 1);
    // Nothing is recorded for the failed file; other files keep their positions.
    EXPECT_EQ(positions.entry(url), std::nullopt);
    EXPECT_EQ(storedPosition(other), 42);
    // Transport stays off.
    controller->play();
    // With a failed track, play and seek must stop in the controller; the player counts no call
    // and sees no target.
    controller->seek(3);
    EXPECT_EQ(player->playCalls, 0);
    EXPECT_TRUE(player->seekTargets.empty());
}

// An error text from the probe is shown trimmed; when it is blank, the message is built from the
// file name instead. Zero, negative, NaN and infinite lengths share one message, so a usable
// duration is finite and greater than zero.
INSTANTIATE_TEST_SUITE_P(
    Loading, LoadFailureTest,
    testing::ValuesIn(std::vector<FailureCase>{
        {"errorDescription", failedWith(QStringLiteral("  The file \u201Cx\u201D is missing.\n")),
         "The file \u201Cx\u201D is missing."},
        {"blankError", failedWith(QStringLiteral(" \n")),
         "Couldn\u2019t open \u201Ctake \"2\" #\U0001F3B8.mp3\u201D."},
        {"emptyError", failedWith(QString()),
         "Couldn\u2019t open \u201Ctake \"2\" #\U0001F3B8.mp3\u201D."},
        {"notPlayable", with(10, false, 1),
         "\u201Ctake \"2\" #\U0001F3B8.mp3\u201D isn\u2019t a media file this computer can play."},
        // Playability is checked before the tracks, the tracks before the duration.
        {"notPlayableWithoutAudio", with(kNaN, false, 0),
         "\u201Ctake \"2\" #\U0001F3B8.mp3\u201D isn\u2019t a media file this computer can play."},
        {"noAudioTrack", with(10, true, 0),
         "\u201Ctake \"2\" #\U0001F3B8.mp3\u201D has no audio track."},
        {"noAudioTrackNorDuration", with(0, true, 0),
         "\u201Ctake \"2\" #\U0001F3B8.mp3\u201D has no audio track."},
        {"zeroDuration", with(0, true, 1),
         "\u201Ctake \"2\" #\U0001F3B8.mp3\u201D reports no usable duration."},
        {"negativeDuration", with(-1, true, 1),
         "\u201Ctake \"2\" #\U0001F3B8.mp3\u201D reports no usable duration."},
        {"nanDuration", with(kNaN, true, 2),
         "\u201Ctake \"2\" #\U0001F3B8.mp3\u201D reports no usable duration."},
        {"infiniteDuration", with(kInf, true, 1),
         "\u201Ctake \"2\" #\U0001F3B8.mp3\u201D reports no usable duration."},
    }),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// A failure reported by the player after the track was ready, as opposed to one found while
// loading.
struct ItemFailureCase {
    const char* name;
    MediaPlayerFailure::Kind kind;
    const char* description;
    const char* message;
};

class ItemFailureTest : public ControllerTest,
                        public testing::WithParamInterface<ItemFailureCase> {};

TEST_P(ItemFailureTest, ReadyTrackFailsWithAMessage) {
    const ItemFailureCase& c = GetParam();
    openWith(song, playable(300), false);
    controller->play();
    player->tick(25);
    // Read back instead of written as a number, so the test does not depend on when playback saves
    // the position.
    const double saved = storedPosition(song);
    player->fail(c.kind, QString::fromUtf8(c.description));

    EXPECT_EQ(controller->loadState(), LoadState::failed(QString::fromUtf8(c.message)));
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_EQ(controller->duration(), 0);
    EXPECT_FALSE(player->hasItem());
    // With the handlers gone, a late event from the old item has no way back into the controller.
    EXPECT_FALSE(player->hasFailureHandler());
    EXPECT_EQ(grantor.count(QStringLiteral("stop")), 1);
    // What was saved before stays.
    EXPECT_EQ(storedPosition(song), saved);
    // Further events of the dead item change nothing.
    player->reachEnd();
    player->tick(30);
    EXPECT_EQ(controller->currentTime(), 0);
}

// A description is shown trimmed. A blank one falls back by kind: an item that cannot play names
// the file, while one that stopped gets a general sentence.
INSTANTIATE_TEST_SUITE_P(Loading, ItemFailureTest,
                         testing::ValuesIn(std::vector<ItemFailureCase>{
                             {"cannotPlayBlank", MediaPlayerFailure::Kind::cannotPlay, "  ",
                              "Couldn\u2019t play \u201CSong One.mp3\u201D."},
                             {"cannotPlayDescribed", MediaPlayerFailure::Kind::cannotPlay,
                              " \u201CSong One.mp3\u201D can\u2019t be decoded. ",
                              "\u201CSong One.mp3\u201D can\u2019t be decoded."},
                             {"stoppedBlank", MediaPlayerFailure::Kind::stoppedPlaying, "",
                              "Playback stopped unexpectedly."},
                             {"stoppedDescribed", MediaPlayerFailure::Kind::stoppedPlaying,
                              "\u201CSong One.mp3\u201D was removed while it played.",
                              "\u201CSong One.mp3\u201D was removed while it played."},
                         }),
                         [](const testing::TestParamInfo<ItemFailureCase>& info) {
                             return info.param.name;
                         });

TEST_F(LoadingTest, FailureLeavesTheTransientMessageAlone) {
    openWith(song, playable(60), false);
    // This jump, in a track of only 60 s, leaves the message that the failure below must not
    // clear.
    controller->jump(100, false);
    player->fail(MediaPlayerFailure::Kind::stoppedPlaying, QString());
    EXPECT_TRUE(controller->transientMessage());
}

TEST_F(LoadingTest, OpenAfterFailureLoadsAgain) {
    // The first result fails as not playable; opening the same URL again has to start over instead
    // of keeping the failed state.
    openWith(song, with(10, false, 1));
    openWith(song, playable(10));
    EXPECT_EQ(controller->loadState(), LoadState::ready());
}

// --- cancellation ---

TEST_F(LoadingTest, NewerOpenWins) {
    controller->open(song);
    controller->open(other);
    ASSERT_EQ(probe->requestCount(), 2u);
    // The older request is cancelled by the second open(), before either result has arrived.
    EXPECT_TRUE(probe->request(0).cancelled);
    // Even a result that slips through for the older file must not land.
    EXPECT_FALSE(probe->finish(0, playable(999, QStringLiteral("Old title"))));
    EXPECT_EQ(controller->loadState(), LoadState::loading());

    probe->finish(1, playable(50, QStringLiteral("New")));
    EXPECT_EQ(controller->loadState(), LoadState::ready());
    EXPECT_EQ(controller->duration(), 50);
    EXPECT_EQ(controller->track()->url, other);
    EXPECT_EQ(controller->track()->title, QStringLiteral("New"));
    // Only the newer file reached the player. The older one has no record either, since the store
    // learns of a file when its result is accepted.
    EXPECT_EQ(player->loads.size(), 1u);
    EXPECT_EQ(positions.entry(song), std::nullopt);
}

TEST_F(LoadingTest, StaleCompletionThatIgnoresCancellationIsDropped) {
    // A probe that delivers although its task was cancelled: the controller still drops it.
    controller->open(song);
    // The completion is copied out and called directly, because finish() would refuse a cancelled
    // request. This leaves the controller's own check as the only thing that can drop the result.
    AssetProbe::Completion stale = probe->request(0).completion;
    controller->open(other);
    stale(playable(999, QStringLiteral("Old")));
    EXPECT_EQ(controller->loadState(), LoadState::loading());
    EXPECT_EQ(controller->track()->url, other);
    EXPECT_TRUE(player->loads.empty());
}

TEST_F(LoadingTest, CloseDuringLoadCancelsIt) {
    controller->open(song);
    controller->closeFile();
    // Closing has to cancel the request as well as clear the track, or the result could bring the
    // closed file back.
    EXPECT_TRUE(probe->request(0).cancelled);
    EXPECT_EQ(controller->loadState(), LoadState::empty());
    EXPECT_EQ(controller->track(), std::nullopt);
}

TEST_F(LoadingTest, TearDownDuringLoadCancelsIt) {
    controller->open(song);
    controller->tearDown();
    EXPECT_TRUE(probe->request(0).cancelled);
}

TEST_F(LoadingTest, StoreObserverThatOpensAnotherFileWinsOverMetadata) {
    // A view reacting to the opening's record may open another file at once; the metadata of
    // the first must not be written over the second.
    bool reopened = false;
    // The connection is direct, so this open() runs inside the controller's handling of the first
    // file's result. The flag lets only the first change reopen, as later record changes would
    // otherwise open the file again.
    QObject::connect(&positions, &PlaybackPositionStore::recordsChanged, [&] {
        if (!reopened) {
            reopened = true;
            controller->open(other);
        }
    });
    openWith(song, playable(100, QStringLiteral("First")));
    // The second file has had no probe result yet, so its loading state and missing title must
    // still stand once the handling of the first result returns.
    EXPECT_EQ(controller->loadState(), LoadState::loading());
    EXPECT_EQ(controller->track()->url, other);
    EXPECT_EQ(controller->track()->title, std::nullopt);
}

// --- resuming ---

struct ResumeCase {
    const char* name;
    double stored;
    // Zero stands for a length the store did not know when the position was saved.
    double storedDuration;
    double fileDuration;
    // Absent means that the preference decides; a given value overrides it in both directions.
    std::optional<bool> restore;
    bool preference;
    double expectedPosition; // NaN: no resume
    const char* message;     // nullptr: none
};

class ResumeTest : public ControllerTest, public testing::WithParamInterface<ResumeCase> {};

TEST_P(ResumeTest, ResumesWhereTheFileWasLeft) {
    const ResumeCase& c = GetParam();
    preferences.setRestorePlaybackPosition(c.preference);
    // Has to come before the file is opened, because the resume target is read at that moment.
    positions.remember(song, c.stored, c.storedDuration);
    openWith(song, playable(c.fileDuration), c.restore);

    ASSERT_EQ(controller->loadState(), LoadState::ready());
    // NaN is not equal to itself, so the marker needs isnan() and cannot be compared with ==.
    if (std::isnan(c.expectedPosition)) {
        EXPECT_EQ(controller->currentTime(), 0);
        EXPECT_TRUE(player->seekTargets.empty());
        EXPECT_EQ(controller->transientMessage(), std::nullopt);
        // A resume that is declined does not erase or change what was saved.
        EXPECT_EQ(storedPosition(song), c.stored);
        return;
    }
    EXPECT_EQ(controller->currentTime(), c.expectedPosition);
    // The whole list is compared, so resuming must cause exactly one seek.
    EXPECT_EQ(player->seekTargets, (std::vector<double>{c.expectedPosition}));
    EXPECT_EQ(controller->transientMessage(), QString::fromUtf8(c.message));
    // The resumed position counts as meaningful and is saved again when the seek lands.
    player->completeSeek();
    EXPECT_EQ(storedPosition(song), c.expectedPosition);
    // The message is gone once 3 s have passed on the test's clock.
    scheduler.advance(3s);
    EXPECT_EQ(controller->transientMessage(), std::nullopt);
}

// The fraction is cut off: 95.5 s shows as 1:35. A track of 4000 s is longer than an hour, so the
// same position shows as 0:01:35. Positions of 4.9 s and of 291 s in a 300 s file are too near the
// start or the end to resume. In the last row 500 is held to the file's 300 s, which shows as
// 5:00.
INSTANTIATE_TEST_SUITE_P(
    Loading, ResumeTest,
    testing::ValuesIn(std::vector<ResumeCase>{
        {"byPreference", 95.5, 300, 300, std::nullopt, true, 95.5, "Resumed at 1:35"},
        {"hoursForLongTracks", 95.5, 4000, 4000, std::nullopt, true, 95.5, "Resumed at 0:01:35"},
        {"askedDespitePreference", 95.5, 300, 300, true, false, 95.5, "Resumed at 1:35"},
        {"preferenceOff", 95.5, 300, 300, std::nullopt, false, kNaN, nullptr},
        {"refused", 95.5, 300, 300, false, true, kNaN, nullptr},
        {"tooEarly", 4.9, 300, 300, std::nullopt, true, kNaN, nullptr},
        {"nearlyFinished", 291, 300, 300, std::nullopt, true, kNaN, nullptr},
        // The store did not know the length; the file is shorter than the saved position.
        {"clampedToTheFile", 500, 0, 300, std::nullopt, true, 300, "Resumed at 5:00"},
    }),
    [](const testing::TestParamInfo<ResumeCase>& info) { return info.param.name; });

TEST_F(LoadingTest, StoredPositionIsReadWhenTheFileIsOpened) {
    // A position saved between open and ready does not change the resume target.
    positions.remember(song, 60, 300);
    // The target of 60 is taken here; the 120 saved next is newer but comes too late for this
    // opening.
    controller->open(song);
    positions.remember(song, 120, 300);
    probe->finishLast(playable(300));
    EXPECT_EQ(controller->currentTime(), 60);
}

// --- title and artist ---

TEST_F(LoadingTest, MetadataIsTrimmedAndRecorded) {
    // Both tags are trimmed before they reach the track and the store, so the two hold the same
    // text.
    openWith(song, playable(100, QStringLiteral("  Intro\n"), QStringLiteral(" Band ")));
    ASSERT_TRUE(controller->track());
    EXPECT_EQ(controller->track()->title, QStringLiteral("Intro"));
    EXPECT_EQ(controller->track()->artist, QStringLiteral("Band"));
    EXPECT_EQ(controller->track()->primaryLabel(), QStringLiteral("Intro"));
    ASSERT_TRUE(positions.entry(song));
    EXPECT_EQ(positions.entry(song)->title, QStringLiteral("Intro"));
    EXPECT_EQ(positions.entry(song)->artist, QStringLiteral("Band"));
}

TEST_F(LoadingTest, BlankTitleStaysAbsent) {
    openWith(song, playable(100, QStringLiteral(" \t "), std::nullopt));
    // A title made only of white space becomes absent rather than empty, which lets the label fall
    // back to the file name.
    EXPECT_EQ(controller->track()->title, std::nullopt);
    EXPECT_EQ(controller->track()->primaryLabel(), QStringLiteral("Song One.mp3"));
    EXPECT_EQ(positions.entry(song)->title, std::nullopt);
}

// --- file access ---

TEST_F(LoadingTest, AccessOfTheNextFileStartsBeforeThePreviousEnds) {
    openWith(song, playable(100));
    openWith(other, playable(100));
    openWith(other, playable(100));
    controller->closeFile();
    // Opening a file starts its access first and then stops the previous one. This holds for the
    // same file too: the third opening adds "start other.m4a" before "stop other.m4a", so access
    // to it does not lapse in between. The last stop comes from closeFile().
    EXPECT_EQ(grantor.events,
              (std::vector<QString>{"start Song One.mp3", "start other.m4a", "stop Song One.mp3",
                                    "start other.m4a", "stop other.m4a", "stop other.m4a"}));
}

TEST_F(LoadingTest, EachGrantIsReturnedExactlyOnce) {
    openWith(song, with(10, false, 1)); // failure releases
    controller->closeFile();            // nothing left to release
    openWith(song, playable(100));
    player->fail(MediaPlayerFailure::Kind::stoppedPlaying, QString()); // releases
    controller->open(other);
    controller->closeFile(); // releases
    controller->open(song);
    controller.reset(); // destruction releases what is still held
    // Four openings start access: song, song, other, song. The four stops come from the failed
    // load, the player's failure, the close and the destruction. The close after the failed load
    // adds none, nor does opening the other file after the player's failure.
    EXPECT_EQ(grantor.count(QStringLiteral("start")), 4);
    EXPECT_EQ(grantor.count(QStringLiteral("stop")), 4);
}

TEST_F(LoadingTest, RefusedGrantStillOpensAndNeverStops) {
    // A refused grant does not keep the file from being opened, but there is then nothing to give
    // back, so no stop may follow.
    grantor.grants = false;
    openWith(song, playable(100));
    controller->closeFile();
    EXPECT_EQ(grantor.count(QStringLiteral("stop")), 0);
}

} // namespace
