// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/AudioFileOpener.h"

#include "TrackInfo.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace lentara::AudioFileOpener {
namespace {

// A function-local static is built on first use; the reference lets setPresenter() assign into it.
// It starts empty, which selects the real dialog.
Presenter& presenter() {
    static Presenter instance;
    return instance;
}

// Folder of the last chosen file, for this run.
QString& lastDirectory() {
    static QString directory;
    return directory;
}

std::optional<QUrl> runPanel(QWidget* parent) {
    auto panel = makePanel(parent);
    if (panel->exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const auto urls = panel->selectedUrls();
    // An accepted dialog without a usable URL counts as cancelled, so callers have one "none" case
    // to handle.
    if (urls.isEmpty() || !urls.front().isValid()) {
        return std::nullopt;
    }
    return urls.front();
}

} // namespace

// Each folder is checked on disk at the time of the call, so a last folder deleted since is passed
// over for the music folder, and that for the home folder.
QString startDirectory() {
    if (!lastDirectory().isEmpty() && QFileInfo(lastDirectory()).isDir()) {
        return lastDirectory();
    }
    const auto music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty() && QFileInfo(music).isDir()) {
        return music;
    }
    return QDir::homePath();
}

std::unique_ptr<QFileDialog> makePanel(QWidget* parent) {
    auto panel = std::make_unique<QFileDialog>(parent);
    // The title bar carries the message: the dialog has no line of its own for one.
    panel->setWindowTitle(QStringLiteral("Choose an audio file to play."));
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
    panel->setNameFilters({AudioFormats::openPanelNameFilter(), QStringLiteral("All files (*)")});
    panel->setDirectory(startDirectory());
    return panel;
}

std::optional<QUrl> presentPanel(QWidget* parent) {
    auto chosen = presenter() ? presenter()(parent) : runPanel(parent);
    // Applies to a replacement presenter's choice too. Choosing /a/b/song.wav makes /a/b the next
    // start folder; a cancelled dialog or a URL that is not a local file leaves the remembered
    // folder alone.
    if (chosen && chosen->isLocalFile()) {
        lastDirectory() = QFileInfo(chosen->toLocalFile()).absolutePath();
    }
    return chosen;
}

void setPresenter(Presenter replacement) {
    presenter() = std::move(replacement);
}

} // namespace lentara::AudioFileOpener
