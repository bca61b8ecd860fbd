// SPDX-License-Identifier: GPL-3.0-or-later
// One file, as long as it is: every format, seek and damage case of the one decoder class,
// sharing its fixtures; split by suite, each part would rebuild the same encoded files.
#include "decode/FfmpegMediaFile.h"

#include "AsOrdinaryUser.h"
#include "AudioFixtures.h"
#include "decode/MediaIndexCache.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace lentara;
namespace fx = lentara::fixtures;

namespace {

// Encodes short synthetic sounds into a temporary folder, opens them through FfmpegMediaFile::open
// and checks length, tags, seeking, resampling and failure messages. A test first makes a file,
// then opens it with openOk or openWith, calls startDecoding to set the output rate, and reads.
// What a straight decode delivers is the reference, and reads after a seek have to match it sample
// for sample. Output is interleaved stereo float, so frame n sits at indexes 2n and 2n+1. The MPEG
// tests add a counting cache to tell a fresh scan from a reused index.
constexpr int kRate = 44100;

// One row of the format table. The name becomes the test's suffix, so it has to be unique within a
// suite and made of letters and digits; the extension goes into the file name.
struct Format {
    const char* name;
    const char* extension;
    fx::EncodeOptions options; // muxer "wav-by-hand" writes PCM without FFmpeg
};

// Sets just the container and the codec; what a case needs beyond that is changed on the returned
// copy.
fx::EncodeOptions opts(const char* muxer, const char* encoder) {
    fx::EncodeOptions o;
    o.muxer = muxer;
    o.encoder = encoder;
    return o;
}

std::vector<Format> formats() {
    // The same container and codec as Mp3WithHeader, but with neither a constant bit rate nor a
    // header to derive the length from.
    fx::EncodeOptions vbrNoHeader = opts("mp3", "libmp3lame");
    vbrNoHeader.variableBitRate = true;
    vbrNoHeader.xingHeader = false;
    fx::EncodeOptions video = opts("mp4", "aac");
    video.addVideo = true;
    return {
        {"Wav", "wav", opts("wav-by-hand", "")},
        {"Flac", "flac", opts("flac", "flac")},
        {"Mp3WithHeader", "mp3", opts("mp3", "libmp3lame")},
        {"Mp3VbrWithoutHeader", "mp3", vbrNoHeader},
        {"M4a", "m4a", opts("ipod", "aac")},
        {"Mp4VideoWithSound", "mp4", video},
        {"Aiff", "aiff", opts("aiff", "pcm_s16be")},
        {"Caf", "caf", opts("caf", "alac")},
        {"AdtsAac", "aac", opts("adts", "aac")},
        {"M4b", "m4b", opts("ipod", "aac")},
    };
}

// Writes the sound in the given format and returns its path. A failed write is reported but does
// not stop the test, so the path comes back either way. The file lives as long as the caller's
// temporary folder.
QString makeFile(const QTemporaryDir& dir, const Format& format, const fx::Pcm& pcm,
                 const QString& stem = QStringLiteral("track")) {
    const QString path = dir.filePath(stem + QLatin1Char('.') + QLatin1String(format.extension));
    if (std::strcmp(format.options.muxer, "wav-by-hand") == 0) {
        EXPECT_TRUE(
            fx::writeFile(path, fx::wavBytes(pcm, format.options.title, format.options.artist)));
    } else {
        // An empty string means success; otherwise the text is the reason, and comparing it with
        // "" prints that reason in the test log.
        const std::string failure = fx::encode(pcm, path, format.options);
        EXPECT_EQ(failure, "") << format.name;
    }
    return path;
}

// Returns null after reporting the error. GoogleTest's ASSERT macros work just in functions
// returning void, so the caller has to assert the pointer before using it.
std::unique_ptr<FfmpegMediaFile> openOk(const QString& path) {
    auto opened = FfmpegMediaFile::open(path);
    EXPECT_TRUE(opened.file) << opened.error.toStdString();
    return std::move(opened.file);
}

// Every frame from the current position to the end.
std::vector<float> readAll(FfmpegMediaFile& file) {
    // Each read appends to the vector, so the result grows chunk by chunk. The file must already
    // be decoding. Stopping for any reason but the end of the file is reported, and the samples
    // read so far are still returned.
    std::vector<float> out;
    QString error;
    for (;;) {
        const auto result = file.read(out, error);
        if (result != FfmpegMediaFile::ReadResult::ok) {
            EXPECT_EQ(result, FfmpegMediaFile::ReadResult::endOfFile) << error.toStdString();
            return out;
        }
    }
}

class FormatTest : public testing::TestWithParam<Format> {};

TEST_P(FormatTest, DurationEqualsTheDecodedLength) {
    QTemporaryDir dir;
    const QString path = makeFile(dir, GetParam(), fx::noise(3.0, kRate));
    auto file = openOk(path);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->info().isPlayable);
    EXPECT_EQ(file->info().audioTrackCount, 1);
    ASSERT_TRUE(file->startDecoding(kRate));
    const auto decodedFrames = static_cast<double>(readAll(*file).size() / 2);
    // One frame of slack is about 23 microseconds at this rate. The looser check below allows 0.06
    // s, or 2646 frames, a little more than two MP3 frames of 1152 samples.
    EXPECT_NEAR(file->info().duration * kRate, decodedFrames, 1.0);
    // The codecs add at most a frame or two of padding to 3 seconds.
    EXPECT_NEAR(file->info().duration, 3.0, 0.06);
}

