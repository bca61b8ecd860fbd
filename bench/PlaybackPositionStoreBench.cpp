// SPDX-License-Identifier: GPL-3.0-or-later
// One position save as the player makes it every 20 seconds of playback and at every pause and
// seek: PlaybackPositionStore::remember with a full list of 25 records, which computes the file's
// identity, re-encodes the whole list as JSON and writes it to the SQLite settings file.
// Each call is timed on its own; the counters give the median and the worst call in
// microseconds. The parts (identity, encoding, the SQLite write) are measured alone beside it.
#include "recents/PlaybackPositionStore.h"
#include "recents/RecentAudioFile.h"
#include "settings/UserDefaultsPreferenceStore.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace lentara;

namespace {

// A settings file in a temporary folder and 25 audio files with realistic names, all of them
// remembered with a bookmark, a title and an artist.
class Fixture {
public:
    Fixture()
        : m_preferences(m_dir.filePath("config/Lentara/settings.sqlite")) {
        m_store = std::make_unique<PlaybackPositionStore>(m_preferences);
        for (int i = 0; i < PlaybackPositionStore::capacity; ++i) {
            const QString path = m_dir.filePath(
                QStringLiteral("Music/Course recordings/Lecture %1 — Harmony and Counterpoint.m4a")
                    .arg(i + 1));
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("audio");
            m_urls.push_back(QUrl::fromLocalFile(path));
            m_store->touch(m_urls.back(), 5400 + i);
            m_store->remember(m_urls.back(), 60.0 * i, 5400 + i);
            m_store->updateMetadata(
                m_urls.back(), QStringLiteral("Lecture %1: Harmony and Counterpoint").arg(i + 1),
                QStringLiteral("Conservatory Lecture Series"));
        }
    }

    PlaybackPositionStore& store() { return *m_store; }
    UserDefaultsPreferenceStore& preferences() { return m_preferences; }
    const std::vector<QUrl>& urls() const { return m_urls; }

private:
    QTemporaryDir m_dir;
    UserDefaultsPreferenceStore m_preferences;
    std::unique_ptr<PlaybackPositionStore> m_store;
    std::vector<QUrl> m_urls;
};

// Runs `call` once per iteration, timing each call alone, and reports median, 99th percentile
// and worst in microseconds.
template <typename Call>
void timeEachCall(benchmark::State& state, Call call) {
    std::vector<double> micros;
    micros.reserve(100000);
    size_t i = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        call(i++);
        const auto end = std::chrono::steady_clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["worst_us"] = micros.back();
}

void BM_Remember25Records(benchmark::State& state) {
    Fixture fixture;
    timeEachCall(state, [&](size_t i) {
        const QUrl& url = fixture.urls()[i % fixture.urls().size()];
        fixture.store().remember(url, 1000.0 + static_cast<double>(i) * 0.05, 5400);
    });
    if (!fixture.preferences().isPersistent()) {
        state.SkipWithError("the settings file was not written");
    }
}
BENCHMARK(BM_Remember25Records)->Unit(benchmark::kMicrosecond);

void BM_Identity(benchmark::State& state) {
    Fixture fixture;
    timeEachCall(state, [&](size_t i) {
        benchmark::DoNotOptimize(
            PlaybackPositionStore::identity(fixture.urls()[i % fixture.urls().size()]));
    });
}
BENCHMARK(BM_Identity)->Unit(benchmark::kMicrosecond);

void BM_Encode25Records(benchmark::State& state) {
    Fixture fixture;
    const std::vector<RecentAudioFile> records = fixture.store().recents();
    timeEachCall(state,
                 [&](size_t) { benchmark::DoNotOptimize(RecentAudioFile::encodeList(records)); });
    state.counters["bytes"] = static_cast<double>(RecentAudioFile::encodeList(records)->size());
}
BENCHMARK(BM_Encode25Records)->Unit(benchmark::kMicrosecond);

void BM_StoreBlobInSettingsFile(benchmark::State& state) {
    Fixture fixture;
    QByteArray blob = *RecentAudioFile::encodeList(fixture.store().recents());
    timeEachCall(state, [&](size_t i) {
        blob[0] = static_cast<char>('[' + (i & 1));
        fixture.preferences().store(PreferenceValue(blob), QStringLiteral("benchBlob"));
    });
}
BENCHMARK(BM_StoreBlobInSettingsFile)->Unit(benchmark::kMicrosecond);

} // namespace
