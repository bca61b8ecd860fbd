// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/FfmpegSpectrumSource.h"

#include "AudioFixtures.h"
#include "EventLoopWait.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>

using namespace lentara;
namespace fx = lentara::fixtures;

namespace {

// Three seconds of A4, then three of C5 and E5 together, each with its second harmonic: made here
// (this test also runs under ThreadSanitizer, which cannot start another program).
fx::Pcm twoParts() {
    // The loop below overwrites every sample, so this tone only supplies the length, rate and
    // channel count.
    fx::Pcm pcm = fx::tone(440, 6, 44100, 2, 0);
    auto sine = [](double midi, double t) {
        // Key 69 gives 440 Hz, 72 about 523.3 Hz and 76 about 659.3 Hz.
        const double f = 440 * std::exp2((midi - 69) / 12);
        return std::sin(2 * M_PI * f * t) + 0.4 * std::sin(4 * M_PI * f * t);
    };
    for (int64_t i = 0; i < pcm.frames(); ++i) {
        const double t = double(i) / pcm.rate;
        // Neither part can clip: the peaks stay within 0.3 * 1.4 = 0.42 and 0.2 * 2.8 = 0.56 of
        // full scale.
        const double v = t < 3 ? 0.3 * sine(69, t) : 0.2 * (sine(72, t) + sine(76, t));
        for (int c = 0; c < pcm.channels; ++c)
            pcm.samples[size_t(i * pcm.channels + c)] = int16_t(std::lrint(v * 32767));
    }
    return pcm;
}

// Rounds each pitch to its nearest key, so 68.8 counts as 69. The spectrum's order is kept, so
// comparing with {72, 76} also requires the lower note first.
std::vector<int> notesOf(const NoteSpectrum& spectrum) {
    std::vector<int> notes;
    for (const SoundingNote& note : spectrum.notes)
        notes.push_back(int(std::lround(note.pitch)));
    return notes;
}

struct Format {
    const char* name;
    const char* extension;
};

class FfmpegSpectrumSourceTest : public testing::TestWithParam<Format> {
protected:
    void SetUp() override {
        testing_support::coreApp("FfmpegSpectrumSourceTest");
        // A fatal failure here skips the test body but not TearDown, which then resets an empty
        // pointer.
        ASSERT_TRUE(m_folder.isValid());
        m_path = m_folder.filePath(QStringLiteral("parts.") + GetParam().extension);
        const fx::Pcm pcm = twoParts();
        if (QLatin1String(GetParam().extension) == QLatin1String("wav"))
            ASSERT_TRUE(fx::writeFile(m_path, fx::wavBytes(pcm)));
        else
            ASSERT_EQ(fx::encode(pcm, m_path, {}), "");
    }

    void TearDown() override {
        // The task destroyed: its worker ends on its own, without anyone waiting.
        m_task.reset();
        // The worker count is shared by all sources, so each test waits for zero before the next
        // one starts.
        EXPECT_TRUE(
            testing_support::waitFor([] { return FfmpegSpectrumSource::runningWorkers() == 0; }));
    }

    // Opens the file; spectra are collected in `m_spectra`.
    void open() {
        m_task = m_source.open(m_path, [this](const NoteSpectrum& spectrum) {
            // Delivery on the application's thread is what lets the tests read `m_spectra` without
            // a lock.
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            m_spectra.push_back(spectrum);
        });
    }

    // The spectrum at `seconds`, asked for alone.
    NoteSpectrum at(double seconds) {
        // Counted before the request, so an earlier spectrum can't pass for the answer. After a
        // timeout the result is the previous spectrum, or a default one if none ever came.
        const size_t before = m_spectra.size();
        m_task->request(seconds);
        EXPECT_TRUE(testing_support::waitFor([&] { return m_spectra.size() > before; }));
        return m_spectra.empty() ? NoteSpectrum() : m_spectra.back();
    }

