// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/MpegFrameScan.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace lentara;
namespace scan = lentara::MpegFrameScan;

namespace {

// --- headers ---------------------------------------------------------------------------------

struct HeaderCase {
    const char* name;
    uint32_t header;
    // Empty for a header that parseHeader must refuse; the numbers are compared only when a value
    // is present.
    std::optional<scan::FrameHeader> expected;
};

// The padding bit, 0x200, is clear in this constant and the next, so the tests can OR it in to get
// a frame one byte longer.
constexpr uint32_t kMpeg1Layer3At128k = 0xfffb9064; // 44.1 kHz, 128 kb/s, no padding
constexpr uint32_t kMpeg25Layer3At8k = 0xffe31864;  // 8 kHz, 8 kb/s

std::vector<HeaderCase> headerCases() {
    using H = scan::FrameHeader;
    return {
        // 144 × 128000 / 44100 = 417.96: the size is truncated; padding adds a byte.
        {"Mpeg1Layer3", kMpeg1Layer3At128k, H{417, 1152, 44100}},
        {"Mpeg1Layer3Padded", kMpeg1Layer3At128k | 0x200, H{418, 1152, 44100}},
        {"Mpeg1Layer3At48kAnd320k", 0xfffbe464, H{960, 1152, 48000}},
        {"Mpeg1Layer3At32k", 0xfffb9864, H{576, 1152, 32000}},
        // The low sample rates halve the samples of a layer III frame, and its size with them.
        {"Mpeg2Layer3At22050", 0xfff39064, H{261, 576, 22050}},
        {"Mpeg25Layer3At8000", kMpeg25Layer3At8k, H{72, 576, 8000}},
        {"Mpeg25Layer3At11025", 0xffe31064, H{52, 576, 11025}},
        // Layer II keeps 1152 samples at every rate; layer I counts in 4-byte slots.
        {"Mpeg1Layer2", 0xfffd9004, H{522, 1152, 44100}},
        {"Mpeg2Layer2", 0xfff59004, H{522, 1152, 22050}},
        {"Mpeg1Layer1", 0xffff9004, H{312, 384, 44100}},
        {"Mpeg1Layer1Padded", 0xffff9204, H{316, 384, 44100}},
        {"NoSync", 0x7ffb9064, std::nullopt},
        {"ReservedVersion", 0xffeb9064, std::nullopt},
        {"ReservedLayer", 0xfff99064, std::nullopt},
        {"FreeFormat", 0xfffb0064, std::nullopt},
        {"BadBitRate", 0xfffbf064, std::nullopt},
        {"ReservedSampleRate", 0xfffb9c64, std::nullopt},
        {"Id3v1", 0x54414700, std::nullopt},
    };
}

class HeaderTest : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderTest, GivesFrameSizeSamplesAndRate) {
    const std::optional<scan::FrameHeader> got = scan::parseHeader(GetParam().header);
    // Fatal, so that past this line both optionals are filled or both are empty, and the check of
    // got alone also covers dereferencing expected.
    ASSERT_EQ(got.has_value(), GetParam().expected.has_value());
    if (got) {
        EXPECT_EQ(got->bytes, GetParam().expected->bytes);
        EXPECT_EQ(got->samples, GetParam().expected->samples);
        EXPECT_EQ(got->sampleRate, GetParam().expected->sampleRate);
    }
}

// The case name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(MpegFrameScan, HeaderTest, testing::ValuesIn(headerCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- walking a file --------------------------------------------------------------------------

void appendFrame(QByteArray& out, uint32_t header) {
    // The header must be one that parseHeader accepts: the optional is dereferenced unchecked. The
    // size counts the four header bytes, which is why the payload below is four bytes shorter.
    const int bytes = scan::parseHeader(header)->bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(static_cast<char>((header >> shift) & 0xff));
    // A payload that holds no sync word, as the decoder's data mostly does not.
    out.append(QByteArray(bytes - 4, '\x11'));
}