TEST_P(FormatTest, SeekDeliversTheSameSamplesAsADecodeFromTheStart) {
    QTemporaryDir dir;
    // Noise makes a wrong landing visible. A steady 1000 Hz tone repeats every 441 frames at this
    // rate, so a seek that is off by 441 frames could still look right.
    const QString path = makeFile(dir, GetParam(), fx::noise(3.0, kRate));
    auto file = openOk(path);
    ASSERT_TRUE(file && file->startDecoding(kRate));
    // This leaves the decoder at the end of the file, so the first seek also has to bring it back
    // from there. The targets after it jump both backward and forward on the same object.
    const std::vector<float> reference = readAll(*file);
    for (const double target : {1.2345, 0.0, 2.5, 0.1, 0.73}) {
        QString error;
        ASSERT_TRUE(file->seek(target, error)) << error.toStdString();
        // For 1.2345 s this is 54441.45 rounded to frame 54441, whose left sample is
        // reference[108882].
        const int64_t first = std::llround(target * kRate);
        EXPECT_EQ(file->nextFrame(), first);
        std::vector<float> got;
        // A read delivers a chunk of its own size, so several may be needed and the last may
        // overshoot 8192 floats; only the first 8192 are compared. The latest target, 2.5 s, still
        // has about 22050 frames after it, enough for the window of 4096.
        while (got.size() < 2 * 4096) {
            if (file->read(got, error) != FfmpegMediaFile::ReadResult::ok)
                break;
        }
        ASSERT_GE(got.size(), 2u * 4096) << target;
        for (size_t i = 0; i < 2 * 4096; ++i) {
            // Compared for equality, not nearness: a decoder restarted in mid-stream has to have
            // settled fully before its first sample is handed out.
            ASSERT_EQ(got[i], reference[static_cast<size_t>(2 * first) + i])
                << GetParam().name << " after a seek to " << target << ", sample " << i;
        }
    }
}

TEST_P(FormatTest, ResamplesToTheOutputRateFromTheTarget) {
    QTemporaryDir dir;
    const QString path = makeFile(dir, GetParam(), fx::tone(1000, 2.0, kRate));
    auto file = openOk(path);
    ASSERT_TRUE(file && file->startDecoding(48000));
    QString error;
    ASSERT_TRUE(file->seek(1.0, error));
    // Positions count frames at the output rate, not the file's: 1.0 s is frame 48000 here,
    // although the file holds 44100 frames a second.
    EXPECT_EQ(file->nextFrame(), 48000);
    const std::vector<float> rest = readAll(*file);
    // A file of 2 s gives 96000 frames at 48000 Hz, so about 48000 should remain after the seek.
    // The slack of 64 frames is 1.3 ms.
    EXPECT_NEAR(static_cast<double>(rest.size() / 2), file->info().duration * 48000 - 48000, 64);
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatTest, testing::ValuesIn(formats()),
                         [](const auto& info) { return std::string(info.param.name); });

struct TagCase {
    const char* name;
    Format format;
};

class TagTest : public testing::TestWithParam<Format> {};

TEST_P(TagTest, ReadsTitleAndArtist) {
    QTemporaryDir dir;
    // A copy, because the parameter is shared and constant while the tags belong to this test
    // alone.
    Format format = GetParam();
    // The three escaped bytes are the UTF-8 form of U+2014. A hex escape swallows every hex digit
    // that follows it, so the space after \x94 is what ends it.
    format.options.title = "Intro \xE2\x80\x94 Take 2";
    format.options.artist = "Band";
    const QString path = makeFile(dir, format, fx::tone(440, 0.5, kRate));
    auto file = openOk(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->info().title, QStringLiteral("Intro \u2014 Take 2"));
    EXPECT_EQ(file->info().artist, QStringLiteral("Band"));
}

