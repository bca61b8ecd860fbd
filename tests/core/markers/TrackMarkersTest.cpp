// SPDX-License-Identifier: GPL-3.0-or-later
// The open track's markers and Phrase by Phrase through the view model, over fake media: kept in
// the file's record (and an old record without them, or with malformed ones, still read), K on
// the beat, Page Up and Down keeping the play state, names in the jump field beside times, S,
// export and import round trip, Find Phrases, and the phrase-by-phrase stops, replay and repeats.
#include "PlayerViewModel.h"

#include "FakePhraseSource.h"
#include "ViewModelHarness.h"
#include "markers/MarkerLabels.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace lentara;
using namespace lentara::testing_support;

namespace {

class TrackMarkersTest : public testing::Test {
protected:
    TrackMarkersTest() {
        auto source = std::make_unique<FakePhraseSource>();
        phraseSource = source.get();
        h.model->markers().setPhraseSource(std::move(source));
        QObject::connect(h.model.get(), &PlayerViewModel::alertSoundRequested,
                         [this] { ++alerts; });
        url = h.makeFile(QStringLiteral("lesson.mp3"));
        open();
    }

    void open() {
        h.model->open(url);
        ASSERT_TRUE(h.finishLoad(120));
        h.player->completeAllSeeks();
    }
    TrackMarkers& markers() { return h.model->markers(); }
    // The position heard, as if played there.
    void at(double seconds) { h.player->tick(seconds); }
    void addAt(std::initializer_list<double> times) {
        for (const double t : times) {
            at(t);
            markers().addHereExactly();
        }
    }
    double seekedTo() const { return h.player->seekTargets.back(); }
    QString notice() const { return h.model->player().transientMessage().value_or(QString()); }