// Frames 1, 4, 7 and so on are padded, so sizes run 417, 418, 417, 417, 418 for the default
// header. A scan that stepped by the first frame's size would lose its place after frame 1. The
// header passed in needs its padding bit clear for this mix to arise.
QByteArray frames(int count, uint32_t header = kMpeg1Layer3At128k) {
    QByteArray out;
    for (int i = 0; i < count; ++i)
        appendFrame(out, (i % 3 == 1) ? (header | 0x200) : header); // some padded
    return out;
}

// Owns a temporary file and a read-only descriptor on it. The destructor's body closes the
// descriptor before the directory member is destroyed and removes the file.
struct ScanFile {
    QTemporaryDir dir;
    int fd = -1;
    int64_t size = 0;
    explicit ScanFile(const QByteArray& bytes) {
        const QString path = dir.filePath(QStringLiteral("stream.mp3"));
        QFile file(path);
        // EXPECT and not ASSERT, because a fatal assertion returns from its function, which a
        // constructor does not allow.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        // QFile buffers what is written; closing flushes it, so the raw descriptor opened next
        // sees all the bytes.
        file.close();
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        size = bytes.size();
    }
    ~ScanFile() { ::close(fd); }
    scan::Result scanFrom(int64_t first, const std::atomic<bool>* cancel = nullptr) const {
        return scan::scan(fd, first, size, cancel);
    }
};

using Outcome = scan::Result::Outcome;

struct WalkCase {
    const char* name;
    QByteArray head; // before the first frame (a tag the demuxer skips)
    QByteArray stream;
    Outcome outcome;
    // Left at 0 for the other outcomes, where the test returns before it compares this.
    int64_t frames = 0; // when complete
    int samplesPerFrame = 1152;
};

std::vector<WalkCase> walkCases() {
    // The explicit length keeps the zero bytes inside the literal. The last size byte, 0x17, is
    // the 23 bytes of tag body, so the first frame starts at offset 33.
    const QByteArray id3v2 = QByteArray("ID3\x04\0\0\0\0\0\x17", 10) + QByteArray(23, '\0');
    // 3 + 124 + 1 = 128 bytes. The closing 0xff looks like the first half of a sync word, but
    // neither the end of the file nor the "l" of "lyrics" completes it.
    const QByteArray id3v1 = QByteArray("TAG") + QByteArray(124, ' ') + QByteArray(1, '\xff');
    QByteArray changed = frames(10);
    appendFrame(changed, 0xfffb9864); // 32 kHz: another stream
    changed += frames(5);
    const QByteArray lostSync = frames(10) + QByteArray(7, '\0') + frames(10);
    // In SyncInTheLastBytes, 0xff 0xe2 carries the eleven set bits of a sync word, so two bytes
    // are enough to make the end doubtful, while "abc" is not. LastFrameCut leaves 317 of the last
    // frame's 417 bytes.
    return {
        {"ChainToTheEnd", {}, frames(100), Outcome::complete, 100},
        {"AfterATag", id3v2, frames(40), Outcome::complete, 40},
        {"ThenAnId3v1Tag", {}, frames(40) + id3v1, Outcome::complete, 40},
        {"LowRateFrames", {}, frames(50, kMpeg25Layer3At8k), Outcome::complete, 50, 576},
        {"OneFrame", {}, frames(1), Outcome::complete, 1},
        // What follows the last frame decodes to nothing unless it could start a frame.
        {"ThreeStrayBytes", {}, frames(40) + "abc", Outcome::complete, 40},
        {"TrailingZeros", {}, frames(40) + QByteArray(300, '\0'), Outcome::complete, 40},
        {"TagThenText", {}, frames(40) + id3v1 + "lyrics", Outcome::complete, 40},
        {"TrailingBytesLikeAFrame",
         {},
         frames(40) + QByteArray(50, '\0') + frames(1),
         Outcome::irregular},
        {"SyncInTheLastBytes", {}, frames(40) + "abc\xff\xe2", Outcome::irregular},
        {"LastFrameCut", {}, frames(40).chopped(100), Outcome::irregular},
        {"LostSync", {}, lostSync, Outcome::irregular},
        {"StreamChanges", {}, changed, Outcome::irregular},
        {"NoFrameAtTheStart", {}, QByteArray(10, '\0') + frames(10), Outcome::irregular},
        {"TooShortForAHeader", "abc", "de", Outcome::irregular},
    };
}

