// SPDX-License-Identifier: GPL-3.0-or-later
#include "metronome/SeededNoise.h"

#include <QByteArray>

namespace lentara {

// Hashes text by XORing in each byte, then multiplying modulo 2^32; the quint8 cast stops bytes
// from 0x80 up sign-extending.
quint32 SeededNoise::seed(QStringView text) noexcept {
    const QByteArray bytes = text.toUtf8();
    quint32 value = 0x811C9DC5u;
    for (const char byte : bytes) {
        value ^= static_cast<quint8>(byte);
        value *= 16777619u;
    }
    return value;
}

} // namespace lentara
