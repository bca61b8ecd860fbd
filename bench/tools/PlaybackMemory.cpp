// SPDX-License-Identifier: GPL-3.0-or-later
// Peak memory of playing a whole file through the media engine, unthrottled (SDL's disk driver
// writing to /dev/null), to show that memory does not grow with the file.
//
//   build/h-media-bench/bench/PlaybackMemory FILE [RATE]
//   build/h-media-bench/bench/PlaybackMemory --make HOURS
// The second form makes the VBR MP3 without header of that length and prints its path.
//
// Prints the peak resident set (VmHWM) before loading, after the first second and at the end.

#include "BenchMedia.h"

#include "output/AudioOutput.h"
#include "player/FfmpegMediaPlayer.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <chrono>
#include <cstdio>

using namespace lentara;

namespace {

long statusKb(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(static_cast<int>(qstrlen(key))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

void report(const char* when) {
    std::printf("%-22s VmHWM %7ld kB   VmRSS %7ld kB\n", when, statusKb("VmHWM:"),
                statusKb("VmRSS:"));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && QByteArray(argv[1]) == "--make") {
        std::printf("%s\n",
                    qPrintable(benchmedia::file(benchmedia::kKinds[0], std::atof(argv[2]))));
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [RATE] | --make HOURS\n", argv[0]);
        return 2;
    }
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", "/dev/null");
    qputenv("SDL_DISKAUDIODELAY", "0");
    QCoreApplication app(argc, argv);
    const QString path = QString::fromLocal8Bit(argv[1]);
    const double rate = argc > 2 ? std::atof(argv[2]) : 1.0;

    AudioOutput output;
    if (auto error = output.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(*error));
        return 1;
    }
    FfmpegMediaPlayer player(output);
    bool ended = false;
    QString failure;
    player.setEndHandler([&] { ended = true; });
    player.setFailureHandler([&](const MediaPlayerFailure& f) { failure = f.description; });
    report("before load");
    const auto start = std::chrono::steady_clock::now();
    player.setRate(rate);
    player.load(path, TimeStretchQuality::timeDomain);
    player.play();
    bool reportedEarly = false;
    double lastShown = 0;
    while (!ended && failure.isEmpty()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
        const double t = player.currentTime();
        if (!reportedEarly && t > 1) {
            report("after 1 s of audio");
            reportedEarly = true;
        }
        if (t - lastShown >= 1800) {
            lastShown = t;
            std::printf("  at %6.0f s of audio\n", t);
            std::fflush(stdout);
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!failure.isEmpty())
        std::printf("failed: %s\n", qPrintable(failure));
    std::printf("played %.0f s of audio in %.1f s\n", player.currentTime(), seconds);
    report("at the end");
    return failure.isEmpty() ? 0 : 1;
}