class WalkTest : public testing::TestWithParam<WalkCase> {};

TEST_P(WalkTest, FindsEveryFrameOrGivesUp) {
    const WalkCase& c = GetParam();
    const ScanFile file(c.head + c.stream);
    const scan::Result result = file.scanFrom(c.head.size());
    ASSERT_EQ(result.outcome, c.outcome);
    // A scan that gives up must hand back no partial index.
    if (c.outcome != Outcome::complete) {
        EXPECT_TRUE(result.positions.empty());
        return;
    }
    EXPECT_EQ(result.frames, c.frames);
    EXPECT_EQ(result.stride, 1);
    // Every frame's offset, checked against the bytes: each is a header of the first's stream.
    ASSERT_EQ(result.positions.size(), static_cast<size_t>(c.frames));
    const QByteArray bytes = c.head + c.stream;
    // Positions count from the start of the file, not from where the scan began, so a skipped tag
    // is included.
    int64_t expected = c.head.size();
    for (const int64_t position : result.positions) {
        // Fatal, so that a wrong offset is never used to read from the bytes below.
        ASSERT_EQ(position, expected);
        // Read as unsigned: where char is signed, 0xff would turn into -1 and spoil the assembled
        // word.
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + position);
        const uint32_t word =
            (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
        // Each step takes the size from the frame's own header, so padded frames move the expected
        // offset one byte further.
        expected += scan::parseHeader(word)->bytes;
    }
    EXPECT_EQ(result.first.samples, c.samplesPerFrame);
}

INSTANTIATE_TEST_SUITE_P(MpegFrameScan, WalkTest, testing::ValuesIn(walkCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MpegFrameScan, LongStreamsKeepABoundedEvenlySpacedIndex) {
    // Enough small frames to halve the list three times, across many read blocks.
    constexpr int kFrames = 8 * static_cast<int>(scan::kMaxPositions) + 5;
    const ScanFile file(frames(kFrames, kMpeg25Layer3At8k));
    const scan::Result result = file.scanFrom(0);
    ASSERT_EQ(result.outcome, Outcome::complete);
    EXPECT_EQ(result.frames, kFrames);
    // At stride 8 the frames would need kMaxPositions + 1 entries, one too many, so the stride has
    // to reach 16.
    EXPECT_EQ(result.stride, 16);
    ASSERT_LE(result.positions.size(), scan::kMaxPositions);
    // Rounded up, since frame 0 is kept and a last, incomplete group of 16 still has its first
    // frame in the list.
    EXPECT_EQ(result.positions.size(), static_cast<size_t>((kFrames + 15) / 16));
    // Frames k × stride: 72 bytes each, plus one byte for every padded one before it.
    for (size_t k = 0; k < result.positions.size(); ++k) {
        const auto frame = static_cast<int64_t>(k) * result.stride;
        // Counts the frames i below this one with i % 3 == 1, as frames() pads them. For frame 16
        // these are 1, 4, 7, 10 and 13: (16 + 1) / 3 = 5, so its offset is 16 × 72 + 5 = 1157.
        const int64_t paddedBefore = (frame + 1) / 3;
        ASSERT_EQ(result.positions[k], frame * 72 + paddedBefore) << k;
    }
}

TEST(MpegFrameScan, StopsWhenCancelled) {
    const ScanFile file(frames(100));
    // Set before the scan starts, so the outcome does not depend on timing; the same stream scans
    // as complete without the flag.
    std::atomic<bool> cancel{true};
    EXPECT_EQ(file.scanFrom(0, &cancel).outcome, Outcome::cancelled);
}

TEST(MpegFrameScan, AStartOutsideTheFileIsNoStream) {
    const ScanFile file(frames(3));
    // A start equal to the size leaves no byte to read, and is refused like the negative one
    // below.
    EXPECT_EQ(file.scanFrom(file.size).outcome, Outcome::irregular);
    EXPECT_EQ(file.scanFrom(-1).outcome, Outcome::irregular);
}

} // namespace
