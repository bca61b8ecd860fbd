// SPDX-License-Identifier: GPL-3.0-or-later
// How well the beat analysis finds the beats, tempo, bars and meter of songs rendered from MIDI
// (tests/support/BeatFixtures.h), decoded and analysed by the real FfmpegBeatSource. Each song
// prints its scores; the speech file must come out without a steady beat.

#include "analysis/FfmpegBeatSource.h"

#include "BeatFixtures.h"
#include "EventLoopWait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

using namespace lentara;
using namespace lentara::beatfixtures;

namespace {

// Collects the truth and the analysis of each song in one shared set of results, which the tests
// then only read and score. The first test to ask for a result triggers all the rendering and
// analysis, and waits for it. Callbacks fill in the outcomes while the event loop runs. An outcome
// that was not rendered, or has no analysis, fails its own test's assertions and leaves the other
// songs to be judged.
struct Outcome {
    bool rendered = false;
    Truth truth;
    std::optional<BeatAnalysis> analysis;
};

// Every song rendered once into a temporary folder and analysed, all at once, on first use.
class SongResults {
public:
    // Built on the first call from a test body, so registering the tests renders nothing.
    static SongResults& instance() {
        static SongResults results;
        return results;
    }
    // An unknown name inserts an empty outcome, which then fails the test's rendered check.
    const Outcome& of(const std::string& name) { return m_outcomes[name]; }
    const Outcome& speech() { return m_speech; }

private:
    SongResults() {
        testing_support::coreApp("BeatAccuracyTest");
        // At full priority: the test measures the results, not how politely they were made.
        FfmpegBeatSource source(FfmpegBeatSource::Options{false});
        // Holds the tasks until the wait is over, because destroying a task stops its callback.
        // Declared after the source, they are also destroyed before it.
        std::vector<std::unique_ptr<BeatTask>> tasks;
        auto start = [&](const QString& path, Outcome& outcome) {
            // The callback keeps a reference to the outcome. That stays valid while more songs are
            // added, since std::map does not move its elements.
            tasks.push_back(source.analyse(
                path, [&outcome](const BeatAnalysis& analysis) { outcome.analysis = analysis; }));
        };
        for (const SongPlan& plan : songSet()) {
            Outcome& outcome = m_outcomes[plan.name];
            const QString path = m_folder.filePath(QString::fromStdString(plan.name) + ".wav");
            // A song that fails to render is never started, and the wait below skips it.
            outcome.rendered = renderSong(plan, path, outcome.truth);
            if (outcome.rendered)
                start(path, outcome);
        }
        const QString speechPath = m_folder.filePath("speech.wav");
        m_speech.rendered = renderSpeech(speechPath);
        if (m_speech.rendered)
            start(speechPath, m_speech);
        // The result of the wait is not used: after 300 seconds without an answer, the songs
        // concerned have no analysis and their tests fail on that.
        testing_support::waitFor(
            [&] {
                for (const auto& [name, outcome] : m_outcomes)
                    if (outcome.rendered && !outcome.analysis)
                        return false;
                return !m_speech.rendered || m_speech.analysis.has_value();
            },
            std::chrono::seconds(300));
    }

    QTemporaryDir m_folder;
    std::map<std::string, Outcome> m_outcomes;
    Outcome m_speech;
};

// Bar starts are picked from the detected beats, so a beat found at the wrong time also lowers the
// bar score.
std::vector<double> barStartsOf(const BeatGrid& grid) {
    std::vector<double> starts;
    for (size_t i = 0; i < grid.beats.size(); ++i)
        if (grid.isBarStart(int64_t(i)))
            starts.push_back(grid.beats[i]);
    return starts;
}

// Every style other than waltz and sixEight is expected in 4/4, so a new style in another meter
// needs its own case.
BeatGrid::Meter meterOf(Style style) {
    switch (style) {
    case Style::waltz:
        return BeatGrid::Meter::threeFour;
    case Style::sixEight:
        return BeatGrid::Meter::sixEight;
    default:
        return BeatGrid::Meter::fourFour;
    }
}

const char* meterName(BeatGrid::Meter meter) {
    switch (meter) {
    case BeatGrid::Meter::threeFour:
        return "3/4";
    case BeatGrid::Meter::sixEight:
        return "6/8";
    default:
        return "4/4";
    }
}

// GoogleTest accepts only letters, digits and underscores here, so "a-b 1" becomes "a_b_1". Names
// that differ only in punctuation would collide. The cast avoids passing a negative char to
// isalnum, which is undefined.
std::string nameOf(const testing::TestParamInfo<SongPlan>& info) {
    std::string name;
    for (const char c : info.param.name)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

class BeatAccuracyTest : public testing::TestWithParam<SongPlan> {};

TEST_P(BeatAccuracyTest, FindsTheBeatsBarsTempoAndMeter) {
    const SongPlan& plan = GetParam();
    const Outcome& outcome = SongResults::instance().of(plan.name);
    ASSERT_TRUE(outcome.rendered) << "fluidsynth and the General MIDI sound font are needed";
    ASSERT_TRUE(outcome.analysis.has_value());
    ASSERT_EQ(outcome.analysis->kind, BeatAnalysis::Kind::finished);
    const BeatGrid& grid = outcome.analysis->grid;
    const double beatF = fMeasure(outcome.truth.beats, grid.beats);
    const double barF = fMeasure(outcome.truth.barStarts, barStartsOf(grid));
    const TempoVerdict verdict = tempoVerdict(outcome.truth.bpm, grid.bpm);
    // Printed before the expectations, so a song that misses a threshold still shows all its
    // scores.
    std::printf("%-24s beat F %.3f  tempo %6.1f (true %6.1f, %s)  bar F %.3f  meter %s  "
                "confidence %.2f\n",
                plan.name.c_str(), beatF, grid.bpm, outcome.truth.bpm, verdictName(verdict), barF,
                meterName(grid.meter), grid.confidence);

    // Songs with drums and no glide must reach 0.95 on beats; a song without drums, or with a
    // glide, needs 0.85.
    const bool plain = hasDrums(plan) && plan.glide == 0;
    EXPECT_GE(beatF, plain ? 0.95 : 0.85);
    // The set is smaller than twenty songs: no tempo at the wrong level at all.
    EXPECT_EQ(verdict, TempoVerdict::right);
    EXPECT_GE(barF, 0.85);
    EXPECT_EQ(grid.meter, meterOf(plan.style));
    EXPECT_TRUE(grid.isSteady());
}

// songSet is called here and again in SongResults, and the two are matched by name, so it must
// return the same unique names each time.
INSTANTIATE_TEST_SUITE_P(Songs, BeatAccuracyTest, testing::ValuesIn(songSet()), nameOf);

TEST(BeatAccuracySpeechTest, SpeechHasNoSteadyBeat) {
    const Outcome& outcome = SongResults::instance().speech();
    ASSERT_TRUE(outcome.rendered) << "espeak-ng is needed";
    ASSERT_TRUE(outcome.analysis.has_value());
    ASSERT_EQ(outcome.analysis->kind, BeatAnalysis::Kind::finished);
    std::printf("speech confidence %.2f\n", outcome.analysis->grid.confidence);
    // Checks the number as well as the verdict, so isSteady must agree with the threshold it is
    // compared with.
    EXPECT_LT(outcome.analysis->grid.confidence, BeatGrid::kSteadyConfidence);
    EXPECT_FALSE(outcome.analysis->grid.isSteady());
}

} // namespace
