// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

namespace lentara {

class AudioPlayerController;

// The steps of something kept per open track (its waveform, its beats) as the controller's load
// state changes.
struct OpenTrackSteps {
    // A file started loading, or another was chosen while one loads (or one became ready that
    // `begin` has not seen): show what is already known of it.
    std::function<void()> begin;
    // The open file is ready to play, after `begin` for it: start the work.
    std::function<void()> ready;
    // No file any more, or its load failed.
    std::function<void()> gone;
    // The file `begin` last ran for.
    std::function<std::optional<QUrl>()> current;
};

// Runs `steps` on the controller's changes for as long as `context` lives, and once now for the
// state it is in. Main thread.
void followOpenTrack(AudioPlayerController& player, QObject& context, OpenTrackSteps steps);

} // namespace lentara
