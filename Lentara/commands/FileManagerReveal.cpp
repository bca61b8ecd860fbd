// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/FileManagerReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>

namespace lentara::FileManagerReveal {
namespace {

// Empty until setRevealer() fills it; reveal() then takes its normal path over the session bus.
std::function<void(const QUrl&)>& revealerOverride() {
    static std::function<void(const QUrl&)> revealer;
    return revealer;
}

FolderOpener& folderOpenerOverride() {
    static FolderOpener opener;
    return opener;
}

void openFolder(const QUrl& file) {
    const auto folder = containingFolder(file);
    if (const auto& opener = folderOpenerOverride()) {
        opener(folder);
    } else {
        QDesktopServices::openUrl(folder);
    }
}

// A file manager that does not answer within this is taken as absent.
constexpr int kCallTimeoutMs = 3000;

} // namespace

QUrl containingFolder(const QUrl& file) {
    // Works on the path text alone, so the file need not exist: /music/a.wav gives /music.
    return QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath());
}

void reveal(const QUrl& file) {
    // Checked before the bus is touched, so a replacement keeps D-Bus out of it entirely.
    if (const auto& revealer = revealerOverride()) {
        revealer(file);
        return;
    }
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(file);
        return;
    }
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                               QStringLiteral("/org/freedesktop/FileManager1"),
                                               QStringLiteral("org.freedesktop.FileManager1"),
                                               QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs, so a single file still travels in a list. The full encoding
    // writes a space as %20, as a URI needs.
    call << QStringList{file.toString(QUrl::FullyEncoded)} << QString();
    // The watcher has no parent and outlives this call; the handler below releases it. The handler
    // copies `file`, since the caller's reference may be gone by the time the reply arrives.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [file](QDBusPendingCallWatcher* finished) {
                         // A missing service, a refused call and a timeout all arrive here as
                         // errors, so the fallback may come about 3 seconds after the request.
                         if (finished->isError()) {
                             openFolder(file);
                         }
                         // Deferred, because the watcher is still emitting the signal that runs
                         // this handler.
                         finished->deleteLater();
                     });
}

void setRevealer(std::function<void(const QUrl&)> revealer) {
    revealerOverride() = std::move(revealer);
}

void setFolderOpener(FolderOpener opener) {
    folderOpenerOverride() = std::move(opener);
}

} // namespace lentara::FileManagerReveal
