// SPDX-License-Identifier: GPL-3.0-or-later
#include "waveform/TrackWaveform.h"

#include "ControllerFixture.h"
#include "FakeWaveformSource.h"

#include <QFile>
#include <QTemporaryDir>

using namespace lentara;
using namespace lentara::testing_support;

namespace {

using Status = TrackWaveform::Status;

// Drives the waveform by hand. Opening a file goes through the inherited `controller`, the test
// then finishes the probe, and the waveform asks the fake source for a computation. Updates arrive
// only when the test delivers them, so each stage in between can be checked.
class TrackWaveformTest : public ControllerTest {
protected:
    // Members are initialised before this body runs, so the temporary directory is there when the
    // cache path is built.
    TrackWaveformTest() { makeWaveform(); }

    // Called again by a test to imitate a restart: the waveform and source are new, with no
    // requests yet, but the cache directory is the same.
    void makeWaveform() {
        // The old waveform goes first, so that two of them do not follow the same controller.
        waveform.reset();
        auto fake = std::make_unique<FakeWaveformSource>();
        // Taken before the move, which leaves `fake` empty. The waveform owns the source, so this
        // pointer is good only as long as the current waveform lives.
        source = fake.get();
        waveform = std::make_unique<TrackWaveform>(
            *controller, std::move(fake), WaveformCache(m_dir.filePath(QStringLiteral("cache"))));
        // The connection ends with the waveform that sends the signal. `changes` is not reset on a
        // rebuild, so compare it with an earlier reading instead of an absolute count.
        QObject::connect(waveform.get(), &TrackWaveform::changed, [this] { ++changes; });
    }

    // A real file, so that the cache can key it.
    QUrl file(const char* name, const QByteArray& content = "audio") {
        const QString path = m_dir.filePath(QString::fromUtf8(name));
        QFile f(path);
        // Truncating lets a second call with the same name replace the content, which is how a
        // test changes a recording on disk.
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        // `f` is closed and flushed by its destructor on return, so the caller finds the complete
        // file.
        return QUrl::fromLocalFile(path);
    }

    // Opens `url` and lets the probe find it playable.
    void openReady(const QUrl& url, double duration = 2.0) {
        openWith(url, playable(duration), false);
    }

    // Runs the fake computation of the last request to its end: 2 s of bins.
    void computeToTheEnd() {
        // The bins have to come before the finished update, which completes the waveform. A failed
        // ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(source->deliverLast(FakeWaveformSource::exact(0, bins)));
        ASSERT_TRUE(source->deliverLast(FakeWaveformSource::finished(2000)));
    }

    // Declared before `waveform` and so destroyed after it: the cache directory outlives its user.
    QTemporaryDir m_dir;
    FakeWaveformSource* source = nullptr;
    std::unique_ptr<TrackWaveform> waveform;
    int changes = 0;
    // Sent by the fake and also used as the expected result, so a test can compare for equality.
    const std::vector<PeakLevel> bins = FakeWaveformSource::musicBins(2.0);
};

TEST_F(TrackWaveformTest, ComputesOnceTheFileIsReadyShowingWhatIsKnownAndCachesTheResult) {
    const QUrl url = file("take.wav");
    controller->open(url, false);
    EXPECT_EQ(source->requestCount(), 0u); // not while loading
    EXPECT_EQ(waveform->status(), Status::none);
    // The end of the probe, not the opening, starts the computation, because only then is the
    // duration known.
    ASSERT_TRUE(probe->finishLast(playable(2.0)));
    ASSERT_EQ(source->requestCount(), 1u);
    EXPECT_EQ(source->lastRequest().path, url.toLocalFile());
    EXPECT_EQ(source->lastRequest().duration, 2.0);
    EXPECT_EQ(waveform->status(), Status::computing);
    EXPECT_TRUE(waveform->peaks().isEmpty());

    // Opening has already emitted changes, so only those from here on are counted.
    const int before = changes;
    ASSERT_TRUE(source->deliverLast(FakeWaveformSource::coarse({{0.5, 30000}, {1.5, 50000}})));
    EXPECT_EQ(waveform->peaks().coarse().size(), 2u);
    ASSERT_TRUE(source->deliverLast(
        FakeWaveformSource::exact(0, std::vector<PeakLevel>(bins.begin(), bins.begin() + 100))));
    EXPECT_EQ(waveform->peaks().bins().size(), 100u);
    // At least two signals, one for the coarse peaks and one for the first exact bins, so a view
    // can redraw at each stage.
    EXPECT_GT(changes, before + 1);
    // Starts at bin 100, where the first piece of 100 ended. The comparison with `bins` below
    // shows that the pieces join without a gap or overlap.
    ASSERT_TRUE(source->deliverLast(
        FakeWaveformSource::exact(100, std::vector<PeakLevel>(bins.begin() + 100, bins.end()))));
    ASSERT_TRUE(source->deliverLast(FakeWaveformSource::finished(2000)));
    EXPECT_EQ(waveform->status(), Status::complete);
    EXPECT_EQ(waveform->peaks().bins(), bins);

    const auto key = WaveformCache::keyFor(url);
    // A key is optional, so it is checked before it is dereferenced.
    ASSERT_TRUE(key);
    const auto cached = waveform->cache().load(*key);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->bins(), bins);
}

