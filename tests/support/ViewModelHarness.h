// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A PlayerViewModel over fake media services and in-memory stores, for widget tests.

#include "FakeAssetProbe.h"
#include "FakeBarPlayer.h"
#include "FakeBeatSource.h"
#include "FakeMediaPlayer.h"
#include "FakeSpectrumSource.h"
#include "FakeTaskScheduler.h"
#include "FakeWaveformSource.h"
#include "PlayerViewModel.h"
#include "recents/PlaybackPositionStore.h"
#include "settings/AppPreferences.h"
#include "settings/InMemoryPreferenceStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace lentara::testing_support {

// The harness builds a view model whose media services are fakes that a test drives by hand. The
// constructor hands the fakes over to the model but keeps plain pointers to them, so a test can
// act through the model and then inspect or answer through the pointers. Loads end when the test
// calls finishLoad() or failLoad(), which answer the probe's last request. File access is granted
// for every URL.
class AcceptAllGrantor final : public FileAccessGrantor {
public:
    bool startAccessing(const QUrl&) override { return true; }
    void stopAccessing(const QUrl&) override {}
};

struct ViewModelHarness {
    ViewModelHarness() {
        auto fakePlayer = std::make_unique<FakeMediaPlayer>();
        auto fakeProbe = std::make_unique<FakeAssetProbe>();
        auto fakeBar = std::make_unique<FakeBarPlayer>();
        auto fakeWaveform = std::make_unique<FakeWaveformSource>();
        auto fakeBeats = std::make_unique<FakeBeatSource>();
        // The addresses are taken before the moves below, because a moved-from unique_ptr is null.
        player = fakePlayer.get();
        probe = fakeProbe.get();
        barPlayer = fakeBar.get();
        waveform = fakeWaveform.get();
        beatSource = fakeBeats.get();
        model = std::make_unique<PlayerViewModel>(
            preferences, positions, std::move(fakePlayer), std::move(fakeProbe), std::move(fakeBar),
            std::move(fakeWaveform), std::move(fakeBeats), scheduler, grantor);
        // The spectrum source is not a constructor argument; it goes in through notes(), so the
        // model must exist first.
        auto fakeSpectra = std::make_unique<FakeSpectrumSource>();
        spectra = fakeSpectra.get();
        model->notes().setSource(std::move(fakeSpectra));
    }

    static AssetProbeResult playable(double duration) {
        AssetProbeResult result;
        result.isPlayable = true;
        result.audioTrackCount = 1;
        result.duration = duration;
        return result;
    }

    // Lets the pending load finish as a playable track.
    bool finishLoad(double duration = 600) { return probe->finishLast(playable(duration)); }

    bool failLoad() {
        AssetProbeResult unplayable;
        unplayable.isPlayable = false;
        return probe->finishLast(unplayable);
    }

    // A one-byte file in the harness's folder, so that remembered records resolve.
    QUrl makeFile(const QString& name) {
        // WriteOnly truncates, so a repeated name yields the same one-byte file and URL.
        const auto path = folder.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("x");
        return QUrl::fromLocalFile(path);
    }

    // Gives a null string before the first probe, without asking for a last request.
    QString lastProbedPath() const {
        return probe->requestCount() ? probe->lastRequest().path : QString();
    }

    // Declaration order matters: each backing store is constructed before the wrapper initialised
    // from it.
    InMemoryPreferenceStore preferenceBacking;
    AppPreferences preferences{preferenceBacking};
    InMemoryPreferenceStore positionBacking;
    PlaybackPositionStore positions{positionBacking};
    FakeTaskScheduler scheduler;
    AcceptAllGrantor grantor;
    QTemporaryDir folder;
    FakeMediaPlayer* player = nullptr;
    FakeAssetProbe* probe = nullptr;
    FakeBarPlayer* barPlayer = nullptr;
    FakeWaveformSource* waveform = nullptr;
    FakeBeatSource* beatSource = nullptr;
    FakeSpectrumSource* spectra = nullptr;
    // Declared last, so it is destroyed first, while the stores, scheduler and grantor passed to
    // it still exist.
    std::unique_ptr<PlayerViewModel> model;
};

} // namespace lentara::testing_support
