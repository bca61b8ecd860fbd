// SPDX-License-Identifier: GPL-3.0-or-later
// The metronome on the real audio output, recorded by SDL's disk driver in its unthrottled mode:
// what was played is compared sample by sample with what the renderer made.
#include "AudioFixtures.h"
#include "EventLoopWait.h"
#include "FakeTaskScheduler.h"
#include "metronome/MetronomeEngine.h"
#include "metronome/MetronomeRenderer.h"
#include "output/AudioOutput.h"
#include "output/OutputBarPlayer.h"
#include "player/FfmpegMediaPlayer.h"
#include "settings/AppPreferences.h"
#include "settings/InMemoryPreferenceStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

using namespace lentara;
using namespace std::chrono_literals;
using testing_support::waitFor;

namespace {

constexpr int kRate = 48000;

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "MetronomeOutputTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

class MetronomeOutputTest : public testing::Test {
protected:
    void SetUp() override {
        application();
        ASSERT_TRUE(m_dir.isValid());
        m_recording = m_dir.filePath(QStringLiteral("output.raw"));
        openOutput("0");
    }

    // A fresh output recorded by the disk driver, which waits `delay` milliseconds per buffer
    // ("0": as fast as the callback runs).
    void openOutput(const char* delay) {
        m_engine.reset();
        m_player.reset();
        m_output.reset();
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(m_recording));
        qputenv("SDL_DISKAUDIODELAY", delay);
        m_output = std::make_unique<AudioOutput>();
        m_player = std::make_unique<OutputBarPlayer>(*m_output);
        m_preferences = std::make_unique<AppPreferences>(m_store);
        m_engine = std::make_unique<MetronomeEngine>(*m_preferences, *m_player, m_scheduler);
        // At a fixed rate, so that the recording's rate is known.
        ASSERT_FALSE(m_output->start(kRate));
        ASSERT_EQ(m_output->sampleRate(), kRate);
    }

    void TearDown() override {
        m_engine.reset();
        m_player.reset();
        m_output.reset();
    }

    // Lets the output run until the bar player has played at least `frames` frames. The
    // recording holds more: the output runs, silent, before the player is attached and after it
    // is detached.
    void playAtLeast(qint64 frames) {
        ASSERT_TRUE(waitFor([&] { return m_player->playerSampleTime().value_or(0) >= frames; }))
            << "the output stopped at " << m_player->playerSampleTime().value_or(-1);
    }

    // The left channel of everything the bar player played, from its first sample on; the right
    // channel must be identical. The output runs before the player is attached, so the recording
    // starts with silence: it is aligned on the first sound of `barBuffer`.
    std::vector<float> recorded(const std::vector<float>& barBuffer, qint64 playedFrames) {
        m_output->stop();
        QFile file(m_recording);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const auto* samples = reinterpret_cast<const float*>(bytes.constData());
        const qsizetype frames = bytes.size() / qsizetype(2 * sizeof(float));
        std::vector<float> left(static_cast<std::size_t>(frames));
        for (qsizetype i = 0; i < frames; ++i) {
            left[std::size_t(i)] = samples[2 * i];
            EXPECT_EQ(samples[2 * i], samples[2 * i + 1]) << "frame " << i;
            if (samples[2 * i] != samples[2 * i + 1]) {
                break;
            }
        }
        const auto firstSound = [](const std::vector<float>& samples) {
            return std::find_if(samples.begin(), samples.end(), [](float x) { return x != 0; }) -
                   samples.begin();
        };
        const auto lead = firstSound(left) - firstSound(barBuffer);
        EXPECT_GE(lead, 0);
        left.erase(left.begin(), left.begin() + std::max<std::ptrdiff_t>(lead, 0));
        EXPECT_GE(qint64(left.size()), playedFrames);
        left.resize(std::min(left.size(), std::size_t(playedFrames)));
        return left;
    }

