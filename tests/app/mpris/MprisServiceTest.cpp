// SPDX-License-Identifier: GPL-3.0-or-later
#include "mpris/MprisService.h"

#include "ViewModelHarness.h"
#include "mpris/MprisPlayerAdaptor.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

using namespace lentara;
using namespace lentara::testing_support;

namespace {

// Runs the MPRIS service in the test process against a private dbus-daemon and talks to it as a
// desktop client would, over a second connection to the same bus. Requests go out through the call
// helpers, and their effect is checked in the replies, in the model and its fake player, and in
// the signals gathered by a recorder object. The bus and both connections last for the whole run,
// while harness, service and recorder are new for each test function. Signals arrive
// asynchronously, so tests either retry a comparison or make a round trip through the bus before
// they look.
const auto kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// MPRIS counts time in microseconds. The type matters too: products such as 10 * kSecond stay
// 64-bit, which matches the qlonglong test columns and the 64-bit integers that Seek and
// SetPosition take.
constexpr qlonglong kSecond = 1000000;

// One PropertiesChanged signal. The interface is kept because the root and player interfaces share
// the same object path and the same signal.
struct PropertiesChange {
    QString interface;
    QVariantMap changed;
};

// Values as they arrive on a client: nested maps come as D-Bus arguments until demarshalled.
QVariant plain(const QVariant& value) {
    if (value.canConvert<QDBusArgument>()) {
        const auto argument = value.value<QDBusArgument>();
        // Only maps are unpacked here. An argument of another kind is handed back as it came, and
        // so are simple values such as strings and booleans.
        if (argument.currentType() == QDBusArgument::MapType) {
            return qdbus_cast<QVariantMap>(argument);
        }
    }
    return value;
}

QStringList desktopEntryMimeTypes() {
    // The path comes from the environment, so the variable must name the source tree when the test
    // runs. If the file can't be opened the list is empty, which the calling test treats as a
    // failure.
    QFile entry(qEnvironmentVariable("LENTARA_SOURCE_DIR") +
                QStringLiteral("/packaging/org.lentara.Lentara.desktop"));
    if (!entry.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    const auto prefix = QStringLiteral("MimeType=");
    for (const auto& line : QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix)) {
            // The first matching line wins. Skipping empty parts drops the piece after a closing
            // semicolon: "a;b;" gives two types, not three.
            return line.mid(prefix.size()).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        }
    }
    return {};
}

} // namespace

// Records the service's signals as a second process on the bus would see them.
class BusSignals : public QObject {
    Q_OBJECT

public:
    // Both lists are in order of arrival, oldest first, and grow until flushSignals clears them.
    std::vector<PropertiesChange> changes;
    std::vector<qlonglong> seeks;

    // The last announced value of a player property, or invalid when none was announced.
    QVariant lastAnnounced(const QString& name) const {
        // Searches from the newest signal backwards, because one property may have been announced
        // several times and only its latest value counts.
        for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
            if (it->interface == MprisService::playerInterface && it->changed.contains(name)) {
                return plain(it->changed.value(name));
            }
        }
        // An invalid value turns into an empty string or zero in the callers, so their retrying
        // comparisons keep waiting until the real announcement arrives.
        return {};
    }

public slots:
    // The connection in init names this slot and its parameter types as text. A change to the
    // signature has to be repeated there, or connecting fails at run time. The third argument, the
    // list of invalidated names, is not recorded.
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                             const QStringList&) {
        changes.push_back({interface, changed});
    }
    void onSeeked(qlonglong position) { seeks.push_back(position); }
};

class MprisServiceTest : public QObject {
    Q_OBJECT

    QProcess daemon;
    // Kept after start-up because the test with two services opens a further connection to the
    // same bus.
    QString address;
    // The service works on the harness's model, so the harness must outlive it.
    std::unique_ptr<ViewModelHarness> h;
    std::unique_ptr<MprisService> service;
    std::unique_ptr<BusSignals> received;
    int raises = 0;
    int quits = 0;