TEST_P(TagTest, WithoutTagsTitleAndArtistAreAbsent) {
    QTemporaryDir dir;
    const QString path = makeFile(dir, GetParam(), fx::tone(440, 0.5, kRate));
    auto file = openOk(path);
    ASSERT_TRUE(file);
    // A missing tag has to be an empty optional, not an optional holding an empty string.
    EXPECT_FALSE(file->info().title.has_value());
    EXPECT_FALSE(file->info().artist.has_value());
}

// Picked by position: Wav, Flac, Mp3WithHeader and M4a. A row inserted near the top of formats()
// would shift this choice without any error.
INSTANTIATE_TEST_SUITE_P(Formats, TagTest,
                         testing::Values(formats()[0], formats()[1], formats()[2], formats()[4]),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FfmpegMediaFile, MonoPlaysAtFullLevelOnBothSides) {
    QTemporaryDir dir;
    const fx::Pcm pcm = fx::noise(0.5, kRate, 1);
    const QString path = dir.filePath(QStringLiteral("mono.wav"));
    ASSERT_TRUE(fx::writeFile(path, fx::wavBytes(pcm)));
    auto file = openOk(path);
    ASSERT_TRUE(file && file->startDecoding(kRate));
    const std::vector<float> out = readAll(*file);
    // Each mono sample becomes two floats: 0.5 s is 22050 samples in and 44100 floats out.
    ASSERT_EQ(out.size(), 2 * pcm.samples.size());
    for (size_t i = 0; i < pcm.samples.size(); ++i) {
        // A sample of 16384 has to come out as exactly 0.5 on both sides. Dividing by a power of
        // two loses nothing here, and as the output rate equals the file's, no resampling blurs
        // the values. A mono mix lowered by 3 dB would fail.
        ASSERT_EQ(out[2 * i], static_cast<float>(pcm.samples[i]) / 32768.0f) << i;
        ASSERT_EQ(out[2 * i + 1], out[2 * i]) << i;
    }
}

// --- files that cannot be played -----------------------------------------------------------

enum class Outcome { error, notPlayable, noAudio, noDuration };

// One file that should not play. The maker returns true once the file is in place. The name is for
// the test log, while the file name is what an error message has to quote.
struct BadCase {
    const char* name;
    const char* fileName;
    std::function<bool(const QString& path)> make;
    Outcome outcome;
};

// With its index (moov) after the audio data, an MP4 file loses that index when the end is cut
// off, which leaves nothing to decode from. The options are taken by value, so the change stays
// here, and a failed encode skips the cut.
bool encodeTruncated(const QString& path, fx::EncodeOptions options) {
    options.moovFirst = false;
    return fx::encode(fx::noise(4.0, kRate), path, options).empty() && fx::truncateFile(path, 0.5);
}

std::vector<BadCase> badCases() {
    return {
        {"TextNamedMp3", "notes.mp3",
         [](const QString& p) {
             // The extension says MP3 but the 580 bytes are text, so the verdict has to come from
             // the content.
             return fx::writeFile(p, QByteArray("These are my practice notes.\n").repeated(20));
         },
         Outcome::notPlayable},
        {"EmptyFile", "empty.mp3", [](const QString& p) { return fx::writeFile(p, {}); },
         Outcome::notPlayable},
        {"HeaderOnlyWav", "header.wav",
         [](const QString& p) { return fx::writeFile(p, fx::wavBytes(fx::Pcm{})); },
         Outcome::noDuration},
        {"TruncatedMp3", "cut.mp3",
         [](const QString& p) { return encodeTruncated(p, opts("mp3", "libmp3lame")); },
         Outcome::error},
        {"TruncatedM4a", "cut.m4a",
         [](const QString& p) { return encodeTruncated(p, opts("ipod", "aac")); },
         Outcome::notPlayable},
        {"VideoWithoutSound", "silent-film.mp4",
         [](const QString& p) {
             fx::EncodeOptions o = opts("mp4", "");
             o.audio = false;
             return fx::encode(fx::tone(440, 1.0), p, o).empty();
         },
         Outcome::noAudio},
        {"ZeroLengthFlac", "nothing.flac",
         [](const QString& p) { return fx::encode(fx::Pcm{}, p, opts("flac", "flac")).empty(); },
         Outcome::noDuration},
        {"Missing", "gone.wav", [](const QString&) { return true; }, Outcome::error},
        {"Directory", "folder.mp3", [](const QString& p) { return QDir().mkpath(p); },
         Outcome::error},
    };
}

