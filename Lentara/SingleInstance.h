// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace lentara {

// One running Lentara per user session. The first instance listens on a local socket; a later
// launch hands its files (possibly none) to it and exits, and the running instance opens them
// and comes to the front. The socket has a short name in the abstract namespace, made from the
// user and the runtime folder, so it fits however long the folder's path is and vanishes with
// its process; each side checks that the other is the same user. Main thread only.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        // This process listens: it is the running instance.
        primary,
        // A running instance took the files: this process should exit.
        handedOver,
        // Neither could be done: run on without hand-over.
        standalone,
    };

    // How long a launch waits for the running instance to confirm. A running instance that
    // accepted the files but does not confirm in time is busy: it opens them once it can.
    static constexpr std::chrono::milliseconds kReplyTimeout{5000};
    // A message larger than this is not ours and is dropped.
    static constexpr qint64 kMaximumMessageBytes = 1 << 20;

    // `runtimeFolder` names the session; by default this user's runtime folder (XDG_RUNTIME_DIR).
    explicit SingleInstance(const QString& runtimeFolder = defaultRuntimeFolder(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString defaultRuntimeFolder();
    // "org.lentara.Lentara." and a hash of the user and the folder: at most 60 bytes.
    static QString serverNameFor(const QString& runtimeFolder);
    // A name in the abstract namespace: connect with QLocalSocket::AbstractNamespaceOption.
    const QString& serverName() const { return m_serverName; }

    // Hands `urls` to a running instance if there is one, else becomes the running instance.
    Role claim(const QList<QUrl>& urls);

    // The local files named by command-line arguments: "file:" URLs as they are, anything else
    // as a path relative to the current folder. Empty arguments are skipped; nothing is checked.
    static QList<QUrl> urlsFromArguments(const QStringList& arguments);

    // Wire form: one encoded URL per line, then an empty line.
    static QByteArray encode(const QList<QUrl>& urls);
    // Absent until the terminating empty line has arrived; only local file URLs are kept.
    static std::optional<QList<QUrl>> decode(const QByteArray& message);

signals:
    // Another launch asked this instance to come to the front (with or without files).
    void activationRequested();
    // Another launch handed over these files (never empty).
    void filesHandedOver(const QList<QUrl>& urls);

private:
    enum class Delivery {
        // The running instance has the files.
        delivered,
        // Nobody listens, or the listener went away before taking them.
        noInstance,
        // Another user's process holds the name.
        foreign,
    };

    Delivery sendToRunningInstance(const QList<QUrl>& urls);
    bool listen(bool& nameTaken);
    void acceptConnections();
    void readMessage(QLocalSocket* socket);

    QString m_serverName;
    QLocalServer* m_server = nullptr;
};

} // namespace lentara
