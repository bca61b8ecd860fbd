// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/TrackNotes.h"

#include "ControllerFixture.h"
#include "FakeSpectrumSource.h"

using namespace lentara;
using namespace lentara::testing_support;

namespace {

// Checks when TrackNotes asks for spectra and how it presents the notes that come back. A session
// on the source exists only while the view is active and a track is ready; playback then drives a
// steady stream of requests, and a paused track is asked about only where it stands. The fake
// source records sessions and requests and answers on demand, and the scheduler moves time by
// hand, so no test waits on a real clock. The pitch offset is applied to the notes handed out, not
// to the stored spectrum.
class TrackNotesTest : public ControllerTest {
protected:
    TrackNotesTest() {
        auto fake = std::make_unique<FakeSpectrumSource>();
        source = fake.get();
        notes = std::make_unique<TrackNotes>(*controller, std::move(fake), scheduler);
        QObject::connect(notes.get(), &TrackNotes::spectrumChanged, [this] { ++changes; });
    }

    // Frames asked for over `ms` of playback.
    size_t requestsOver(std::chrono::milliseconds ms) {
        // Counts on the newest session only, so no other session may open during the advance or
        // the difference would mix two counts.
        const size_t before = source->last().requests.size();
        scheduler.advance(ms);
        return source->last().requests.size() - before;
    }

    FakeSpectrumSource* source = nullptr;
    std::unique_ptr<TrackNotes> notes;
    int changes = 0;
};

TEST_F(TrackNotesTest, NothingRunsWhileTheViewIsHidden) {
    openPlaying(60);
    scheduler.advance(std::chrono::seconds(2));
    EXPECT_EQ(source->sessionCount(), 0u);

    notes->setActive(true);
    ASSERT_EQ(source->sessionCount(), 1u);
    EXPECT_EQ(source->last().path, song.toLocalFile());
    notes->setActive(false);
    EXPECT_EQ(source->openSessions(), 0);
    // The closed session is still the last one, so a late request to it would be counted here.
    EXPECT_EQ(requestsOver(std::chrono::seconds(1)), 0u);
}

TEST_F(TrackNotesTest, FollowsPlaybackAtThirtyFramesASecondAndStopsWhenPaused) {
    openPlaying(60);
    notes->setActive(true);
    // Puts the heard position at a value that the requests can be told by.
    player->hearAhead(12.5);
    // About 30 a second, at the position heard.
    EXPECT_NEAR(double(requestsOver(std::chrono::seconds(1))), 30, 1);
    EXPECT_EQ(source->last().requests.back(), 12.5);

    controller->pause();
    const size_t paused = source->last().requests.size();
    EXPECT_EQ(requestsOver(std::chrono::seconds(1)), 0u);
    EXPECT_GE(paused, 1u);
}

TEST_F(TrackNotesTest, WhilePausedAsksOnceForEachPlaceTheTrackIsMovedTo) {
    openWith(song, playable(60), false);
    notes->setActive(true);
    ASSERT_EQ(source->last().requests.size(), 1u);
    // Becoming active is enough to ask for the place where the paused track stands.
    EXPECT_EQ(source->last().requests.back(), 0);
    controller->seek(31.25);
    player->completeAllSeeks();
    EXPECT_EQ(source->last().requests.back(), 31.25);
    EXPECT_EQ(requestsOver(std::chrono::seconds(1)), 0u);
}

TEST_F(TrackNotesTest, ShowsTheNotesAsHeardThroughThePitchOffsetOrAsWritten) {
    openWith(song, playable(60), false);
    notes->setActive(true);
    ASSERT_TRUE(source->answerNotes({62, 66, 69}));
    EXPECT_EQ(notes->spectrum().notes.size(), 3u);
    EXPECT_EQ(notes->notes().front().pitch, 62);

    const int before = changes;
    controller->setPitch(PitchOffset{2, -30});
    EXPECT_GT(changes, before);
    // Two semitones less 30 cents is 2 - 0.30 = 1.7, so the note at 62 is heard at 63.7.
    EXPECT_DOUBLE_EQ(notes->shift(), 1.7);
    EXPECT_DOUBLE_EQ(notes->notes().front().pitch, 63.7);
    // The spectrum itself stays as recorded: the view moves it.
    EXPECT_EQ(notes->spectrum().notes.front().pitch, 62);

    notes->setShowsWritten(true);
    // The pitch offset is still set; showing the notes as written just leaves it out.
    EXPECT_EQ(notes->shift(), 0);
    EXPECT_EQ(notes->notes().front().pitch, 62);
}

TEST_F(TrackNotesTest, AnotherTrackOrClosingDropsTheSpectrumAndItsTask) {
    openWith(song, playable(60), false);
    notes->setActive(true);
    ASSERT_TRUE(source->answerNotes({69}));
    // Makes sure there is something to drop, or the empty checks below would prove nothing.
    ASSERT_FALSE(notes->spectrum().levels.empty());

    openWith(other, playable(30), false);
    EXPECT_TRUE(source->session(0).closed);
    EXPECT_TRUE(notes->spectrum().levels.empty());
    ASSERT_EQ(source->sessionCount(), 2u);
    EXPECT_EQ(source->last().path, other.toLocalFile());

    controller->closeFile();
    EXPECT_EQ(source->openSessions(), 0);
    EXPECT_TRUE(notes->spectrum().notes.empty());
}

TEST_F(TrackNotesTest, OnlyAReadyTrackIsAnalysed) {
    notes->setActive(true);
    // The probe has not answered yet, so the track is still loading although the view is active.
    controller->open(song, false);
    EXPECT_EQ(source->sessionCount(), 0u); // loading
    ASSERT_TRUE(probe->finishLast(playable(60)));
    // The session opens when the track becomes ready, without a second call to setActive.
    EXPECT_EQ(source->sessionCount(), 1u);
}

} // namespace
