// The metronome on the real audio output, recorded by SDL's disk driver in its unthrottled mode:
// what was played is compared sample by sample with what the renderer made.
#include "AppPreferences.h"
#include "AudioOutput.h"
#include "FakeTaskScheduler.h"
#include "InMemoryPreferenceStore.h"
#include "MetronomeEngine.h"
#include "MetronomeRenderer.h"
#include "OutputLoopPlayer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>

using namespace lentara;
using namespace std::chrono_literals;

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
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(m_recording));
        qputenv("SDL_DISKAUDIODELAY", "0");
        m_output = std::make_unique<AudioOutput>();
        m_player = std::make_unique<OutputLoopPlayer>(*m_output);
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

    // Lets the output run until the loop player has played at least `frames` frames. The
    // recording holds more: the output runs, silent, before the player is attached and after it
    // is detached.
    void playAtLeast(qint64 frames) {
        QElapsedTimer timer;
        timer.start();
        while (m_player->playerSampleTime().value_or(0) < frames && timer.elapsed() < 60000) {
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
    }

    // The left channel of everything the loop player played, from its first sample on; the right
    // channel must be identical. The output runs before the player is attached, so the recording
    // starts with silence: it is aligned on the first sound of `loop`.
    std::vector<float> recorded(const std::vector<float>& loop, qint64 playedFrames) {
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
        const auto lead = firstSound(left) - firstSound(loop);
        EXPECT_GE(lead, 0);
        left.erase(left.begin(), left.begin() + std::max<std::ptrdiff_t>(lead, 0));
        EXPECT_GE(qint64(left.size()), playedFrames);
        left.resize(std::min(left.size(), std::size_t(playedFrames)));
        return left;
    }

    // Index of the first frame in [from, to) that differs from gain × loop, played from `start`.
    static qint64 firstMismatch(const std::vector<float>& played, qint64 from, qint64 to,
                                const std::vector<float>& loop, qint64 start, float gain) {
        const auto length = static_cast<qint64>(loop.size());
        for (qint64 i = from; i < to; ++i) {
            if (played[std::size_t(i)] != gain * loop[std::size_t((i - start) % length)]) {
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
    std::unique_ptr<OutputLoopPlayer> m_player;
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
    const auto loop = MetronomeRenderer::renderLoop(MetronomePattern::defaultPattern(), 120,
                                                    DrumVoiceBank(kRate));
    const std::vector<float> played = recorded(loop, frames);
    ASSERT_GE(played.size(), std::size_t(60 * kRate));
    ASSERT_EQ(loop.size(), 96000u);
    EXPECT_EQ(firstMismatch(played, 0, 60 * kRate, loop, 0, 0.5f), -1);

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
    const auto handOver = m_player->loopStartSampleTime();
    const qint64 frames = *m_player->playerSampleTime();
    m_engine->stop();
    const DrumVoiceBank bank(kRate);
    const auto before =
        MetronomeRenderer::renderLoop(MetronomePattern::defaultPattern(), 120, bank);
    const auto after = MetronomeRenderer::renderLoop(MetronomePattern::defaultPattern(), 90, bank);
    const std::vector<float> played = recorded(before, frames);

    ASSERT_TRUE(handOver);
    const qint64 buffer = m_output->bufferFrames();
    EXPECT_EQ(*handOver % buffer, 0) << "the new loop starts with a whole output buffer";
    EXPECT_LE(*handOver, scheduledBy + buffer) << "heard by the next output buffer";
    ASSERT_GT(qint64(played.size()), *handOver + 2 * kRate);
    // No gap, no repeated chunk: the old loop runs exactly up to the hand-over and the new one
    // begins at its first sample there.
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
    QCoreApplication::processEvents();
    QThread::msleep(50);
    EXPECT_EQ(m_player->loopStartSampleTime(), 0) << "the counter starts again with the loop";
}

} // namespace