    // Index of the first frame in [from, to) that differs from gain × barBuffer, played from
    // `start`.
    static qint64 firstMismatch(const std::vector<float>& played, qint64 from, qint64 to,
                                const std::vector<float>& barBuffer, qint64 start, float gain) {
        const auto length = static_cast<qint64>(barBuffer.size());
        for (qint64 i = from; i < to; ++i) {
            if (played[std::size_t(i)] != gain * barBuffer[std::size_t((i - start) % length)]) {
                return i;
            }
        }
        return -1;
    }

    QTemporaryDir m_dir;
    QString m_recording;
    InMemoryPreferenceStore m_store;
    FakeTaskScheduler m_scheduler;
    std::unique_ptr<AudioOutput> m_output;
    std::unique_ptr<OutputBarPlayer> m_player;
    std::unique_ptr<AppPreferences> m_preferences;
    std::unique_ptr<MetronomeEngine> m_engine;
};

TEST_F(MetronomeOutputTest, ClickLoopsWithoutDriftForAMinute) {
    m_engine->setTempo(120);
    m_engine->setVolume(0.5);
    m_engine->start();
    ASSERT_TRUE(m_engine->isRunning());
    playAtLeast(60 * kRate);
    const qint64 frames = *m_player->playerSampleTime();
    m_engine->stop();
    // Sample for sample the rendered bar, repeated, at the metronome's volume.
    const auto barBuffer = MetronomeRenderer::renderBars(MetronomePattern::defaultPattern(), 120,
                                                         DrumVoiceBank(kRate));
    const std::vector<float> played = recorded(barBuffer, frames);
    ASSERT_GE(played.size(), std::size_t(60 * kRate));
    ASSERT_EQ(barBuffer.size(), 96000u);
    EXPECT_EQ(firstMismatch(played, 0, 60 * kRate, barBuffer, 0, 0.5f), -1);

    // And, independently of the renderer: a click starts on every beat, 24 000 frames apart,
    // with quiet just before it.
    for (qint64 beat = 1; beat < 120; ++beat) {
        const qint64 onset = beat * 24000;
        float before = 0;
        float after = 0;
        for (qint64 i = onset - 200; i < onset; ++i) {
            before = std::max(before, std::abs(played[std::size_t(i)]));
        }
        for (qint64 i = onset; i < onset + 200; ++i) {
            after = std::max(after, std::abs(played[std::size_t(i)]));
        }
        EXPECT_LT(before, 1e-3f) << "beat " << beat;
        EXPECT_GT(after, 0.05f) << "beat " << beat;
    }
}

TEST_F(MetronomeOutputTest, TempoChangeReplacesTheLoopAtABufferBoundary) {
    m_engine->setTempo(120);
    m_engine->setVolume(1.0);
    m_engine->start();
    playAtLeast(kRate / 2);

    m_engine->setTempo(90);
    m_scheduler.advance(MetronomeEngine::kRerenderDelay);
    const qint64 scheduledBy = *m_player->playerSampleTime();
    playAtLeast(scheduledBy + 3 * kRate);
    QCoreApplication::processEvents();
    const auto handOver = m_player->barStartSampleTime();
    const qint64 frames = *m_player->playerSampleTime();
    m_engine->stop();
    const DrumVoiceBank bank(kRate);
    const auto before =
        MetronomeRenderer::renderBars(MetronomePattern::defaultPattern(), 120, bank);
    const auto after = MetronomeRenderer::renderBars(MetronomePattern::defaultPattern(), 90, bank);
    const std::vector<float> played = recorded(before, frames);

    ASSERT_TRUE(handOver);
    const qint64 buffer = m_output->bufferFrames();
    EXPECT_EQ(*handOver % buffer, 0) << "the new bar buffer starts with a whole output buffer";
    EXPECT_LE(*handOver, scheduledBy + buffer) << "heard by the next output buffer";
    ASSERT_GT(qint64(played.size()), *handOver + 2 * kRate);
    // No gap, no repeated chunk: the old bar buffer runs exactly up to the hand-over and the new
    // one begins at its first sample there.
    EXPECT_EQ(firstMismatch(played, 0, *handOver, before, 0, 1.0f), -1);
    EXPECT_EQ(firstMismatch(played, *handOver, qint64(played.size()), after, *handOver, 1.0f), -1);
}

