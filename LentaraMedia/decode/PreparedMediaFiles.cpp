// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/PreparedMediaFiles.h"

#include "decode/FfmpegMediaFile.h"

#include <chrono>
#include <mutex>

namespace lentara::PreparedMediaFiles {

namespace {

// A probe's file is taken by the load that follows it at once; an older one is stale.
constexpr auto kFreshFor = std::chrono::seconds(10);

struct Slot {
    std::mutex mutex;
    QString path;
    std::unique_ptr<FfmpegMediaFile> file;
    std::chrono::steady_clock::time_point stored;
};

Slot& slot() {
    static Slot instance;
    return instance;
}

} // namespace

void put(const QString& path, std::unique_ptr<FfmpegMediaFile> file) {
    std::unique_ptr<FfmpegMediaFile> replaced;
    Slot& s = slot();
    {
        std::lock_guard lock(s.mutex);
        replaced = std::move(s.file);
        s.path = path;
        s.file = std::move(file);
        s.stored = std::chrono::steady_clock::now();
    }
    // `replaced` closes outside the lock.
}

std::unique_ptr<FfmpegMediaFile> take(const QString& path) {
    std::unique_ptr<FfmpegMediaFile> file;
    Slot& s = slot();
    {
        std::lock_guard lock(s.mutex);
        if (!s.file)
            return nullptr;
        if (s.path == path && std::chrono::steady_clock::now() - s.stored < kFreshFor)
            file = std::move(s.file);
        else
            s.file.reset();
        s.path.clear();
    }
    if (file && file->checkStillThere())
        return nullptr;
    return file;
}

} // namespace lentara::PreparedMediaFiles
