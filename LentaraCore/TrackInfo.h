// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>
#include <optional>

namespace lentara {

// The text with leading and trailing white space and line breaks removed, or absent when nothing
// remains.
std::optional<QString> nonEmpty(const QString& text);
std::optional<QString> nonEmpty(const std::optional<QString>& text);

// The open track: where it is, its file name, and title and artist once read from the file.
struct TrackInfo {
    QUrl url;
    // Last path component, extension included.
    QString fileName;
    std::optional<QString> title;
    std::optional<QString> artist;

    // The title, or else the file name.
    QString primaryLabel() const;
    // "Artist — file name", "Artist", "file name" or absent, depending on what the title line
    // already shows.
    std::optional<QString> secondaryLabel() const;

    bool operator==(const TrackInfo&) const = default;
};

// The file types the program offers to open and prefers among dropped files.
namespace AudioFormats {

// Lower-case extensions without the dot.
inline constexpr std::array<const char*, 12> fileExtensions{
    "mp3", "m4a", "m4b", "aac", "wav", "wave", "aif", "aiff", "aifc", "caf", "flac", "mp4"};

// MIME type names for the open dialog, in order and without duplicates: MP3, MPEG-4 audio, WAV,
// AIFF, then FLAC when the MIME database knows the extension, then MPEG-4 video.
QStringList openPanelTypes();

// A file-dialog name filter that lists every accepted extension, e.g. "Audio files (*.mp3 …)".
QString openPanelNameFilter();

// True when the URL's path extension, lower-cased, is one of fileExtensions.
bool looksSupported(const QUrl& url);

} // namespace AudioFormats

} // namespace lentara
