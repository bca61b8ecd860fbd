// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "settings/InMemoryPreferenceStore.h"
#include "settings/PreferenceStore.h"

#include <utility>
#include <vector>

namespace lentara {

// An in-memory preference store that records every call, for tests that check what their
// subject writes and when.
class RecordingPreferenceStore final : public PreferenceStore {
public:
    void registerFallbacks(const Table& fallbacks) override {
        ++registrations;
        m_inner.registerFallbacks(fallbacks);
    }
    std::optional<PreferenceValue> storedValue(const QString& key) const override {
        return m_inner.storedValue(key);
    }
    void store(const std::optional<PreferenceValue>& value, const QString& key) override {
        writes.emplace_back(key, value);
        m_inner.store(value, key);
    }
    const InMemoryPreferenceStore& inner() const { return m_inner; }

    int registrations = 0;
    std::vector<std::pair<QString, std::optional<PreferenceValue>>> writes;

private:
    InMemoryPreferenceStore m_inner;
};

} // namespace lentara