class BadInputTest : public testing::TestWithParam<BadCase> {};

TEST_P(BadInputTest, EndsInAnOutcomeTheControllerReports) {
    QTemporaryDir dir;
    const BadCase& c = GetParam();
    const QString path = dir.filePath(QString::fromUtf8(c.fileName));
    // The maker has to run before open. For the Missing case it creates nothing and still returns
    // true, so that open meets a path with no file.
    ASSERT_TRUE(c.make(path));
    const auto opened = FfmpegMediaFile::open(path);
    switch (c.outcome) {
    case Outcome::error:
        ASSERT_FALSE(opened.file);
        // Here open itself gives no file, and its message has to quote the name in curly quotes,
        // as in “gone.wav”. In the other outcomes a file is returned and its info carries the
        // verdict.
        EXPECT_TRUE(opened.error.contains(QStringLiteral("\u201C%1\u201D").arg(c.fileName)))
            << opened.error.toStdString();
        break;
    case Outcome::notPlayable:
        ASSERT_TRUE(opened.file) << opened.error.toStdString();
        EXPECT_FALSE(opened.file->info().isPlayable);
        break;
    case Outcome::noAudio:
        ASSERT_TRUE(opened.file) << opened.error.toStdString();
        // Playable and without sound are separate answers: a silent film can be read, it just has
        // no audio track.
        EXPECT_TRUE(opened.file->info().isPlayable);
        EXPECT_EQ(opened.file->info().audioTrackCount, 0);
        break;
    case Outcome::noDuration:
        ASSERT_TRUE(opened.file) << opened.error.toStdString();
        // Either answer will do: not playable, or playable with a duration of zero. Only a
        // playable file with a positive duration fails.
        EXPECT_FALSE(opened.file->info().isPlayable && opened.file->info().duration > 0);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, BadInputTest, testing::ValuesIn(badCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Permissions do not hold back the superuser: run as an ordinary user.
TEST(FfmpegMediaFile, UnreadableFileIsAnErrorNamingIt) {
    testing_support::asOrdinaryUser([] {
        QTemporaryDir dir;
        // The folder is created inside the callback so that it belongs to the ordinary user, who
        // then has the right to fill it and clear it.
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("locked.wav"));
        ASSERT_TRUE(fx::writeFile(path, fx::wavBytes(fx::tone(440, 0.2))));
        // The owner keeps write permission but loses read permission, so opening for reading is
        // refused even to the file's owner. Deleting it depends on the folder's permissions, so
        // cleaning up still works.
        QFile::setPermissions(path, QFileDevice::WriteOwner);
        const auto opened = FfmpegMediaFile::open(path);
        EXPECT_FALSE(opened.file);
        EXPECT_TRUE(opened.error.contains(QStringLiteral("\u201Clocked.wav\u201D")))
            << opened.error.toStdString();
    });
}

TEST(FfmpegMediaFile, TruncatedFlacFailsWhereItsDataEnds) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.flac"));
    ASSERT_TRUE(encodeTruncated(path, opts("flac", "flac")));
    // A FLAC file states its length at the front, so opening succeeds although half the data is
    // gone. The damage shows up later, in read.
    auto file = openOk(path);
    ASSERT_TRUE(file && file->startDecoding(kRate));
    std::vector<float> out;
    QString error;
    FfmpegMediaFile::ReadResult result = FfmpegMediaFile::ReadResult::ok;
    // readAll would not do here, since it reports any stop other than the end of the file, and
    // this test wants a failure. Running out of data early must not pass for a normal end.
    while (result == FfmpegMediaFile::ReadResult::ok)
        result = file->read(out, error);
    EXPECT_EQ(result, FfmpegMediaFile::ReadResult::failed);
    EXPECT_TRUE(error.contains(QStringLiteral("\u201Ccut.flac\u201D"))) << error.toStdString();
}

TEST(FfmpegMediaFile, NoticesTheFileDeletedWhileOpen) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doomed.wav"));
    ASSERT_TRUE(fx::writeFile(path, fx::wavBytes(fx::tone(440, 0.2))));
    auto file = openOk(path);
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->checkStillThere());
    // On POSIX systems an open file can be removed and still be read through its handle, so
    // reading would not reveal the loss; checkStillThere has to look for it. It returns nothing
    // while the file exists and a message afterwards.
    QFile::remove(path);
    const auto gone = file->checkStillThere();
    ASSERT_TRUE(gone);
    EXPECT_TRUE(gone->contains(QStringLiteral("\u201Cdoomed.wav\u201D")));
}