    QTemporaryDir m_folder;
    QString m_path;
    FfmpegSpectrumSource m_source;
    // The task's callback writes to `m_spectra`, which is destroyed before this member, so
    // TearDown resets the task while both still exist.
    std::unique_ptr<SpectrumTask> m_task;
    std::vector<NoteSpectrum> m_spectra;
};

TEST_P(FfmpegSpectrumSourceTest, NamesTheNotesAtEachTimeAskedForForwardAndBack) {
    open();
    const NoteSpectrum first = at(1.5);
    EXPECT_EQ(first.seconds, 1.5);
    EXPECT_EQ(first.levels.size(), size_t(NoteSpectrum::kBins));
    EXPECT_EQ(notesOf(first), std::vector<int>{69});
    EXPECT_EQ(notesOf(at(4.5)), (std::vector<int>{72, 76}));
    // Back, past what is kept: a seek, exact in the compressed file too.
    EXPECT_EQ(notesOf(at(0.8)), std::vector<int>{69});
    EXPECT_EQ(notesOf(at(5.2)), (std::vector<int>{72, 76}));
    // Past the end: silence, but still an answer.
    const NoteSpectrum after = at(30);
    EXPECT_TRUE(after.notes.empty());
    EXPECT_EQ(after.seconds, 30);
}

TEST_P(FfmpegSpectrumSourceTest, FollowsPlaybackByReadingOnWithoutSeeking) {
    open();
    at(0.2);
    // The counter is static and carries over between tests, so only its change counts. It is read
    // after the first answer, leaving out any seek made to get started.
    const int seeks = FfmpegSpectrumSource::seeksMade();
    // About thirty steps of a thirtieth of a second, all within the A4 part.
    for (double t = 0.25; t < 1.25; t += 1.0 / 30)
        EXPECT_EQ(notesOf(at(t)), std::vector<int>{69}) << t;
    EXPECT_EQ(FfmpegSpectrumSource::seeksMade(), seeks);
}

TEST_P(FfmpegSpectrumSourceTest, ANewerRequestReplacesOneNotBegunAndNothingComesAfterTheTaskGoes) {
    open();
    // One full answer first, so the burst below meets a task already at work; clearing then leaves
    // only the burst's spectra to count.
    at(1.0);
    m_spectra.clear();
    // These go out without returning to the event loop. The last asks for 3.5 + 49 * 0.01,
    // computed the same way in the wait below, so the exact comparison holds.
    for (int i = 0; i < 50; ++i)
        m_task->request(3.5 + i * 0.01);
    ASSERT_TRUE(testing_support::waitFor(
        [&] { return !m_spectra.empty() && m_spectra.back().seconds == 3.5 + 49 * 0.01; }));
    // Fewer than 50 answers means at least one request was replaced before it was begun.
    EXPECT_LT(m_spectra.size(), 50u);

    m_task->request(2.0);
    m_task.reset();
    const size_t delivered = m_spectra.size();
    // Sleeping runs no events: a worker still busy gets time to finish and post its result, which
    // processEvents would then deliver and the final count reveal.
    QThread::msleep(50);
    testing_support::waitFor([] { return FfmpegSpectrumSource::runningWorkers() == 0; });
    QCoreApplication::processEvents();
    EXPECT_EQ(m_spectra.size(), delivered);
}

INSTANTIATE_TEST_SUITE_P(Formats, FfmpegSpectrumSourceTest,
                         testing::Values(Format{"Wav", "wav"}, Format{"Mp3", "mp3"}),
                         [](const testing::TestParamInfo<Format>& info) {
                             return std::string(info.param.name);
                         });

TEST(FfmpegSpectrumSourceFailureTest, AFileThatCannotBeReadGivesSpectraWithoutLevels) {
    testing_support::coreApp("FfmpegSpectrumSourceTest");
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("text.mp3"));
    ASSERT_TRUE(fx::writeFile(path, QByteArray("not audio at all")));
    FfmpegSpectrumSource source;
    std::optional<NoteSpectrum> got;
    // The callback holds `got` by reference; declared earlier, it outlives the task.
    auto task = source.open(path, [&](const NoteSpectrum& spectrum) { got = spectrum; });
    task->request(1.0);
    ASSERT_TRUE(testing_support::waitFor([&] { return got.has_value(); }));
    EXPECT_TRUE(got->levels.empty());
    EXPECT_TRUE(got->notes.empty());
    task.reset();
    EXPECT_TRUE(
        testing_support::waitFor([] { return FfmpegSpectrumSource::runningWorkers() == 0; }));
}

} // namespace
