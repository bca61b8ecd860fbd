// SPDX-License-Identifier: GPL-3.0-or-later
#include "waveform/FfmpegWaveformSource.h"

#include "AudioFixtures.h"
#include "EventLoopWait.h"
#include "decode/FfmpegMediaFile.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>

using namespace lentara;
namespace fx = lentara::fixtures;

namespace {

// Writes short files whose level over time is known, runs the waveform source on them and checks
// the updates it sends back through the event loop: coarse pictures first, then exact bins without
// gaps, then a closing update. The parameterized tests repeat this for four encodings, folding the
// updates into one set of peaks and comparing its bins with the known level. The task returned by
// a computation has to be kept while updates are wanted, since destroying it cancels the work. The
// count of running workers is shared by all sources, so tests wait for it to reach zero before
// concluding that nothing more will come.
constexpr int kRate = 44100;

QCoreApplication& app() {
    return testing_support::coreApp("FfmpegWaveformSourceTest");
}

// A safety limit only: a fault must not hang the run.
bool waitFor(const std::function<bool()>& done) {
    return testing_support::waitFor(done, std::chrono::seconds(120));
}

// A 330 Hz tone whose level follows `envelope(seconds)`.
fx::Pcm shaped(double seconds, const std::function<double(double)>& envelope) {
    // The envelope has to stay between 0 and 1, as samples are narrowed to 16 bits without
    // clamping: 0.8 peaks at 26214.
    fx::Pcm pcm{kRate, 2, {}};
    const auto frames = static_cast<int64_t>(seconds * kRate);
    pcm.samples.resize(static_cast<size_t>(2 * frames));
    for (int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // A period is about 134 frames, so a bin of at least half that reaches the envelope's
        // level whatever phase it starts at.
        const double v = envelope(t) * std::sin(2 * M_PI * 330 * t);
        // The right channel is quieter: channels are folded by maximum.
        pcm.samples[static_cast<size_t>(2 * i)] = static_cast<int16_t>(std::lrint(v * 32767));
        // At an envelope of 0.8 this channel peaks at 0.4; folding by mean would give 0.6 and miss
        // the expected 0.8.
        pcm.samples[static_cast<size_t>(2 * i + 1)] =
            static_cast<int16_t>(std::lrint(0.5 * v * 32767));
    }
    return pcm;
}

struct Format {
    const char* name;
    const char* extension;
    const char* muxer; // "wav-by-hand": PCM written without FFmpeg
    const char* encoder;
    // Sets two encoder options together in make(): variable bit rate on, Xing header off.
    bool vbrWithoutHeader = false;
    // Error allowed in the mean level of a stretch; single bins may stray 2.5 times as far
    // (lossy codecs ring).
    double tolerance = 0.01;
};

// For a level of 0.8, a tolerance of 0.04 accepts a mean from 0.76 to 0.84 and single bins from
// 0.7 to 0.9; 0.002 accepts 0.798 to 0.802 and 0.795 to 0.805.
const Format kFormats[] = {
    {"Wav", "wav", "wav-by-hand", "", false, 0.002},
    {"Flac", "flac", "flac", "flac", false, 0.002},
    {"Mp3VbrWithoutHeader", "mp3", "mp3", "libmp3lame", true, 0.04},
    {"M4a", "m4a", "ipod", "aac", false, 0.04},
};

// GoogleTest puts this into the test's name, so each format's name has to be unique and free of
// spaces and punctuation.
std::string nameOf(const testing::TestParamInfo<Format>& info) {
    return info.param.name;
}

class FfmpegWaveformSourceTest : public testing::TestWithParam<Format> {
protected:
    void SetUp() override { app(); }

    // The tasks were locals of the test body or of computeAll, so they are already destroyed here,
    // while m_source still exists.
    void TearDown() override {
        // Cancelled workers end on their own; the next test starts with none.
        EXPECT_TRUE(waitFor([] { return FfmpegWaveformSource::runningWorkers() == 0; }));
    }

    QString make(const fx::Pcm& pcm, const QString& stem) {
        const Format& format = GetParam();
        const QString path =
            m_dir.filePath(stem + QLatin1Char('.') + QLatin1String(format.extension));
        if (std::strcmp(format.muxer, "wav-by-hand") == 0) {
            EXPECT_TRUE(fx::writeFile(path, fx::wavBytes(pcm)));
        } else {
            fx::EncodeOptions o;
            o.muxer = format.muxer;
            o.encoder = format.encoder;
            o.variableBitRate = format.vbrWithoutHeader;
            o.xingHeader = !format.vbrWithoutHeader;
            // An empty string means the encoding worked. EXPECT is used because ASSERT cannot
            // stand in a function that returns a value.
            EXPECT_EQ(fx::encode(pcm, path, o), "");
        }
        return path;
    }

    // The length the probe would find.
    static double durationOf(const QString& path) {
        // A file that does not open gives 0, which is then passed on as the duration.
        const auto opened = FfmpegMediaFile::open(path);
        return opened.file ? opened.file->info().duration : 0;
    }

