#include "SingleInstance.h"

#include "PlaybackPositionStore.h"
#include "UserDefaultsPreferenceStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

using namespace lentara;

namespace {

// The program beside the tests in the build tree.
QString programPath() {
    return QDir(QCoreApplication::applicationDirPath())
        .absoluteFilePath(QStringLiteral("../Lentara/lentara"));
}

// A socket file as a crashed instance leaves it: bound, then abandoned without being removed.
bool leaveStaleSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto bytes = QFile::encodeName(path);
    std::strncpy(address.sun_path, bytes.constData(), sizeof(address.sun_path) - 1);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound && QFileInfo::exists(path);
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

    QTemporaryDir home;

    QProcessEnvironment environment() const {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
        return env;
    }
    QString runtimeDir() const { return home.filePath(QStringLiteral("run")); }
    QString socketPath() const {
        return QDir(runtimeDir()).filePath(QStringLiteral("org.lentara.Lentara.instance"));
    }
    QString settingsPath() const {
        return home.filePath(QStringLiteral("config/Lentara/settings.sqlite"));
    }

    // The file names the running instance has opened, read from its settings file.
    QStringList rememberedNames() const {
        UserDefaultsPreferenceStore store(settingsPath());
        PlaybackPositionStore positions(store);
        QStringList names;
        for (const auto& record : positions.recents()) {
            names << record.displayName;
        }
        names.sort();
        return names;
    }

    // Half a second of 16-bit mono silence as a WAV file; other names get plain text.
    QString makeFile(const QString& name) const {
        const auto path = home.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        if (!name.endsWith(QLatin1String(".wav"))) {
            file.write("not audio");
            return path;
        }
        const quint32 rate = 8000;
        const quint32 dataBytes = rate; // 0.5 s of 2-byte samples
        QByteArray header;
        auto u32 = [&](quint32 v) {
            for (int i = 0; i < 4; ++i) {
                header.append(char((v >> (8 * i)) & 0xff));
            }
        };
        auto u16 = [&](quint16 v) {
            header.append(char(v & 0xff));
            header.append(char(v >> 8));
        };
        header.append("RIFF");
        u32(36 + dataBytes);
        header.append("WAVEfmt ");
        u32(16);
        u16(1);
        u16(1);
        u32(rate);
        u32(rate * 2);
        u16(2);
        u16(16);
        header.append("data");
        u32(dataBytes);
        file.write(header);
        file.write(QByteArray(int(dataBytes), '\0'));
        return path;
    }

    bool answers() const {
        QLocalSocket probe;
        probe.connectToServer(socketPath());
        return probe.waitForConnected(1000);
    }

    void startFirst(QProcess& first, const QStringList& arguments) {
        first.setProcessEnvironment(environment());
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.start(programPath(), arguments);
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(answers(), 20000);
    }

    int runSecond(const QStringList& arguments) {
        QProcess second;
        second.setProcessEnvironment(environment());
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        second.start(programPath(), arguments);
        if (!second.waitForFinished(30000)) {
            second.kill();
            second.waitForFinished();
            return -1;
        }
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -2;
    }

    void stop(QProcess& process) {
        process.terminate();
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }

private slots:
    void initTestCase() {
        QVERIFY(home.isValid());
        QVERIFY(QDir().mkpath(runtimeDir()));
        QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner);
        QVERIFY2(QFileInfo::exists(programPath()), qPrintable(programPath()));
    }

    void wireFormRoundTrips() {
        const QList<QUrl> urls{QUrl::fromLocalFile(QStringLiteral("/music/a b.mp3")),
                               QUrl::fromLocalFile(QStringLiteral("/music/ünïcode #1.flac"))};
        QCOMPARE(SingleInstance::decode(SingleInstance::encode(urls)), urls);
        QCOMPARE(SingleInstance::decode(SingleInstance::encode({})), QList<QUrl>{});
        QVERIFY(!SingleInstance::decode("file:///a.mp3\n").has_value());
        QCOMPARE(SingleInstance::decode("https://example.invalid/x.mp3\nnonsense\n\n"),
                 QList<QUrl>{});
    }

    void argumentsBecomeAbsoluteFileUrls() {
        const auto urls = SingleInstance::urlsFromArguments({QStringLiteral("take.mp3"), QString(),
                                                             QStringLiteral("file:///music/b.wav"),
                                                             QStringLiteral("/abs/c.flac")});
        QCOMPARE(urls.size(), 3);
        QCOMPARE(urls[0], QUrl::fromLocalFile(QDir::current().absoluteFilePath("take.mp3")));
        QCOMPARE(urls[1], QUrl::fromLocalFile(QStringLiteral("/music/b.wav")));
        QCOMPARE(urls[2], QUrl::fromLocalFile(QStringLiteral("/abs/c.flac")));
    }

    void aSecondLaunchHandsItsFilesToTheRunningInstance() {
        const auto first = makeFile(QStringLiteral("first.wav"));
        const auto second = makeFile(QStringLiteral("second.wav"));
        const auto notes = makeFile(QStringLiteral("notes.txt"));
        QProcess running;
        startFirst(running, {first});
        QTRY_COMPARE_WITH_TIMEOUT(rememberedNames(), QStringList{"first.wav"}, 20000);

        // The first of a known audio type is opened; missing paths and folders never crash it.
        QCOMPARE(runSecond({notes, second}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(rememberedNames(), (QStringList{"first.wav", "second.wav"}),
                                  20000);
        QCOMPARE(runSecond({home.filePath(QStringLiteral("missing.mp3")), home.path()}), 0);
        QCOMPARE(runSecond({}), 0);
        QCOMPARE(running.state(), QProcess::Running);
        stop(running);
        QVERIFY(!QFileInfo::exists(socketPath()));
    }

    void aStaleSocketDoesNotStopTheNextLaunch() {
        QVERIFY(leaveStaleSocket(socketPath()));
        QProcess running;
        running.setProcessEnvironment(environment());
        running.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        running.start(programPath(), {});
        QVERIFY(running.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(answers(), 20000);
        const auto later = makeFile(QStringLiteral("later.wav"));
        QCOMPARE(runSecond({later}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(rememberedNames().contains(QStringLiteral("later.wav")), 20000);
        stop(running);
    }

    void theRunningInstanceAnswersAndReportsTheFiles() {
        QTemporaryDir folder;
        const auto name = folder.filePath(QStringLiteral("instance"));
        SingleInstance primary(name);
        QCOMPARE(primary.claim({}), SingleInstance::Role::primary);
        QSignalSpy files(&primary, &SingleInstance::filesHandedOver);
        QSignalSpy activations(&primary, &SingleInstance::activationRequested);
        // Another launch would block in claim() waiting for this thread; talk to the server
        // without blocking instead.
        const QList<QUrl> urls{QUrl::fromLocalFile(QStringLiteral("/x/a.mp3"))};
        QLocalSocket client;
        client.connectToServer(name);
        QVERIFY(client.waitForConnected(5000));
        client.write(SingleInstance::encode(urls));
        client.flush();
        QTRY_COMPARE(activations.count(), 1);
        QCOMPARE(files.count(), 1);
        QCOMPARE(files.front().front().value<QList<QUrl>>(), urls);
        QByteArray reply;
        QTRY_COMPARE((reply += client.readAll()), QByteArray("ok\n"));
    }
};

QTEST_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