    ViewModelHarness h;
    FakePhraseSource* phraseSource = nullptr;
    QUrl url;
    int alerts = 0;
};

TEST_F(TrackMarkersTest, MarkersAreKeptInTheFilesRecordAndComeBackWithIt) {
    addAt({12.5, 40});
    markers().rename(1, QStringLiteral("Solo"));
    EXPECT_EQ(notice(), "Added Marker 2 at 0:40");
    const MarkerList kept = markers().list();
    h.model->player().closeFile();
    EXPECT_TRUE(markers().list().isEmpty());
    // Through the stored form, as at the next launch.
    const auto stored =
        RecentAudioFile::decodeList(*RecentAudioFile::encodeList(h.positions.recents()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->front().markers, kept);
    open();
    EXPECT_EQ(markers().list(), kept);
    EXPECT_EQ(markers().list().displayName(1), "Solo");
}

TEST_F(TrackMarkersTest, AnOldRecordOrMalformedMarkersLeaveTheRestOfTheRecord) {
    auto object = h.positions.recents().front().toJson();
    ASSERT_TRUE(object);
    ASSERT_TRUE(object->value("markers").isUndefined());
    EXPECT_TRUE(RecentAudioFile::fromJson(*object)->markers.isEmpty());
    object->insert("markers", QJsonArray{QJsonObject{{"seconds", "soon"}}});
    object->insert("title", "Kept");
    const auto record = RecentAudioFile::fromJson(*object);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->markers.isEmpty());
    EXPECT_EQ(record->title, "Kept");
}

TEST_F(TrackMarkersTest, KPutsTheMarkerOnTheNearestBeatAndRefusesTwoInOnePlace) {
    BeatGrid grid;
    for (int i = 0; i < 200; ++i)
        grid.beats.push_back(0.5 * i);
    markers().setBeatGrid(grid);
    at(10.2);
    markers().addHere();
    EXPECT_EQ(markers().list().at(0).seconds, 10.0);
    at(10.01);
    markers().addHereExactly();
    EXPECT_EQ(markers().list().size(), 1);
    EXPECT_EQ(notice(), "Marker 1 is already here");
    EXPECT_EQ(alerts, 1);
}

TEST_F(TrackMarkersTest, PageDownAndUpMoveBetweenMarkersKeepingThePlayState) {
    addAt({10, 20});
    h.model->player().play();
    at(12);
    markers().goToNext();
    EXPECT_EQ(seekedTo(), 20);
    h.player->completeAllSeeks();
    at(20.4);
    markers().goToPrevious();
    EXPECT_EQ(seekedTo(), 10);
    EXPECT_TRUE(h.model->player().isPlaying());
    h.player->completeAllSeeks();
    at(25);
    markers().goToNext();
    EXPECT_EQ(notice(), "No marker after this point");
    EXPECT_EQ(alerts, 1);
}

TEST_F(TrackMarkersTest, TheJumpFieldTakesNamesTimesStayTimes) {
    addAt({30, 50, 90});
    markers().rename(0, QStringLiteral("Solo"));
    markers().rename(1, QStringLiteral("Verse 1"));
    markers().rename(2, QStringLiteral("90"));
    const auto jump = [&](const char* text) {
        h.model->setJumpText(QString::fromUtf8(text));
        h.model->submitJump(false);
        h.player->completeAllSeeks();
        return h.model->player().currentTime();
    };
    EXPECT_EQ(jump("solo"), 30);
    EXPECT_EQ(jump("vers"), 50);
    // A time wins over a name that reads as one; quoted, it is the name.
    EXPECT_EQ(jump("90"), 90);
    EXPECT_EQ(jump("1:00"), 60);
    EXPECT_EQ(jump("\"90\""), 90);
    jump("bridge");
    EXPECT_EQ(h.model->jumpError(), "No marker named \u201cbridge\u201d");
    // Bars and ranges as before.
    jump("1:10-1:25");
    EXPECT_TRUE(h.model->loop().isEnabled());
}

TEST_F(TrackMarkersTest, SLoopsTheSectionHeardAndTheReadoutNamesIt) {
    addAt({30, 50});
    markers().rename(0, QStringLiteral("Solo"));
    at(40);
    h.model->loopThisSection();
    ASSERT_TRUE(h.model->loop().loop());
    EXPECT_EQ(*h.model->loop().loop(), (LoopRange{30, 50}));
    EXPECT_TRUE(h.model->loop().isEnabled());
    EXPECT_EQ(markers().sectionName(30, 50), "Solo");
    EXPECT_FALSE(markers().sectionName(30, 49));
}

TEST_F(TrackMarkersTest, ExportedMarkersImportOnAnotherCopyAddedOrReplaced) {
    addAt({5, 65.25});
    markers().rename(1, QStringLiteral("Outro"));
    const QByteArray text = markers().exportText();
    const MarkerList exported = markers().list();
    const auto parsed = MarkerLabels::parse(text, 120);
    ASSERT_TRUE(parsed);
    // Another copy of the file, with a marker of its own.
    url = h.makeFile(QStringLiteral("copy.mp3"));
    open();
    addAt({30});
    markers().import(*parsed, TrackMarkers::Merge::add, QStringLiteral("lesson markers.txt"));
    EXPECT_EQ(markers().list().size(), 3);
    EXPECT_EQ(notice(), "Imported 2 markers");
    markers().import(*parsed, TrackMarkers::Merge::replace, QStringLiteral("lesson markers.txt"));
    EXPECT_EQ(markers().list(), MarkerList({{5, "Marker 1"}, {65.25, "Outro"}}));
    EXPECT_EQ(markers().list().times(), exported.times());
}

TEST_F(TrackMarkersTest, FindPhrasesNamesThemAndSaysWhatItFound) {
    markers().findPhrases(TrackMarkers::Merge::replace);
    EXPECT_TRUE(markers().isFindingPhrases());
    EXPECT_EQ(phraseSource->lastRequest().path, url.toLocalFile());
    ASSERT_TRUE(phraseSource->deliverLast(FakePhraseSource::found({0.4, 3.1, 6.8})));
    EXPECT_EQ(markers().list(),
              MarkerList({{0.4, "Phrase 1"}, {3.1, "Phrase 2"}, {6.8, "Phrase 3"}}));
    EXPECT_EQ(notice(), "Found 3 phrases");
    markers().findPhrases(TrackMarkers::Merge::add);
    ASSERT_TRUE(phraseSource->deliverLast(FakePhraseSource::found({0.2})));
    EXPECT_EQ(notice(), "No pauses long enough to split at");
    EXPECT_EQ(markers().list().size(), 3);
    // Another file opened meanwhile: the result of the first never lands.
    markers().findPhrases(TrackMarkers::Merge::replace);
    url = h.makeFile(QStringLiteral("other.mp3"));
    open();
    EXPECT_FALSE(phraseSource->deliverLast(FakePhraseSource::found({1, 2})));
}

TEST_F(TrackMarkersTest, MorePhrasesThanAFileKeepsKeepTheLongestPauses) {
    std::vector<double> starts;
    PhraseAnalysis analysis = FakePhraseSource::found({});
    for (int i = 0; i < 250; ++i) {
        analysis.starts.push_back(0.4 * i);
        analysis.pauses.push_back(i % 5 == 0 ? 1.0 : 0.3);
    }
    markers().findPhrases(TrackMarkers::Merge::replace);
    ASSERT_TRUE(phraseSource->deliverLast(analysis));
    EXPECT_EQ(markers().list().size(), MarkerList::maximumPerFile);
    // Every long pause is kept.
    for (int i = 0; i < 250; i += 5)
        EXPECT_TRUE(markers().list().indexNear(0.4 * i)) << i;
}

// --- Phrase by Phrase ---

TEST_F(TrackMarkersTest, PhraseByPhraseMakesTheMarkersTheStopPoints) {
    addAt({2, 5});
    auto& phrases = h.model->phrases();
    EXPECT_TRUE(h.player->stopPoints().empty());
    phrases.setEnabled(true);
    EXPECT_EQ(h.player->stopPoints(), (std::vector<double>{2, 5}));
    addAt({8});
    EXPECT_EQ(h.player->stopPoints(), (std::vector<double>{2, 5, 8}));
    phrases.setEnabled(false);
    EXPECT_TRUE(h.player->stopPoints().empty());
}

TEST_F(TrackMarkersTest, ReplayPlaysThePhraseJustHeardNotTheNext) {
    addAt({2, 5, 9});
    auto& phrases = h.model->phrases();
    phrases.setEnabled(true);
    h.model->player().play();
    h.player->reachStop(5);
    EXPECT_FALSE(h.model->player().isPlaying());
    EXPECT_EQ(h.model->player().currentTime(), 5);
    // Stopped at its end: the phrase 2…5 that ended there.
    phrases.replay();
    EXPECT_EQ(seekedTo(), 2);
    EXPECT_TRUE(h.model->player().isPlaying());
    h.player->completeAllSeeks();
    // While playing: the one playing.
    at(6);
    phrases.replay();
    EXPECT_EQ(seekedTo(), 5);
}

TEST_F(TrackMarkersTest, EachPhraseRepeatsWithATimeToSayItBack) {
    addAt({2, 4, 9});
    auto& phrases = h.model->phrases();
    phrases.setEnabled(true);
    phrases.setRepeatCount(3);
    h.model->player().play();
    h.player->reachStop(4);
    // Paused as long as the phrase (2 s), then again from its start.
    EXPECT_TRUE(phrases.isWaitingToRepeat());
    h.scheduler.advance(std::chrono::milliseconds(1999));
    EXPECT_FALSE(h.model->player().isPlaying());
    h.scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(seekedTo(), 2);
    EXPECT_TRUE(h.model->player().isPlaying());
    h.player->completeAllSeeks();
    h.player->reachStop(4);
    h.scheduler.advance(std::chrono::seconds(2));
    EXPECT_TRUE(h.model->player().isPlaying());
    h.player->completeAllSeeks();
    // The third play ends it: it waits for Space.
    h.player->reachStop(4);
    EXPECT_FALSE(phrases.isWaitingToRepeat());
    h.scheduler.advance(std::chrono::seconds(5));
    EXPECT_FALSE(h.model->player().isPlaying());
    // A long phrase's pause is 3 s at most; Space during it plays on and drops the repeat.
    h.model->player().play();
    h.player->reachStop(9);
    ASSERT_TRUE(phrases.isWaitingToRepeat());
    h.model->player().play();
    EXPECT_FALSE(phrases.isWaitingToRepeat());
}

} // namespace
