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

// One running Lentara per user session. The first instance listens on a local socket in the
// user's runtime folder; a later launch hands its files (possibly none) to it and exits, and the
// running instance opens them and comes to the front. A socket left behind by a crashed instance
// is replaced. Main thread only.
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

    // How long a launch waits for the running instance to confirm.
    static constexpr std::chrono::milliseconds kReplyTimeout{5000};
    // A message larger than this is not ours and is dropped.
    static constexpr qint64 kMaximumMessageBytes = 1 << 20;

    // `serverName` is a socket path; by default the one of this user's session.
    explicit SingleInstance(QString serverName = defaultServerName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // "org.lentara.Lentara.instance" in the runtime folder (XDG_RUNTIME_DIR).
    static QString defaultServerName();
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
    bool sendToRunningInstance(const QList<QUrl>& urls);
    bool listen();
    void acceptConnections();
    void readMessage(QLocalSocket* socket);

    QString m_serverName;
    QLocalServer* m_server = nullptr;
};

} // namespace lentara
