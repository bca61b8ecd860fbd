// SPDX-License-Identifier: GPL-3.0-or-later
// Transposition through the whole engine, heard at SDL's disk driver: the frequency of a shifted
// tone at several speeds in both qualities, the tempo left alone by the offset, the untouched
// samples at no offset, and a change while playing.

#include "player/FfmpegMediaPlayer.h"

#include "AudioFixtures.h"
#include "DiskRecording.h"
#include "EventLoopWait.h"
#include "output/AudioOutput.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace lentara;
namespace fx = lentara::fixtures;

namespace {

constexpr int kRate = 44100;
// How far the length heard may stray from the track's at its speed: the stretchers end within a
// few milliseconds of it, and a block of output dropped or repeated (over 20 ms) shows.
constexpr double kLengthFrames = 0.01 * kRate;

QCoreApplication& app() {
    return testing_support::coreApp("PitchShiftTest");
}

using testing_support::DiskRecording;
using testing_support::expectNoStarvedFrames;
using testing_support::heardLeft;
using testing_support::waitFor;

// Frequency by positive-going zero crossings placed between samples by linear interpolation:
// over a few hundred periods far finer than the 0.1 % asked of the engine.
double frequencyOf(const std::vector<float>& x, size_t from, size_t to) {
    double first = -1;
    double last = -1;
    int crossings = 0;
    for (size_t i = std::max<size_t>(from, 1); i < to && i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (crossings == 0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * static_cast<double>(kRate) / (last - first) : 0.0;
}

double shifted(double frequency, double semitones) {
    return frequency * std::pow(2.0, semitones / 12.0);
}

class PitchShiftTest : public testing::Test {
protected:
    void SetUp() override {
        app();
        ASSERT_TRUE(m_dir.isValid());
        m_disk.emplace(m_dir.filePath(QStringLiteral("played.raw")), QByteArray());
        // Slower than real time (a period of 1024 frames is 23 ms): the decoder, stretching on a
        // busy machine, is never left behind, so what is recorded is what the engine makes.
        startOutput(40);
    }

    // A new output and player, the output waiting `delay` ms after each period it writes.
    void startOutput(int delay) {
        m_player.reset();
        m_output.reset();
        m_disk->setDelay(QByteArray::number(delay));
        m_output = std::make_unique<AudioOutput>();
        const auto error = m_output->start(kRate);
        ASSERT_FALSE(error) << error->toStdString();
        ASSERT_EQ(m_output->sampleRate(), kRate);
        m_player = std::make_unique<FfmpegMediaPlayer>(*m_output);
        m_player->setEndHandler([this] { ++m_ends; });
        m_player->setFailureHandler([this](const MediaPlayerFailure&) { ++m_failures; });
    }

    void TearDown() override {
        m_player.reset();
        m_output.reset();
        m_disk.reset();
    }

    // Plays from where the item stands, once it is loaded and has landed there. The start is
    // not starved: the output waits for the first blocks of a new stretch before it takes any.
    bool play() {
        int landed = 0;
        m_player->seek(m_player->currentTime(), [&](bool) { ++landed; });
        if (!waitFor([&] { return landed > 0; }))
            return false;
        m_player->play();
        return true;
    }

    bool playToEnd() {
        const int ends = m_ends;
        if (!play())
            return false;
        return waitFor([&] { return m_ends > ends || m_failures > 0; }) && m_failures == 0;
    }

    // Every frame the output produced, silence included, with the device closed.
    std::vector<float> recording() {
        m_starved = m_player->starvedFrames();
        m_player.reset();
        m_output.reset();
        return m_disk->frames();
    }

    QString writeWav(const char* name, const fx::Pcm& pcm) {
        const QString file = m_dir.filePath(QString::fromUtf8(name));
        EXPECT_TRUE(fx::writeFile(file, fx::wavBytes(pcm)));
        return file;
    }

    QTemporaryDir m_dir;
    std::optional<DiskRecording> m_disk;
    std::unique_ptr<AudioOutput> m_output;
    std::unique_ptr<FfmpegMediaPlayer> m_player;
    int m_ends = 0;
    int m_failures = 0;
    int64_t m_starved = -1;
};

// --- frequency ------------------------------------------------------------------------------

struct FrequencyCase {
    std::string name;
    double semitones; // cents as hundredths
    double speed;
    TimeStretchQuality quality;
};

std::vector<FrequencyCase> frequencyCases() {
    struct Offset {
        const char* name;
        double semitones;
    };
    const Offset offsets[] = {{"Up2", 2.0}, {"Down12", -12.0}, {"Up50Cents", 0.5}};
    const std::pair<const char*, double> speeds[] = {{"At075", 0.75}, {"At1", 1.0}, {"At15", 1.5}};
    const std::pair<const char*, TimeStretchQuality> qualities[] = {
        {"Voice", TimeStretchQuality::timeDomain}, {"Music", TimeStretchQuality::spectral}};
    std::vector<FrequencyCase> cases;
    for (const auto& o : offsets)
        for (const auto& s : speeds)
            for (const auto& q : qualities)
                cases.push_back(
                    {std::string(o.name) + s.first + q.first, o.semitones, s.second, q.second});
    return cases;
}

class PitchFrequencyTest : public PitchShiftTest,
                           public testing::WithParamInterface<FrequencyCase> {};

// 440 Hz shifted +2 semitones is 493.88 Hz, −12 is 220.00 Hz, +50 cents 452.89 Hz: within 0.1 %
// at every speed in both qualities, and the length is the speed's alone, within 10 ms.
TEST_P(PitchFrequencyTest, AShiftedToneIsHeardAtItsNewFrequency) {
    const FrequencyCase& c = GetParam();
    const double seconds = 1.5;
    const QString file = writeWav("tone.wav", fx::tone(440, seconds, kRate));
    m_player->setRate(c.speed);
    m_player->setPitch(c.semitones);
    m_player->load(file, c.quality);
    ASSERT_TRUE(playToEnd());
    const std::vector<float> sound = heardLeft(recording());
    expectNoStarvedFrames(m_starved);

    const double expectedFrames = seconds * kRate / c.speed;
    EXPECT_NEAR(static_cast<double>(sound.size()), expectedFrames, kLengthFrames);
    // The steady middle, clear of the stretcher's start and end.
    const double heard = frequencyOf(sound, sound.size() / 5, 4 * sound.size() / 5);
    const double expected = shifted(440, c.semitones);
    std::printf("[ %-22s ] heard %.3f Hz, expected %.3f Hz, error %+.4f %%; length %+.0f frames\n",
                c.name.c_str(), heard, expected, 100 * (heard - expected) / expected,
                static_cast<double>(sound.size()) - expectedFrames);
    EXPECT_NEAR(heard / expected, 1.0, 0.001) << heard << " Hz";
}

INSTANTIATE_TEST_SUITE_P(OffsetsSpeedsQualities, PitchFrequencyTest,
                         testing::ValuesIn(frequencyCases()),
                         [](const auto& info) { return info.param.name; });

// --- tempo ----------------------------------------------------------------------------------

struct TempoCase {
    const char* name;
    TimeStretchQuality quality;
};

class PitchTempoTest : public PitchShiftTest, public testing::WithParamInterface<TempoCase> {};

// A click every second stays a click every second at 1.0× when the track is transposed: the
// offset changes the pitch only.
TEST_P(PitchTempoTest, ClicksOneSecondApartStayOneSecondApart) {
    // A quiet 300 Hz bed (never silence) with a 20 ms burst at 2 kHz at every whole second.
    fx::Pcm pcm = fx::tone(300, 5.2, kRate, 2, 0.05);
    for (int64_t i = 0; i < pcm.frames(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        if (std::fmod(t, 1.0) < 0.02 && t > 0.5) {
            const double v = 0.6 * std::sin(2 * M_PI * 2000 * t);
            for (int ch = 0; ch < 2; ++ch) {
                auto& s = pcm.samples[static_cast<size_t>(2 * i + ch)];
                s = static_cast<int16_t>(
                    std::clamp<long>(s + std::lrint(v * 32767), -32768, 32767));
            }
        }
    }
    const QString file = writeWav("clicks.wav", pcm);
    m_player->setPitch(-1.85);
    m_player->load(file, GetParam().quality);
    ASSERT_TRUE(playToEnd());
    const std::vector<float> sound = heardLeft(recording());
    expectNoStarvedFrames(m_starved);
    EXPECT_NEAR(static_cast<double>(sound.size()), 5.2 * kRate, kLengthFrames);

    // Onsets: a 2 ms window whose level rises past a third of the bursts' level.
    const size_t window = kRate / 500;
    std::vector<double> level;
    for (size_t w = 0; w + window <= sound.size(); w += window) {
        double sum = 0;
        for (size_t i = 0; i < window; ++i)
            sum += double(sound[w + i]) * sound[w + i];
        level.push_back(std::sqrt(sum / double(window)));
    }
    std::vector<double> onsets;
    for (size_t k = 1; k < level.size(); ++k) {
        const bool rises = level[k] > 0.2 && level[k - 1] <= 0.2;
        if (rises && (onsets.empty() || double(k * window) / kRate - onsets.back() > 0.5))
            onsets.push_back(double(k * window) / kRate);
    }
    ASSERT_EQ(onsets.size(), 5u);
    for (size_t k = 1; k < onsets.size(); ++k)
        EXPECT_NEAR(onsets[k] - onsets[k - 1], 1.0, 0.005)
            << "between clicks " << k << " and " << k + 1;
}

INSTANTIATE_TEST_SUITE_P(Qualities, PitchTempoTest,
                         testing::Values(TempoCase{"Voice", TimeStretchQuality::timeDomain},
                                         TempoCase{"Music", TimeStretchQuality::spectral}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- no offset ------------------------------------------------------------------------------

// Back at no offset and 1.0× the samples pass through untouched again: after a transposed
// stretch in the middle, the rest of the track is the source frame by frame to its last frame.
TEST_F(PitchShiftTest, BackAtNoOffsetTheSamplesPassThroughUntouched) {
    const QString file = writeWav("counter.wav", fx::counter(3.0, kRate));
    const int64_t total = static_cast<int64_t>(3.0 * kRate);
    // Set before the load and taken back: the item starts untouched.
    m_player->setPitch(3);
    m_player->setPitch(0);
    m_player->load(file, TimeStretchQuality::spectral);
    ASSERT_TRUE(play());
    ASSERT_TRUE(waitFor([&] { return m_player->currentTime() > 0.5; }));
    m_player->setPitch(2);
    ASSERT_TRUE(waitFor([&] { return m_player->currentTime() > 1.0; }));
    m_player->setPitch(0);
    ASSERT_TRUE(waitFor([&] { return m_ends > 0 || m_failures > 0; }));
    ASSERT_EQ(m_failures, 0);
    const std::vector<float> played = recording();

    std::vector<int64_t> index;
    for (size_t i = 0; i + 1 < played.size(); i += 2) {
        if (played[i] != 0.0f || played[i + 1] != 0.0f)
            index.push_back(fx::counterIndex(played[i], played[i + 1]));
    }
    // The start, up to the change: the source from frame 0 on.
    ASSERT_GT(index.size(), static_cast<size_t>(kRate / 2));
    for (size_t i = 0; i < static_cast<size_t>(kRate / 2); ++i)
        ASSERT_EQ(index[i], static_cast<int64_t>(i)) << "frame " << i;
    // The end, from some point after the change back: the source to its last frame.
    ASSERT_EQ(index.back(), total - 1);
    size_t run = 1;
    while (run < index.size() && index[index.size() - 1 - run] == total - 1 - int64_t(run))
        ++run;
    EXPECT_GT(run, static_cast<size_t>(kRate)) << "only " << run << " untouched frames at the end";
}

// --- a change while playing -----------------------------------------------------------------

struct ChangeCase {
    const char* name;
    TimeStretchQuality quality;
    double speed;
};

class PitchChangeTest : public PitchShiftTest, public testing::WithParamInterface<ChangeCase> {};

// Transposed while it plays: the new pitch is heard and stays, with no gap, no click and no step
// in level, and the position heard neither jumps nor runs back. How soon it is heard depends on
// the device's queue, which the disk driver does not have: that figure is measured on the sound
// server by bench/tools/change_latency, not here.
TEST_P(PitchChangeTest, AChangeWhilePlayingIsHeardWithoutAGapOrAJump) {
    const ChangeCase& c = GetParam();
    // Far slower than real time: the change remakes the queued audio from a fresh start of the
    // stretcher, and whether a busy machine does that in time is for the measurement on the
    // sound server; here the engine is never late.
    startOutput(100);
    const double seconds = 2.0;
    const QString file = writeWav("tone.wav", fx::tone(440, seconds, kRate));
    m_player->setRate(c.speed);
    m_player->load(file, c.quality);
    ASSERT_TRUE(play());
    ASSERT_TRUE(waitFor([&] { return m_player->currentTime() > 0.8; }));
    const double changedAt = m_player->currentTime();
    m_player->setPitch(2);
    // The position heard, looked at every millisecond or so through the change, until 0.2 s of
    // the track past it has been heard.
    double previous = changedAt;
    double largestStep = 0;
    bool ranBack = false;
    ASSERT_TRUE(waitFor([&] {
        const double now = m_player->currentTime();
        largestStep = std::max(largestStep, now - previous);
        ranBack = ranBack || now < previous;
        previous = now;
        return now > changedAt + 0.2;
    }));
    EXPECT_FALSE(ranBack);
    EXPECT_LT(largestStep, 0.1);
    ASSERT_TRUE(waitFor([&] { return m_ends > 0 || m_failures > 0; }));
    ASSERT_EQ(m_failures, 0);
    const std::vector<float> sound = heardLeft(recording());
    expectNoStarvedFrames(m_starved);

    // Nothing skipped nor repeated: the length is the track's at this speed.
    const double expectedFrames = seconds * kRate / c.speed;
    EXPECT_NEAR(static_cast<double>(sound.size()), expectedFrames, kLengthFrames);

    // No gap: no silent run over 2 ms.
    size_t quiet = 0;
    size_t longestQuiet = 0;
    for (float x : sound) {
        quiet = std::abs(x) > 1e-4f ? 0 : quiet + 1;
        longestQuiet = std::max(longestQuiet, quiet);
    }
    EXPECT_LE(longestQuiet, static_cast<size_t>(kRate / 500)) << "a silent run";

    // No click: no step between neighbouring samples beyond what the two tones make.
    const double steepest = 0.5 * 2 * M_PI * shifted(440, 2) / kRate;
    double largestJump = 0;
    for (size_t i = 1; i < sound.size(); ++i)
        largestJump = std::max(largestJump, double(std::abs(sound[i] - sound[i - 1])));
    EXPECT_LT(largestJump, 1.25 * steepest);

    // No dropout: every 10 ms window (but the first and last few, where the track starts and
    // ends) keeps over a third of the steady level. The crossfade from the old pitch into the
    // new dips a little: Rubber Band's output needs about 20 ms after a restart to reach its
    // full level, longer than the 11 ms crossfade.
    const size_t window = kRate / 100;
    std::vector<double> levels;
    for (size_t w = 0; w + window <= sound.size(); w += window) {
        double sum = 0;
        for (size_t i = 0; i < window; ++i)
            sum += double(sound[w + i]) * sound[w + i];
        levels.push_back(std::sqrt(sum / double(window)));
    }
    ASSERT_GT(levels.size(), 20u);
    std::vector<double> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    const double steady = sorted[sorted.size() / 2];
    const auto lowest = std::min_element(levels.begin() + 5, levels.end() - 5);
    std::printf("[ %-7s ] lowest 10 ms level %.1f dB under the steady one, at %.2f s\n", c.name,
                20 * std::log10(steady / *lowest), double(lowest - levels.begin()) * 0.01);
    EXPECT_GT(*lowest, steady / 3);

    // Heard: the change was asked for at `changedAt` of the track, which the recording reaches
    // at changedAt / speed. From there 10 ms windows, 2.5 ms apart: the middle of the first one
    // wholly at the new pitch. Printed only: without a device queue the figure is not the one
    // a listener meets.
    const auto at = static_cast<size_t>(changedAt / c.speed * kRate);
    std::optional<double> heardAfter;
    for (size_t w = at; w + window <= sound.size(); w += window / 4) {
        if (std::abs(frequencyOf(sound, w, w + window) / shifted(440, 2) - 1) < 0.01) {
            heardAfter = double(w + window / 2 - at) / kRate;
            break;
        }
    }
    ASSERT_TRUE(heardAfter);
    std::printf("[ %-7s ] the new pitch made %.0f ms of output after the change\n", c.name,
                *heardAfter * 1000);
    // And from then on it stays there.
    EXPECT_NEAR(frequencyOf(sound, at + kRate / 5, sound.size() - kRate / 5) / shifted(440, 2), 1.0,
                0.001);
    EXPECT_NEAR(frequencyOf(sound, kRate / 5, at - kRate / 20) / 440, 1.0, 0.001);
}

INSTANTIATE_TEST_SUITE_P(Qualities, PitchChangeTest,
                         testing::Values(ChangeCase{"Voice", TimeStretchQuality::timeDomain, 1.0},
                                         ChangeCase{"Music", TimeStretchQuality::spectral, 1.0},
                                         ChangeCase{"Music08", TimeStretchQuality::spectral, 0.8}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
