// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/InMemoryPreferenceStore.h"

namespace lentara {

// Keeps stored values and fallbacks in separate hashes, so removing a stored value uncovers the
// fallback beneath it. Registration merges key by key: keys missing from the new table keep their
// earlier fallback.
void InMemoryPreferenceStore::registerFallbacks(const Table& fallbacks) {
    for (auto it = fallbacks.cbegin(); it != fallbacks.cend(); ++it) {
        m_fallbacks.insert(it.key(), it.value());
    }
}

std::optional<PreferenceValue> InMemoryPreferenceStore::storedValue(const QString& key) const {
    if (const auto it = m_values.constFind(key); it != m_values.cend()) {
        return it.value();
    }
    if (const auto it = m_fallbacks.constFind(key); it != m_fallbacks.cend()) {
        return it.value();
    }
    return std::nullopt;
}

void InMemoryPreferenceStore::store(const std::optional<PreferenceValue>& value,
                                    const QString& key) {
    // Removing a key that was never stored changes nothing.
    if (value) {
        m_values.insert(key, *value);
    } else {
        m_values.remove(key);
    }
}

} // namespace lentara
