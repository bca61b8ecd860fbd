// SPDX-License-Identifier: GPL-3.0-or-later
// The player with its output callback draining it as fast as it can (SDL's disk driver,
// unthrottled, into /dev/null) while seeks and rate and quality changes keep taking queued audio
// back: every seek still lands where it was asked to and nothing fails. Under ThreadSanitizer
// this is where the decode thread and the callback meet most often.
#include "player/FfmpegMediaPlayer.h"

#include "AudioFixtures.h"
#include "EventLoopWait.h"
#include "output/AudioOutput.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace lentara;
namespace fx = lentara::fixtures;

namespace {

constexpr int kRate = 44100;

QCoreApplication& app() {
    return testing_support::coreApp("PlayerUnderPressureTest");
}

using testing_support::waitFor;

TEST(PlayerUnderPressure, SeeksLandWhileTheOutputDrainsFlatOut) {
    app();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(fx::writeFile(path, fx::wavBytes(fx::tone(440, 30.0, kRate))));
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", "/dev/null");
    qputenv("SDL_DISKAUDIODELAY", "0");
    AudioOutput output;
    const auto error = output.start(kRate);
    ASSERT_FALSE(error) << error->toStdString();

    {
        FfmpegMediaPlayer player(output);
        std::vector<MediaPlayerFailure> failures;
        player.setFailureHandler([&](const MediaPlayerFailure& f) { failures.push_back(f); });
        player.load(path, TimeStretchQuality::timeDomain);
        player.play();
        ASSERT_TRUE(waitFor([&] { return player.itemDuration() > 0; }));

        uint32_t state = 7;
        for (int i = 0; i < 120; ++i) {
            state = state * 1664525u + 1013904223u;
            const double target = static_cast<double>((state >> 8) % 2500) / 100.0;
            if (i % 5 == 2)
                player.setRate(i % 2 ? 1.5 : 0.75);
            if (i % 20 == 9)
                player.setTimeStretchQuality(i % 40 == 9 ? TimeStretchQuality::spectral
                                                         : TimeStretchQuality::timeDomain);
            bool landed = false;
            bool finished = false;
            player.seek(target, [&](bool f) {
                landed = true;
                finished = f;
            });
            ASSERT_TRUE(waitFor([&] { return landed; })) << "seek " << i << " to " << target;
            EXPECT_TRUE(finished) << "seek " << i << " to " << target;
            // The callback may have played on since; never from before the target.
            EXPECT_GE(player.currentTime(), target - 1e-6) << "seek " << i;
            // Played to the end meanwhile: the player paused there.
            if (player.timeControlStatus() == TimeControlStatus::paused)
                player.play();
        }
        EXPECT_TRUE(failures.empty());
    }
    output.stop();
    qunsetenv("SDL_DISKAUDIOFILE");
    qunsetenv("SDL_DISKAUDIODELAY");
    qputenv("SDL_AUDIODRIVER", "dummy");
}

} // namespace