TEST_F(MetronomeOutputTest, RestartsFromTheBeginningAfterAStop) {
    m_engine->start();
    playAtLeast(kRate / 4);
    m_engine->stop();
    EXPECT_FALSE(m_player->playerSampleTime());
    m_engine->setPattern(*MetronomePattern::named(u"rock"));
    m_engine->start();
    EXPECT_TRUE(m_engine->isRunning());
    // Once the new bar buffer is heard, it began where the player's counter starts again.
    ASSERT_TRUE(waitFor([&] { return m_player->barStartSampleTime().has_value(); }));
    EXPECT_EQ(m_player->barStartSampleTime(), 0) << "the counter starts again with the bar buffer";
}

// Goertzel: the amplitude of `frequency` in samples[from, from + length).
double amplitudeAt(const std::vector<float>& samples, std::size_t from, std::size_t length,
                   double frequency) {
    const double w = 2 * M_PI * frequency / kRate;
    double s1 = 0;
    double s2 = 0;
    for (std::size_t i = from; i < from + length; ++i) {
        const double s0 = samples[i] + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / double(length);
}

TEST_F(MetronomeOutputTest, PlaysBesideTheTrackEachAtItsOwnVolume) {
    // About real time (21 ms of audio per 20 ms), so that the track's decoder keeps ahead even
    // on a loaded machine under the sanitizers.
    openOutput("20");
    // A steady 440 Hz track at level 0.5, played at volume 0.5; clicks at volume 0.25.
    const QString track = m_dir.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(fixtures::writeFile(track, fixtures::wavBytes(fixtures::tone(440, 20, kRate))));
    FfmpegMediaPlayer media(*m_output);
    m_output->setVolume(AudioOutput::Slot::track, 0.5f);
    double heard = 0;
    media.setTickHandler([&](double seconds) { heard = seconds; });
    media.load(track, TimeStretchQuality::timeDomain);
    media.play();
    ASSERT_TRUE(waitFor([&] { return heard >= 0.5; })) << "the track did not start";

    m_engine->setTempo(120);
    m_engine->setVolume(0.25);
    m_engine->start();
    playAtLeast(4 * kRate);
    m_engine->stop();
    // The track still plays when the recording ends, so that its stop leaves no step in it.
    m_output->stop();

    QFile file(m_recording);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const auto* interleaved = reinterpret_cast<const float*>(bytes.constData());
    std::vector<float> left(std::size_t(bytes.size()) / (2 * sizeof(float)));
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = interleaved[2 * i];
    }

    // Where the clicks are: jumps far steeper than the tone's, which rises at most
    // 0.25 × 2π × 440 / 48 000 ≈ 0.0144 per frame.
    const auto barBuffer = MetronomeRenderer::renderBars(MetronomePattern::defaultPattern(), 120,
                                                         DrumVoiceBank(kRate));
    float barStep = 0;
    for (std::size_t i = 1; i < barBuffer.size(); ++i) {
        barStep = std::max(barStep, std::abs(barBuffer[i] - barBuffer[i - 1]));
    }
    std::vector<std::size_t> onsets;
    float step = 0;
    for (std::size_t i = 1; i < left.size(); ++i) {
        const float d = std::abs(left[i] - left[i - 1]);
        step = std::max(step, d);
        if (d > 0.02f && (onsets.empty() || i - onsets.back() > 4800)) {
            onsets.push_back(i);
        }
    }
    // The steepest click step is the bar buffer's at a quarter, give or take the tone's own step.
    EXPECT_NEAR(step, 0.25f * barStep, 0.0145f);
    ASSERT_GE(onsets.size(), 7u);
    for (std::size_t k = 1; k < onsets.size(); ++k) {
        EXPECT_NEAR(double(onsets[k] - onsets[k - 1]), 24000.0, 64.0) << "click " << k;
    }

    // Between two clicks the track sounds at its own volume: 0.5 × 0.5.
    const std::size_t quiet = onsets[2] + 12000;
    EXPECT_NEAR(amplitudeAt(left, quiet, 4800, 440), 0.25, 0.01);
}

} // namespace
