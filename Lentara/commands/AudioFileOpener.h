// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QFileDialog;
class QWidget;

namespace lentara {

// The open dialog shared by every command that opens a file ("Open…", the empty window's open
// button, the track list's "Add Track…"). Main thread only.
namespace AudioFileOpener {

// Stands in for the dialog; returns the chosen file or none.
using Presenter = std::function<std::optional<QUrl>(QWidget* parent)>;

// Runs the dialog modally over `parent`: confirm button "Open", the message "Choose an audio file
// to play.", one existing file, no folders, filtered to the accepted audio types with an "All
// files" choice. It starts in the user's music folder the first time and in the folder of the
// last chosen file afterwards. Returns the chosen file, or none when cancelled.
std::optional<QUrl> presentPanel(QWidget* parent = nullptr);

// Replaces the dialog, so that tests never block on a modal window; an empty presenter restores
// the dialog.
void setPresenter(Presenter presenter);

// The dialog as presentPanel() runs it, not yet shown.
std::unique_ptr<QFileDialog> makePanel(QWidget* parent = nullptr);

// The folder the next dialog starts in.
QString startDirectory();

} // namespace AudioFileOpener

} // namespace lentara