TEST_F(TrackWaveformTest, ACachedWaveformShowsAsSoonAsTheFileOpensAndIsNotComputedAgain) {
    const QUrl url = file("take.wav");
    openReady(url);
    computeToTheEnd();
    // Closing clears what is shown but leaves the cache entry in place, which the rest of the test
    // depends on.
    controller->closeFile();
    EXPECT_TRUE(waveform->peaks().isEmpty());

    // Also after a restart, with a fresh model over the same cache.
    makeWaveform();
    controller->open(url, false);
    // The probe has not finished yet, so these peaks can only come from the cache.
    EXPECT_EQ(waveform->status(), Status::complete); // still loading
    EXPECT_EQ(waveform->peaks().bins(), bins);
    ASSERT_TRUE(probe->finishLast(playable(2.0)));
    // The source is new since the rebuild, so zero means that no computation was asked for, even
    // after the probe finished.
    EXPECT_EQ(source->requestCount(), 0u);
}

TEST_F(TrackWaveformTest, AChangedOrDamagedCacheEntryIsComputedAgainAndReplaced) {
    const QUrl url = file("take.wav");
    openReady(url);
    computeToTheEnd();

    // The file changes: its old waveform does not show.
    file("take.wav", "a longer recording");
    openReady(url);
    ASSERT_EQ(source->requestCount(), 2u);
    EXPECT_TRUE(waveform->peaks().isEmpty());
    computeToTheEnd();

    // The entry is damaged: computed again, then cached again.
    const auto key = WaveformCache::keyFor(url);
    // The key is taken after the rewrite, so it leads to the entry of the current content.
    QFile entry(waveform->cache().pathFor(*key));
    ASSERT_TRUE(entry.open(QIODevice::ReadWrite));
    // Overwrites four bytes near the end and keeps the size, so the damage cannot be noticed from
    // the file length.
    entry.seek(entry.size() - 40);
    entry.write("xxxx");
    entry.close();
    // Closing first matters: reopening a file that is still open keeps its waveform, and the
    // damaged entry would not be read.
    controller->closeFile();
    openReady(url);
    ASSERT_EQ(source->requestCount(), 3u);
    computeToTheEnd();
    controller->closeFile();
    openReady(url);
    // Still three requests after the fourth opening, so the entry written by the last computation
    // replaced the damaged one.
    EXPECT_EQ(source->requestCount(), 3u);
    EXPECT_EQ(waveform->status(), Status::complete);
}

TEST_F(TrackWaveformTest, ANewerOpenCancelsTheComputationAndDropsItsLateUpdates) {
    const QUrl first = file("first.wav");
    const QUrl second = file("second.wav");
    openReady(first);
    ASSERT_TRUE(source->deliver(0, FakeWaveformSource::coarse({{1.0, 40000}})));

    controller->open(second, false);
    // The old computation stops as soon as another file is opened, without waiting for that file's
    // probe.
    EXPECT_TRUE(source->request(0).cancelled);
    EXPECT_TRUE(waveform->peaks().isEmpty());
    // A delivery to a cancelled request is refused, so bins of the first file cannot appear under
    // the second.
    EXPECT_FALSE(source->deliver(0, FakeWaveformSource::exact(0, bins)));
    ASSERT_TRUE(probe->finishLast(playable(2.0)));
    ASSERT_EQ(source->requestCount(), 2u);
    EXPECT_EQ(source->lastRequest().path, second.toLocalFile());

    // Another file chosen while this one still loads.
    const QUrl third = file("third.wav");
    controller->open(file("fourth.wav"), false);
    // The fourth file is replaced before its probe finishes. It gets no request, which is why the
    // total below is three and not four.
    controller->open(third, false);
    EXPECT_TRUE(source->request(1).cancelled);
    ASSERT_TRUE(probe->finishLast(playable(2.0)));
    ASSERT_EQ(source->requestCount(), 3u);
    EXPECT_EQ(source->lastRequest().path, third.toLocalFile());
}

TEST_F(TrackWaveformTest, ReopeningTheSameFileKeepsItsComputationGoing) {
    const QUrl url = file("take.wav");
    openReady(url);
    ASSERT_TRUE(source->deliverLast(FakeWaveformSource::exact(0, {1, 2, 3})));
    // The same file again, with no close in between: the running request and its three bins
    // survive.
    openReady(url);
    EXPECT_EQ(source->requestCount(), 1u);
    EXPECT_FALSE(source->lastRequest().cancelled);
    EXPECT_EQ(waveform->peaks().bins().size(), 3u);
}

TEST_F(TrackWaveformTest, ClosingAFailedLoadOrAnUnreadableFileLeaveNoWaveform) {
    const QUrl url = file("take.wav");
    openReady(url);
    ASSERT_TRUE(source->deliverLast(FakeWaveformSource::exact(0, {1, 2, 3})));
    controller->closeFile();
    EXPECT_TRUE(source->lastRequest().cancelled);
    EXPECT_EQ(waveform->status(), Status::none);
    EXPECT_TRUE(waveform->peaks().isEmpty());

    // The computation above was cancelled before it finished, so nothing was cached and this
    // opening makes a second request.
    openReady(url);
    ASSERT_TRUE(source->deliverLast(FakeWaveformSource::failed()));
    // `unavailable` means the computation failed for an open file, whereas `none` means there is
    // no playable file to show.
    EXPECT_EQ(waveform->status(), Status::unavailable);
    EXPECT_TRUE(waveform->peaks().isEmpty());

    controller->open(file("broken.wav"), false);
    // A default probe result does not count as playable, so the load fails and no third request is
    // made.
    AssetProbeResult broken;
    ASSERT_TRUE(probe->finishLast(broken));
    EXPECT_EQ(waveform->status(), Status::none);
    EXPECT_EQ(source->requestCount(), 2u);
}

} // namespace
