// SPDX-License-Identifier: GPL-3.0-or-later
#include "mpris/MprisPlayerAdaptor.h"

#include "AudioPlayerController.h"
#include "PlayerViewModel.h"
#include "mpris/MprisService.h"
#include "time/PlaybackSpeed.h"
#include "time/SeekMath.h"

#include <QDBusError>
#include <QStringList>
#include <QUrl>

#include <cmath>

namespace lentara {
namespace {

// Offers the player on D-Bus through the MPRIS player interface. Properties are worked out from
// the controller and the loop when read, and methods are passed on to the controller. Change
// signals lead to announceChanges(), which compares a new snapshot with the last one announced and
// hands on just the differences. The position is left out of that and reported through Seeked when
// it jumps. `m_stopped` tells a stop from a pause, as both leave the controller merely paused.
constexpr double kMicroseconds = 1e6;

qlonglong toMicroseconds(double seconds) {
    // Rounding NaN or infinity to an integer has no defined result, so these become 0; 1.5 seconds
    // gives 1500000.
    return std::isfinite(seconds) ? qlonglong(std::llround(seconds * kMicroseconds)) : 0;
}

} // namespace

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService& service)
    : QDBusAbstractAdaptor(&service)
    , m_service(service) {
    auto& controller = player();
    using C = AudioPlayerController;
    connect(&controller, &C::loadStateChanged, this, &MprisPlayerAdaptor::handleLoadStateChanged);
    for (auto signal :
         {&C::trackChanged, &C::durationChanged, &C::isPlayingChanged, &C::speedChanged}) {
        connect(&controller, signal, this, &MprisPlayerAdaptor::announceChanges);
    }
    connect(&controller, &C::positionJumped, this, &MprisPlayerAdaptor::handlePositionJumped);
    connect(&m_service.model().loop(), &LoopController::loopChanged, this,
            &MprisPlayerAdaptor::announceChanges);
    connect(&m_service.model().loop(), &LoopController::passBegun, this,
            &MprisPlayerAdaptor::handlePassBegun);
    // The starting point for comparison, so the first announcement holds only what has changed
    // since.
    m_announced = snapshot();
}

AudioPlayerController& MprisPlayerAdaptor::player() const {
    return m_service.model().player();
}

QString MprisPlayerAdaptor::playbackStatus() const {
    if (!player().loadState().isReady()) {
        return QStringLiteral("Stopped");
    }
    if (player().isPlaying()) {
        return QStringLiteral("Playing");
    }
    // The flag matters only for a loaded track that is not playing; the checks above outrank it.
    return m_stopped ? QStringLiteral("Stopped") : QStringLiteral("Paused");
}

QString MprisPlayerAdaptor::loopStatus() const {
    return m_service.model().loop().isEnabled() ? QStringLiteral("Track") : QStringLiteral("None");
}

void MprisPlayerAdaptor::setLoopStatus(const QString& status) {
    // Other values, such as "Playlist", leave the loop as it is.
    if (status == QLatin1String("Track"))
        m_service.model().loop().setEnabled(true);
    else if (status == QLatin1String("None"))
        m_service.model().loop().setEnabled(false);
}

double MprisPlayerAdaptor::rate() const {
    return player().speed();
}

void MprisPlayerAdaptor::setRate(double rate) {
    if (!std::isfinite(rate)) {
        return;
    }
    // MPRIS treats a rate of 0 as a pause. The speed itself stays untouched, so playback resumes
    // at the earlier one.
    if (rate == 0) {
        Pause();
        return;
    }
    player().setSpeed(rate);
}

double MprisPlayerAdaptor::minimumRate() const {
    return PlaybackSpeed::minimum;
}

double MprisPlayerAdaptor::maximumRate() const {
    return PlaybackSpeed::maximum;
}

QDBusObjectPath MprisPlayerAdaptor::trackId() const {
    if (!player().track()) {
        return QDBusObjectPath(noTrackPath);
    }
    // The number rises with each load, so opening the same file again gives a new id.
    return QDBusObjectPath(QStringLiteral("/org/lentara/Lentara/Track/%1").arg(m_trackNumber));
}

QVariantMap MprisPlayerAdaptor::metadata() const {
    QVariantMap result;
    result.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(trackId()));
    const auto& track = player().track();
    if (!track) {
        return result;
    }
    // An unknown length is left out rather than sent as 0.
    if (player().loadState().isReady() && SeekMath::isKnownDuration(player().duration())) {
        result.insert(QStringLiteral("mpris:length"), toMicroseconds(player().duration()));
    }
    result.insert(QStringLiteral("xesam:title"), track->primaryLabel());
    if (track->artist) {
        result.insert(QStringLiteral("xesam:artist"), QStringList{*track->artist});
    }
    result.insert(QStringLiteral("xesam:url"), track->url.toString(QUrl::FullyEncoded));
    return result;
}

