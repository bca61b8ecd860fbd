// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/FfmpegBeatSource.h"

#include "AudioFixtures.h"
#include "EventLoopWait.h"

#include <QTemporaryDir>

#include <cmath>

#include <gtest/gtest.h>

using namespace lentara;
namespace fx = lentara::fixtures;

namespace {

// Checks how a beat analysis is delivered and cancelled, rather than how accurate it is. Each test
// starts a worker through a source, then runs the event loop until the callback arrives or no
// workers remain. The worker count is shared by all sources, so each test has to end with it at
// zero or it would disturb the next one.
class FfmpegBeatSourceTest : public testing::Test {
protected:
    void SetUp() override {
        testing_support::coreApp("FfmpegBeatSourceTest");
        ASSERT_TRUE(m_folder.isValid());
    }

    void TearDown() override {
        // Cancelled workers end on their own; the next test starts with none.
        EXPECT_TRUE(testing_support::waitFor([] { return FfmpegBeatSource::runningWorkers() == 0; }));
    }

    // A short beat made here, once for the whole program: a decaying low thump every half
    // second. (Not a synthesiser's render: this test also runs under ThreadSanitizer, whose
    // runtime cannot start another program from a process with threads.)
    QString song() {
        // Static, so the file outlives the single test that makes it and is removed when the
        // program ends.
        static QTemporaryDir folder;
        static const QString path = [] {
            const QString p = folder.filePath("song.wav");
            // Only the shape of this buffer matters, because the loop overwrites every sample.
            fx::Pcm pcm = fx::tone(55, 10, 44100, 2, 0);
            for (int64_t i = 0; i < pcm.frames(); ++i) {
                // 22050 frames are half a second at 44100 Hz, so t restarts at every beat: frame
                // 33075 is 0.25 s into the second one.
                const double t = double(i % 22050) / 44100;
                // Beats 0, 4, 8 and so on are louder, marking bars of four.
                const double accent = (i / 22050) % 4 == 0 ? 0.8 : 0.5;
                // The short click has less than half its strength left when the thump peaks at
                // about 4 ms, so the sum stays below 1 and fits in 16 bits.
                const double v = accent * std::exp(-t * 30) * std::sin(2 * M_PI * 60 * t) +
                                 0.3 * std::exp(-t * 200) * std::sin(2 * M_PI * 1800 * t);
                for (int c = 0; c < pcm.channels; ++c)
                    pcm.samples[size_t(i * pcm.channels + c)] = int16_t(std::lrint(v * 32767));
            }
            // An empty path reports that writing failed; callers assert on it before analysing.
            return fx::writeFile(p, fx::wavBytes(pcm)) ? p : QString();
        }();
        return path;
    }

    QTemporaryDir m_folder;
    FfmpegBeatSource m_source;
};

TEST_F(FfmpegBeatSourceTest, DeliversTheGridOnceOnTheMainThread) {
    const QString path = song();
    ASSERT_FALSE(path.isEmpty());
    int calls = 0;
    BeatAnalysis result;
    bool onMain = false;
    // The task is kept in a variable because dropping it would cancel the analysis.
    auto task = m_source.analyse(path, [&](const BeatAnalysis& analysis) {
        ++calls;
        result = analysis;
        onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    // analyse must return before it delivers: nothing arrives until the event loop runs.
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(testing_support::waitFor([&] { return calls > 0; }));
    // Once the workers have ended, one more round of events would bring out a second callback
    // still in the queue.
    EXPECT_TRUE(testing_support::waitFor([] { return FfmpegBeatSource::runningWorkers() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(result.kind, BeatAnalysis::Kind::finished);
    // One beat every half second is 60 / 0.5 = 120 beats per minute.
    EXPECT_NEAR(result.grid.bpm, 120, 2);
}

TEST_F(FfmpegBeatSourceTest, UnreadableFileFails) {
    const QString path = m_folder.filePath("not-audio.mp3");
    ASSERT_TRUE(fx::writeFile(path, QByteArray(4096, 'x')));
    std::optional<BeatAnalysis> result;
    auto task = m_source.analyse(path, [&](const BeatAnalysis& analysis) { result = analysis; });
    ASSERT_TRUE(testing_support::waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(result->kind, BeatAnalysis::Kind::failed);
}

TEST_F(FfmpegBeatSourceTest, DestroyedTaskNeverCallsBack) {
    const QString path = song();
    ASSERT_FALSE(path.isEmpty());
    bool called = false;
    auto task = m_source.analyse(path, [&](const BeatAnalysis&) { called = true; });
    // Dropped straight after the start, when the worker may still be busy.
    task.reset();
    ASSERT_TRUE(testing_support::waitFor([] { return FfmpegBeatSource::runningWorkers() == 0; }));
    // Runs whatever the worker queued before it ended, so a late delivery would show up here.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST_F(FfmpegBeatSourceTest, DestroyedSourceLeavesItsWorkersToEnd) {
    const QString path = song();
    ASSERT_FALSE(path.isEmpty());
    bool called = false;
    // Declared outside the block so that the task outlives its source.
    std::unique_ptr<BeatTask> task;
    {
        FfmpegBeatSource source;
        task = source.analyse(path, [&](const BeatAnalysis&) { called = true; });
    }
    // The count is static, so it can still be read after the source is gone.
    ASSERT_TRUE(testing_support::waitFor([] { return FfmpegBeatSource::runningWorkers() == 0; }));
    QCoreApplication::processEvents();
    // The task is still alive here, so it is the end of the source that keeps the callback from
    // running.
    EXPECT_FALSE(called);
}

} // namespace
