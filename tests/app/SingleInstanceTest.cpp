// SPDX-License-Identifier: GPL-3.0-or-later
#include "SingleInstance.h"

#include "recents/PlaybackPositionStore.h"
#include "settings/UserDefaultsPreferenceStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

using namespace lentara;

namespace {

// The program beside the tests in the build tree.
QString programPath() {
    return QDir(QCoreApplication::applicationDirPath())
        .absoluteFilePath(QStringLiteral("../Lentara/lentara"));
}

// A listener on `name` in the abstract namespace run by another user (nobody), as anyone on the
// machine could start one. Reports on `report` how many bytes it was sent by the first client.
pid_t listenAsAnotherUser(const QString& name, int ready, int report) {
    const pid_t pid = ::fork();
    if (pid != 0) {
        return pid;
    }
    // Only system calls from here on: this is a copy of a threaded process.
    char result = 'x';
    // The group is changed before the user: once root is given up, setgid() would be refused.
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Zero-filled, so sun_path[0] stays NUL. That leading NUL is what puts the name in the
        // abstract namespace, and the name's own bytes start at index 1.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray bytes = name.toUtf8();
        std::memcpy(address.sun_path + 1, bytes.constData(), size_t(bytes.size()));
        // The length covers the leading NUL and the name but no trailing NUL. In the abstract
        // namespace every counted byte belongs to the name, so passing sizeof(address) would bind
        // a different one.
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(bytes.size()));
        // 'r' is written only once the socket listens. If any step before that fails, the parent
        // reads the 'e' written at the end instead and does not wait for good.
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::listen(fd, 4) == 0) {
            (void)!::write(ready, "r", 1);
            const int client = ::accept(fd, nullptr, nullptr);
            char buffer[256];
            const ssize_t got = client >= 0 ? ::read(client, buffer, sizeof(buffer)) : -1;
            // A read of 0 bytes means that the client closed without sending anything, reported as
            // '0'. Data gives 'd', as does a failed accept or read; 'x' remains if no listener
            // came up.
            result = got == 0 ? '0' : 'd';
        }
    }
    (void)!::write(ready, "e", 1);
    (void)!::write(report, &result, 1);
    ::_exit(0);
}

} // namespace

