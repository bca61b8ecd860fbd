// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged copies of a small file of every accepted format, made here by deterministic bit flips
// and cuts: opened by the controller over the real engine, each ends ready or failed with a
// message; read through by the media file, each reaches its end or fails saying why. A copy that
// takes longer than a generous bound counts as a hang: the watchdog stops the run naming it.

#include "AudioPlayerController.h"

#include "AudioFixtures.h"
#include "decode/FfmpegAssetProbe.h"
#include "decode/FfmpegMediaFile.h"
#include "output/AudioOutput.h"
#include "player/FfmpegMediaPlayer.h"
#include "recents/PlaybackPositionStore.h"
#include "settings/AppPreferences.h"
#include "settings/InMemoryPreferenceStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>

using namespace lentara;
namespace fx = lentara::fixtures;
using LoadState = AudioPlayerController::LoadState;

namespace {

// Each format is encoded once from the same kind of short noise, cached by cleanBytes and turned
// by damagedCopies into the list that DamagedMediaTest holds for the running test. Its two tests
// write the copies to disk one by one and arm the watchdog around the work: one drives
// FfmpegMediaFile directly through open, read and seek, the other drives AudioPlayerController
// while pumping Qt events. Two tests without parameters write WAV files with bad sample values or
// an extreme rate. kRate is the output rate asked of the decoder throughout.
constexpr int kRate = 44100;
// Far beyond what one small file takes even under the sanitizers; only a hang gets there.
constexpr auto kPerFileBound = std::chrono::seconds(20);
// Output frames read from one copy at most: a damaged header may state an absurd sample rate.
constexpr int64_t kReadLimit = int64_t{60} * kRate;

// Aborts the process, naming the case, when a case is still running at its deadline.
class Watchdog {
public:
    Watchdog()
        : m_thread([this] { watch(); }) {}
    // m_quit is set under the mutex, so watch either sees it before waiting or is already waiting
    // and gets the notify. The lock must be released before the join, because watch needs the
    // mutex to come out of its wait.
    ~Watchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    // Name and deadline change under one lock, so watch cannot pair a new case with an old
    // deadline. No notify is needed: watch looks again about every 100 ms, so a hang is reported
    // roughly 20 to 20.1 s after arming.
    void arm(std::string what) {
        std::lock_guard lock(m_mutex);
        m_what = std::move(what);
        m_deadline = std::chrono::steady_clock::now() + kPerFileBound;
        m_armed = true;
    }
    void disarm() {
        std::lock_guard lock(m_mutex);
        m_armed = false;
    }

private:
    // The mutex is held except during wait_for, which is where arm and disarm get in. A spurious
    // wake-up does no harm, since both conditions are tested again on each turn.
    void watch() {
        std::unique_lock lock(m_mutex);
        while (!m_quit) {
            if (m_armed && std::chrono::steady_clock::now() >= m_deadline) {
                std::fprintf(stderr, "Hang: %s took longer than %lld s\n", m_what.c_str(),
                             static_cast<long long>(kPerFileBound.count()));
                // abort need not flush open streams, so the name of the hung case is pushed out
                // first.
                std::fflush(stderr);
                std::abort();
            }
            m_wake.wait_for(lock, std::chrono::milliseconds(100));
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_quit = false;
    bool m_armed = false;
    std::string m_what;
    std::chrono::steady_clock::time_point m_deadline;
    // Must stay the last member: members are initialised in declaration order, and the thread
    // starts using the mutex and the flags as soon as it is constructed.
    std::thread m_thread;
};

// The name is both the key of the cache in cleanBytes and the suffix of the test's name, so it has
// to be unique and made of characters GoogleTest accepts there. Formats may share an extension, as
// the two mp3 entries do.
struct Format {
    const char* name;
    const char* extension;
    fx::EncodeOptions options; // muxer "wav-by-hand": PCM written without FFmpeg
};

fx::EncodeOptions opts(const char* muxer, const char* encoder) {
    fx::EncodeOptions o;
    o.muxer = muxer;
    o.encoder = encoder;
    o.bitRate = 32000;
    return o;
}

// Some entries differ only in extension (m4a and m4b, aif and aiff), others only in options: the
// second mp3 has a variable bit rate and no Xing header to state its length. Only the WAV and FLAC
// entries carry tags.
std::vector<Format> formats() {
    fx::EncodeOptions vbr = opts("mp3", "libmp3lame");
    vbr.variableBitRate = true;
    vbr.xingHeader = false;
    fx::EncodeOptions video = opts("mp4", "aac");
    video.addVideo = true;
    fx::EncodeOptions tagged = opts("flac", "flac");
    tagged.title = "Title";
    tagged.artist = "Artist";
    return {
        {"Wav", "wav", opts("wav-by-hand", "")},
        {"Flac", "flac", tagged},
        {"Mp3", "mp3", opts("mp3", "libmp3lame")},
        {"Mp3VbrWithoutHeader", "mp3", vbr},
        {"M4a", "m4a", opts("ipod", "aac")},
        {"M4b", "m4b", opts("ipod", "aac")},
        {"Mp4WithVideo", "mp4", video},
        {"Aac", "aac", opts("adts", "aac")},
        {"Aif", "aif", opts("aiff", "pcm_s16be")},
        {"Aiff", "aiff", opts("aiff", "pcm_s16be")},
        {"Aifc", "aifc", opts("aiff", "pcm_alaw")},
        {"Caf", "caf", opts("caf", "alac")},
    };
}

struct Damaged {
    std::string what; // for messages: how the copy was damaged
    QByteArray bytes;
};

// Cuts at the sizes where headers and first packets end, and at every eighth of the file; single
// bit flips in the header region, where one bit changes the most; and bursts of flips anywhere.
std::vector<Damaged> damagedCopies(const QByteArray& clean) {
    // A clean file of more than 1024 bytes, which SetUp insists on, gives 57 copies: 13 fixed
    // cuts, 7 eighths, 1 without its last byte, 24 single flips and 12 bursts.
    std::vector<Damaged> copies;
    const auto size = clean.size();
    for (const qsizetype cut : {1, 4, 8, 12, 16, 24, 32, 44, 64, 100, 256, 512, 1024})
        if (cut < size)
            copies.push_back({"cut to " + std::to_string(cut) + " bytes", clean.left(cut)});
    for (int eighth = 1; eighth < 8; ++eighth) {
        const qsizetype cut = size * eighth / 8;
        copies.push_back({"cut to " + std::to_string(eighth) + "/8", clean.left(cut)});
    }
    copies.push_back({"last byte cut", clean.left(size - 1)});

    // The fixed seed makes the sequence the same on each run, so the copy named in a failure
    // message can be made again. Adding or reordering calls to next changes all the damage that
    // follows.
    uint32_t state = 0x2545F491;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // The low bits of a generator that wraps at 32 bits repeat after very few steps (the
        // lowest merely alternates), and the callers take remainders, which would expose that.
        // Dropping eight bits leaves values below 16777216, which also bounds the positions that
        // can be hit.
        return state >> 8;
    };
    const qsizetype header = std::min<qsizetype>(size, 512);
    for (int i = 0; i < 24; ++i) {
        // QByteArray shares its data until written to; the assignment through the index detaches
        // this copy, so clean stays intact for the next round.
        QByteArray bytes = clean;
        const qsizetype at = static_cast<qsizetype>(next() % static_cast<uint32_t>(header));
        const int bit = static_cast<int>(next() % 8);
        bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
        copies.push_back(
            {"bit " + std::to_string(bit) + " of byte " + std::to_string(at) + " flipped", bytes});
    }
    for (int i = 0; i < 12; ++i) {
        QByteArray bytes = clean;
        for (int flip = 0; flip < 16; ++flip) {
            const qsizetype at = static_cast<qsizetype>(next() % static_cast<uint32_t>(size));
            bytes[at] = static_cast<char>(bytes[at] ^ (1 << (next() % 8)));
        }
        copies.push_back({"16 bits flipped, burst " + std::to_string(i), bytes});
    }
    return copies;
}

// The clean file of a format, made once for both tests.
QByteArray cleanBytes(const Format& format) {
    // A failed encode is cached too, as whatever bytes were read, possibly none. SetUp's size
    // check then stops the test before its body runs.
    static std::map<std::string, QByteArray> made;
    auto found = made.find(format.name);
    if (found != made.end())
        return found->second;
    const fx::Pcm pcm = fx::noise(0.4, 22050, 2);
    QByteArray bytes;
    if (std::strcmp(format.options.muxer, "wav-by-hand") == 0) {
        bytes = fx::wavBytes(pcm, "Title", "Artist");
    } else {
        // The directory is deleted at the end of this block, so the bytes have to be read into
        // memory before that.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("clean.") + format.extension);
        EXPECT_EQ(fx::encode(pcm, path, format.options), "") << format.name;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    made.emplace(format.name, bytes);
    return bytes;
}

class DamagedMediaTest : public testing::TestWithParam<Format> {
protected:
    static void SetUpTestSuite() {
        // The engine delivers its events through the main thread's event loop.
        static int argc = 1;
        // QCoreApplication keeps referring to argc and argv for as long as it lives, so they are
        // static. The application itself is not deleted and lasts until the process ends.
        static char name[] = "media_DamagedMediaTest";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const QByteArray clean = cleanBytes(GetParam());
        ASSERT_GT(clean.size(), 1024) << "the clean file was not made";
        copies = damagedCopies(clean);
    }

    QString write(size_t index) {
        const QString path = dir.filePath(
            QStringLiteral("damaged-%1.%2").arg(index).arg(QLatin1String(GetParam().extension)));
        EXPECT_TRUE(fx::writeFile(path, copies[index].bytes));
        return path;
    }

    std::string describe(size_t index) const {
        return std::string(GetParam().name) + ", " + copies[index].what;
    }

    QTemporaryDir dir;
    std::vector<Damaged> copies;
    // GoogleTest builds a new fixture for each test, so each gets its own watchdog thread, which
    // is joined before copies and dir are destroyed.
    Watchdog watchdog;
};

// Every read either delivers, ends, or fails with a reason; returns false after a failure.
bool readOn(FfmpegMediaFile& file, int64_t limit, const std::string& what) {
    std::vector<float> out;
    QString error;
    int64_t frames = 0;
    while (frames < limit) {
        // read appends to the vector, so it is emptied first; otherwise earlier frames would be
        // counted again and an empty delivery would go unnoticed.
        out.clear();
        const auto result = file.read(out, error);
        if (result == FfmpegMediaFile::ReadResult::failed) {
            EXPECT_FALSE(error.isEmpty()) << what << ": a read failed without a reason";
            return false;
        }
        if (result == FfmpegMediaFile::ReadResult::endOfFile)
            return true;
        // An empty delivery has to end the loop as well as fail the test: frames would not grow,
        // and the limit might never be reached.
        EXPECT_FALSE(out.empty()) << what << ": a read delivered nothing and did not end";
        if (out.empty())
            return false;
        // Samples are interleaved stereo, two floats to a frame. The 0.4 s clean file comes to
        // about 17640 frames at 44100 Hz, far below kReadLimit.
        frames += static_cast<int64_t>(out.size() / 2);
    }
    return true;
}

TEST_P(DamagedMediaTest, EveryCopyReadsToItsEndOrFailsSayingWhy) {
    for (size_t i = 0; i < copies.size(); ++i) {
        const std::string what = describe(i);
        const QString path = write(i);
        // One deadline covers the open, the full read and the three seeks of this copy together.
        watchdog.arm(what + " (reading)");
        auto opened = FfmpegMediaFile::open(path);
        if (!opened.file) {
            EXPECT_FALSE(opened.error.isEmpty()) << what << ": the open failed without a reason";
            watchdog.disarm();
            continue;
        }
        FfmpegMediaFile& file = *opened.file;
        const double duration = file.info().duration;
        EXPECT_TRUE(std::isfinite(duration) && duration >= 0) << what << ": " << duration;
        // The order matters: decoding starts only on a playable file, and seeks are tried only
        // after a read-through that did not fail.
        if (file.info().isPlayable && file.startDecoding(kRate) && readOn(file, kReadLimit, what)) {
            // The targets make the file jump back from its end to the middle, back again to the
            // start, then forward to the very end. Each successful seek is followed by at most one
            // second of reading.
            for (const double target : {duration / 2, 0.0, duration}) {
                QString error;
                if (file.seek(target, error))
                    readOn(file, kRate, what);
                else
                    EXPECT_FALSE(error.isEmpty()) << what << ": a seek failed without a reason";
            }
        }
        watchdog.disarm();
    }
}

TEST_P(DamagedMediaTest, EveryCopyOpensReadyOrFailsWithAMessage) {
    AudioOutput output; // never started: loading needs no device
    InMemoryPreferenceStore store;
    AppPreferences preferences{store};
    PlaybackPositionStore positions{store};
    // Declared after the objects it is built on, so it is destroyed before them. The same
    // controller opens all the copies in turn, which also exercises replacing a failed or ready
    // file.
    AudioPlayerController controller(preferences, positions,
                                     std::make_unique<FfmpegMediaPlayer>(output),
                                     std::make_unique<FfmpegAssetProbe>());
    for (size_t i = 0; i < copies.size(); ++i) {
        const std::string what = describe(i);
        watchdog.arm(what + " (opening)");
        controller.open(QUrl::fromLocalFile(write(i)), false);
        // The loop itself has no limit; the watchdog provides it. It relies on open having already
        // left the previous copy's ready or failed state, or it would stop on that one.
        for (;;) {
            const auto kind = controller.loadState().kind();
            if (kind == LoadState::Kind::ready || kind == LoadState::Kind::failed)
                break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        if (controller.loadState().isFailed())
            EXPECT_FALSE(controller.loadState().message().isEmpty())
                << what << ": failed without a message";
        else
            EXPECT_TRUE(std::isfinite(controller.duration())) << what;
        watchdog.disarm();
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, DamagedMediaTest, testing::ValuesIn(formats()),
                         [](const auto& info) { return std::string(info.param.name); });

// 32-bit float stereo WAV of the given interleaved samples.
QByteArray floatWav(const std::vector<float>& samples, int rate) {
    // The 36 in the RIFF size is the 44-byte header less its first 8 bytes. For 8192 samples
    // dataSize is 32768 and the RIFF size 32804. A stereo frame takes 2 × 4 = 8 bytes, which gives
    // the byte rate and the block size.
    const auto dataSize = static_cast<uint32_t>(samples.size() * sizeof(float));
    QByteArray out;
    out.append("RIFF", 4);
    fx::putLe(out, 36 + dataSize, 4);
    out.append("WAVEfmt ", 8);
    fx::putLe(out, 16, 4);
    fx::putLe(out, 3, 2); // IEEE float
    fx::putLe(out, 2, 2);
    fx::putLe(out, static_cast<uint32_t>(rate), 4);
    fx::putLe(out, static_cast<uint32_t>(rate * 8), 4);
    fx::putLe(out, 8, 2);
    fx::putLe(out, 32, 2);
    out.append("data", 4);
    fx::putLe(out, dataSize, 4);
    // The samples are copied as they lie in memory, so this presumes a little-endian machine, as
    // WAV is little-endian.
    out.append(reinterpret_cast<const char*>(samples.data()), static_cast<qsizetype>(dataSize));
    return out;
}

TEST(DamagedFloatFile, SamplesThatAreNotNumbersPlayAsSilence) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    std::vector<float> samples(2 * 4096);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.25f * std::sin(0.01f * static_cast<float>(i));
    // Even indices are the left channel and odd ones the right: 60 and 61 break both sides of
    // frame 30, and 8191 is the very last sample.
    const std::vector<size_t> broken = {20, 41, 60, 61, 1000, 8191};
    samples[20] = nan;
    samples[41] = inf;
    samples[60] = -inf;
    samples[61] = -nan;
    samples[1000] = inf;
    samples[8191] = nan;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("damaged float.wav"));
    ASSERT_TRUE(fx::writeFile(path, floatWav(samples, kRate)));
    auto opened = FfmpegMediaFile::open(path);
    ASSERT_TRUE(opened.file) << opened.error.toStdString();
    ASSERT_TRUE(opened.file->startDecoding(kRate));
    std::vector<float> out;
    QString error;
    // out is not cleared between reads, so it gathers the whole file. File and output share one
    // rate, so no resampling blends neighbours and samples can be compared exactly.
    while (opened.file->read(out, error) == FfmpegMediaFile::ReadResult::ok) {
    }
    ASSERT_EQ(out.size(), samples.size()) << error.toStdString();
    for (size_t i = 0; i < samples.size(); ++i) {
        const bool isBroken = std::find(broken.begin(), broken.end(), i) != broken.end();
        ASSERT_EQ(out[i], isBroken ? 0.0f : samples[i]) << "sample " << i;
    }
}

// A damaged rate field stating a billion frames a second: resampling from it would take minutes
// and gigabytes, so the file is one that cannot be played.
TEST(DamagedHeader, AnAbsurdSampleRateIsNotPlayable) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fast.wav"));
    fx::Pcm pcm = fx::tone(440, 0.1, 8000, 1);
    // Changed after the tone is made, so the file still holds only 800 samples and just the stated
    // rate is extreme.
    pcm.rate = 1000000000;
    ASSERT_TRUE(fx::writeFile(path, fx::wavBytes(pcm)));
    const auto opened = FfmpegMediaFile::open(path);
    ASSERT_TRUE(opened.file) << opened.error.toStdString();
    EXPECT_FALSE(opened.file->info().isPlayable);
    EXPECT_FALSE(opened.file->startDecoding(kRate));
}

} // namespace
