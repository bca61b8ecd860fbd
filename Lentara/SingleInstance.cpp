#include "SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace lentara {
namespace {

const QByteArray kAcknowledgement = QByteArrayLiteral("ok\n");

int milliseconds(std::chrono::milliseconds duration) {
    return static_cast<int>(duration.count());
}

} // namespace

SingleInstance::SingleInstance(QString serverName, QObject* parent)
    : QObject(parent)
    , m_serverName(std::move(serverName)) {}

SingleInstance::~SingleInstance() {
    if (m_server) {
        m_server->close();
    }
}

QString SingleInstance::defaultServerName() {
    auto folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QDir::tempPath();
    }
    return QDir(folder).filePath(QStringLiteral("org.lentara.Lentara.instance"));
}

SingleInstance::Role SingleInstance::claim(const QList<QUrl>& urls) {
    // Two launches at the same moment must not both decide that the socket is stale: the lock
    // makes the check and the listening one step. A lock left by a dead process is taken over.
    QLockFile lock(m_serverName + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    const bool locked = lock.tryLock(milliseconds(kReplyTimeout));

    if (sendToRunningInstance(urls)) {
        return Role::handedOver;
    }
    if (!locked) {
        return Role::standalone;
    }
    return listen() ? Role::primary : Role::standalone;
}

bool SingleInstance::sendToRunningInstance(const QList<QUrl>& urls) {
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(milliseconds(kReplyTimeout))) {
        return false;
    }
    socket.write(encode(urls));
    if (!socket.waitForBytesWritten(milliseconds(kReplyTimeout))) {
        return false;
    }
    QByteArray reply;
    while (!reply.contains('\n') && socket.waitForReadyRead(milliseconds(kReplyTimeout))) {
        reply += socket.readAll();
    }
    socket.disconnectFromServer();
    return reply == kAcknowledgement;
}

bool SingleInstance::listen() {
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverName)) {
        // Nobody answered on the name (checked under the lock): a socket file left by a
        // crashed instance.
        QLocalServer::removeServer(m_serverName);
        if (!m_server->listen(m_serverName)) {
            delete m_server;
            m_server = nullptr;
            return false;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::acceptConnections() {
    while (auto* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
        if (socket->bytesAvailable() > 0) {
            readMessage(socket);
        }
    }
}

void SingleInstance::readMessage(QLocalSocket* socket) {
    auto buffer = socket->property("lentaraMessage").toByteArray();
    buffer += socket->readAll();
    if (buffer.size() > kMaximumMessageBytes) {
        socket->abort();
        return;
    }
    const auto urls = decode(buffer);
    if (!urls) {
        socket->setProperty("lentaraMessage", buffer);
        return;
    }
    socket->setProperty("lentaraMessage", QByteArray());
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
