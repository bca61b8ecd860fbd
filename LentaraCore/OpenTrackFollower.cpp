// SPDX-License-Identifier: GPL-3.0-or-later
#include "OpenTrackFollower.h"

#include "AudioPlayerController.h"

#include <memory>

namespace lentara {

// Maps the controller's two signals onto the caller's steps, through one shared copy of them that
// the connected handlers keep alive after this function returns.
void followOpenTrack(AudioPlayerController& player, QObject& context, OpenTrackSteps steps) {
    using Kind = AudioPlayerController::LoadState::Kind;
    const auto shared = std::make_shared<OpenTrackSteps>(std::move(steps));
    auto handleLoadState = [&player, shared] {
        switch (player.loadState().kind()) {
        case Kind::loading:
            shared->begin();
            break;
        case Kind::ready:
            // A file can be ready before `begin` has seen it, for instance when following starts
            // on an open track; without this, ready() would run for a file not begun.
            if (!player.track() || shared->current() != player.track()->url)
                shared->begin();
            shared->ready();
            break;
        case Kind::empty:
        case Kind::failed:
            shared->gone();
            break;
        }
    };
    QObject::connect(&player, &AudioPlayerController::loadStateChanged, &context, handleLoadState);
    // Another file opened while one is still loading keeps the load state as it is.
    QObject::connect(&player, &AudioPlayerController::trackChanged, &context, [&player, shared] {
        const auto& track = player.track();
        if (track && player.loadState().kind() == Kind::loading && shared->current() != track->url)
            shared->begin();
    });
    // Connecting replays nothing, so the present state is handled once by hand.
    handleLoadState();
}

} // namespace lentara