    // This looks up an open connection by its name and does not make one. It works only after
    // initTestCase has connected under that name.
    QDBusConnection serviceBus() const {
        return QDBusConnection(QStringLiteral("mpris-test-service"));
    }
    QDBusConnection clientBus() const {
        return QDBusConnection(QStringLiteral("mpris-test-client"));
    }

    // Blocks the test but keeps the event loop running, so that the service in this process
    // can answer.
    QDBusMessage call(const QString& interface, const QString& method,
                      const QVariantList& arguments = {}) {
        auto message = QDBusMessage::createMethodCall(MprisService::serviceName,
                                                      MprisService::objectPath, interface, method);
        message.setArguments(arguments);
        return clientBus().call(message, QDBus::BlockWithGui);
    }

    QDBusMessage callPlayer(const QString& method, const QVariantList& arguments = {}) {
        return call(MprisService::playerInterface, method, arguments);
    }

    QVariant property(const QString& interface, const QString& name) {
        const auto reply = call(kProperties, QStringLiteral("Get"), {interface, name});
        if (reply.type() != QDBusMessage::ReplyMessage) {
            // A failed Get gives an invalid value, which then fails the caller's comparison; the
            // warning shows the D-Bus error behind it.
            qWarning() << "Get" << name << "failed:" << reply.errorMessage();
            return {};
        }
        // Get wraps its result in a D-Bus variant, so the value is unwrapped first and a map
        // inside it, such as Metadata, is demarshalled afterwards. Using value(0) gives an invalid
        // value when the reply has no arguments.
        return plain(reply.arguments().value(0).value<QDBusVariant>().variant());
    }

    QVariant playerProperty(const QString& name) {
        return property(MprisService::playerInterface, name);
    }

    QVariantMap metadata() { return playerProperty(QStringLiteral("Metadata")).toMap(); }

    QDBusMessage setPlayerProperty(const QString& name, const QVariant& value) {
        // Set expects the new value inside a D-Bus variant, hence the explicit wrapping. The whole
        // reply is returned so that a test can check whether the request was accepted.
        return call(
            kProperties, QStringLiteral("Set"),
            {MprisService::playerInterface, name, QVariant::fromValue(QDBusVariant(value))});
    }

    // Opens a file and lets its load finish with the given tags, seeks landed.
    void openTrack(const QString& name, double duration,
                   std::optional<QString> title = std::nullopt,
                   std::optional<QString> artist = std::nullopt) {
        auto result = ViewModelHarness::playable(duration);
        result.title = std::move(title);
        result.artist = std::move(artist);
        h->model->open(h->makeFile(name));
        // The load waits for its probe result, which the test supplies here. A failing QVERIFY
        // only leaves this helper and not the test function that called it, though the failure is
        // still recorded.
        QVERIFY(h->probe->finishLast(result));
        h->player->completeAllSeeks();
    }

    // Seeks through the player and lands the seek, then forgets the signals so far.
    void settleAt(double seconds) {
        // The seek may itself be announced as Seeked. Flushing at the end keeps that signal out of
        // what the test goes on to count.
        h->model->player().seek(seconds);
        h->player->completeAllSeeks();
        QCoreApplication::processEvents();
        flushSignals();
    }

    // A round trip through the bus: every signal sent before it has arrived afterwards.
    void sync() {
        // Which property is read doesn't matter. The bus keeps messages from one sender in order,
        // so once the reply is here, the signals sent before it have reached this process too.
        // Processing events then delivers them to the recorder.
        property(MprisService::rootInterface, QStringLiteral("Identity"));
        QCoreApplication::processEvents();
    }

    void flushSignals() {
        // The round trip has to come before clearing. A signal still on its way would otherwise
        // arrive afterwards and be taken for a result of the next step.
        sync();
        received->changes.clear();
        received->seeks.clear();
    }

private slots:
    void initTestCase() {
        // A bus of its own keeps the test away from the user's session, where a running player
        // could own the name. With --nofork the daemon stays a direct child, so that terminate
        // reaches it later.
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--print-address")});
        QVERIFY2(daemon.waitForStarted(), "dbus-daemon (Debian package dbus-daemon) is needed");
        // Output can arrive in pieces, so this waits for a complete line before the address is
        // read.
        while (!daemon.canReadLine()) {
            QVERIFY2(daemon.waitForReadyRead(), "dbus-daemon printed no address");
        }
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        // Two connections make service and client separate peers on the bus, so calls and signals
        // really pass through the daemon although both ends live in this process.
        QVERIFY(QDBusConnection::connectToBus(address, QStringLiteral("mpris-test-service"))
                    .isConnected());
        QVERIFY(QDBusConnection::connectToBus(address, QStringLiteral("mpris-test-client"))
                    .isConnected());
    }

