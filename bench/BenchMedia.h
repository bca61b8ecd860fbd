// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The long files the media benchmarks and tools use, made once from code and kept in
// $LENTARA_BENCH_MEDIA (default /tmp/lentara-bench-media).

#include "AudioFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <cmath>
#include <cstdio>

namespace lentara::benchmedia {

constexpr int kRate = 44100;

inline QString folder() {
    const QByteArray env = qgetenv("LENTARA_BENCH_MEDIA");
    const QString dir =
        env.isEmpty() ? QStringLiteral("/tmp/lentara-bench-media") : QString::fromLocal8Bit(env);
    QDir().mkpath(dir);
    return dir;
}

// Music-like material: a few drifting partials, a beat of noise bursts, changing loudness, so
// that VBR MP3 really varies its bit rate and FLAC does not compress it away.
inline void music(int64_t at, int16_t* out, int frames) {
    uint32_t seed = static_cast<uint32_t>(at * 2654435761u);
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(at + i) / kRate;
        const double f = 220 * (1 + 0.5 * std::sin(2 * M_PI * t / 37));
        const double beat = std::fmod(t, 0.5) < 0.05 ? 1.0 : 0.0;
        seed = seed * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5);
        const double loud = 0.3 + 0.2 * std::sin(2 * M_PI * t / 91);
        const double left =
            loud * (std::sin(2 * M_PI * f * t) + 0.3 * std::sin(2 * M_PI * 3.01 * f * t)) +
            0.25 * beat * noise + 0.02 * noise;
        const double right =
            loud * (std::sin(2 * M_PI * 1.5 * f * t)) + 0.25 * beat * noise + 0.02 * noise;
        out[2 * i] = static_cast<int16_t>(std::lrint(std::clamp(left, -1.0, 1.0) * 20000));
        out[2 * i + 1] = static_cast<int16_t>(std::lrint(std::clamp(right, -1.0, 1.0) * 20000));
    }
}

struct Kind {
    const char* name;
    const char* extension;
    const char* muxer;
    const char* encoder;
    bool vbrWithoutHeader;
};

inline const Kind kKinds[] = {
    {"Mp3VbrNoHeader", "mp3", "mp3", "libmp3lame", true},
    {"M4a", "m4a", "ipod", "aac", false},
    {"Flac", "flac", "flac", "flac", false},
    {"Wav", "wav", "wav", "pcm_s16le", false},
};

// The file of `kind` lasting `hours`, made if missing (minutes for the first run).
inline QString file(const Kind& kind, double hours) {
    const QString path = folder() + QStringLiteral("/%1-%2h.%3")
                                        .arg(QLatin1String(kind.name))
                                        .arg(hours)
                                        .arg(QLatin1String(kind.extension));
    if (QFileInfo(path).size() > 0)
        return path;
    std::fprintf(stderr, "making %s\n", qPrintable(path));
    fixtures::EncodeOptions o;
    o.muxer = kind.muxer;
    o.encoder = kind.encoder;
    o.variableBitRate = kind.vbrWithoutHeader;
    o.xingHeader = !kind.vbrWithoutHeader;
    const QString partial = path + QStringLiteral(".part");
    const auto frames = static_cast<int64_t>(hours * 3600 * kRate);
    if (fixtures::encodeGenerated(kRate, 2, frames, music, partial, o).empty())
        QFile::rename(partial, path);
    return path;
}

} // namespace lentara::benchmedia
