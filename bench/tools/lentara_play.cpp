// SPDX-License-Identifier: GPL-3.0-or-later
// Developer tool: drives the audio player controller with the real media engine.
//
//   lentara_play FILE [STEP...]
//
// Opens FILE (resuming is off, nothing is remembered between runs), waits until it is ready,
// starts playing and then runs the steps in order. Each step is one of:
//   wait:SECONDS      keep playing for that long
//   seek:SECONDS      exact seek to a position
//   skip:SECONDS      relative skip (negative goes back)
//   jump:SECONDS      typed-time jump that keeps playing
//   speed:RATE        playback rate, 0.5 to 2.0
//   quality:voice|music
//   pause / play
// Without steps it plays for five seconds. Every change of state is printed with the time since
// start, the controller's position and the player's own position. SDL_AUDIODRIVER=disk records
// what was played to sdlaudio.raw.

#include "AudioPlayerController.h"
#include "decode/FfmpegAssetProbe.h"
#include "output/AudioOutput.h"
#include "player/FfmpegMediaPlayer.h"
#include "recents/PlaybackPositionStore.h"
#include "settings/AppPreferences.h"
#include "settings/InMemoryPreferenceStore.h"
#include "time/PlaybackSpeed.h"
#include "time/TimeFormatting.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace lentara;

namespace {

// The stream is built on the first call and shared by all later ones. Each log line ends in
// Qt::endl, which flushes it, so these lines reach stdout before the summary that main prints with
// printf.
QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

// Only a failed load carries a message. The switch has no default, so a compiler can warn when a
// new kind is added; the empty string after it covers a value outside the enum.
QString describe(const AudioPlayerController::LoadState& state) {
    switch (state.kind()) {
    case AudioPlayerController::LoadState::Kind::empty:
        return QStringLiteral("empty");
    case AudioPlayerController::LoadState::Kind::loading:
        return QStringLiteral("loading");
    case AudioPlayerController::LoadState::Kind::ready:
        return QStringLiteral("ready");
    case AudioPlayerController::LoadState::Kind::failed:
        return QStringLiteral("failed: ") + state.message();
    }
    return {};
}

// Runs the steps one at a time on the event loop. A ready load state starts playback and calls
// next(), which takes a step, carries it out and books its own next call with a timer, until
// finish() ends app.exec() with the exit code. The other connections only log. It holds references
// to the controller and preferences, so both must outlive it.
class Session : public QObject {
public:
    Session(AudioPlayerController& controller, AppPreferences& preferences, QStringList steps)
        : m_controller(controller)
        , m_preferences(preferences)
        , m_steps(std::move(steps)) {
        // Started before any signal is connected, because log() reads this clock.
        m_clock.start();
        connect(&controller, &AudioPlayerController::loadStateChanged, this, [this] {
            log(QStringLiteral("state ") + describe(m_controller.loadState()));
            if (m_controller.loadState().isReady()) {
                const TrackInfo track = m_controller.track().value_or(TrackInfo{});
                log(QStringLiteral("duration %1 s (%2)")
                        .arg(m_controller.duration(), 0, 'f', 3)
                        .arg(TimeFormatting::clock(m_controller.duration())));
                // Playback is requested before the first step, so a leading wait counts from here
                // and a leading pause has something to stop.
                m_controller.play();
                next();
            } else if (m_controller.loadState().isFailed()) {
                // A failed load ends the run with code 1.
                finish(1);
            }
        });
        connect(&controller, &AudioPlayerController::trackChanged, this, [this] {
            if (const auto& track = m_controller.track())
                log(QStringLiteral("track ") + track->primaryLabel() + QStringLiteral(" | ") +
                    track->secondaryLabel().value_or(QString()));
        });
        connect(&controller, &AudioPlayerController::isPlayingChanged, this, [this] {
            log(m_controller.isPlaying() ? QStringLiteral("playing") : QStringLiteral("paused"));
        });
        connect(&controller, &AudioPlayerController::transientMessageChanged, this, [this] {
            if (const auto& message = m_controller.transientMessage())
                log(QStringLiteral("message ") + *message);
        });
        connect(&controller, &AudioPlayerController::speedChanged, this, [this] {
            log(QStringLiteral("speed ") + PlaybackSpeed::format(m_controller.speed()));
        });
    }

private:
    // Puts the controller's position beside the engine's, so a difference between them shows on
    // one line. Fixed widths keep the columns aligned: 1234 ms prints as "  1.234 s".
    void log(const QString& what) {
        out() << QStringLiteral("%1 s  pos %2  engine %3  ")
                     .arg(m_clock.elapsed() / 1000.0, 7, 'f', 3)
                     .arg(m_controller.currentTime(), 9, 'f', 3)
                     .arg(m_controller.enginePosition(), 9, 'f', 3)
              << what << Qt::endl;
    }

