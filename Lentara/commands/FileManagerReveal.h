// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QUrl>

#include <functional>

namespace lentara {

// Shows a file in the desktop's file manager. Main thread only.
namespace FileManagerReveal {

// Opens a folder in the file manager; true when something was launched.
using FolderOpener = std::function<bool(const QUrl& folder)>;

// Asks the file manager over the session bus (org.freedesktop.FileManager1.ShowItems) to show
// `file` selected. Returns at once: when there is no session bus, or no file manager answers,
// the containing folder is opened instead.
void reveal(const QUrl& file);

// The folder of `file` as a location.
QUrl containingFolder(const QUrl& file);

// Replaces the whole reveal, so that tests never start a file manager; empty restores it.
void setRevealer(std::function<void(const QUrl& file)> revealer);
// Replaces the fallback's folder opening; empty restores QDesktopServices::openUrl.
void setFolderOpener(FolderOpener opener);

} // namespace FileManagerReveal

} // namespace lentara
