// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace lentara {

class PlayerViewModel;

// The media player interfaces of the freedesktop media-player protocol (version 2) on a D-Bus
// connection, so that media keys, desktop widgets and command-line controllers drive the player:
// org.mpris.MediaPlayer2 (identity, raise, quit) and org.mpris.MediaPlayer2.Player (status,
// metadata, position, rate as the practice speed, transport). Nothing is exported until
// registerOn() succeeds; without a bus the program runs without it. The bus sets the context of
// a call on this object, also for calls to its adaptors, which reply errors through it. Main
// thread only.
class MprisService : public QObject, public QDBusContext {
    Q_OBJECT

public:
    static inline const QString serviceName = QStringLiteral("org.mpris.MediaPlayer2.lentara");
    static inline const QString objectPath = QStringLiteral("/org/mpris/MediaPlayer2");
    static inline const QString rootInterface = QStringLiteral("org.mpris.MediaPlayer2");
    static inline const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

    // The MIME types offered to the desktop; the same list as the desktop entry's MimeType key.
    static QStringList supportedMimeTypes();

    // `raise` brings the main window to the front; `quit` ends the application the way closing
    // the window does. An empty `quit` asks the event loop to quit after the current event.
    MprisService(PlayerViewModel& model, std::function<void()> raise,
                 std::function<void()> quit = {}, QObject* parent = nullptr);
    ~MprisService() override;

    // Exports the object and takes the bus name; when another process holds the name, takes
    // "<name>.instance<pid>" instead, as the protocol allows. False, with nothing left behind,
    // when the connection is not usable. A second call does nothing and returns the first result.
    bool registerOn(const QDBusConnection& connection);
    // registerOn() over the user's session bus, if there is one.
    bool registerOnSessionBus();
    // The bus name taken; empty while not registered.
    const QString& registeredName() const { return m_registeredName; }

    PlayerViewModel& model() const { return m_model; }
    void raise();
    void quit();

    // Sends org.freedesktop.DBus.Properties.PropertiesChanged for `interface`; nothing while not
    // registered or when `changed` is empty.
    void notifyPropertiesChanged(const QString& interface, const QVariantMap& changed);

private:
    PlayerViewModel& m_model;
    std::function<void()> m_raise;
    std::function<void()> m_quit;
    std::optional<QDBusConnection> m_connection;
    QString m_registeredName;
    bool m_registerAttempted = false;
    bool m_registered = false;
};

} // namespace lentara
