// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlayerObservers.h"

namespace lentara {

// Installs the controller's callbacks on the media player and replaces each with null when this
// object is destroyed.
PlayerObservers::PlayerObservers(MediaPlayer& player)
    : m_player(player) {}

// Calls into the player by reference, so the player must still exist here; a holder that owns both
// has to destroy this one first.
PlayerObservers::~PlayerObservers() {
    m_player.setTickHandler(nullptr);
    m_player.setStatusHandler(nullptr);
    m_player.setOutputRateHandler(nullptr);
    m_player.setStopHandler(nullptr);
    m_player.setChannelContentHandler(nullptr);
    clearItemNotifications();
}

void PlayerObservers::addPeriodicTimeObserver(MediaPlayer::TickHandler handler) {
    m_player.setTickHandler(std::move(handler));
}

void PlayerObservers::observeTimeControlStatus(MediaPlayer::StatusHandler handler) {
    m_player.setStatusHandler(std::move(handler));
}

void PlayerObservers::observeOutputRate(MediaPlayer::OutputRateHandler handler) {
    m_player.setOutputRateHandler(std::move(handler));
}

void PlayerObservers::observeStops(MediaPlayer::StopHandler handler) {
    m_player.setStopHandler(std::move(handler));
}

void PlayerObservers::observeChannelContent(MediaPlayer::ChannelContentHandler handler) {
    m_player.setChannelContentHandler(std::move(handler));
}

// Sets both handlers together, so no callback of the previous item is left beside a new one.
void PlayerObservers::addItemObservers(MediaPlayer::EndHandler endHandler,
                                       MediaPlayer::FailureHandler failureHandler) {
    m_player.setEndHandler(std::move(endHandler));
    m_player.setFailureHandler(std::move(failureHandler));
}

// The tick, status, rate, stop and channel handlers stay installed, which allows clearing between
// items as well as from the destructor.
void PlayerObservers::clearItemNotifications() {
    m_player.setEndHandler(nullptr);
    m_player.setFailureHandler(nullptr);
}

} // namespace lentara
