// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/FfmpegAssetProbe.h"

#include "AudioFixtures.h"
#include "EventLoopWait.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace lentara;
namespace fx = lentara::fixtures;

namespace {

// Real files are probed through FfmpegAssetProbe, and the results are awaited by running the Qt
// event loop, which is why the fixture's SetUp makes sure the application exists. A probe returns
// a task handle at once and reports later through its callback; cancelling or dropping the handle
// must silence that callback. The tests cover a good file, a missing one and both ways of giving
// up.
QCoreApplication& app() {
    return testing_support::coreApp("FfmpegAssetProbeTest");
}

using testing_support::waitFor;

class FfmpegAssetProbeTest : public testing::Test {
protected:
    void SetUp() override { app(); }
    QTemporaryDir m_dir;
    FfmpegAssetProbe m_probe;
};

TEST_F(FfmpegAssetProbeTest, ReportsWhatTheControllerChecks) {
    const QString path = m_dir.filePath(QStringLiteral("song.mp3"));
    fx::EncodeOptions o;
    // With no Xing header the file does not state its length, so the duration has to be found
    // another way. The check below accepts 2.000 to 2.052 s, one frame being 1152 / 44100 = 0.026
    // s.
    o.variableBitRate = true;
    o.xingHeader = false;
    o.title = "  Intro ";
    o.artist = "Band";
    ASSERT_EQ(fx::encode(fx::noise(2.0), path, o), "");
    std::vector<AssetProbeResult> results;
    // The handle has to be kept while waiting, since dropping it counts as cancelling.
    auto task = m_probe.probe(path, [&](const AssetProbeResult& r) { results.push_back(r); });
    EXPECT_TRUE(results.empty()); // never from inside the call
    ASSERT_TRUE(waitFor([&] { return !results.empty(); }));
    ASSERT_EQ(results.size(), 1u);
    const AssetProbeResult& r = results[0];
    EXPECT_FALSE(r.error.has_value());
    EXPECT_TRUE(r.isPlayable);
    EXPECT_EQ(r.audioTrackCount, 1);
    // The decoded length: without a LAME header the encoder delay and the padding of the last
    // frame stay in, at most two frames of 1152 samples.
    EXPECT_NEAR(r.duration, 2.0 + 1152.0 / 44100, 1152.0 / 44100);
    // The spaces around the title must survive: the probe hands tags on untrimmed.
    EXPECT_EQ(r.title, QStringLiteral("  Intro "));
    EXPECT_EQ(r.artist, QStringLiteral("Band"));
}

TEST_F(FfmpegAssetProbeTest, AFileThatCannotBeOpenedIsAnErrorNamingIt) {
    std::vector<AssetProbeResult> results;
    auto task = m_probe.probe(m_dir.filePath(QStringLiteral("not here.m4a")),
                              [&](const AssetProbeResult& r) { results.push_back(r); });
    ASSERT_TRUE(waitFor([&] { return !results.empty(); }));
    ASSERT_TRUE(results[0].error.has_value());
    EXPECT_TRUE(results[0].error->contains(QStringLiteral("\u201Cnot here.m4a\u201D")));
}

// The parameter picks the way out: true calls cancel, false destroys the handle.
class CancelTest : public FfmpegAssetProbeTest, public testing::WithParamInterface<bool> {};

TEST_P(CancelTest, ACancelledOrDroppedProbeNeverCompletes) {
    const QString path = m_dir.filePath(QStringLiteral("long.mp3"));
    ASSERT_EQ(fx::encode(fx::noise(20.0), path, fx::EncodeOptions{}), "");
    int completions = 0;
    auto cancelled = m_probe.probe(path, [&](const AssetProbeResult&) { ++completions; });
    // No events are processed between starting the probe and giving it up, so the test does not
    // depend on how fast the probe is.
    if (GetParam())
        cancelled->cancel();
    else
        cancelled.reset();
    // A later probe of the same file finishes; the cancelled one stays silent.
    bool laterDone = false;
    auto later = m_probe.probe(path, [&](const AssetProbeResult&) { laterDone = true; });
    ASSERT_TRUE(waitFor([&] { return laterDone; }));
    // A completion wrongly left in the queue gets these extra rounds to arrive and be counted.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(completions, 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, CancelTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "Cancel" : "Destroy"; });

} // namespace
