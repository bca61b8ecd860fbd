// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/AudioFileOpener.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace lentara;

// AudioFileOpener keeps its presenter and last folder as static state, so what one test sets is
// still there for the next; cleanup() puts back only the presenter.
class AudioFileOpenerTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { AudioFileOpener::setPresenter({}); }

    void thePanelOpensOneAudioFile() {
        // Builds the dialog without showing it, so its settings can be read without anyone at the
        // screen.
        const auto panel = AudioFileOpener::makePanel();
        QCOMPARE(panel->labelText(QFileDialog::Accept), QStringLiteral("Open"));
        QCOMPARE(panel->windowTitle(), QStringLiteral("Choose an audio file to play."));
        QCOMPARE(panel->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(panel->acceptMode(), QFileDialog::AcceptOpen);
        const auto filters = panel->nameFilters();
        QCOMPARE(filters.size(), 2);
        for (const char* extension : {"*.mp3", "*.m4a", "*.wav", "*.aiff", "*.flac", "*.caf"}) {
            QVERIFY2(filters[0].contains(QLatin1String(extension)), extension);
        }
        QCOMPARE(filters[1], QStringLiteral("All files (*)"));
    }

    void startsInTheMusicFolderThenInTheLastOne() {
        const auto music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        // The folder may not exist on a machine that only runs tests.
        QVERIFY(QDir().mkpath(music));
        // Holds only while no file has been chosen yet, so this check has to come before the panel
        // is used.
        QCOMPARE(AudioFileOpener::startDirectory(), music);

        QTemporaryDir elsewhere;
        // The file is never created; only its folder matters here.
        const auto chosen = QUrl::fromLocalFile(elsewhere.filePath(QStringLiteral("take.mp3")));
        AudioFileOpener::setPresenter([&](QWidget*) { return std::optional<QUrl>(chosen); });
        QCOMPARE(AudioFileOpener::presentPanel(), std::optional<QUrl>(chosen));
        // Compared as QDir, so differences in how the path is written do not count.
        QCOMPARE(QDir(AudioFileOpener::startDirectory()), QDir(elsewhere.path()));
        QCOMPARE(QDir(AudioFileOpener::makePanel()->directory()), QDir(elsewhere.path()));

        // A cancelled panel changes nothing.
        AudioFileOpener::setPresenter([](QWidget*) { return std::optional<QUrl>(); });
        QVERIFY(!AudioFileOpener::presentPanel().has_value());
        QCOMPARE(QDir(AudioFileOpener::startDirectory()), QDir(elsewhere.path()));
    }
};

QTEST_MAIN(AudioFileOpenerTest)
#include "AudioFileOpenerTest.moc"