// Most of these tests drive the real program: startFirst() launches the instance that holds the
// name, runSecond() launches another and waits for its exit code, and rememberedNames() shows
// which files were opened. The rest call SingleInstance inside the test process. All tests share
// one home folder, so recents carry over from test to test unless a test deletes the config
// folder.
class SingleInstanceTest : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    // The session's runtime folder, set per test.
    QString runtime;

    // Settings and runtime folder point into the temporary home, so launched programs neither read
    // nor change the user's own. Both launches of a test must get the same XDG_RUNTIME_DIR, as
    // answers() derives the socket name from that path.
    QProcessEnvironment environment() const {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
        return env;
    }
    QString runtimeDir() const { return runtime; }
    // A private runtime folder whose path is `length` bytes long, give or take a few.
    void useRuntimeFolder(int length) {
        QString path = home.filePath(QStringLiteral("run"));
        // Each round adds 32 characters. From a 25-character path, a length of 150 takes four
        // rounds and ends at 153; a length of 0 adds nothing.
        while (path.size() < length) {
            path += QStringLiteral("/session-folder-with-a-long-name");
        }
        runtime = path;
        QVERIFY(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
    }
    QString settingsPath() const {
        return home.filePath(QStringLiteral("config/Lentara/settings.sqlite"));
    }

    // The file names the running instance has opened, read from its settings file.
    QStringList rememberedNames() const {
        // A new store is opened on each call, so polling sees what the other process has written
        // to the file by now.
        UserDefaultsPreferenceStore store(settingsPath());
        PlaybackPositionStore positions(store);
        QStringList names;
        for (const auto& record : positions.recents()) {
            names << record.displayName;
        }
        // Sorted so that comparisons do not depend on the order in which recents are kept.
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
        // WAV numbers are little-endian whatever the host: 8000 is 0x1F40 and is written as 40 1F
        // 00 00.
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
        // The RIFF size leaves out its own first 8 bytes: a 44-byte header less 8, plus 8000 bytes
        // of data, gives 8036.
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

    // Only connects and then drops the connection without a request, so the running instance has
    // to put up with clients that send nothing.
    bool answers() const {
        QLocalSocket probe;
        // Must be set before connecting; otherwise the name would be looked up as a socket file.
        probe.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
        probe.connectToServer(SingleInstance::serverNameFor(runtimeDir()));
        return probe.waitForConnected(1000);
    }

    void startFirst(QProcess& first, const QStringList& arguments) {
        first.setProcessEnvironment(environment());
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.start(programPath(), arguments);
        QVERIFY(first.waitForStarted());
        // A started process is not yet a listening one. Without this wait a second launch could
        // come first and claim the name itself.
        QTRY_VERIFY_WITH_TIMEOUT(answers(), 20000);
    }

    // Gives the exit code of a launch that ended by itself, -1 if it had to be killed after 30 s
    // and -2 if it crashed. Both negative values differ from any real exit code, so comparing with
    // 0 also tells the failures apart.
    int runSecond(const QStringList& arguments) {
        QProcess second;
        second.setProcessEnvironment(environment());
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        second.start(programPath(), arguments);
        // A second launch that stayed open as a program of its own would never finish and would
        // end up here.
        if (!second.waitForFinished(30000)) {
            second.kill();
            second.waitForFinished();
            return -1;
        }
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -2;
    }

    void stop(QProcess& process) {
        // Sends SIGTERM. A process that merely died from the signal would count as a crash, so the
        // checks below need the program to turn it into an orderly exit with code 0.
        process.terminate();
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }

private slots:
    void initTestCase() {
        QVERIFY(home.isValid());
        QVERIFY2(QFileInfo::exists(programPath()), qPrintable(programPath()));
    }

    // Puts the short folder back before every test and data row, so a long path from an earlier
    // row does not carry over.
    void init() { useRuntimeFolder(0); }

    void wireFormRoundTrips() {
        const QList<QUrl> urls{QUrl::fromLocalFile(QStringLiteral("/music/a b.mp3")),
                               QUrl::fromLocalFile(QStringLiteral("/music/ünïcode #1.flac"))};
        QCOMPARE(SingleInstance::decode(SingleInstance::encode(urls)), urls);
        // An empty list still decodes to a value; it is not the same as a message that cannot be
        // decoded.
        QCOMPARE(SingleInstance::decode(SingleInstance::encode({})), QList<QUrl>{});
        // The blank line that ends a message is missing, so there is no result at all. The next
        // message has it and is complete, but its web address and its nonsense line are dropped,
        // which leaves an empty list.
        QVERIFY(!SingleInstance::decode("file:///a.mp3\n").has_value());
        QCOMPARE(SingleInstance::decode("https://example.invalid/x.mp3\nnonsense\n\n"),
                 QList<QUrl>{});
    }

    void argumentsBecomeAbsoluteFileUrls() {
        // Four arguments give three URLs: the empty one is dropped, and the relative one is
        // resolved against the current folder.
        const auto urls = SingleInstance::urlsFromArguments({QStringLiteral("take.mp3"), QString(),
                                                             QStringLiteral("file:///music/b.wav"),
                                                             QStringLiteral("/abs/c.flac")});
        QCOMPARE(urls.size(), 3);
        QCOMPARE(urls[0], QUrl::fromLocalFile(QDir::current().absoluteFilePath("take.mp3")));
        QCOMPARE(urls[1], QUrl::fromLocalFile(QStringLiteral("/music/b.wav")));
        QCOMPARE(urls[2], QUrl::fromLocalFile(QStringLiteral("/abs/c.flac")));
    }

    void aSecondLaunchHandsItsFilesToTheRunningInstance_data() {
        QTest::addColumn<int>("runtimeFolderLength");
        QTest::newRow("short runtime folder") << 0;
        // Longer than a socket path may be.
        QTest::newRow("runtime folder of 150 bytes") << 150;
    }

    void aSecondLaunchHandsItsFilesToTheRunningInstance() {
        QFETCH(int, runtimeFolderLength);
        useRuntimeFolder(runtimeFolderLength);
        QCOMPARE_GT(runtimeDir().toUtf8().size(), runtimeFolderLength);
        // Recents left by earlier rows or tests would break the exact comparisons below.
        QDir(home.filePath(QStringLiteral("config"))).removeRecursively();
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
        QVERIFY(!answers());
    }

    // Nothing is left behind that could stop the next launch.
    void aCrashedInstanceDoesNotStopTheNextLaunch() {
        QProcess crashed;
        startFirst(crashed, {});
        // SIGKILL leaves the program no chance to clean up, so the name has to become free through
        // the end of the process alone.
        crashed.kill();
        QVERIFY(crashed.waitForFinished(30000));
        QVERIFY(!answers());

        QProcess running;
        startFirst(running, {});
        const auto later = makeFile(QStringLiteral("later.wav"));
        QCOMPARE(runSecond({later}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(rememberedNames().contains(QStringLiteral("later.wav")), 20000);
        stop(running);
    }

    // A running instance that cannot answer in time keeps its socket and its place; it opens
    // the handed files once it runs again, and the second launch does not open a window.
    void aBusyRunningInstanceKeepsItsPlace() {
        QProcess running;
        startFirst(running, {});
        const auto pid = static_cast<pid_t>(running.processId());
        // The stopped process still owns its listening socket, and the kernel goes on queueing
        // connections to it. The second launch can therefore connect but gets no reply.
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        const auto waiting = makeFile(QStringLiteral("waiting.wav"));
        const int exitCode = runSecond({waiting});
        // Resumed before the exit code is checked, since a failed check returns at once and would
        // leave the process stopped.
        QCOMPARE(::kill(pid, SIGCONT), 0);
        QCOMPARE(exitCode, 0);
        QTRY_VERIFY_WITH_TIMEOUT(rememberedNames().contains(QStringLiteral("waiting.wav")), 20000);
        QVERIFY(answers());
        const auto after = makeFile(QStringLiteral("after.wav"));
        QCOMPARE(runSecond({after}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(rememberedNames().contains(QStringLiteral("after.wav")), 20000);
        stop(running);
    }

    // The abstract namespace is open to every user: files are never handed to another user's
    // process that holds the name.
    void anotherUsersListenerIsNotSentTheFiles() {
        if (::getuid() != 0) {
            QSKIP("needs root to start a listener as another user");
        }
        int ready[2];
        int report[2];
        QCOMPARE(::pipe(ready), 0);
        QCOMPARE(::pipe(report), 0);
        const QString name = SingleInstance::serverNameFor(runtimeDir());
        const pid_t child = listenAsAnotherUser(name, ready[1], report[1]);
        QVERIFY(child > 0);
        char started = 0;
        // Blocks until the other listener holds the name; claiming earlier could win the name and
        // test nothing.
        QCOMPARE(::read(ready[0], &started, 1), 1);
        QCOMPARE(started, 'r');

        SingleInstance instance(runtimeDir());
        // The name is taken, so the instance cannot be primary, and its holder belongs to another
        // user, so the files are not handed over. What is left is to run standalone.
        QCOMPARE(instance.claim({QUrl::fromLocalFile(QStringLiteral("/music/private.mp3"))}),
                 SingleInstance::Role::standalone);
        char received = 0;
        QCOMPARE(::read(report[0], &received, 1), 1);
        QCOMPARE(received, '0');
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        for (const int fd : {ready[0], ready[1], report[0], report[1]}) {
            ::close(fd);
        }
    }

    void theRunningInstanceAnswersAndReportsTheFiles() {
        QTemporaryDir folder;
        SingleInstance primary(folder.path());
        const auto name = primary.serverName();
        // Short enough for a socket address, however long the runtime folder's path is.
        QVERIFY(name.toUtf8().size() <= 60);
        QCOMPARE(primary.claim({}), SingleInstance::Role::primary);
        QSignalSpy files(&primary, &SingleInstance::filesHandedOver);
        QSignalSpy activations(&primary, &SingleInstance::activationRequested);
        // Another launch would block in claim() waiting for this thread; talk to the server
        // without blocking instead.
        const QList<QUrl> urls{QUrl::fromLocalFile(QStringLiteral("/x/a.mp3"))};
        QLocalSocket client;
        client.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
        client.connectToServer(name);
        QVERIFY(client.waitForConnected(5000));
        client.write(SingleInstance::encode(urls));
        client.flush();
        // Server and client share this thread. The waiting check runs the event loop, which is
        // what lets the server accept the connection and read the request.
        QTRY_COMPARE(activations.count(), 1);
        QCOMPARE(files.count(), 1);
        QCOMPARE(files.front().front().value<QList<QUrl>>(), urls);
        QByteArray reply;
        // The reply may arrive in pieces. The expression is evaluated again on each try and
        // appends what has come in since.
        QTRY_COMPARE((reply += client.readAll()), QByteArray("ok\n"));
    }
};

// The .moc file is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