    // Runs a computation to its end and gathers every update.
    std::vector<WaveformUpdate> computeAll(const QString& path) {
        std::vector<WaveformUpdate> updates;
        bool ended = false;
        // Declared after the variables its callback captures, the task is destroyed before them,
        // so no update can reach them once they are gone.
        auto task = m_source.compute(path, durationOf(path), [&](const WaveformUpdate& u) {
            updates.push_back(u);
            ended =
                u.kind == WaveformUpdate::Kind::finished || u.kind == WaveformUpdate::Kind::failed;
        });
        EXPECT_TRUE(updates.empty()); // never from inside the call
        EXPECT_TRUE(waitFor([&] { return ended; }));
        return updates;
    }

    // The exact peaks the updates add up to.
    static WaveformPeaks assemble(const std::vector<WaveformUpdate>& updates) {
        WaveformPeaks peaks;
        bool exactSeen = false;
        for (const WaveformUpdate& u : updates) {
            // The grid comes from the first update, whatever its kind, and later updates do not
            // replace it.
            if (!peaks.grid().isValid())
                peaks = WaveformPeaks(u.grid, 0);
            switch (u.kind) {
            case WaveformUpdate::Kind::coarse:
                EXPECT_FALSE(exactSeen) << "a coarse picture after exact bins";
                peaks.setCoarse(u.coarse);
                break;
            case WaveformUpdate::Kind::exact:
                exactSeen = true;
                EXPECT_TRUE(peaks.appendExact(u.firstBin, u.bins)) << "a gap at bin " << u.firstBin;
                break;
            case WaveformUpdate::Kind::finished:
                peaks.finish(u.totalFrames);
                break;
            case WaveformUpdate::Kind::failed:
                ADD_FAILURE() << "failed";
                break;
            }
        }
        return peaks;
    }

    // Checks the bins lying wholly between `from` and `to` seconds against `level`.
    static void expectLevel(const WaveformPeaks& peaks, double from, double to, double level,
                            double tolerance) {
        const double bin = peaks.grid().binSeconds();
        double sum = 0;
        int count = 0;
        // Rounding up skips the bin that straddles `from`, and the loop's condition drops the one
        // that straddles `to`. With bins of 0.25 s, 0.6 to 1.9 s checks bins 3 to 6, which cover
        // 0.75 to 1.75 s.
        for (auto i = static_cast<size_t>(std::ceil(from / bin));
             i < peaks.bins().size() && (static_cast<double>(i) + 1) * bin <= to; ++i) {
            const double value = toAmplitude(peaks.bins()[i]);
            // Silence gets a fixed, tight limit in place of the format's tolerance, so lossy
            // formats have to come down to it too.
            EXPECT_NEAR(value, level, level > 0 ? 2.5 * tolerance : 0.002)
                << "bin " << i << " between " << from << " and " << to << " s";
            sum += value;
            ++count;
        }
        // Without a bin in the range the loop would check nothing and the mean would divide by
        // zero.
        ASSERT_GT(count, 0);
        EXPECT_NEAR(sum / count, level, level > 0 ? tolerance : 0.001) << from << "–" << to;
    }

