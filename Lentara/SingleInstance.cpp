// SPDX-License-Identifier: GPL-3.0-or-later
#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace lentara {
namespace {

// Decides at launch whether this process becomes the listening instance or gives its files to one
// that already listens. claim() first tries to send; when nobody takes the message, it tries to
// listen on the same name itself. The sending side blocks with timeouts, while the listening side
// runs from socket signals: acceptConnections() checks the peer, then readMessage() gathers bytes
// until decode() sees the end mark, replies and emits the signals. Both sides must derive the same
// name and agree on the wire form and on this reply.
const QByteArray kAcknowledgement = QByteArrayLiteral("ok\n");
// A launch that finds the name taken just after nobody answered on it tries again this often:
// another launch started listening in between.
constexpr int kAttempts = 3;

int milliseconds(std::chrono::milliseconds duration) {
    return static_cast<int>(duration.count());
}

// Whether the process at the other end of a connected local socket is this user's.
bool isSameUser(const QLocalSocket& socket) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    const auto fd = static_cast<int>(socket.socketDescriptor());
    // A closed socket (descriptor -1), a failed query and a short result all count as a different
    // user, so a failure here ends in refusal.
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           size == sizeof(peer) && peer.uid == ::getuid();
}

} // namespace

SingleInstance::SingleInstance(const QString& runtimeFolder, QObject* parent)
    : QObject(parent)
    , m_serverName(serverNameFor(runtimeFolder)) {}

SingleInstance::~SingleInstance() {
    if (m_server) {
        m_server->close();
    }
}

QString SingleInstance::defaultRuntimeFolder() {
    auto folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Without a runtime folder the temporary folder stands in; the user id in the name still keeps
    // users apart there.
    return folder.isEmpty() ? QDir::tempPath() : folder;
}

QString SingleInstance::serverNameFor(const QString& runtimeFolder) {
    // The abstract namespace is shared by every user of the machine: the user is part of the
    // name, and the folder tells sessions (and test runs) apart.
    const QByteArray session =
        QByteArray::number(::getuid()) + '\0' + QDir::cleanPath(runtimeFolder).toUtf8();
    // The zero byte cannot occur in the digits or in a path, so the two parts cannot run together.
    // cleanPath() makes "/run/user/1000/" and "/run/user/1000" the same session.
    const QByteArray digest = QCryptographicHash::hash(session, QCryptographicHash::Sha256);
    // 20 characters of prefix and 32 hex digits (half of the digest) make 52, within the 108 bytes
    // Linux has for a socket name.
    return QStringLiteral("org.lentara.Lentara.") + QString::fromLatin1(digest.toHex().left(32));
}

SingleInstance::Role SingleInstance::claim(const QList<QUrl>& urls) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        switch (sendToRunningInstance(urls)) {
        case Delivery::delivered:
            return Role::handedOver;
        case Delivery::foreign:
            return Role::standalone;
        case Delivery::noInstance:
            // Leaves only the switch: the attempt goes on to listen().
            break;
        }
        bool nameTaken = false;
        if (listen(nameTaken)) {
            return Role::primary;
        }
        // A failure other than a taken name would not go away by trying again. With a taken name,
        // the next round connects to whoever took it.
        if (!nameTaken) {
            return Role::standalone;
        }
    }
    return Role::standalone;
}

SingleInstance::Delivery SingleInstance::sendToRunningInstance(const QList<QUrl>& urls) {
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(milliseconds(kReplyTimeout))) {
        return Delivery::noInstance;
    }
    // Checked before writing, so that the file names do not reach another user's process.
    if (!isSameUser(socket)) {
        socket.abort();
        return Delivery::foreign;
    }
    socket.write(encode(urls));
    if (!socket.waitForBytesWritten(milliseconds(kReplyTimeout))) {
        return Delivery::noInstance;
    }
    QByteArray reply;
    // The reply may arrive in pieces. The timeout applies to each wait, not to the whole loop.
    while (!reply.contains('\n') && socket.waitForReadyRead(milliseconds(kReplyTimeout))) {
        reply += socket.readAll();
    }
    reply += socket.readAll();
    if (reply == kAcknowledgement) {
        socket.disconnectFromServer();
        return Delivery::delivered;
    }
    // Still connected without an answer: the running instance is busy, and the message waits in
    // its socket until it reads it. Closed without an answer: it was quitting.
    const bool busy = socket.state() == QLocalSocket::ConnectedState && reply.isEmpty();
    socket.disconnectFromServer();
    // An incomplete or different reply also counts as noInstance, which sends claim() on to
    // listen().
    return busy ? Delivery::delivered : Delivery::noInstance;
}

