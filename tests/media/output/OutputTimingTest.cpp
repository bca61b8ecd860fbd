// SPDX-License-Identifier: GPL-3.0-or-later
// The output's clock of what is heard and the track's time line of what it played.

#include "output/OutputClock.h"
#include "player/PlaybackTimeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace lentara;

namespace {

constexpr int kRate = 48000;
constexpr int64_t kMs = 1'000'000;

TEST(OutputClock, HeardFrameIsWhatWasGivenLessWhatIsQueuedAdvancingWithTime) {
    OutputClock clock;
    // 10 000 frames given, 1920 of them (40 ms) still queued at t = 1 s; 480 frames added now.
    clock.publish(10'000, 1920, 480, 1000 * kMs);
    EXPECT_EQ(clock.heardFrame(1000 * kMs, kRate), 8080);
    EXPECT_EQ(clock.heardFrame(1010 * kMs, kRate), 8080 + 480);
    // Never before the report, never past what has been given.
    EXPECT_EQ(clock.heardFrame(990 * kMs, kRate), 8080);
    EXPECT_EQ(clock.heardFrame(5000 * kMs, kRate), 10'480);
    EXPECT_EQ(clock.givenFrames(), 10'480);
}

TEST(OutputClock, StandsStillWhenFrozenAndStartsAtZero) {
    OutputClock clock;
    EXPECT_EQ(clock.heardFrame(123 * kMs, kRate), 0);
    clock.publish(100, 2000, 480, 0); // more queued than given: nothing heard yet
    EXPECT_EQ(clock.heardFrame(0, kRate), 0);
    clock.freeze(9600);
    EXPECT_EQ(clock.heardFrame(0, kRate), 9600);
    EXPECT_EQ(clock.heardFrame(60'000 * kMs, kRate), 9600);
}

TEST(PlaybackTimeline, ContinuousPlayIsOneSegmentInterpolatedFrameByFrame) {
    PlaybackTimeline timeline;
    const double perFrame = 1.0 / kRate;
    for (int block = 0; block < 100; ++block)
        timeline.append(5000 + block * 256, 256, 7, 10.0 + block * 256 * perFrame, perFrame);
    const auto segment = timeline.at(5000 + 1000);
    ASSERT_TRUE(segment);
    EXPECT_EQ(segment->outputFrame, 5000);
    EXPECT_EQ(segment->frames, 25'600);
    EXPECT_DOUBLE_EQ(segment->secondsAt(6000), 10.0 + 1000 * perFrame);
    // Past its end (the output ran dry or was paused) the position holds.
    EXPECT_DOUBLE_EQ(segment->secondsAt(99'999), 10.0 + 25'600 * perFrame);
    EXPECT_FALSE(timeline.at(4999)); // before anything was played
}

struct Break {
    const char* what;
    int64_t outputFrame;
    uint32_t serial;
    double seconds;
    double perFrame;
};

class PlaybackTimelineBreak : public testing::TestWithParam<Break> {};

// After 480 frames from 1.0 s at 1×, a run that does not continue it starts a new segment; the
// frames before it still read from the old one.
TEST_P(PlaybackTimelineBreak, StartsANewSegment) {
    const Break b = GetParam();
    PlaybackTimeline timeline;
    const double perFrame = 1.0 / kRate;
    timeline.append(0, 480, 1, 1.0, perFrame);
    timeline.append(b.outputFrame, 480, b.serial, b.seconds, b.perFrame);
    const auto before = timeline.at(479);
    const auto after = timeline.at(b.outputFrame);
    ASSERT_TRUE(before && after);
    EXPECT_EQ(before->serial, 1u);
    EXPECT_EQ(before->frames, 480);
    EXPECT_EQ(after->outputFrame, b.outputFrame);
    EXPECT_EQ(after->serial, b.serial);
    EXPECT_DOUBLE_EQ(after->seconds, b.seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlaybackTimelineBreak,
    testing::Values(Break{"a seek (new serial)", 480, 2, 30.0, 1.0 / kRate},
                    Break{"a jump in the source (loop seam)", 480, 1, 0.5, 1.0 / kRate},
                    Break{"a new pace (speed change)", 480, 1, 1.01, 0.75 / kRate},
                    Break{"silence in between (underrun)", 960, 1, 1.01, 1.0 / kRate}),
    [](const testing::TestParamInfo<Break>& info) { return std::to_string(info.index); });

TEST(PlaybackTimeline, ForgetsOldSegmentsRatherThanAnsweringWrongly) {
    PlaybackTimeline timeline;
    for (int i = 0; i < 1000; ++i)
        timeline.append(i * 100, 100, static_cast<uint32_t>(i), i * 1.0, 1.0 / kRate);
    EXPECT_FALSE(timeline.at(0)); // long overwritten
    const auto last = timeline.at(999 * 100 + 50);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->serial, 999u);
    ASSERT_TRUE(timeline.latest());
    EXPECT_EQ(timeline.latest()->serial, 999u);
}

// A reader racing the audio thread only ever sees whole segments that were written.
TEST(PlaybackTimeline, ReadersSeeConsistentSegmentsWhileWritten) {
    PlaybackTimeline timeline;
    std::atomic<bool> done{false};
    // An optimised writer can finish before the reader's thread is first scheduled: it waits
    // for the reader so that the two really race.
    std::atomic<bool> reading{false};
    std::thread writer([&] {
        while (!reading.load()) {
            std::this_thread::yield();
        }
        for (int i = 0; i < 200'000; ++i) {
            // Serial, start and seconds all derive from i: a torn read would not agree.
            timeline.append(int64_t{i} * 10, 10, static_cast<uint32_t>(i), i * 2.0, 0.0);
        }
        done.store(true);
    });
    int checked = 0;
    reading.store(true);
    // At least one read after the writer is done, should this thread be held up meanwhile.
    bool last = false;
    do {
        last = done.load();
        if (const auto s = timeline.latest()) {
            ASSERT_EQ(s->outputFrame, int64_t{s->serial} * 10);
            ASSERT_EQ(s->seconds, s->serial * 2.0);
            ++checked;
        }
    } while (!last);
    writer.join();
    EXPECT_GT(checked, 0);
}

} // namespace
