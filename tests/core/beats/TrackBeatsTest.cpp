// SPDX-License-Identifier: GPL-3.0-or-later
#include "beats/TrackBeats.h"

#include "ControllerFixture.h"
#include "FakeBeatSource.h"

#include <QFile>
#include <QTemporaryDir>

using namespace lentara;
using namespace lentara::testing_support;

namespace {

using Status = TrackBeats::Status;

// Builds sixteen beats from 0 s, 60 / bpm apart: 96 bpm puts them every 0.625 s. The same tempo
// gives exactly equal doubles each time, so the tests can compare a result with a second call.
BeatGrid steady(double bpm) {
    BeatGrid grid;
    for (int i = 0; i < 16; ++i)
        grid.beats.push_back(i * 60.0 / bpm);
    grid.bpm = bpm;
    grid.confidence = 0.9;
    return grid;
}

class TrackBeatsTest : public ControllerTest {
protected:
    TrackBeatsTest() { makeBeats(); }

    // A fresh object over the same cache, as after a restart.
    void makeBeats() {
        // The old object goes first. Assigning straight over it would build the new one while the
        // old still listened to the same controller.
        beats.reset();
        auto fake = std::make_unique<FakeBeatSource>();
        // The raw pointer is taken before the move below hands the fake over. It is good only
        // until the next call, which replaces both.
        source = fake.get();
        beats = std::make_unique<TrackBeats>(*controller, std::move(fake),
                                             BeatCache(m_dir.filePath(QStringLiteral("beats"))));
        // The count is not reset here, so a test that measures notifications has to take the
        // difference from an earlier value.
        QObject::connect(beats.get(), &TrackBeats::changed, [this] { ++changes; });
    }

    // A real file, so that the cache can key it.
    QUrl file(const char* name, const QByteArray& content = "audio") {
        const QString path = m_dir.filePath(QString::fromUtf8(name));
        QFile f(path);
        // Truncating lets a second call with the same name replace the content. The file is closed
        // when `f` leaves scope, so the bytes are on disk before anyone keys it.
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        return QUrl::fromLocalFile(path);
    }

    void openReady(const QUrl& url) { openWith(url, playable(30.0), false); }

