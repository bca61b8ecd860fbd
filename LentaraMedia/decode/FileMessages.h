// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace lentara {

// The sentences about a file that the decoder, the player's engine and the controller all show:
// built here once, so that they read the same wherever they come from. `name` is the file's name
// as shown (its last path component), never a whole path.

// The name between typographic double quotes: “name”.
QString quotedFileName(const QString& name);
// “name” was deleted while it was open.
QString deletedWhileOpen(const QString& name);
// “name” was cut short while it was open.
QString cutShortWhileOpen(const QString& name);
// Couldn’t play “name”.
QString couldNotPlay(const QString& name);

} // namespace lentara
