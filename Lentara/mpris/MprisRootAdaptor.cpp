// SPDX-License-Identifier: GPL-3.0-or-later
#include "mpris/MprisRootAdaptor.h"

#include "mpris/MprisService.h"

namespace lentara {

// Answers a client's questions about the player with fixed values and passes Raise and Quit on to
// the service, which is also the QObject parent and so deletes this adaptor. The MIME types come
// from the service's own list.
MprisRootAdaptor::MprisRootAdaptor(MprisService& service)
    : QDBusAbstractAdaptor(&service)
    , m_service(service) {}

QString MprisRootAdaptor::identity() const {
    return QStringLiteral("Lentara");
}

QString MprisRootAdaptor::desktopEntry() const {
    return QStringLiteral("org.lentara.Lentara");
}

QStringList MprisRootAdaptor::supportedUriSchemes() const {
    return {QStringLiteral("file")};
}

QStringList MprisRootAdaptor::supportedMimeTypes() const {
    return MprisService::supportedMimeTypes();
}

void MprisRootAdaptor::Raise() {
    m_service.raise();
}

void MprisRootAdaptor::Quit() {
    m_service.quit();
}

} // namespace lentara