    // Declared before `beats`, so it is destroyed after it and the cache folder outlasts the
    // object that uses it.
    QTemporaryDir m_dir;
    FakeBeatSource* source = nullptr;
    std::unique_ptr<TrackBeats> beats;
    int changes = 0;
};

TEST_F(TrackBeatsTest, AnalysesOnceTheFileIsReadyAndCachesTheResult) {
    const QUrl url = file("take.wav");
    controller->open(url, false);
    EXPECT_EQ(source->requestCount(), 0u); // not while loading
    EXPECT_EQ(beats->status(), Status::none);
    ASSERT_TRUE(probe->finishLast(playable(30.0)));
    ASSERT_EQ(source->requestCount(), 1u);
    EXPECT_EQ(source->lastRequest().path, url.toLocalFile());
    EXPECT_EQ(beats->status(), Status::analysing);
    EXPECT_FALSE(beats->detected());

    // Taken after the analysis has started, so that only the delivery of the result is counted.
    const int before = changes;
    ASSERT_TRUE(source->deliverLast(FakeBeatSource::finished(steady(96))));
    EXPECT_EQ(beats->status(), Status::ready);
    EXPECT_EQ(beats->detected(), steady(96));
    EXPECT_EQ(changes, before + 1);
    EXPECT_EQ(beats->cache().load(*MediaFileKey::of(url)), steady(96));
}

TEST_F(TrackBeatsTest, ACachedResultShowsAsSoonAsTheFileOpensAndIsNotAnalysedAgain) {
    const QUrl url = file("take.wav");
    openReady(url);
    ASSERT_TRUE(source->deliverLast(FakeBeatSource::finished(steady(120))));
    controller->closeFile();
    EXPECT_EQ(beats->status(), Status::none);
    EXPECT_FALSE(beats->detected());

    // This also brings a new fake with no requests, so the zero expected below covers the reopened
    // file alone.
    makeBeats();
    controller->open(url, false);
    EXPECT_EQ(beats->status(), Status::ready); // still loading
    EXPECT_EQ(beats->detected(), steady(120));
    ASSERT_TRUE(probe->finishLast(playable(30.0)));
    EXPECT_EQ(source->requestCount(), 0u);

    // The file changes: analysed again.
    controller->closeFile();
    // The path is the same but the content is 18 bytes instead of 5, so the stored entry must no
    // longer match.
    file("take.wav", "a longer recording");
    openReady(url);
    EXPECT_EQ(source->requestCount(), 1u);
    EXPECT_FALSE(beats->detected());
}

TEST_F(TrackBeatsTest, AnEntryCachedBeforeTheTonalityShowsItsGridAndIsAnalysedAgainForIt) {
    const QUrl url = file("take.wav");
    const BeatCache::Key key = *MediaFileKey::of(url);
    // Stored with a grid alone, which leaves the entry without a tonality.
    beats->cache().store(key, steady(100));
    Tonality found;
    found.key = MusicalKey{2, MusicalKey::Mode::major};
    found.tuningCents = -31.8;

    controller->open(url, false);
    EXPECT_EQ(beats->status(), Status::ready);
    EXPECT_EQ(beats->detected(), steady(100));
    EXPECT_FALSE(beats->tonality());
    ASSERT_TRUE(probe->finishLast(playable(30.0)));
    ASSERT_EQ(source->requestCount(), 1u);
    // The grid stays in use while the tonality is found.
    EXPECT_EQ(beats->status(), Status::ready);
    EXPECT_EQ(beats->detected(), steady(100));
    EXPECT_TRUE(beats->findsTonality());

    ASSERT_TRUE(source->deliverLast(FakeBeatSource::finished(steady(100), found)));
    EXPECT_FALSE(beats->findsTonality());
    EXPECT_EQ(beats->tonality(), found);
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ(beats->cache().loadEntry(key), (BeatCache::Entry{steady(100), found}));

    // From now on it is all there at once.
    controller->closeFile();
    makeBeats();
    openReady(url);
    EXPECT_EQ(source->requestCount(), 0u);
    EXPECT_EQ(beats->tonality(), found);
}

TEST_F(TrackBeatsTest, AFailedAnalysisForTheTonalityKeepsTheCachedGrid) {
    const QUrl url = file("take.wav");
    beats->cache().store(*MediaFileKey::of(url), steady(100));
    openReady(url);
    ASSERT_TRUE(source->deliverLast(FakeBeatSource::failed()));
    // Still ready, where the same failure without a cached grid ends as unavailable.
    EXPECT_EQ(beats->status(), Status::ready);
    EXPECT_EQ(beats->detected(), steady(100));
    EXPECT_FALSE(beats->tonality());
    EXPECT_FALSE(beats->findsTonality());
    // The failed request is not repeated while the file stays open.
    EXPECT_EQ(source->requestCount(), 1u);
}

TEST_F(TrackBeatsTest, ANewerOpenCancelsTheAnalysisAndDropsItsLateResult) {
    const QUrl first = file("first.wav");
    const QUrl second = file("second.wav");
    openReady(first);
    controller->open(second, false);
    // Cancelled by the open itself, before the second file has finished loading.
    EXPECT_TRUE(source->request(0).cancelled);
    EXPECT_FALSE(source->deliver(0, FakeBeatSource::finished(steady(90))));
    EXPECT_FALSE(beats->detected());
    ASSERT_TRUE(probe->finishLast(playable(30.0)));
    ASSERT_EQ(source->requestCount(), 2u);
    EXPECT_EQ(source->lastRequest().path, second.toLocalFile());
    // The dropped result must not reach the cache either, or it would show at the next open of the
    // first file.
    EXPECT_FALSE(beats->cache().load(*MediaFileKey::of(first)));

    // Reopening the same file keeps its analysis going.
    openReady(second);
    EXPECT_EQ(source->requestCount(), 2u);
    EXPECT_FALSE(source->lastRequest().cancelled);
}

TEST_F(TrackBeatsTest, AnUnreadableFileOrNoSourceLeavesNoGrid) {
    const QUrl url = file("take.wav");
    openReady(url);
    ASSERT_TRUE(source->deliverLast(FakeBeatSource::failed()));
    EXPECT_EQ(beats->status(), Status::unavailable);
    EXPECT_FALSE(beats->detected());
    // A failure leaves no entry behind that could later pass for a result.
    EXPECT_FALSE(beats->cache().load(*MediaFileKey::of(url)));

    // With no source there is nothing to ask, and `source` must not be used from here on: its fake
    // belonged to the object replaced here.
    beats = std::make_unique<TrackBeats>(*controller, nullptr,
                                         BeatCache(m_dir.filePath(QStringLiteral("beats"))));
    controller->closeFile();
    openReady(url);
    EXPECT_EQ(beats->status(), Status::unavailable);
}

} // namespace