    // Steps are taken off the front of the list, so an empty list means all have run and the exit
    // code is 0.
    void next() {
        if (m_steps.isEmpty()) {
            finish(0);
            return;
        }
        const QString step = m_steps.takeFirst();
        // "seek:12.5" splits into "seek" and "12.5"; "pause" has no colon and leaves the argument
        // empty.
        const QString name = step.section(QLatin1Char(':'), 0, 0);
        const QString argument = step.section(QLatin1Char(':'), 1);
        bool ok = true;
        // The argument of quality is a word, so it is not parsed. An empty argument is not parsed
        // either and leaves value at 0, while "seek:abc" clears ok and ends the run with code 2.
        const bool numeric = name != QLatin1String("quality") && !argument.isEmpty();
        const double value = numeric ? argument.toDouble(&ok) : 0;
        if (!ok) {
            log(QStringLiteral("bad step ") + step);
            finish(2);
            return;
        }
        log(QStringLiteral("step ") + step);
        if (name == QLatin1String("wait")) {
            // "wait:1.5" becomes 1500 ms. The return matters: falling through to the zero timer at
            // the end would start a second chain of steps.
            QTimer::singleShot(int(value * 1000), this, [this] { next(); });
            return;
        }
        if (name == QLatin1String("seek"))
            m_controller.seek(value);
        else if (name == QLatin1String("skip"))
            m_controller.skip(value);
        else if (name == QLatin1String("jump"))
            m_controller.jump(value, true);
        else if (name == QLatin1String("speed"))
            m_controller.setSpeed(value);
        else if (name == QLatin1String("quality")) {
            // Any argument other than "music" selects voice. The preference is set first because
            // the apply call below takes no value.
            m_preferences.setPitchAlgorithm(argument == QLatin1String("music")
                                                ? PitchAlgorithmPreference::music
                                                : PitchAlgorithmPreference::voice);
            m_controller.applyPitchAlgorithmPreference();
        } else if (name == QLatin1String("pause"))
            m_controller.pause();
        else if (name == QLatin1String("play"))
            m_controller.play();
        else {
            // Names are checked only when their turn comes, so the steps before a misspelt one
            // have already run.
            log(QStringLiteral("unknown step ") + step);
            finish(2);
            return;
        }
        // Going through the event loop lets pending events run between steps and keeps next() from
        // calling itself ever deeper.
        QTimer::singleShot(0, this, [this] { next(); });
    }

    // Logs before the teardown, so the last line still shows the positions reached.
    void finish(int code) {
        log(QStringLiteral("done"));
        m_controller.tearDown();
        QCoreApplication::exit(code);
    }

    AudioPlayerController& m_controller;
    AppPreferences& m_preferences;
    QStringList m_steps;
    QElapsedTimer m_clock;
};

} // namespace

// Returns 2 for missing arguments or a bad step, 1 when the output or the load fails, and 0 once
// the steps are done. Locals are destroyed in reverse order, so the output outlives the controller
// and player that use it.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: lentara_play FILE [wait:S|seek:S|skip:S|jump:S|speed:R|"
                             "quality:voice|music|pause|play]...\n");
        return 2;
    }
    const QString file = arguments.takeFirst();
    if (arguments.isEmpty())
        arguments << QStringLiteral("wait:5");

    AudioOutput output;
    if (auto problem = output.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(*problem));
        return 1;
    }
    InMemoryPreferenceStore store;
    AppPreferences preferences(store);
    PlaybackPositionStore positions(store);
    auto player = std::make_unique<FfmpegMediaPlayer>(output);
    // Taken before the move below hands ownership to the controller; valid only while the
    // controller keeps the player.
    FfmpegMediaPlayer* engine = player.get();
    AudioPlayerController controller(preferences, positions, std::move(player),
                                     std::make_unique<FfmpegAssetProbe>());
    // Built before open(), so that no load state change is missed.
    Session session(controller, preferences, arguments);
    controller.open(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()), false);
    const int code = app.exec();
    // The counters are read after the event loop has ended but before the output is stopped.
    std::printf("output %s, underruns %d, starved frames %lld\n", qPrintable(output.backendName()),
                output.underruns(), static_cast<long long>(engine->starvedFrames()));
    output.stop();
    return code;
}