    // Declared before the source, the directory is removed only after the source is destroyed.
    QTemporaryDir m_dir;
    FfmpegWaveformSource m_source;
};

TEST_P(FfmpegWaveformSourceTest, ExactPeaksFollowALoudSilentLoudEnvelope) {
    // 0.8 for two seconds, silence for two, 0.4 for two.
    const QString path = make(shaped(6.0, [](double t) { return t < 2   ? 0.8
                                                                : t < 4 ? 0.0
                                                                        : 0.4; }),
                              QStringLiteral("envelope"));
    const std::vector<WaveformUpdate> updates = computeAll(path);
    ASSERT_FALSE(updates.empty());
    ASSERT_EQ(updates.back().kind, WaveformUpdate::Kind::finished);
    const WaveformPeaks peaks = assemble(updates);
    ASSERT_TRUE(peaks.isComplete());
    EXPECT_EQ(peaks.grid(), WaveformGrid::forRate(kRate));
    // MP3 without a header keeps the encoder's padding: up to a frame and a half more.
    EXPECT_NEAR(static_cast<double>(peaks.totalFrames()) / kRate, 6.0, 0.045);
    // Division rounded up, since a last, partly filled bin counts as well: 1001 frames at 100 a
    // bin would make 11 bins.
    EXPECT_EQ(static_cast<int64_t>(peaks.bins().size()),
              (peaks.totalFrames() + peaks.grid().framesPerBin - 1) / peaks.grid().framesPerBin);

    // Away from the edges, where lossy codecs smear a little.
    const double tolerance = GetParam().tolerance;
    expectLevel(peaks, 0.1, 1.9, 0.8, tolerance);
    expectLevel(peaks, 2.2, 3.8, 0.0, tolerance);
    expectLevel(peaks, 4.1, 5.9, 0.4, tolerance);
}

TEST_P(FfmpegWaveformSourceTest, TheCoarsePictureCoversTheWholeFileBeforeTheExactPeaks) {
    // Loud first half, quiet second half.
    const QString path =
        make(shaped(120.0, [](double t) { return t < 60 ? 0.8 : 0.2; }), QStringLiteral("halves"));
    const std::vector<WaveformUpdate> updates = computeAll(path);
    ASSERT_FALSE(updates.empty());
    // Only the first update's kind is checked here; assemble() at the end reports any coarse
    // picture that follows exact bins.
    ASSERT_EQ(updates.front().kind, WaveformUpdate::Kind::coarse);
    // The last coarse picture, just before the exact bins.
    std::vector<CoarsePoint> points;
    for (const WaveformUpdate& u : updates)
        if (u.kind == WaveformUpdate::Kind::coarse)
            points = u.coarse;
    ASSERT_GE(points.size(), 32u);
    double first = 1e9;
    double last = 0;
    for (const CoarsePoint& p : points) {
        first = std::min(first, p.seconds);
        last = std::max(last, p.seconds);
        // Seeks without an exact index may land a little off: keep clear of the change.
        if (p.seconds < 57)
            EXPECT_NEAR(toAmplitude(p.level), 0.8, 2.5 * GetParam().tolerance) << p.seconds;
        else if (p.seconds > 63)
            EXPECT_NEAR(toAmplitude(p.level), 0.2, 2.5 * GetParam().tolerance) << p.seconds;
    }
    // The points have to reach into the first and the last tenth of the 120 s, so a picture of one
    // part of the file does not pass.
    EXPECT_LT(first, 12.0);
    EXPECT_GT(last, 108.0);
    EXPECT_TRUE(assemble(updates).isComplete());
}

TEST_P(FfmpegWaveformSourceTest, ADestroyedTaskDeliversNothingMoreAndItsWorkerEnds) {
    // Two minutes of audio leave the worker busy when the first update arrives, which the check
    // for a running worker relies on.
    const QString path = make(shaped(120.0, [](double) { return 0.5; }), QStringLiteral("long"));
    int calls = 0;
    auto task = m_source.compute(path, durationOf(path), [&](const WaveformUpdate&) { ++calls; });
    ASSERT_TRUE(waitFor([&] { return calls > 0; }));
    EXPECT_GE(FfmpegWaveformSource::runningWorkers(), 1);
    task.reset();
    const int seen = calls;
    ASSERT_TRUE(waitFor([] { return FfmpegWaveformSource::runningWorkers() == 0; }));
    // An update posted before the worker ended could still be queued; processing events gives it
    // the chance to arrive and be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, seen);
}

INSTANTIATE_TEST_SUITE_P(Formats, FfmpegWaveformSourceTest, testing::ValuesIn(kFormats), nameOf);

// Files that cannot be read for peaks, and a source that goes away in the middle of its work.
class FfmpegWaveformSourceFailures : public testing::Test {
protected:
    void SetUp() override { app(); }
    QTemporaryDir m_dir;
};

TEST_F(FfmpegWaveformSourceFailures, AnUnreadableOrMissingFileFails) {
    const QString text = m_dir.filePath(QStringLiteral("notes.mp3"));
    // The name says MP3 but the content is plain text, so the failure has to come from reading the
    // file.
    ASSERT_TRUE(fx::writeFile(text, QByteArray("these are not the sounds you are looking for\n")));
    for (const QString& path : {text, m_dir.filePath(QStringLiteral("gone.flac"))}) {
        FfmpegWaveformSource source;
        std::vector<WaveformUpdate> updates;
        // The duration of 10 s is made up, as neither path has audio to measure.
        auto task =
            source.compute(path, 10, [&](const WaveformUpdate& u) { updates.push_back(u); });
        ASSERT_TRUE(waitFor([&] { return !updates.empty(); }));
        // The failure is the sole update: no coarse picture or exact bins come before it.
        ASSERT_EQ(updates.size(), 1u);
        EXPECT_EQ(updates[0].kind, WaveformUpdate::Kind::failed);
    }
}

TEST_F(FfmpegWaveformSourceFailures, DestroyingTheSourceMidwayNeitherWaitsNorDelivers) {
    const QString path = m_dir.filePath(QStringLiteral("long.wav"));
    ASSERT_TRUE(fx::writeFile(path, fx::wavBytes(fx::tone(440, 120))));
    int calls = 0;
    // Declared outside the block, the task outlives its source, so it is the source's destruction
    // that has to end the work and the deliveries.
    std::unique_ptr<WaveformTask> task;
    {
        FfmpegWaveformSource source;
        task = source.compute(path, 120, [&](const WaveformUpdate&) { ++calls; });
        ASSERT_TRUE(waitFor([&] { return calls > 0; }));
    }
    const int seen = calls;
    // The count is static and can still be asked for with the source gone.
    ASSERT_TRUE(waitFor([] { return FfmpegWaveformSource::runningWorkers() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, seen);
}

} // namespace