// The parameter is the file name in UTF-8. The suite is instantiated without a name function, so
// the cases are numbered: names with spaces, quotes or colons are not valid test names.
class PathTest : public testing::TestWithParam<const char*> {};

TEST_P(PathTest, OpensNamesThatNeedNoQuoting) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromUtf8(GetParam()));
    ASSERT_TRUE(fx::writeFile(path, fx::wavBytes(fx::tone(440, 0.25))));
    auto file = openOk(path);
    ASSERT_TRUE(file);
    // PCM has no codec padding, so the length is simply frames divided by rate and the tolerance
    // can be tiny.
    EXPECT_NEAR(file->info().duration, 0.25, 1e-9);
    EXPECT_EQ(file->fileName(), QString::fromUtf8(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Names, PathTest,
                         testing::Values("with spaces.wav", "it's \"quoted\".wav",
                                         "\xF0\x9F\x8E\xB8 riff.wav", "pipe|colon:.wav",
                                         "-dash.wav", "file:like.wav"));

TEST(FfmpegMediaFile, ANameThatIsNotUtf8FailsNamingTheFile) {
    // Such a name cannot travel through a QString unchanged; the failure still names the file.
    QTemporaryDir dir;
    // A lone \xE9 followed by a space is not valid UTF-8. The path is built as raw bytes and the
    // file written with fopen, because QFile would take the name through a QString.
    const QByteArray native = QFile::encodeName(dir.path()) + "/caf\xE9 take.wav";
    const QByteArray bytes = fx::wavBytes(fx::tone(440, 0.2));
    FILE* f = std::fopen(native.constData(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), f);
    std::fclose(f);
    const QString path = QFile::decodeName(native);
    const auto opened = FfmpegMediaFile::open(path);
    // Both results are accepted, as it depends on the system's name encoding whether the byte
    // survives the round trip. On failure just the end of the name is compared, since the odd byte
    // may have been replaced by another character.
    if (opened.file) {
        EXPECT_NEAR(opened.file->info().duration, 0.2, 1e-9);
    } else {
        EXPECT_TRUE(opened.error.contains(QStringLiteral(" take.wav\u201D")))
            << opened.error.toStdString();
    }
}

TEST(FfmpegMediaFile, CancelledOpenReturnsNothing) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.mp3"));
    ASSERT_EQ(fx::encode(fx::noise(5.0), path, opts("mp3", "libmp3lame")), "");
    // Set before the call, so the outcome does not depend on timing. A cancelled open gives
    // neither a file nor an error, and a caller has to tell that apart from a failure, which
    // carries a message.
    std::atomic<bool> cancel{true};
    const auto opened = FfmpegMediaFile::open(path, &cancel);
    EXPECT_FALSE(opened.file);
    EXPECT_TRUE(opened.error.isEmpty());
}

// --- MPEG streams: the exact length from one pass, kept in the index cache -------------------

// Passes everything through to a real cache in a scratch folder, counting what is asked.
class WatchedCache : public MediaIndexCache {
public:
    using MediaIndexCache::MediaIndexCache;
    std::optional<MediaScanIndex> load(const FileStamp& stamp, const QByteArray& reader) override {
        std::optional<MediaScanIndex> index = MediaIndexCache::load(stamp, reader);
        // The conditional yields the chosen counter itself, so exactly one of the two goes up per
        // call.
        ++(index ? hits : misses);
        return index;
    }
    bool store(const FileStamp& stamp, const QByteArray& reader,
               const MediaScanIndex& index) override {
        // Counts attempts, whether or not the real cache manages to write.
        ++stores;
        return MediaIndexCache::store(stamp, reader, index);
    }
    int hits = 0;
    int misses = 0;
    int stores = 0;
};

std::unique_ptr<FfmpegMediaFile> openWith(const QString& path, MediaIndexCache& cache) {
    auto opened = FfmpegMediaFile::open(path, nullptr, &cache);
    EXPECT_TRUE(opened.file) << opened.error.toStdString();
    return std::move(opened.file);
}

