// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>

namespace lentara {

class FfmpegMediaFile;

// Hands a file that a probe has just opened (and, for MP3, scanned and indexed) to the player
// that loads the same path next, so that the work is not done twice. Holds one file, for a few
// seconds at most.
//
// Threads: any; the file moves from one thread to another under a lock.
namespace PreparedMediaFiles {

void put(const QString& path, std::unique_ptr<FfmpegMediaFile> file);
// The file prepared for `path`, if one is waiting and still fresh.
std::unique_ptr<FfmpegMediaFile> take(const QString& path);

} // namespace PreparedMediaFiles

} // namespace lentara