    void cleanupTestCase() {
        // Both connections are closed while the daemon is still running, and only then is it
        // stopped.
        QDBusConnection::disconnectFromBus(QStringLiteral("mpris-test-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("mpris-test-service"));
        daemon.terminate();
        daemon.waitForFinished();
    }

    void init() {
        // One test object serves all test functions, so the counters must start again from zero.
        raises = 0;
        quits = 0;
        h = std::make_unique<ViewModelHarness>();
        service = std::make_unique<MprisService>(
            *h->model, [this] { ++raises; }, [this] { ++quits; });
        QVERIFY(service->registerOn(serviceBus()));
        // The plain name is granted only if nobody holds it, so this also checks that the previous
        // test's service has given it up. Otherwise the name would carry an instance suffix, as in
        // aSecondServiceTakesAnInstanceName.
        QCOMPARE(service->registeredName(), MprisService::serviceName);
        received = std::make_unique<BusSignals>();
        // The empty service name accepts the signal from any sender; object path and interface do
        // the selecting.
        QVERIFY(clientBus().connect(QString(), MprisService::objectPath, kProperties,
                                    QStringLiteral("PropertiesChanged"), received.get(),
                                    SLOT(onPropertiesChanged(QString, QVariantMap, QStringList))));
        QVERIFY(clientBus().connect(QString(), MprisService::objectPath,
                                    MprisService::playerInterface, QStringLiteral("Seeked"),
                                    received.get(), SLOT(onSeeked(qlonglong))));
    }

    void cleanup() {
        // Taken down in reverse order of creation: the recorder stops listening first, and the
        // service goes before the model it refers to.
        received.reset();
        service.reset();
        h.reset();
    }

    void constantProperties_data() {
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("name");
        // The expected value is a variant because the rows mix strings, booleans, numbers and a
        // list. No track is opened for these rows, so the values must hold without one.
        QTest::addColumn<QVariant>("expected");
        const auto root = MprisService::rootInterface;
        const auto player = MprisService::playerInterface;
        QTest::newRow("Identity") << root << "Identity" << QVariant(QStringLiteral("Lentara"));
        QTest::newRow("DesktopEntry")
            << root << "DesktopEntry" << QVariant(QStringLiteral("org.lentara.Lentara"));
        QTest::newRow("CanQuit") << root << "CanQuit" << QVariant(true);
        QTest::newRow("CanRaise") << root << "CanRaise" << QVariant(true);
        QTest::newRow("HasTrackList") << root << "HasTrackList" << QVariant(false);
        QTest::newRow("SupportedUriSchemes")
            << root << "SupportedUriSchemes" << QVariant(QStringList{QStringLiteral("file")});
        QTest::newRow("MinimumRate") << player << "MinimumRate" << QVariant(0.5);
        QTest::newRow("MaximumRate") << player << "MaximumRate" << QVariant(2.0);
        QTest::newRow("Volume") << player << "Volume" << QVariant(1.0);
        QTest::newRow("CanControl") << player << "CanControl" << QVariant(true);
        QTest::newRow("CanGoNext") << player << "CanGoNext" << QVariant(false);
        QTest::newRow("CanGoPrevious") << player << "CanGoPrevious" << QVariant(false);
    }

    void constantProperties() {
        QFETCH(QString, interface);
        QFETCH(QString, name);
        QFETCH(QVariant, expected);
        QCOMPARE(property(interface, name), expected);
    }

    void mimeTypesAreTheDesktopEntrys() {
        const auto fromEntry = desktopEntryMimeTypes();
        // Without this check an unreadable desktop entry and a service that reports no types would
        // compare as equal. The comparison after it also covers the order of the types.
        QVERIFY(!fromEntry.isEmpty());
        QCOMPARE(property(MprisService::rootInterface, QStringLiteral("SupportedMimeTypes"))
                     .toStringList(),
                 fromEntry);
    }

    void raiseAndQuitReachTheApplication() {
        call(MprisService::rootInterface, QStringLiteral("Raise"));
        QCOMPARE(raises, 1);
        // Checked between the two calls, so that a service with its callbacks swapped would fail
        // here.
        QCOMPARE(quits, 0);
        call(MprisService::rootInterface, QStringLiteral("Quit"));
        QCOMPARE(quits, 1);
    }

    void withoutTrackNothingPlays() {
        QCOMPARE(playerProperty(QStringLiteral("PlaybackStatus")).toString(), "Stopped");
        QCOMPARE(playerProperty(QStringLiteral("CanPlay")).toBool(), false);
        QCOMPARE(playerProperty(QStringLiteral("CanSeek")).toBool(), false);
        QCOMPARE(playerProperty(QStringLiteral("Position")).toLongLong(), 0);
        const auto data = metadata();
        // The track id is the only key: with nothing open, length, title and URL are left out and
        // not sent empty.
        QCOMPARE(data.keys(), QStringList{QStringLiteral("mpris:trackid")});
        QCOMPARE(data.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
                 MprisPlayerAdaptor::noTrackPath);
        // CanPlay and CanSeek are false, but a client may call anyway. The requests must stop
        // before they reach the player.
        callPlayer(QStringLiteral("Play"));
        callPlayer(QStringLiteral("Seek"), {qlonglong(5 * kSecond)});
        QCOMPARE(h->player->playCalls, 0);
        QVERIFY(h->player->seekTargets.empty());
    }

    void metadataOfTheOpenTrack_data() {
        // The tags are variants so that a row can leave one out: an invalid variant becomes
        // nullopt, which differs from an empty tag.
        QTest::addColumn<QVariant>("title");
        QTest::addColumn<QVariant>("artist");
        QTest::addColumn<QString>("expectedTitle");
        QTest::addColumn<QStringList>("expectedArtist");
        QTest::newRow("tagged") << QVariant(QStringLiteral("Blue in Green"))
                                << QVariant(QStringLiteral("Bill Evans")) << "Blue in Green"
                                << QStringList{QStringLiteral("Bill Evans")};
        QTest::newRow("untagged: the file name, no artist")
            << QVariant() << QVariant() << "take 3 é.mp3" << QStringList();
    }

    void metadataOfTheOpenTrack() {
        QFETCH(QVariant, title);
        QFETCH(QVariant, artist);
        QFETCH(QString, expectedTitle);
        QFETCH(QStringList, expectedArtist);
        openTrack(QStringLiteral("take 3 é.mp3"), 125.5,
                  title.isValid() ? std::optional(title.toString()) : std::nullopt,
                  artist.isValid() ? std::optional(artist.toString()) : std::nullopt);
        const auto data = metadata();
        const auto trackId = data.value(QStringLiteral("mpris:trackid"));
        // The id must arrive as a D-Bus object path. A string with the same text would not do, as
        // SetPosition is called with an object path.
        QCOMPARE(trackId.metaType(), QMetaType::fromType<QDBusObjectPath>());
        QVERIFY(trackId.value<QDBusObjectPath>().path() != MprisPlayerAdaptor::noTrackPath);
        // 125.5 s * 1000000 = 125500000, so the half second has to survive the conversion.
        QCOMPARE(data.value(QStringLiteral("mpris:length")).toLongLong(), 125500000);
        QCOMPARE(data.value(QStringLiteral("xesam:title")).toString(), expectedTitle);
        // For an untagged file the artist key must be absent, not present with an empty list.
        QCOMPARE(data.contains(QStringLiteral("xesam:artist")), !expectedArtist.isEmpty());
        if (!expectedArtist.isEmpty()) {
            QCOMPARE(data.value(QStringLiteral("xesam:artist")).toStringList(), expectedArtist);
        }
        // The file name holds spaces and an accented letter, so this comparison also shows that
        // the URL's encoding survives the trip over the bus.
        const QUrl url(data.value(QStringLiteral("xesam:url")).toString());
        QCOMPARE(url, h->model->player().track()->url);
        QCOMPARE(playerProperty(QStringLiteral("CanSeek")).toBool(), true);
        // The new track was announced with its metadata.
        QTRY_COMPARE(received->lastAnnounced(QStringLiteral("Metadata"))
                         .toMap()
                         .value(QStringLiteral("xesam:title"))
                         .toString(),
                     expectedTitle);
    }

    void everyOpenHasItsOwnTrackId() {
        openTrack(QStringLiteral("a.mp3"), 60);
        const auto first =
            metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>();
        // The same name is opened again on purpose: the id belongs to one opening, not to the
        // file.
        openTrack(QStringLiteral("a.mp3"), 60);
        const auto second =
            metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>();
        QVERIFY(first != second);
        // Seeks made so far are forgotten, so that the list stays empty only if the outdated id is
        // ignored.
        h->player->seekTargets.clear();
        callPlayer(QStringLiteral("SetPosition"), {QVariant::fromValue(first), 10 * kSecond});
        QVERIFY(h->player->seekTargets.empty());
    }

    void transport_data() {
        QTest::addColumn<QStringList>("methods");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<qlonglong>("position");
        // The rows start paused at 30 s. Play and Pause leave the position alone, whereas Stop
        // returns to 0, so "Stop, Play" ends up playing from the beginning.
        QTest::newRow("Play") << QStringList{"Play"} << "Playing" << true << 30 * kSecond;
        QTest::newRow("Play, Pause")
            << QStringList{"Play", "Pause"} << "Paused" << false << 30 * kSecond;
        QTest::newRow("PlayPause") << QStringList{"PlayPause"} << "Playing" << true << 30 * kSecond;
        QTest::newRow("PlayPause twice")
            << QStringList{"PlayPause", "PlayPause"} << "Paused" << false << 30 * kSecond;
        QTest::newRow("Play, Stop: paused at the beginning")
            << QStringList{"Play", "Stop"} << "Stopped" << false << 0LL;
        QTest::newRow("Stop, Play") << QStringList{"Stop", "Play"} << "Playing" << true << 0LL;
        QTest::newRow("Next and Previous do nothing")
            << QStringList{"Play", "Next", "Previous"} << "Playing" << true << 30 * kSecond;
    }

    void transport() {
        QFETCH(QStringList, methods);
        QFETCH(QString, status);
        QFETCH(bool, playing);
        QFETCH(qlonglong, position);
        openTrack(QStringLiteral("song.mp3"), 300);
        // This also drops the announcements made by opening the file, which the loop at the end
        // would otherwise object to.
        settleAt(30);
        for (const auto& method : methods) {
            QCOMPARE(callPlayer(method).type(), QDBusMessage::ReplyMessage);
        }
        // Stop goes back to the beginning by seeking, and the fake player lands a seek only when
        // told to.
        h->player->completeAllSeeks();
        QCOMPARE(h->model->player().isPlaying(), playing);
        QCOMPARE(playerProperty(QStringLiteral("PlaybackStatus")).toString(), status);
        QCOMPARE(playerProperty(QStringLiteral("Position")).toLongLong(), position);
        QTRY_COMPARE(received->lastAnnounced(QStringLiteral("PlaybackStatus")).toString(), status);
        // Only what changed is announced.
        for (const auto& change : received->changes) {
            // The list of keys must match exactly, so a position or metadata sent along with the
            // status fails the test.
            QCOMPARE(change.changed.keys(), QStringList{QStringLiteral("PlaybackStatus")});
        }
    }

    void stoppedEndsWhenThePositionMovesElsewhere() {
        openTrack(QStringLiteral("song.mp3"), 300);
        callPlayer(QStringLiteral("Stop"));
        QCOMPARE(playerProperty(QStringLiteral("PlaybackStatus")).toString(), "Stopped");
        // Stopped means paused where Stop left the track. Skipping away from 0 without playing
        // turns the status into Paused.
        h->model->skipForward();
        QCOMPARE(playerProperty(QStringLiteral("PlaybackStatus")).toString(), "Paused");
    }

    void seeking_data() {
        // Seek takes an offset and is held within the track: 30 - 50 gives 0, and 30 + 500 gives
        // 120 s. SetPosition takes an absolute position and is ignored outside the track, even by
        // one microsecond, which leaves the position at 30 s.
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("currentTrack");
        QTest::addColumn<qlonglong>("argument");
        QTest::addColumn<qlonglong>("expected");
        QTest::addColumn<bool>("moves");
        // From 30 s into a 120 s track.
        QTest::newRow("Seek forward") << "Seek" << true << 10 * kSecond << 40 * kSecond << true;
        QTest::newRow("Seek back") << "Seek" << true << -2500000LL << 27500000LL << true;
        QTest::newRow("Seek before the start") << "Seek" << true << -50 * kSecond << 0LL << true;
        QTest::newRow("Seek past the end")
            << "Seek" << true << 500 * kSecond << 120 * kSecond << true;
        QTest::newRow("SetPosition")
            << "SetPosition" << true << 90 * kSecond << 90 * kSecond << true;
        QTest::newRow("SetPosition to the end")
            << "SetPosition" << true << 120 * kSecond << 120 * kSecond << true;
        QTest::newRow("SetPosition of another track")
            << "SetPosition" << false << 90 * kSecond << 30 * kSecond << false;
        QTest::newRow("SetPosition before the start")
            << "SetPosition" << true << -1LL << 30 * kSecond << false;
        QTest::newRow("SetPosition past the end")
            << "SetPosition" << true << 120 * kSecond + 1 << 30 * kSecond << false;
    }

    void seeking() {
        QFETCH(QString, method);
        QFETCH(bool, currentTrack);
        QFETCH(qlonglong, argument);
        QFETCH(qlonglong, expected);
        QFETCH(bool, moves);
        openTrack(QStringLiteral("song.mp3"), 120);
        settleAt(30);
        QVariantList arguments;
        if (method == QLatin1String("SetPosition")) {
            // SetPosition takes the track id as its first argument. The current one is read from
            // the metadata because it changes with each opening.
            const auto trackId =
                currentTrack
                    ? metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>()
                    : QDBusObjectPath(QStringLiteral("/org/lentara/Lentara/Track/999"));
            arguments << QVariant::fromValue(trackId);
        }
        arguments << argument;
        // An ignored request is still answered normally; it is not an error for the client.
        QCOMPARE(callPlayer(method, arguments).type(), QDBusMessage::ReplyMessage);
        // The seek has not been landed yet, so Position must already report the target and not the
        // place the player is still at.
        QCOMPARE(playerProperty(QStringLiteral("Position")).toLongLong(), expected);
        QCOMPARE(h->model->player().currentTime() * kSecond, double(expected));
        // Needed for the rows that don't move: a retrying comparison with an empty list succeeds
        // at once, even if an unwanted signal were still on its way.
        sync();
        QTRY_COMPARE(received->seeks,
                     moves ? std::vector<qlonglong>{expected} : std::vector<qlonglong>{});
    }

    void jumpsAndSkipsInTheWindowAreSeeked() {
        openTrack(QStringLiteral("song.mp3"), 600);
        settleAt(100);
        h->model->setJumpText(QStringLiteral("2:05"));
        // "2:05" is 125 s, the first position expected in the signals.
        h->model->submitJump(false);
        h->player->completeAllSeeks();
        h->model->skipBackward();
        // The skipped position is read from the model, so the test doesn't depend on the length of
        // a skip. The last check makes sure that it really went back.
        const auto skipped = h->model->player().currentTime();
        sync();
        QTRY_COMPARE(received->seeks,
                     (std::vector<qlonglong>{125 * kSecond, qlonglong(skipped * kSecond)}));
        QVERIFY(skipped < 125);
    }

    // A pass of the loop goes back to its start without a seek; a desktop widget that runs the
    // position on from the last Seeked would run past the loop's end. Each pass is Seeked.
    void passesOfTheLoopAreSeeked_data() {
        QTest::addColumn<bool>("on");
        QTest::newRow("loop on") << true;
        QTest::newRow("loop off") << false;
    }

    void passesOfTheLoopAreSeeked() {
        QFETCH(bool, on);
        openTrack(QStringLiteral("song.mp3"), 600);
        // The loop runs from 70 s to 85 s. In the "loop off" row it is set in the same way and
        // then switched off.
        h->model->setJumpText(QStringLiteral("1:10-1:25"));
        h->model->submitJump(true);
        h->player->completeAllSeeks();
        if (!on) {
            h->model->loop().toggle();
        }
        // Goes close to the loop's end and then drops the Seeked of the jump itself, so that only
        // the passes are counted.
        h->player->tick(84.9);
        flushSignals();
        for (int pass = 1; pass <= 2; ++pass) {
            // The counter is what reveals a pass. The ticks are at 70.03 and 70.04 s, so the
            // second one looks like ordinary playback by position alone. The announced position is
            // the loop's start, 70 s, and not that of the tick.
            ++h->player->passes;
            h->player->tick(70.02 + pass * 0.01);
        }
        sync();
        QTRY_COMPARE(received->seeks, on ? (std::vector<qlonglong>{70 * kSecond, 70 * kSecond})
                                         : std::vector<qlonglong>{});
    }

    void positionIsReadLive() {
        openTrack(QStringLiteral("song.mp3"), 600);
        callPlayer(QStringLiteral("Play"));
        h->player->tick(42.25);
        // The tick moved the player without a seek, so the value must come from the player at the
        // moment of the request.
        QCOMPARE(playerProperty(QStringLiteral("Position")).toLongLong(), 42250000);
        // Playback itself is not a jump.
        sync();
        // This check doesn't retry, so the round trip before it is what gives an unwanted signal
        // time to show up.
        QVERIFY(received->seeks.empty());
    }

    void rate_data() {
        QTest::addColumn<double>("requested");
        QTest::addColumn<double>("speed");
        QTest::addColumn<bool>("playing");
        QTest::newRow("within range") << 1.25 << 1.25 << true;
        QTest::newRow("slowest") << 0.5 << 0.5 << true;
        // Requests outside 0.5 to 2.0 are brought to the nearer limit and not refused. Zero is the
        // exception: it pauses and leaves the speed at 1.0.
        QTest::newRow("above the maximum") << 3.0 << 2.0 << true;
        QTest::newRow("below the minimum") << 0.1 << 0.5 << true;
        QTest::newRow("zero pauses") << 0.0 << 1.0 << false;
    }

    void rate() {
        QFETCH(double, requested);
        QFETCH(double, speed);
        QFETCH(bool, playing);
        openTrack(QStringLiteral("song.mp3"), 600);
        callPlayer(QStringLiteral("Play"));
        // Drops what opening and playing announced, so that a Rate found later belongs to the
        // request.
        flushSignals();
        QCOMPARE(setPlayerProperty(QStringLiteral("Rate"), requested).type(),
                 QDBusMessage::ReplyMessage);
        QCOMPARE(h->model->player().speed(), speed);
        QCOMPARE(h->model->player().isPlaying(), playing);
        QCOMPARE(playerProperty(QStringLiteral("Rate")).toDouble(), speed);
        // In the zero row the speed stays as it was, so there is no announcement of Rate to wait
        // for.
        if (speed != 1.0) {
            QTRY_COMPARE(received->lastAnnounced(QStringLiteral("Rate")).toDouble(), speed);
        }
    }

    void speedChangesInTheWindowAreAnnounced() {
        h->model->faster();
        const auto speed = h->model->player().speed();
        // The size of a step is left open, but the speed must have changed, or there would be
        // nothing to announce.
        QVERIFY(speed > 1.0);
        QTRY_COMPARE(received->lastAnnounced(QStringLiteral("Rate")).toDouble(), speed);
    }

    void loopStatusFollowsTheLoopBothWays() {
        openTrack(QStringLiteral("song.mp3"), 600);
        QCOMPARE(playerProperty(QStringLiteral("LoopStatus")).toString(), QStringLiteral("None"));
        // Without a loop there is nothing to turn on.
        QCOMPARE(setPlayerProperty(QStringLiteral("LoopStatus"), QStringLiteral("Track")).type(),
                 QDBusMessage::ReplyMessage);
        QVERIFY(!h->model->loop().isEnabled());
        h->model->setJumpText(QStringLiteral("1:10-1:25"));
        // Submitting a range both sets the loop and turns it on, which a client sees as Track.
        h->model->submitJump(false);
        QCOMPARE(playerProperty(QStringLiteral("LoopStatus")).toString(), QStringLiteral("Track"));
        QTRY_COMPARE(received->lastAnnounced(QStringLiteral("LoopStatus")).toString(),
                     QStringLiteral("Track"));
        setPlayerProperty(QStringLiteral("LoopStatus"), QStringLiteral("None"));
        QVERIFY(!h->model->loop().isEnabled());
        // None switches the loop off but keeps its range; that is why Track can bring it back at
        // the end of the test.
        QVERIFY(h->model->loop().loop().has_value());
        // Playlist has no counterpart here and must leave a loop that is off as it is.
        setPlayerProperty(QStringLiteral("LoopStatus"), QStringLiteral("Playlist"));
        QVERIFY(!h->model->loop().isEnabled());
        setPlayerProperty(QStringLiteral("LoopStatus"), QStringLiteral("Track"));
        QVERIFY(h->model->loop().isEnabled());
    }

    void openUri_data() {
        QTest::addColumn<bool>("local");
        QTest::addColumn<QString>("uri");
        QTest::addColumn<bool>("opens");
        // The address is left empty because the file is only created when the test runs.
        QTest::newRow("file") << true << "" << true;
        QTest::newRow("web") << false << "https://example.org/take.mp3" << false;
        QTest::newRow("not a URI") << false << "::" << false;
    }

    void openUri() {
        QFETCH(bool, local);
        QFETCH(QString, uri);
        QFETCH(bool, opens);
        const auto url = local ? h->makeFile(QStringLiteral("opened take.mp3")) : QUrl(uri);
        // The file name contains a space, which travels encoded as %20. The probed path checked
        // below must have it decoded again.
        const auto reply =
            callPlayer(QStringLiteral("OpenUri"), {local ? url.toString(QUrl::FullyEncoded) : uri});
        QCOMPARE(reply.type(), opens ? QDBusMessage::ReplyMessage : QDBusMessage::ErrorMessage);
        // The harness is new, so the count shows directly whether a load was started; a refused
        // address must not get as far as the probe.
        QCOMPARE(h->probe->requestCount(), std::size_t(opens ? 1 : 0));
        if (opens) {
            QCOMPARE(h->lastProbedPath(), url.toLocalFile());
        } else {
            QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
        }
    }

    void aSecondServiceTakesAnInstanceName() {
        {
            // The inner block ends this service before its connection is closed below. It shares
            // the model with the first service but has no callbacks.
            MprisService second(*h->model, {}, {});
            QVERIFY(second.registerOn(
                QDBusConnection::connectToBus(address, QStringLiteral("mpris-test-second"))));
            // The first service holds the plain name, so the process id is appended: process 4711
            // would get the suffix ".instance4711".
            QCOMPARE(second.registeredName(),
                     MprisService::serviceName +
                         QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid()));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("mpris-test-second"));
    }

    void withoutABusNothingIsExported() {
        MprisService offline(*h->model, {}, {});
        // An unknown connection name gives a connection that isn't connected. Registering must
        // report failure and leave the registered name empty.
        QVERIFY(!offline.registerOn(QDBusConnection(QStringLiteral("no such connection"))));
        QVERIFY(offline.registeredName().isEmpty());
        // Changes still reach the service and go nowhere.
        h->model->faster();
        // A speed change and a complete load both run past the unregistered service. There is
        // nothing to compare; it only has to cope with them.
        openTrack(QStringLiteral("song.mp3"), 60);
    }
};

QTEST_MAIN(MprisServiceTest)
#include "MprisServiceTest.moc"
