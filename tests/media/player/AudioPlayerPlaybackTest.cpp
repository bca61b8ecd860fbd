// SPDX-License-Identifier: GPL-3.0-or-later
// The player controller over the real media engine, on SDL's dummy output: opening, playing,
// seeking, the end of a track and bad input, with files made by the test.

#include "AudioPlayerController.h"

#include "AudioFixtures.h"
#include "decode/FfmpegAssetProbe.h"
#include "output/AudioOutput.h"
#include "player/FfmpegMediaPlayer.h"
#include "recents/PlaybackPositionStore.h"
#include "settings/AppPreferences.h"
#include "settings/InMemoryPreferenceStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace lentara;
namespace fx = lentara::fixtures;
using LoadState = AudioPlayerController::LoadState;

namespace {

constexpr int kRate = 44100;

// Each test gets its own folder, output, stores and controller; only the application object is
// shared. Tests start work on the controller and then run the event loop through waitUntil,
// because results reach the controller through that loop. Whatever is checked straight after a
// call, with no wait in between, is therefore what the controller set synchronously.
class PlaybackTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // One application object for the whole run: the engine delivers its events through the
        // main thread's event loop.
        static int argc = 1;
        // Static because QCoreApplication keeps referring to argc and argv for as long as it
        // lives.
        static char name[] = "media_AudioPlayerPlaybackTest";
        static char* argv[] = {name, nullptr};
        // This function runs again for the derived BadInputTest suite, and Qt allows only one
        // application object per process. The object is left alive for later suites.
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // start() returns an error or nothing. A fatal failure here skips the test body, but
        // TearDown still runs, then with a null controller.
        ASSERT_EQ(output.start(), std::nullopt);
        controller = std::make_unique<AudioPlayerController>(
            preferences, positions, std::make_unique<FfmpegMediaPlayer>(output),
            std::make_unique<FfmpegAssetProbe>());
    }

    void TearDown() override {
        // The controller owns the player, which was built on `output`, so it has to go before the
        // output is stopped.
        controller.reset();
        output.stop();
    }

    // Runs the event loop until `done` holds. The deadline only guards against a hang; nothing
    // here depends on how fast the machine is.
    static bool waitUntil(const std::function<bool()>& done, int guardMs = 20000) {
        QDeadlineTimer guard(guardMs);
        // The condition is tested before the deadline, so one that already holds passes without an
        // event being processed, and one that came true in the last round still counts.
        while (!done()) {
            if (guard.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    // Returns true for a failed load as well as a good one; it is false only when the guard
    // expires. Callers check which state it was.
    bool waitForLoad() {
        return waitUntil([this] {
            const auto kind = controller->loadState().kind();
            return kind == LoadState::Kind::ready || kind == LoadState::Kind::failed;
        });
    }

    QString writeWav(const QString& name, double seconds, const QByteArray& title = {},
                     const QByteArray& artist = {}) {
        const QString path = dir.filePath(name);
        // EXPECT, since gtest's ASSERT macros work only in functions returning void.
        EXPECT_TRUE(fx::writeFile(path, fx::wavBytes(fx::tone(440, seconds), title, artist)));
        return path;
    }

    QTemporaryDir dir;
    AudioOutput output;
    // Declared ahead of the preferences and positions, which are constructed from it: members are
    // initialised in declaration order and destroyed in reverse.
    InMemoryPreferenceStore store;
    AppPreferences preferences{store};
    PlaybackPositionStore positions{store};
    std::unique_ptr<AudioPlayerController> controller;
};

TEST_F(PlaybackTest, OpensWithDurationAndTags) {
    // The spaces around the title are deliberate: the track must show it trimmed.
    const QUrl url = QUrl::fromLocalFile(
        writeWav(QStringLiteral("tagged.wav"), 3.0, "  A Tone ", "The Generators"));
    controller->open(url, false);
    ASSERT_TRUE(waitForLoad());
    ASSERT_EQ(controller->loadState(), LoadState::ready());
    EXPECT_DOUBLE_EQ(controller->duration(), double(3 * kRate) / kRate);
    ASSERT_TRUE(controller->track());
    EXPECT_EQ(controller->track()->title, QStringLiteral("A Tone"));
    EXPECT_EQ(controller->track()->artist, QStringLiteral("The Generators"));
    // Opening alone, without playing, already leaves an entry with the duration in the store.
    ASSERT_TRUE(positions.entry(url));
    EXPECT_DOUBLE_EQ(positions.entry(url)->duration, 3.0);
}

TEST_F(PlaybackTest, PlaysSeeksAndStopsAtTheEnd) {
    const QUrl url = QUrl::fromLocalFile(writeWav(QStringLiteral("play me.wav"), 4.0));
    controller->open(url, false);
    ASSERT_TRUE(waitForLoad());
    ASSERT_EQ(controller->loadState(), LoadState::ready());

    controller->play();
    EXPECT_TRUE(controller->isPlaying());
    ASSERT_TRUE(waitUntil([this] { return controller->currentTime() > 0.1; }));

    // An exact seek lands where asked; ticks then move on from there.
    controller->seek(3.0);
    // No event has run since the seek, so the controller must report the target at once rather
    // than wait for the engine.
    EXPECT_EQ(controller->currentTime(), 3.0);
    ASSERT_TRUE(
        waitUntil([&] { return positions.entry(url) && positions.entry(url)->position == 3.0; }));
    // The engine's own position is read only after the save at 3.0 has been seen; by then it must
    // have reached the target too.
    EXPECT_GE(controller->enginePosition(), 3.0);

    // Changing speed must not pause. The last second of the track then takes about 1 / 1.5 = 0.67
    // s.
    controller->setSpeed(1.5);
    EXPECT_TRUE(controller->isPlaying());

    // The player pauses at the end; the position is the duration and is saved.
    ASSERT_TRUE(waitUntil([this] { return !controller->isPlaying(); }));
    // A failure would also stop playing and end the wait above, so the state is checked to tell
    // the two apart.
    EXPECT_EQ(controller->loadState(), LoadState::ready());
    EXPECT_EQ(controller->currentTime(), controller->duration());
    EXPECT_EQ(positions.entry(url)->position, controller->duration());

    // Play at the end starts again from the beginning.
    controller->play();
    EXPECT_EQ(controller->currentTime(), 0);
    EXPECT_TRUE(controller->isPlaying());
}

TEST_F(PlaybackTest, ResumesWhereTheFileWasLeft) {
    const QUrl url = QUrl::fromLocalFile(writeWav(QStringLiteral("resume.wav"), 30.0));
    // The entry has to be stored before open(), which looks up the position to resume from.
    positions.remember(url, 12.5, 30.0);
    controller->open(url, true);
    ASSERT_TRUE(waitForLoad());
    ASSERT_EQ(controller->loadState(), LoadState::ready());
    EXPECT_EQ(controller->currentTime(), 12.5);
    // 12.5 s reads as 0:12: the fraction is dropped, not rounded up.
    EXPECT_EQ(controller->transientMessage(), QStringLiteral("Resumed at 0:12"));
    // The player itself stands at the target once the resume seek lands.
    ASSERT_TRUE(waitUntil([this] { return std::abs(controller->enginePosition() - 12.5) < 1e-3; }));
    EXPECT_EQ(controller->currentTime(), 12.5);
}

struct BadInput {
    // Becomes part of the gtest name, so it must be unique and made of letters and digits.
    const char* name;
    // Makes the file (or folder) in `dir`; returns its path.
    std::function<QString(const QTemporaryDir& dir)> make;
};

QString writeBytes(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    // Opening for writing creates the file, so empty `bytes` still leave a file of zero length.
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

class BadInputTest : public PlaybackTest, public testing::WithParamInterface<BadInput> {};

TEST_P(BadInputTest, FailsWithAMessageNamingTheFile) {
    // This file is never created; only its stored position matters, which another file's failure
    // must leave alone.
    const QUrl keep = QUrl::fromLocalFile(dir.filePath(QStringLiteral("kept.wav")));
    positions.remember(keep, 33, 100);
    const QString path = GetParam().make(dir);
    const QString fileName = QFileInfo(path).fileName();

    controller->open(QUrl::fromLocalFile(path));
    ASSERT_TRUE(waitForLoad()) << "the load never ended";
    ASSERT_TRUE(controller->loadState().isFailed());
    EXPECT_TRUE(controller->loadState().message().contains(fileName))
        << controller->loadState().message().toStdString();
    EXPECT_EQ(positions.entry(keep)->position, 33);
    EXPECT_FALSE(controller->isPlaying());
}

INSTANTIATE_TEST_SUITE_P(
    Playback, BadInputTest,
    testing::ValuesIn(std::vector<BadInput>{
        {"textNamedMp3",
         [](const QTemporaryDir& d) {
             return writeBytes(d, QStringLiteral("notes.mp3"), "just some words\n");
         }},
        {"emptyFile",
         [](const QTemporaryDir& d) { return writeBytes(d, QStringLiteral("empty.mp3"), {}); }},
        {"headerOnlyWav",
         [](const QTemporaryDir& d) {
             // A plain PCM header takes 12 + 24 + 8 = 44 bytes, so the file announces one second
             // of sound and holds none of it.
             return writeBytes(d, QStringLiteral("header.wav"),
                               fx::wavBytes(fx::tone(440, 1.0)).left(44));
         }},
        {"zeroLengthAudio",
         [](const QTemporaryDir& d) {
             // Unlike the cut file above, this header is truthful: it is a well-formed file with
             // no samples, and must fail rather than open with a duration of 0.
             return writeBytes(d, QStringLiteral("silent.wav"), fx::wavBytes(fx::tone(440, 0)));
         }},
        {"directory",
         [](const QTemporaryDir& d) {
             // The path exists and has an audio extension, but is a folder.
             QDir(d.path()).mkdir(QStringLiteral("folder.mp3"));
             return d.filePath(QStringLiteral("folder.mp3"));
         }},
        {"missing", [](const QTemporaryDir& d) { return d.filePath(QStringLiteral("gone.m4a")); }},
        {"oddNameGarbage",
         [](const QTemporaryDir& d) {
             // In a URL a bare # starts the fragment, so the name reaches the message whole only
             // if it is escaped on the way in and decoded on the way out.
             return writeBytes(d, QString::fromUtf8("it\u2019s \"odd\" \U0001F3B5 #1.flac"),
                               QByteArray(4096, 'x'));
         }},
    }),
    [](const testing::TestParamInfo<BadInput>& info) { return info.param.name; });

TEST_F(PlaybackTest, OddNameThatIsGoodPlays) {
    // Adds a ?, which would start a URL's query, to show that an awkward name is not itself a
    // reason to fail.
    const QUrl url = QUrl::fromLocalFile(
        writeWav(QString::fromUtf8("it\u2019s \"odd\" \U0001F3B5 #1 ?.wav"), 1.0));
    controller->open(url, false);
    ASSERT_TRUE(waitForLoad());
    EXPECT_EQ(controller->loadState(), LoadState::ready());
    EXPECT_EQ(controller->track()->fileName,
              QString::fromUtf8("it\u2019s \"odd\" \U0001F3B5 #1 ?.wav"));
}

TEST_F(PlaybackTest, FileDeletedWhilePlayingFailsNamingIt) {
    // Longer than the 20 s guard, so at normal speed the track cannot simply end while the test
    // waits for the failure.
    const QString path = writeWav(QStringLiteral("doomed.wav"), 30.0);
    controller->open(QUrl::fromLocalFile(path), false);
    ASSERT_TRUE(waitForLoad());
    ASSERT_EQ(controller->loadState(), LoadState::ready());
    controller->play();
    ASSERT_TRUE(waitUntil([this] { return controller->currentTime() > 0.1; }));
    // On POSIX systems an open file stays readable after its name is removed, so read errors alone
    // would not reveal the deletion.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(waitUntil([this] { return controller->loadState().isFailed(); }));
    EXPECT_TRUE(controller->loadState().message().contains(QStringLiteral("doomed.wav")));
    EXPECT_FALSE(controller->isPlaying());
}

TEST_F(PlaybackTest, NewerOpenWinsOverASlowerOne) {
    // The two files differ in title and length, so a mix of one's address with the other's tags or
    // duration would show.
    const QUrl first = QUrl::fromLocalFile(writeWav(QStringLiteral("first.wav"), 2.0, "First"));
    const QUrl second = QUrl::fromLocalFile(writeWav(QStringLiteral("second.wav"), 1.0, "Second"));
    controller->open(first, false);
    // No events run between the two calls, so the first load's result cannot have been delivered
    // when the second begins.
    controller->open(second, false);
    ASSERT_TRUE(waitForLoad());
    EXPECT_EQ(controller->track()->url, second);
    // Give a stale result every chance to arrive; it must not.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(controller->track()->url, second);
    EXPECT_EQ(controller->track()->title, QStringLiteral("Second"));
    EXPECT_DOUBLE_EQ(controller->duration(), 1.0);
}

} // namespace
