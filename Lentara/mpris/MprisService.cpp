// SPDX-License-Identifier: GPL-3.0-or-later
#include "mpris/MprisService.h"

#include "mpris/MprisPlayerAdaptor.h"
#include "mpris/MprisRootAdaptor.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace lentara {

// Puts the player on D-Bus. The constructor hangs two adaptors on this object; registerOn() then
// exports it and takes a name, after which calls from the bus reach the adaptors, and Raise and
// Quit come back to raise() and quit() here. Property changes go out through
// notifyPropertiesChanged(). The connection, the name taken and m_registered are set together, so
// code that has tested the flag may dereference m_connection.
QStringList MprisService::supportedMimeTypes() {
    return {
        QStringLiteral("audio/mpeg"),     QStringLiteral("audio/mp3"),
        QStringLiteral("audio/x-mp3"),    QStringLiteral("audio/x-mpeg"),
        QStringLiteral("audio/mp4"),      QStringLiteral("audio/m4a"),
        QStringLiteral("audio/x-m4a"),    QStringLiteral("audio/x-m4b"),
        QStringLiteral("audio/aac"),      QStringLiteral("audio/x-aac"),
        QStringLiteral("audio/wav"),      QStringLiteral("audio/x-wav"),
        QStringLiteral("audio/vnd.wave"), QStringLiteral("audio/x-aiff"),
        QStringLiteral("audio/x-aifc"),   QStringLiteral("audio/x-caf"),
        QStringLiteral("audio/flac"),     QStringLiteral("audio/x-flac"),
        QStringLiteral("video/mp4"),
    };
}

MprisService::MprisService(PlayerViewModel& model, std::function<void()> raise,
                           std::function<void()> quit, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_raise(std::move(raise))
    , m_quit(std::move(quit)) {
    // Adaptors are children of the exported object; the bus finds them through it.
    new MprisRootAdaptor(*this);
    new MprisPlayerAdaptor(*this);
}

MprisService::~MprisService() {
    if (m_registered) {
        m_connection->unregisterService(m_registeredName);
        m_connection->unregisterObject(objectPath);
    }
}

bool MprisService::registerOn(const QDBusConnection& connection) {
    if (m_registerAttempted) {
        return m_registered;
    }
    // Set before the first check, so that a failed attempt is final too: later calls return false
    // without trying again.
    m_registerAttempted = true;
    if (!connection.isConnected()) {
        return false;
    }
    // Registering is not const, hence the copy; it refers to the same underlying connection.
    QDBusConnection bus = connection;
    // The object is exported before the name is taken, so a client that sees the name appear
    // already finds something to call.
    if (!bus.registerObject(objectPath, this)) {
        return false;
    }
    const auto fallbackName =
        serviceName + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
    // For process 4242 the second candidate is org.mpris.MediaPlayer2.lentara.instance4242.
    for (const auto& name : {serviceName, fallbackName}) {
        if (bus.registerService(name)) {
            m_connection = bus;
            m_registeredName = name;
            m_registered = true;
            return true;
        }
    }
    bus.unregisterObject(objectPath);
    return false;
}

bool MprisService::registerOnSessionBus() {
    return registerOn(QDBusConnection::sessionBus());
}

void MprisService::raise() {
    if (m_raise) {
        m_raise();
    }
}

void MprisService::quit() {
    if (m_quit) {
        m_quit();
        return;
    }
    // After the reply has gone out.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
}

void MprisService::notifyPropertiesChanged(const QString& interface, const QVariantMap& changed) {
    if (!m_registered || changed.isEmpty()) {
        return;
    }
    auto message =
        QDBusMessage::createSignal(objectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    // The last argument lists properties invalidated without a value; it is empty because each
    // changed property travels with its new value.
    message << interface << changed << QStringList();
    m_connection->send(message);
}

} // namespace lentara
