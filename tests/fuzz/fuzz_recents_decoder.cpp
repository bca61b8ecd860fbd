// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the decoder of the saved recent-files document, and to the position
// store that loads it. Nothing may crash; a document that decodes must hold only finite,
// non-negative times, encode again, and decode again to the same records; loading it must not
// write anything back.
#include "recents/PlaybackPositionStore.h"
#include "recents/RecentAudioFile.h"
#include "settings/InMemoryPreferenceStore.h"

#include <QByteArray>

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray document(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto records = lentara::RecentAudioFile::decodeList(document);

    lentara::InMemoryPreferenceStore preferences;
    preferences.store(lentara::PreferenceValue(document), QStringLiteral("recentAudioFiles"));
    lentara::PlaybackPositionStore store(preferences);
    if (preferences.dataValue(QStringLiteral("recentAudioFiles")) != document) {
        std::abort();
    }
    if (!records) {
        if (store.count() != 0) {
            std::abort();
        }
        return 0;
    }
    if (records->size() > size_t(lentara::RecentAudioFile::maximumStoredRecords) ||
        store.count() > static_cast<int>(records->size())) {
        std::abort();
    }
    for (const auto& record : *records) {
        if (!std::isfinite(record.position) || record.position < 0 ||
            !std::isfinite(record.duration) || record.duration < 0 ||
            !record.lastOpened.isValid() || (record.addedAt && !record.addedAt->isValid())) {
            std::abort();
        }
        const auto progress = record.progress();
        if (progress && !(*progress > 0 && *progress <= 1)) {
            std::abort();
        }
    }
    const auto encoded = lentara::RecentAudioFile::encodeList(*records);
    if (!encoded || lentara::RecentAudioFile::decodeList(*encoded) != records) {
        std::abort();
    }
    (void)store.recents();
    return 0;
}
