// SPDX-License-Identifier: GPL-3.0-or-later
// One refresh of the track list as the panel makes it on the main thread after every play,
// pause, seek completion and position save: for each of the 25 remembered files, whether it is
// the open track and whether its file is missing. Five of the files were deleted from a folder
// that still holds 20 000 others, so finding out that they are gone means looking through that
// folder. Each refresh is timed on its own; the counters give the median, the 99th percentile
// and the worst refresh in microseconds. The second benchmark is the refresh right after the
// folder changed, when nothing known about the files can be kept.
#include "ViewModelHarness.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace lentara;
using lentara::testing_support::ViewModelHarness;

namespace {

constexpr int kFolderFiles = 20000;
constexpr int kMissing = 5;

class Fixture {
public:
    Fixture() {
        QDir().mkpath(folder());
        for (int i = 0; i < kFolderFiles; ++i) {
            QFile file(filePath(i));
            file.open(QIODevice::WriteOnly);
            file.write("x");
        }
        // The remembered files are spread over the folder; the first few are deleted.
        for (int i = 0; i < PlaybackPositionStore::capacity; ++i) {
            const QUrl url = QUrl::fromLocalFile(filePath(i * 797));
            m_harness.positions.touch(url, 3600);
            m_harness.positions.remember(url, 60.0 * i, 3600);
            m_urls.push_back(url);
        }
        for (int i = 0; i < kMissing; ++i) {
            QFile::remove(m_urls[static_cast<size_t>(i)].toLocalFile());
        }
        m_harness.model->open(m_urls.back());
        m_harness.finishLoad(3600);
        // A folder changed in the last moments is looked at again on every refresh, since a
        // change within the same clock tick would not show in its time stamps.
        QThread::sleep(2);
    }

    QString folder() const { return m_harness.folder.filePath(QStringLiteral("Recordings")); }
    QString filePath(int i) const {
        return QDir(folder()).filePath(
            QStringLiteral("Take %1.wav").arg(i, 5, 10, QLatin1Char('0')));
    }
    PlayerViewModel& model() { return *m_harness.model; }

    // What the panel computes for its rows; returns the number of missing files.
    int refresh() {
        int missing = 0;
        for (const auto& row : model().trackList()) {
            benchmark::DoNotOptimize(row.isCurrent);
            missing += row.isMissing ? 1 : 0;
        }
        return missing;
    }

    // Adds or removes a file in the folder, which makes every answer about it stale.
    void changeFolder() {
        QFile file(QDir(folder()).filePath(QStringLiteral("Scratch.wav")));
        if (file.exists()) {
            file.remove();
        } else {
            file.open(QIODevice::WriteOnly);
        }
    }

private:
    ViewModelHarness m_harness;
    std::vector<QUrl> m_urls;
};

// Runs `call` once per iteration, timing each call alone, and reports median, 99th percentile
// and worst in microseconds.
template <typename Call>
void timeEachCall(benchmark::State& state, Call call) {
    std::vector<double> micros;
    micros.reserve(100000);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        call();
        const auto end = std::chrono::steady_clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["worst_us"] = micros.back();
}

void BM_Refresh25Records5MissingIn20000Files(benchmark::State& state) {
    Fixture fixture;
    if (fixture.refresh() != kMissing) {
        state.SkipWithError("the deleted files were not reported missing");
        return;
    }
    timeEachCall(state, [&] { benchmark::DoNotOptimize(fixture.refresh()); });
}
BENCHMARK(BM_Refresh25Records5MissingIn20000Files)->Unit(benchmark::kMicrosecond);

// The first refresh after the folder changed: nothing known can be kept.
void BM_RefreshAfterTheFolderChanged(benchmark::State& state) {
    Fixture fixture;
    std::vector<double> micros;
    for (auto _ : state) {
        state.PauseTiming();
        fixture.changeFolder();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(fixture.refresh());
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["worst_us"] = micros.back();
}
BENCHMARK(BM_RefreshAfterTheFolderChanged)->Unit(benchmark::kMicrosecond);

} // namespace
