// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A controller over fake media services, in-memory stores and a hand-driven clock.

#include "AudioPlayerController.h"
#include "FakeAssetProbe.h"
#include "FakeMediaPlayer.h"
#include "FakeTaskScheduler.h"
#include "recents/PlaybackPositionStore.h"
#include "settings/AppPreferences.h"
#include "settings/InMemoryPreferenceStore.h"

#include <gtest/gtest.h>

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace lentara::testing_support {

// Wires an audio player controller to fakes and in-memory stores, so that a test drives each
// answer itself. The fixture builds the controller, opens a file through it and hands over the
// probe's result; from then on the test steers the fake player and reads back what was saved or
// granted. Saves pass through a store that counts writes by key, and file access through a
// recorder of starts and stops. Stores, scheduler and grantor outlive a rebuilt controller; player
// and probe are replaced with it.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// Counts the writes of each key, so that a test sees every save of the recent-files list.
class CountingPreferenceStore final : public PreferenceStore {
public:
    void registerFallbacks(const Table& fallbacks) override {
        m_inner.registerFallbacks(fallbacks);
    }
    std::optional<PreferenceValue> storedValue(const QString& key) const override {
        return m_inner.storedValue(key);
    }
    void store(const std::optional<PreferenceValue>& value, const QString& key) override {
        // Counted before forwarding and without comparing values, so storing an unchanged value or
        // an empty optional counts as a write too.
        ++m_writes[key];
        m_inner.store(value, key);
    }
    int writes(const QString& key) const { return m_writes.value(key); }

private:
    InMemoryPreferenceStore m_inner;
    QHash<QString, int> m_writes;
};

// Records every start and stop of file access, in order.
class RecordingGrantor final : public FileAccessGrantor {
public:
    std::vector<QString> events;
    bool grants = true;

    bool startAccessing(const QUrl& url) override {
        // Recorded whatever the answer, so a refused start (`grants` false) still shows up in
        // `events`.
        events.push_back(QStringLiteral("start ") + url.fileName());
        return grants;
    }
    void stopAccessing(const QUrl& url) override {
        events.push_back(QStringLiteral("stop ") + url.fileName());
    }
    // The prefix picks the scope: "start " counts the starts of all files, "start other.m4a" those
    // of one.
    int count(const QString& prefix) const {
        return int(std::count_if(events.begin(), events.end(),
                                 [&](const QString& e) { return e.startsWith(prefix); }));
    }
};

inline AssetProbeResult playable(double duration, std::optional<QString> title = std::nullopt,
                                 std::optional<QString> artist = std::nullopt) {
    AssetProbeResult result;
    result.isPlayable = true;
    result.audioTrackCount = 1;
    result.duration = duration;
    result.title = std::move(title);
    result.artist = std::move(artist);
    return result;
}

inline QUrl fileUrl(const char* name) {
    return QUrl::fromLocalFile(QStringLiteral("/practice/") + QString::fromUtf8(name));
}

class ControllerTest : public ::testing::Test {
protected:
    ControllerTest() { build(); }

    // Makes a fresh controller over the current preferences and store, as at program start.
    void build() {
        // The old controller goes first, while the stores and its own player and probe still
        // exist; `player` and `probe` dangle until they are set again below.
        controller.reset();
        auto fakePlayer = std::make_unique<FakeMediaPlayer>();
        auto fakeProbe = std::make_unique<FakeAssetProbe>();
        // Taken before the moves below, which leave the unique pointers null.
        player = fakePlayer.get();
        probe = fakeProbe.get();
        controller =
            std::make_unique<AudioPlayerController>(preferences, positions, std::move(fakePlayer),
                                                    std::move(fakeProbe), scheduler, grantor);
    }

    // Opens `url` and lets the probe answer `result`.
    void openWith(const QUrl& url, const AssetProbeResult& result,
                  std::optional<bool> restore = std::nullopt) {
        controller->open(url, restore);
        // False when the last request was cancelled or already answered, for example if the open
        // made no new request.
        ASSERT_TRUE(probe->finishLast(result));
    }

    // Opens a playable file of `duration` seconds and starts playing it, with seeks landed.
    void openPlaying(double duration) {
        openWith(song, playable(duration), false);
        controller->play();
        player->completeAllSeeks();
        // Read last, so that newSaves() leaves out writes made while opening: with 2 writes by
        // now, a third makes it 1.
        savesBefore = saves();
    }

    int saves() const { return positionBacking.writes(PlaybackPositionStore::defaultStorageKey); }
    int newSaves() const { return saves() - savesBefore; }
    double storedPosition(const QUrl& url) const {
        auto entry = positions.entry(url);
        // NaN equals nothing, itself included, so a missing entry cannot pass for a stored 0;
        // check for it with std::isnan.
        return entry ? entry->position : kNaN;
    }

    const QUrl song = fileUrl("Song One.mp3");
    const QUrl other = fileUrl("other.m4a");

    InMemoryPreferenceStore preferenceBacking;
    AppPreferences preferences{preferenceBacking};
    CountingPreferenceStore positionBacking;
    PlaybackPositionStore positions{positionBacking};
    FakeTaskScheduler scheduler;
    RecordingGrantor grantor;
    FakeMediaPlayer* player = nullptr;
    FakeAssetProbe* probe = nullptr;
    // Declared after the stores, scheduler and grantor, and so destroyed before them.
    std::unique_ptr<AudioPlayerController> controller;
    int savesBefore = 0;
};

} // namespace lentara::testing_support
