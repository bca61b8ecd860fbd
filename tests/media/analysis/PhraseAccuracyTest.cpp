// SPDX-License-Identifier: GPL-3.0-or-later
// How well Find Phrases splits a spoken lesson (tests/support/PhraseFixtures.h), decoded and
// searched by the real FfmpegPhraseSource: each phrase's start against where its sentence's sound
// begins, F-measure at ±50 ms; no start ever after the sound it leads (a stop there would let
// some of it through); none inside a sentence; clean, under noise at 20 dB SNR and over a quiet
// music bed. Music that never rests has no pauses.

#include "analysis/FfmpegPhraseSource.h"

#include "BeatFixtures.h"
#include "EventLoopWait.h"
#include "PhraseFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

using namespace lentara;
using namespace lentara::phrasefixtures;

namespace {

struct Case {
    const char* name;
    Bed bed;
};

class PhraseAccuracyTest : public testing::TestWithParam<Case> {
protected:
    static QTemporaryDir& folder() {
        static QTemporaryDir dir;
        return dir;
    }
};

TEST_P(PhraseAccuracyTest, StartsEachPhraseJustBeforeItsSoundAndNeverInsideOne) {
    const Case c = GetParam();
    const auto lesson = renderLesson(folder(), c.bed);
    ASSERT_TRUE(lesson) << "espeak-ng, fluidsynth, the General MIDI sound font and sox are needed";
    const QString path = folder().filePath(QStringLiteral("%1.wav").arg(c.name));
    ASSERT_TRUE(writeLesson(*lesson, path));
    const std::atomic<bool> stop{false};
    const auto found = FfmpegPhraseSource::findHere(path, stop);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->kind, PhraseAnalysis::Kind::finished);
    const std::vector<double>& starts = found->starts;
    const double f = beatfixtures::fMeasure(lesson->onsets, starts, 0.05);
    // Each sentence's onset less the start found for it (the one nearest).
    double earliest = 1e9;
    double latest = -1e9;
    int inside = 0;
    for (size_t s = 0; s < lesson->onsets.size(); ++s) {
        double best = 1e9;
        for (const double t : starts)
            if (std::abs(t - lesson->onsets[s]) < std::abs(best))
                best = t - lesson->onsets[s];
        earliest = std::min(earliest, best);
        latest = std::max(latest, best);
    }
    for (const double t : starts)
        for (size_t s = 0; s < lesson->onsets.size(); ++s)
            if (t > lesson->onsets[s] && t < lesson->offsets[s])
                ++inside;
    std::printf("%-6s phrases %zu (true %zu)  F(±50 ms) %.3f  start − onset %+.1f…%+.1f ms  "
                "inside a sentence %d\n",
                c.name, starts.size(), lesson->onsets.size(), f, earliest * 1000, latest * 1000,
                inside);
    if (f < 0.95 || inside > 0) {
        for (const double t : starts)
            std::printf("  start %.3f\n", t);
        for (const double t : lesson->onsets)
            std::printf("  onset %.3f\n", t);
    }
    EXPECT_GE(f, 0.95);
    EXPECT_EQ(inside, 0);
    EXPECT_LT(latest, 0) << "a start after its sentence's sound begins";
}

INSTANTIATE_TEST_SUITE_P(Lessons, PhraseAccuracyTest,
                         testing::Values(Case{"clean", Bed::clean}, Case{"noise", Bed::noise},
                                         Case{"music", Bed::music}),
                         [](const auto& info) { return std::string(info.param.name); });

// A song without rests: nothing to split at.
TEST(PhraseAccuracyMusicTest, MusicWithoutRestsHasNoPauses) {
    QTemporaryDir folder;
    beatfixtures::Truth truth;
    const QString path = folder.filePath(QStringLiteral("rock.wav"));
    ASSERT_TRUE(
        beatfixtures::renderSong({"rock", beatfixtures::Style::rock, 120, 0, 0, 12}, path, truth))
        << "fluidsynth and the General MIDI sound font are needed";
    const std::atomic<bool> stop{false};
    const auto found = FfmpegPhraseSource::findHere(path, stop);
    ASSERT_TRUE(found);
    EXPECT_LE(found->starts.size(), 1u);
}

} // namespace