bool SingleInstance::listen(bool& nameTaken) {
    auto server = std::make_unique<QLocalServer>(this);
    server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    if (!server->listen(m_serverName)) {
        // Set only on failure; claim() passes it in as false. An abstract name vanishes with its
        // process, so a taken name means a live holder and there is no stale socket file to
        // remove.
        nameTaken = server->serverError() == QAbstractSocket::AddressInUseError;
        return false;
    }
    // From here the parent alone owns the server; on the failure path above the unique_ptr deletes
    // it.
    m_server = server.release();
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::acceptConnections() {
    while (auto* socket = m_server->nextPendingConnection()) {
        if (!isSameUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
        // Bytes that came before readyRead was connected would raise no signal here, for example
        // from a launch that wrote while this instance was busy.
        if (socket->bytesAvailable() > 0) {
            readMessage(socket);
        }
    }
}

void SingleInstance::readMessage(QLocalSocket* socket) {
    auto buffer = socket->property("lentaraMessage").toByteArray();
    buffer += socket->readAll();
    // Checked before decoding, so that input without an end mark cannot grow the buffer forever.
    // Exactly 1048576 bytes still pass.
    if (buffer.size() > kMaximumMessageBytes) {
        socket->abort();
        return;
    }
    const auto urls = decode(buffer);
    if (!urls) {
        // The unfinished message is kept on the socket itself, so each connection has its own
        // buffer and it goes away with the socket.
        socket->setProperty("lentaraMessage", buffer);
        return;
    }
    socket->setProperty("lentaraMessage", QByteArray());
    // Answered before the signals are emitted: opening files may take long, and the sender waits
    // only kReplyTimeout for this.
    socket->write(kAcknowledgement);
    socket->flush();
    socket->disconnectFromServer();
    if (!urls->isEmpty()) {
        emit filesHandedOver(*urls);
    }
    emit activationRequested();
}

QList<QUrl> SingleInstance::urlsFromArguments(const QStringList& arguments) {
    QList<QUrl> urls;
    for (const auto& argument : arguments) {
        if (argument.isEmpty()) {
            continue;
        }
        if (argument.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
            const QUrl url(argument);
            if (url.isValid() && url.isLocalFile()) {
                urls.append(url);
                continue;
            }
        }
        // Made absolute here because the receiving process may have another current folder. A
        // "file:" argument that does not parse as a local URL also ends up here, as a plain path.
        urls.append(QUrl::fromLocalFile(QFileInfo(argument).absoluteFilePath()));
    }
    return urls;
}

QByteArray SingleInstance::encode(const QList<QUrl>& urls) {
    QByteArray message;
    for (const auto& url : urls) {
        message += url.toEncoded(QUrl::FullyEncoded);
        message += '\n';
    }
    message += '\n';
    return message;
}

std::optional<QList<QUrl>> SingleInstance::decode(const QByteArray& message) {
    // Complete when it is exactly the end mark, or ends with a line followed by the end mark.
    if (message != "\n" && !message.endsWith("\n\n")) {
        return std::nullopt;
    }
    QList<QUrl> urls;
    for (const auto& line : message.split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        const auto url = QUrl::fromEncoded(line, QUrl::StrictMode);
        if (url.isValid() && url.isLocalFile()) {
            urls.append(url);
        }
    }
    return urls;
}

} // namespace lentara