// The 4096 frames from `seconds` on, read after a seek.
std::vector<float> afterSeek(FfmpegMediaFile& file, double seconds) {
    // Needs a file that is already decoding, because the expected position is computed from its
    // output rate.
    QString error;
    EXPECT_TRUE(file.seek(seconds, error)) << error.toStdString();
    EXPECT_EQ(file.nextFrame(), std::llround(seconds * file.outputRate()));
    std::vector<float> got;
    while (got.size() < 2 * 4096 && file.read(got, error) == FfmpegMediaFile::ReadResult::ok) {
    }
    // Cuts off what the last read brought beyond the window. The min keeps a window that meets the
    // end of the file short; resizing straight to 8192 would pad it with zeros that were not
    // decoded.
    got.resize(std::min<size_t>(got.size(), 2 * 4096));
    return got;
}

// The whole file decoded at its own rate: its length, and the 4096 frames from each target on.
struct Decoded {
    // While decodeAll runs, this is also the position of the current chunk's first frame.
    int64_t frames = 0;
    // windows[t] belongs to targets[t] and holds interleaved pairs, up to 8192 floats and fewer
    // near the end.
    std::vector<std::vector<float>> windows;
};

// Keeps just the windows, not the whole sound, which matters for the file of nearly twenty
// minutes. The file must not have been read or moved yet, as frames are counted from zero.
Decoded decodeAll(FfmpegMediaFile& file, const std::vector<double>& targets) {
    const int rate = file.info().sampleRate;
    Decoded decoded;
    decoded.windows.resize(targets.size());
    EXPECT_TRUE(file.startDecoding(rate));
    std::vector<float> chunk;
    QString error;
    for (;;) {
        // read appends, so without this the frames of earlier chunks would be counted and copied
        // again.
        chunk.clear();
        const auto result = file.read(chunk, error);
        if (result != FfmpegMediaFile::ReadResult::ok) {
            EXPECT_EQ(result, FfmpegMediaFile::ReadResult::endOfFile) << error.toStdString();
            return decoded;
        }
        const auto frames = static_cast<int64_t>(chunk.size() / 2);
        for (size_t t = 0; t < targets.size(); ++t) {
            const int64_t from = std::llround(targets[t] * rate);
            // The overlap of window and chunk. For target 1.2345 at 44100 Hz the window is 54441
            // to 58537; a chunk of 1152 frames starting at 54144 ends at 55296, so 855 frames are
            // copied, from the chunk's frame 297 on. Without an overlap begin is not below end and
            // the loop does nothing.
            const int64_t begin = std::max(from, decoded.frames);
            const int64_t end = std::min(from + 4096, decoded.frames + frames);
            for (int64_t i = begin; i < end; ++i) {
                decoded.windows[t].push_back(chunk[static_cast<size_t>(2 * (i - decoded.frames))]);
                decoded.windows[t].push_back(
                    chunk[static_cast<size_t>(2 * (i - decoded.frames) + 1)]);
            }
        }
        // Must follow the copying, which uses the old count as the chunk's start.
        decoded.frames += frames;
    }
}

// Seeks to each target and compares what follows with the decode from the start.
void expectSeeksLand(FfmpegMediaFile& file, const std::vector<double>& targets,
                     const Decoded& reference) {
    // After decodeAll the rate already matches. A file opened again and not yet decoded, as in the
    // long MP3 test, is started here. The ASSERTs leave just this helper, not the test that called
    // it.
    if (file.outputRate() != file.info().sampleRate)
        ASSERT_TRUE(file.startDecoding(file.info().sampleRate));
    for (size_t t = 0; t < targets.size(); ++t) {
        const std::vector<float> got = afterSeek(file, targets[t]);
        // Sizes come first, so the loop below stays inside both vectors. The targets must be the
        // same list, in the same order, that decodeAll was given.
        ASSERT_EQ(got.size(), reference.windows[t].size()) << targets[t];
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], reference.windows[t][i])
                << "after a seek to " << targets[t] << ", " << i;
    }
}

// The length equals the decoded length, and seeks land on the decoded samples exactly.
void expectExactLengthAndSeeks(FfmpegMediaFile& file, const std::vector<double>& targets) {
    const Decoded decoded = decodeAll(file, targets);
    // Rounded to whole frames and then equal, stricter than the one frame of slack in FormatTest.
    EXPECT_EQ(std::llround(file.info().duration * file.info().sampleRate), decoded.frames);
    expectSeeksLand(file, targets, decoded);
}

