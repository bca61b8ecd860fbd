// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes, read as UTF-8, to the timestamp parser. It must never crash, and a
// number it returns must be a finite, non-negative time within the supported range.
#include "time/TimestampParser.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto result = lentara::TimestampParser::parse(text);
    if (result.hasValue()) {
        const double seconds = result.value();
        if (!std::isfinite(seconds) || seconds < 0 ||
            seconds > lentara::TimestampParser::maximumSeconds) {
            std::abort();
        }
    } else if (result.error().message().isEmpty()) {
        std::abort();
    }
    if (lentara::TimestampParser::isValid(text) != result.hasValue()) {
        std::abort();
    }
    return 0;
}
