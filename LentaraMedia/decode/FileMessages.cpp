// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/FileMessages.h"

namespace lentara {

// Puts the quoted name and fixed English text together into finished sentences. The other three
// functions take their quotation marks from the first, so a change there reaches all of them.
QString quotedFileName(const QString& name) {
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D");
}

QString deletedWhileOpen(const QString& name) {
    return quotedFileName(name) + QStringLiteral(" was deleted while it was open.");
}

QString cutShortWhileOpen(const QString& name) {
    return quotedFileName(name) + QStringLiteral(" was cut short while it was open.");
}

QString couldNotPlay(const QString& name) {
    return QStringLiteral("Couldn\u2019t play ") + quotedFileName(name) + QStringLiteral(".");
}

} // namespace lentara
