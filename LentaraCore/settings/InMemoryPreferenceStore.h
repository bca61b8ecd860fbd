// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "settings/PreferenceStore.h"

namespace lentara {

// Two in-memory tables, stored values over fallbacks; for running the logic without a
// database. Nothing survives the object. Main thread only.
class InMemoryPreferenceStore final : public PreferenceStore {
public:
    InMemoryPreferenceStore() = default;

    void registerFallbacks(const Table& fallbacks) override;
    std::optional<PreferenceValue> storedValue(const QString& key) const override;
    void store(const std::optional<PreferenceValue>& value, const QString& key) override;

    // What has been stored, without the fallbacks.
    const Table& values() const { return m_values; }
    const Table& fallbacks() const { return m_fallbacks; }

private:
    Table m_fallbacks;
    Table m_values;
};

} // namespace lentara
