// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <utility>
#include <variant>

namespace lentara {

// A value or an error, for operations whose failures reach the user as values.
template <typename T, typename E>
class Expected {
public:
    Expected(T value)
        : m_storage(std::in_place_index<0>, std::move(value)) {}
    Expected(E error)
        : m_storage(std::in_place_index<1>, std::move(error)) {}

    bool hasValue() const { return m_storage.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    const T& value() const { return std::get<0>(m_storage); }
    const E& error() const { return std::get<1>(m_storage); }
    T valueOr(T fallback) const { return hasValue() ? value() : std::move(fallback); }

    bool operator==(const Expected&) const = default;

private:
    std::variant<T, E> m_storage;
};

} // namespace lentara