qlonglong MprisPlayerAdaptor::position() const {
    return player().loadState().isReady() ? toMicroseconds(player().currentTime()) : 0;
}

bool MprisPlayerAdaptor::canPlay() const {
    return player().loadState().isReady();
}

bool MprisPlayerAdaptor::canPause() const {
    return player().loadState().isReady();
}

bool MprisPlayerAdaptor::canSeek() const {
    return player().loadState().isReady() && SeekMath::isKnownDuration(player().duration());
}

void MprisPlayerAdaptor::Pause() {
    player().pause();
}

void MprisPlayerAdaptor::PlayPause() {
    player().togglePlayPause();
}

void MprisPlayerAdaptor::Play() {
    player().play();
}

void MprisPlayerAdaptor::Stop() {
    if (!player().loadState().isReady()) {
        return;
    }
    // Set before pausing, so that an announcement set off by the pause already says "Stopped".
    // `m_stopping` covers the jump to 0, whose handler would otherwise clear the flag; this works
    // for signals delivered before seek() returns.
    m_stopped = true;
    m_stopping = true;
    player().pause();
    player().seek(0);
    m_stopping = false;
    // A track that was already paused may send no playing change, yet its status goes from
    // "Paused" to "Stopped".
    announceChanges();
}

void MprisPlayerAdaptor::Seek(qlonglong Offset) {
    if (!canSeek()) {
        return;
    }
    // Offsets are relative and may be negative: -5000000 skips back 5 seconds.
    player().skip(double(Offset) / kMicroseconds);
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) {
    // The id must be the current one, so a request meant for an earlier track does nothing.
    // Positions out of range are ignored, not clamped; 0 and the exact end are accepted.
    if (!canSeek() || TrackId != trackId() || Position < 0 ||
        Position > toMicroseconds(player().duration())) {
        return;
    }
    player().seek(double(Position) / kMicroseconds);
}

void MprisPlayerAdaptor::OpenUri(const QString& Uri) {
    const QUrl url(Uri, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile()) {
        // An error reply needs a D-Bus call to answer; a direct call in the program just returns.
        if (m_service.calledFromDBus()) {
            m_service.sendErrorReply(QDBusError::InvalidArgs,
                                     QStringLiteral("Only file URIs can be opened: %1").arg(Uri));
        }
        return;
    }
    m_service.model().open(url);
}

QVariantMap MprisPlayerAdaptor::snapshot() const {
    return {
        {QStringLiteral("PlaybackStatus"), playbackStatus()},
        {QStringLiteral("Rate"), rate()},
        {QStringLiteral("LoopStatus"), loopStatus()},
        {QStringLiteral("Metadata"), metadata()},
        {QStringLiteral("CanPlay"), canPlay()},
        {QStringLiteral("CanPause"), canPause()},
        {QStringLiteral("CanSeek"), canSeek()},
    };
}

void MprisPlayerAdaptor::announceChanges() {
    // Cleared before the snapshot, so that a pause after playing again reads "Paused".
    if (player().isPlaying()) {
        m_stopped = false;
    }
    const auto current = snapshot();
    QVariantMap changed;
    for (auto it = current.cbegin(); it != current.cend(); ++it) {
        // Metadata is compared as one value, so a new title sends the whole map.
        if (m_announced.value(it.key()) != it.value()) {
            changed.insert(it.key(), it.value());
        }
    }
    m_announced = current;
    m_service.notifyPropertiesChanged(MprisService::playerInterface, changed);
}

void MprisPlayerAdaptor::handleLoadStateChanged() {
    if (player().loadState().kind() == AudioPlayerController::LoadState::Kind::loading) {
        // Counted up before announcing, because the metadata contains the id made from it.
        ++m_trackNumber;
        m_stopped = false;
    }
    announceChanges();
}

// Back at the loop's start without a seek: a client that runs the position on from the last
// one it was told would run past the loop's end.
void MprisPlayerAdaptor::handlePassBegun() {
    if (const auto& loop = m_service.model().loop().loop())
        emit Seeked(toMicroseconds(loop->start));
}

void MprisPlayerAdaptor::handlePositionJumped(double seconds) {
    // A jump that is not part of Stop() ends the stopped state. Seeked is sent in both cases, so
    // clients also learn of the return to 0.
    if (!m_stopping) {
        m_stopped = false;
        announceChanges();
    }
    emit Seeked(toMicroseconds(seconds));
}

} // namespace lentara