// One shape of MP3 stream: rate, channels, bit rate mode, header, and bytes that follow the audio.
struct Mp3Case {
    const char* name;
    int rate;
    int channels;
    bool variableBitRate;
    bool lameHeader;
    QByteArray after; // appended after the encoder's last frame
};

std::vector<Mp3Case> mp3Cases() {
    // 3 + 124 + 1 bytes make the 128 that an ID3v1 tag has to have.
    const QByteArray id3v1 = QByteArray("TAG") + QByteArray(124, ' ') + QByteArray(1, '\xff');
    // The zeros are built by count because a C string literal would be taken to end at its first
    // zero.
    const QByteArray frameLike = QByteArray(50, '\0') + "\xff\xfb\x90\x64" + QByteArray(100, '\0');
    return {
        {"VbrWithoutHeader", 44100, 2, true, false, {}},
        {"Mpeg2MonoAt22050", 22050, 1, false, false, {}},
        {"Mpeg25At8000", 8000, 1, false, false, {}},
        {"At48000", 48000, 2, true, false, {}},
        {"WithLameHeader", 44100, 2, true, true, {}},
        {"ThenAnId3v1Tag", 44100, 2, true, false, id3v1},
        // Trailing bytes that are no frame decode to nothing and add nothing to the length.
        {"ThenZeros", 44100, 2, true, false, QByteArray(300, '\0')},
        {"ThenText", 44100, 2, false, false, QByteArray("lyrics: la la la\n").repeated(9)},
        {"ThenBytesLikeAFrame", 44100, 2, true, false, frameLike},
    };
}

class Mp3Test : public testing::TestWithParam<Mp3Case> {};

TEST_P(Mp3Test, LengthAndSeeksAreExactOnTheFirstOpenAndFromTheIndexCache) {
    const Mp3Case& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.mp3"));
    fx::EncodeOptions o = opts("mp3", "libmp3lame");
    o.variableBitRate = c.variableBitRate;
    o.xingHeader = c.lameHeader;
    // The lowest rates at the lowest bit rate: short frames whose data reach far back.
    o.bitRate = c.rate < 32000 ? 8000 : 128000;
    ASSERT_EQ(fx::encode(fx::noise(3.0, c.rate, c.channels), path, o), "");
    if (!c.after.isEmpty()) {
        // The block closes the file, and with that flushes the appended bytes, before it is opened
        // for decoding.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(c.after);
    }
    WatchedCache cache(dir.filePath(QStringLiteral("index")));
    auto first = openWith(path, cache);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->info().sampleRate, c.rate);
    // 2.99 s lies so close to the end that its window may come out shorter than 4096 frames, which
    // checks the end of the file after a seek as well.
    expectExactLengthAndSeeks(*first, {1.2345, 0.0, 2.5, 0.1, 0.73, 2.99});
    // Holds for the case with a LAME header too: the stream is still scanned once and its index
    // stored.
    EXPECT_EQ(cache.stores, 1);

    auto again = openWith(path, cache);
    ASSERT_TRUE(again);
    EXPECT_EQ(cache.hits, 1);
    EXPECT_EQ(again->info().duration, first->info().duration);
    expectExactLengthAndSeeks(*again, {2.2, 0.5, 0.0, 1.7777});
    // Still one, so the second open worked from the stored index and did not write it again.
    EXPECT_EQ(cache.stores, 1);
}

