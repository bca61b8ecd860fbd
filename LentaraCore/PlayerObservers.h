// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MediaPlayer.h"

namespace lentara {

// The controller's registrations with the media player, removed together when the holder is
// destroyed, so that no handler outlives the controller. Main thread only.
class PlayerObservers {
public:
    explicit PlayerObservers(MediaPlayer& player);
    ~PlayerObservers();

    PlayerObservers(const PlayerObservers&) = delete;
    PlayerObservers& operator=(const PlayerObservers&) = delete;

    // Position ticks every MediaPlayer::tickInterval while time advances.
    void addPeriodicTimeObserver(MediaPlayer::TickHandler handler);
    // Changes of the player's time-control status.
    void observeTimeControlStatus(MediaPlayer::StatusHandler handler);
    // Changes of the output's sample rate.
    void observeOutputRate(MediaPlayer::OutputRateHandler handler);
    // Playback paused by itself at a stop point.
    void observeStops(MediaPlayer::StopHandler handler);
    // What each item's channels were found to hold.
    void observeChannelContent(MediaPlayer::ChannelContentHandler handler);
    // End and failure of the current item; replaced for every item.
    void addItemObservers(MediaPlayer::EndHandler endHandler,
                          MediaPlayer::FailureHandler failureHandler);
    void clearItemNotifications();

private:
    MediaPlayer& m_player;
};

} // namespace lentara