INSTANTIATE_TEST_SUITE_P(Shapes, Mp3Test, testing::ValuesIn(mp3Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FfmpegMediaFile, LongMp3SeeksExactlyOnASparseIndex) {
    // Over 16384 frames: the index keeps only every other frame.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lecture.mp3"));
    fx::EncodeOptions o = opts("mp3", "libmp3lame");
    o.xingHeader = false;
    o.bitRate = 8000;
    // MPEG audio at 8000 Hz has 576 samples a frame, so 1190 s, or 9520000 samples, make about
    // 16528 frames, just past the limit.
    ASSERT_EQ(fx::encode(fx::noise(1190.0, 8000, 1), path, o), "");
    WatchedCache cache(dir.filePath(QStringLiteral("index")));
    const std::vector<double> targets{1100.1234, 3.3, 600.5, 1189.5, 0.0, 71.9};
    auto first = openWith(path, cache);
    ASSERT_TRUE(first);
    const Decoded decoded = decodeAll(*first, targets);
    EXPECT_EQ(std::llround(first->info().duration * 8000), decoded.frames);
    expectSeeksLand(*first, targets, decoded);
    // Again from the index cache.
    auto again = openWith(path, cache);
    ASSERT_TRUE(again);
    EXPECT_EQ(cache.hits, 1);
    EXPECT_EQ(again->info().duration, first->info().duration);
    // Compared with the decode made from the first open, so the long file is decoded in full just
    // once.
    expectSeeksLand(*again, targets, decoded);
}

TEST(FfmpegMediaFile, AdtsAacIsIndexedToo) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.aac"));
    ASSERT_EQ(fx::encode(fx::noise(3.0), path, opts("adts", "aac")), "");
    WatchedCache cache(dir.filePath(QStringLiteral("index")));
    // ADTS is a bare run of frames with no total length in front. The first round scans and
    // stores, the second finds the index; the counters after the loop confirm one of each.
    for (int open = 0; open < 2; ++open) {
        auto file = openWith(path, cache);
        ASSERT_TRUE(file);
        expectExactLengthAndSeeks(*file, {1.2345, 0.0, 2.5, 0.1});
    }
    EXPECT_EQ(cache.hits, 1);
    EXPECT_EQ(cache.stores, 1);
}

TEST(FfmpegMediaFile, AChangedFileIsScannedAgain) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.mp3"));
    fx::EncodeOptions o = opts("mp3", "libmp3lame");
    o.variableBitRate = true;
    o.xingHeader = false;
    ASSERT_EQ(fx::encode(fx::noise(3.0), path, o), "");
    WatchedCache cache(dir.filePath(QStringLiteral("index")));
    // The returned file is destroyed at the end of this statement, so nothing holds it open while
    // it is written over.
    ASSERT_TRUE(openWith(path, cache));
    // Written over in place (the same inode), now a second longer.
    ASSERT_EQ(fx::encode(fx::noise(4.0, kRate, 2, 777), path, o), "");
    auto file = openWith(path, cache);
    ASSERT_TRUE(file);
    EXPECT_EQ(cache.hits, 0);
    // Both opens missed and both stored. The single file left in the folder shows that the second
    // index took the place of the first.
    EXPECT_EQ(cache.stores, 2);
    expectExactLengthAndSeeks(*file, {3.5, 1.0});
    EXPECT_NEAR(file->info().duration, 4.0, 0.06);
    EXPECT_EQ(QDir(cache.folder()).entryList(QDir::Files).size(), 1);
}

TEST(FfmpegMediaFile, ADamagedIndexIsIgnoredAndReplaced) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.mp3"));
    fx::EncodeOptions o = opts("mp3", "libmp3lame");
    o.variableBitRate = true;
    o.xingHeader = false;
    ASSERT_EQ(fx::encode(fx::noise(3.0), path, o), "");
    WatchedCache cache(dir.filePath(QStringLiteral("index")));
    ASSERT_TRUE(openWith(path, cache));
    const QStringList files = QDir(cache.folder()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile index(cache.folder() + QLatin1Char('/') + files.first());
    ASSERT_TRUE(index.open(QIODevice::ReadWrite));
    const QByteArray good = index.readAll();
    QByteArray bad = good;
    // XOR with a nonzero value changes the byte whatever it was.
    bad[bad.size() / 2] = static_cast<char>(bad[bad.size() / 2] ^ 0x55);
    // readAll left the position at the end, where the damaged copy would have been appended
    // instead of written over the good one.
    index.seek(0);
    index.write(bad);
    index.close();

    auto file = openWith(path, cache);
    ASSERT_TRUE(file);
    EXPECT_EQ(cache.hits, 0);
    EXPECT_EQ(cache.stores, 2);
    expectExactLengthAndSeeks(*file, {1.5, 0.25});
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    // The audio file was not touched, so scanning it again has to produce the same index, byte for
    // byte.
    EXPECT_EQ(index.readAll(), good);
}

TEST(FfmpegMediaFile, OpensWithoutACache) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.mp3"));
    fx::EncodeOptions o = opts("mp3", "libmp3lame");
    o.xingHeader = false;
    ASSERT_EQ(fx::encode(fx::noise(3.0), path, o), "");
    // With no cache the scan cannot be reused later, but length and seeks have to be just as
    // exact.
    auto opened = FfmpegMediaFile::open(path, nullptr, nullptr);
    ASSERT_TRUE(opened.file);
    expectExactLengthAndSeeks(*opened.file, {1.2345, 0.0});
}

} // namespace
