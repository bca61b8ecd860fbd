// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioPlayerController.h"

#include "decode/FileMessages.h"
#include "focus/FocusChoice.h"
#include "recents/PlaybackPositionStore.h"
#include "settings/AppPreferences.h"
#include "time/PlaybackSpeed.h"
#include "time/SeekMath.h"
#include "time/TimeFormatting.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lentara {

namespace {

// Stands for "nothing saved yet" in m_lastPersistedPosition. Any finite position is infinitely far
// from it, so the first save of a file passes the distance test in persistPosition(); starting
// from 0 would make a save at 0 look already done.
constexpr double kNegativeInfinity = -std::numeric_limits<double>::infinity();

// The last path component, extension included; a trailing slash does not hide a folder's name.
QString fileNameOf(const QUrl& url) {
    QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    // QFileInfo gives an empty file name for a path that ends in a slash, so "/music/live/" is cut
    // to "/music/live", which gives "live". The size test keeps the root "/" from becoming empty.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return QFileInfo(path).fileName();
}

} // namespace

// --- AudioPlayerController ---

AudioPlayerController::AudioPlayerController(AppPreferences& preferences,
                                             PlaybackPositionStore& positionStore,
                                             std::unique_ptr<MediaPlayer> player,
                                             std::unique_ptr<AssetProbe> probe,
                                             TaskScheduler& scheduler, FileAccessGrantor& grantor,
                                             QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_positionStore(positionStore)
    , m_scheduler(scheduler)
    , m_grantor(grantor)
    , m_player(std::move(player))
    , m_probe(std::move(probe))
    , m_storedSpeed(PlaybackSpeed::clamp(preferences.lastSpeed()))
    , m_lastPersistedPosition(kNegativeInfinity) {
    // The member is used and not the parameter `player`, which is null once it has been moved
    // from.
    m_player->setRate(m_storedSpeed);
    // Comes last, so that the callbacks find every member already set.
    installObservers();
}

AudioPlayerController::~AudioPlayerController() {
    // Pending work must not call back into a half-destroyed controller.
    m_loadTask.reset();
    m_messageTask.reset();
    // The observers were built on *m_player, so they are dropped here, while the player still
    // exists.
    m_observers.reset();
}

void AudioPlayerController::installObservers() {
    m_observers = std::make_unique<PlayerObservers>(*m_player);
    // Each callback holds this pointer and tests it before use. It becomes null only in the
    // QObject destructor, after the body of this class's own destructor, which is why that one
    // drops the tasks and observers itself.
    QPointer<AudioPlayerController> self(this);
    m_observers->addPeriodicTimeObserver([self](double seconds) {
        if (self)
            self->handleTick(seconds);
    });
    m_observers->observeTimeControlStatus([self](TimeControlStatus status) {
        // A status that arrives while no track is ready is dropped.
        if (self && self->m_loadState.isReady())
            self->applyTimeControlStatus(status);
    });
    m_observers->observeOutputRate([self](int sampleRate) {
        if (self)
            emit self->outputSampleRateChanged(sampleRate);
    });
    m_observers->observeStops([self](double seconds) {
        if (self)
            self->handleStop(seconds);
    });
    m_observers->observeChannelContent([self](ChannelContent content) {
        if (!self)
            return;
        // The content is stored first, then the present focus is checked against it. The fallback
        // uses applyFocus() and not setFocus(), so the choice saved for the file is not
        // overwritten by it.
        self->setChannelContent(content);
        if (!FocusChoice::isAvailable(self->m_focus, content))
            self->applyFocus(FocusMode::fullMix);
    });
}

// --- speed ---

void AudioPlayerController::setSpeed(double speed) {
    // Clamped before the comparison, so a request beyond the limit does nothing when the speed is
    // already at that limit: no signal, no write to the preferences.
    const double clamped = PlaybackSpeed::clamp(speed);
    if (clamped == m_storedSpeed)
        return;
    m_storedSpeed = clamped;
    emit speedChanged();
    m_preferences.setLastSpeed(clamped);
    m_player->setRate(clamped);
}

void AudioPlayerController::nudgeSpeed(double step) {
    // Steps from the speed that was asked for, not from the rate the player reports.
    setSpeed(PlaybackSpeed::stepped(m_storedSpeed, step));
}

void AudioPlayerController::resetSpeed() {
    setSpeed(PlaybackSpeed::normal);
}

void AudioPlayerController::resendSpeed() {
    // Goes to the player directly, because setSpeed() would drop a speed that has not changed.
    // Nothing is saved or signalled.
    m_player->setRate(m_storedSpeed);
}

// --- pitch ---

void AudioPlayerController::setPitch(PitchOffset pitch) {
    // The pitch is saved under the track's URL, so a change is refused until a track is ready.
    if (!m_loadState.isReady() || !m_track)
        return;
    // Limited before the comparison, so that a step past the limit counts as no change and is not
    // saved again.
    const PitchOffset limited = PitchOffset::limited(pitch.semitones, pitch.cents);
    if (limited == m_pitch)
        return;
    applyPitch(limited);
    m_positionStore.updatePitch(m_track->url, limited);
}

void AudioPlayerController::nudgePitchSemitones(int delta) {
    setPitch(m_pitch.steppedSemitones(delta));
}

void AudioPlayerController::nudgePitchCents(int delta) {
    setPitch(m_pitch.steppedCents(delta));
}

void AudioPlayerController::resetPitch() {
    setPitch(PitchOffset{});
}

// The apply functions change the player and notify but save nothing; the set functions add the
// checks and the saving. open() and closeFile() use the apply functions, since restoring or
// clearing a value must not write to a file's record.
void AudioPlayerController::applyPitch(PitchOffset pitch) {
    if (pitch == m_pitch)
        return;
    m_pitch = pitch;
    m_player->setPitch(pitch.totalSemitones());
    emit pitchChanged();
}

// --- focus and equaliser ---

void AudioPlayerController::setFocus(FocusMode mode) {
    // A focus that the channel content does not allow is ignored without a message, so the stored
    // focus is one that was available when it was chosen.
    if (!m_loadState.isReady() || !m_track || mode == m_focus ||
        !FocusChoice::isAvailable(mode, m_channelContent))
        return;
    applyFocus(mode);
    m_positionStore.updateFocus(m_track->url, mode);
}

void AudioPlayerController::cycleFocus() {
    setFocus(FocusChoice::next(m_focus, m_channelContent));
}

void AudioPlayerController::resetFocus() {
    setFocus(FocusMode::fullMix);
}

void AudioPlayerController::setEqualiser(const EqualiserSettings& settings) {
    if (!m_loadState.isReady() || !m_track)
        return;
    // Works on a copy that is cleaned before it is compared. A gain that is not finite becomes 0,
    // not the maximum, even for infinity. The test is needed since std::clamp() lets NaN through,
    // and NaN never compares equal, so such settings would count as a change on each call.
    EqualiserSettings limited = settings;
    for (double& gain : limited.gains)
        gain = std::isfinite(gain) ? std::clamp(gain, -EqualiserSettings::kMaximumGain,
                                                EqualiserSettings::kMaximumGain)
                                   : 0;
    if (limited == m_equaliser)
        return;
    applyEqualiser(limited);
    m_positionStore.updateEqualiser(m_track->url, limited);
}

void AudioPlayerController::setEqualiserGain(size_t band, double gain) {
    // Checked before the array is indexed; a band out of range is ignored.
    if (band >= EqualiserSettings::kBands)
        return;
    // Changes one value in a copy and hands over the whole, so limiting, comparing and saving stay
    // in setEqualiser().
    EqualiserSettings settings = m_equaliser;
    settings.gains[band] = gain;
    setEqualiser(settings);
}

void AudioPlayerController::setEqualiserBypassed(bool bypassed) {
    // Only the flag changes, so the gains are still there when the bypass is switched off again.
    EqualiserSettings settings = m_equaliser;
    settings.bypassed = bypassed;
    setEqualiser(settings);
}

void AudioPlayerController::resetEqualiser() {
    setEqualiser(EqualiserSettings{});
}

void AudioPlayerController::applyFocus(FocusMode mode) {
    if (mode == m_focus)
        return;
    m_focus = mode;
    m_player->setFocus(mode);
    emit focusChanged();
}

void AudioPlayerController::applyEqualiser(const EqualiserSettings& settings) {
    if (settings == m_equaliser)
        return;
    m_equaliser = settings;
    m_player->setEqualiser(settings);
    emit equaliserChanged();
}

// Leaves the focus alone even if the new content no longer allows it; that check belongs to the
// observer in installObservers().
void AudioPlayerController::setChannelContent(ChannelContent content) {
    if (content == m_channelContent)
        return;
    m_channelContent = content;
    emit channelContentChanged();
}

// --- play and pause ---

void AudioPlayerController::play() {
    if (!m_loadState.isReady())
        return;
    // A track played to its end, or stopped just before it, starts again from the beginning.
    if (SeekMath::isKnownDuration(m_duration) && m_currentTime >= m_duration - endTolerance)
        seek(0);
    // Sent before the player starts and while isPlaying is still false, so directly connected
    // slots can prepare for the start. It is skipped when playback is already running.
    if (!m_isPlaying)
        emit playStarting();
    resumePlayback();
}

// The plain start, without the rewind at the end and without playStarting. play() adds both, and
// endScrubbing() calls this directly.
void AudioPlayerController::resumePlayback() {
    if (!m_loadState.isReady())
        return;
    m_player->setRate(m_storedSpeed);
    m_player->play();
    // The status is read back at once, so isPlaying is right when this returns and does not wait
    // for the observer. If the observer then reports the same status, setIsPlaying() ignores it.
    applyTimeControlStatus(m_player->timeControlStatus());
    // From here on the position comes from playback, so persistPosition() may save it.
    m_positionIsMeaningful = true;
}

void AudioPlayerController::pause() {
    // There is no check for a ready track here, so a pause reaches the player in any load state.
    m_player->pause();
    applyTimeControlStatus(m_player->timeControlStatus());
    // Where it stopped, to the frame, rather than the last tick's position.
    if (m_loadState.isReady() && !m_isScrubbing && !m_seekInFlight && !m_pendingSeekTarget) {
        // During a scrub or seek m_currentTime holds the place asked for, which the player has not
        // reached yet, so the condition above keeps the player's answer from replacing it. An
        // answer that is not finite is ignored too.
        if (const double stoppedAt = m_player->currentTime(); std::isfinite(stoppedAt))
            setCurrentTime(SeekMath::clamp(stoppedAt, m_duration));
    }
    // Forced, so the stopping point is saved even when it is close to the last saved one.
    persistPosition(true);
}

void AudioPlayerController::togglePlayPause() {
    if (m_isPlaying)
        pause();
    else
        play();
}

void AudioPlayerController::applyTimeControlStatus(TimeControlStatus status) {
    // Waiting to play at the asked rate counts as playing.
    setIsPlaying(status != TimeControlStatus::paused);
}

// --- seeking ---

void AudioPlayerController::seek(double seconds) {
    if (!m_loadState.isReady())
        return;
    const double target = SeekMath::clamp(seconds, m_duration);
    // The time moves to the target at once, before the player gets there, so the display and any
    // following skip() work from the new place.
    setCurrentTime(target);
    m_positionIsMeaningful = true;
    // Overwrites a target still waiting. With seeks to 10, 20 and 30 in quick succession, 10 goes
    // to the player, 20 is replaced by 30, and 30 is sent when the first completes; 20 is never
    // sent.
    m_pendingSeekTarget = target;
    startPendingSeek();
    emit positionJumped(target);
}

void AudioPlayerController::startPendingSeek() {
    // One seek at a time on the player; the latest request waits for the running one.
    if (m_seekInFlight || !m_pendingSeekTarget)
        return;
    const double target = *m_pendingSeekTarget;
    // The target is taken and the flag raised before the player is called, so a completion that
    // ran inside that call would already find both in order.
    m_pendingSeekTarget.reset();
    m_seekInFlight = true;
    QPointer<AudioPlayerController> self(this);
    // Interrupted seeks complete too and are handled like finished ones.
    m_player->seek(target, [self](bool) {
        if (self)
            self->handleSeekCompletion();
    });
}

void AudioPlayerController::handleSeekCompletion() {
    // Cleared first, because startPendingSeek() returns at once while it is set.
    m_seekInFlight = false;
    // Saves the latest requested target, since m_currentTime already holds it even when another
    // seek is about to start.
    persistPosition(true);
    startPendingSeek();
}

void AudioPlayerController::skip(double offset) {
    if (!m_loadState.isReady())
        return;
    // Counts from m_currentTime, which seek() updates at once. Quick repeats therefore build on
    // the last target and not on a player that is still catching up.
    seek(SeekMath::relativeTarget(m_currentTime, offset, m_duration));
}

void AudioPlayerController::jump(double seconds, bool startPlaying) {
    if (!m_loadState.isReady())
        return;
    const SeekMath::ClampedSeek target = SeekMath::absoluteTarget(seconds, m_duration);
    // Must come before play(), which looks at m_currentTime: with the track standing at its end,
    // play() would otherwise rewind to 0 instead of starting from the target.
    seek(target.time);
    if (target.wasClampedToEnd) {
        showMessage(QStringLiteral("Past the end \u2014 jumped to ") +
                    TimeFormatting::clock(target.time, TimeFormatting::needsHours(m_duration)));
    }
    // A jump past the end never starts playback.
    if (startPlaying && !target.wasClampedToEnd && !m_isPlaying)
        play();
}

// --- scrubbing ---

void AudioPlayerController::beginScrubbing() {
    // While this is set, handleTick(), handleStop() and the read in pause() leave the time alone,
    // so that only the user's hand moves it.
    m_isScrubbing = true;
}

void AudioPlayerController::previewScrub(double seconds) {
    if (!m_isScrubbing)
        return;
    // Moves just the displayed time. The player keeps its position, and nothing is saved, until
    // endScrubbing().
    setCurrentTime(SeekMath::clamp(seconds, m_duration));
}

void AudioPlayerController::endScrubbing(double seconds, bool resumePlaying) {
    m_isScrubbing = false;
    seek(seconds);
    // Uses resumePlayback() and not play(), so letting go close to the end does not throw the
    // track back to the beginning, and playStarting is not sent.
    if (resumePlaying && !m_isPlaying)
        resumePlayback();
}

// --- player events ---

void AudioPlayerController::handleTick(double seconds) {
    // A tick that arrives during a seek may still carry the position being left, which would make
    // the time jump back for a moment.
    if (!m_loadState.isReady() || m_isScrubbing || m_seekInFlight)
        return;
    if (!std::isfinite(seconds))
        return;
    setCurrentTime(SeekMath::clamp(seconds, m_duration));
    // Not forced: ticks come often, so they save only after the position has moved far enough.
    persistPosition(false);
}

void AudioPlayerController::handlePlaybackReachedEnd() {
    if (!m_loadState.isReady())
        return;
    setIsPlaying(false);
    // The last tick can fall short of the end. Setting the full duration lets the next play() see
    // that the track is over and start again from the beginning.
    if (SeekMath::isKnownDuration(m_duration))
        setCurrentTime(m_duration);
    persistPosition(true);
}

void AudioPlayerController::handleStop(double seconds) {
    // A stop reported during a scrub or seek belongs to a position that is being left, so it must
    // not override the target.
    if (!m_loadState.isReady() || m_isScrubbing || m_seekInFlight || m_pendingSeekTarget)
        return;
    setIsPlaying(false);
    setCurrentTime(SeekMath::clamp(seconds, m_duration));
    persistPosition(true);
    // Sent last, so slots find playback marked as stopped and the position already set and saved.
    emit stoppedAtPoint(m_currentTime);
}

// --- saving the resume position ---

void AudioPlayerController::persistPosition(bool force) {
    // False from open() until the first seek or start of playback. Without this test, opening a
    // file and closing it again would replace its saved position with 0.
    if (!m_positionIsMeaningful)
        return;
    if (!m_track || !SeekMath::isKnownDuration(m_duration))
        return;
    // The same position is not written twice, not even when forced.
    if (m_currentTime == m_lastPersistedPosition)
        return;
    // Distance counts in both directions, so a move backwards is saved too. With 40 saved last and
    // the time now at 42, an unforced call writes only if saveDistance is 2 or less.
    if (!force && std::abs(m_currentTime - m_lastPersistedPosition) < saveDistance)
        return;
    m_lastPersistedPosition = m_currentTime;
    m_positionStore.remember(m_track->url, m_currentTime, m_duration);
}

// --- transient messages ---

void AudioPlayerController::showMessage(const QString& text) {
    // The old timer goes first, otherwise it would clear the new text early. Each message thus
    // gets the full messageDuration.
    m_messageTask.reset();
    setTransientMessage(text);
    QPointer<AudioPlayerController> self(this);
    m_messageTask = m_scheduler.runAfter(messageDuration, [self] {
        if (self)
            self->setTransientMessage(std::nullopt);
    });
}

void AudioPlayerController::showNotice(const QString& text) {
    showMessage(text);
}

void AudioPlayerController::dismissMessage() {
    // Dropped along with the text, so no timer is left that could clear a later message.
    m_messageTask.reset();
    setTransientMessage(std::nullopt);
}

// --- opening and loading ---

void AudioPlayerController::open(const QUrl& url, std::optional<bool> restorePosition) {
    m_loadTask.reset();
    // Invalidates any result still on its way from an earlier open; load() compares this number
    // when the result arrives.
    ++m_loadGeneration;
    // The position of the file being left is saved first.
    persistPosition(true);

    // The new grant starts before the old one ends, so reopening the same file keeps access.
    auto access = std::make_unique<SecurityScopedFileAccess>(url, m_grantor);
    // Comes after the new grant was made but before the new one is stored, since it releases
    // whatever m_fileAccess holds.
    releaseFileAccess();
    m_fileAccess = std::move(access);

    detachItem();

    // These resets have to follow the forced save above, which reads the time, duration and track
    // of the file being left.
    setCurrentTime(0);
    setDuration(0);
    setIsPlaying(false);
    // Back to "nothing saved", so the distance test does not measure the new file against a
    // position in the old one.
    m_lastPersistedPosition = kNegativeInfinity;
    m_positionIsMeaningful = false;
    // The pending clearing of a message is left to run.
    setTransientMessage(std::nullopt);
    setLoadState(LoadState::loading());
    // Title and artist stay empty until the probe has finished; applyMetadata() fills them in.
    setTrack(TrackInfo{url, fileNameOf(url), std::nullopt, std::nullopt});

    // The file's own key comes back with it, whether or not its position does.
    const std::optional<RecentAudioFile> record = m_positionStore.entry(url);
    // A missing or invalid saved pitch gives the neutral one, so nothing carries over from the
    // previous file.
    applyPitch(record && record->pitch && record->pitch->isValid() ? *record->pitch
                                                                   : PitchOffset{});
    setChannelContent(ChannelContent::unknown);
    // The saved focus is applied without asking whether it is available, as the content was just
    // set to unknown. If the content reported later does not allow it, the observer falls back to
    // the full mix.
    applyFocus(record && record->focus ? *record->focus : FocusMode::fullMix);
    applyEqualiser(record && record->equaliser ? *record->equaliser : EqualiserSettings{});

    std::optional<double> resumeTarget;
    // An explicit argument wins over the preference. Even when a position is wanted, the store may
    // have none, and the file then starts at 0.
    if (restorePosition.value_or(m_preferences.restorePlaybackPosition()))
        resumeTarget = m_positionStore.resumePosition(url);

    load(url, resumeTarget);
}

void AudioPlayerController::load(const QUrl& url, std::optional<double> resumeTarget) {
    QPointer<AudioPlayerController> self(this);
    // Copied into the callback for comparison. If opening one file makes this 5 and opening
    // another makes it 6, the first file's result still carries 5 and is dropped.
    const quint64 generation = m_loadGeneration;
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
    // m_loadTask is assigned only once probe() has returned, so the result has to arrive later: a
    // callback run inside probe() would find no task and be ignored.
    m_loadTask =
        m_probe->probe(path, [self, generation, url, resumeTarget](const AssetProbeResult& result) {
            // A result of an open that a newer open, close or failure has replaced never lands.
            if (!self || self->m_loadGeneration != generation || !self->m_loadTask)
                return;
            self->finishLoad(url, resumeTarget, result);
        });
}

void AudioPlayerController::finishLoad(const QUrl& url, std::optional<double> resumeTarget,
                                       const AssetProbeResult& result) {
    const QString name = fileNameOf(url);
    // Remembered because the signals sent below can lead to another open or close before this
    // function ends.
    const quint64 generation = m_loadGeneration;

    // Checked in this order; the first that fails decides the message.
    if (result.error) {
        // The reported text is used when there is one; an empty one is replaced by a sentence that
        // names the file.
        fail(nonEmpty(*result.error)
                 .value_or(QStringLiteral("Couldn\u2019t open ") + quotedFileName(name) +
                           QStringLiteral(".")));
        return;
    }
    if (!result.isPlayable) {
        fail(quotedFileName(name) +
             QStringLiteral(" isn\u2019t a media file this computer can play."));
        return;
    }
    if (result.audioTrackCount <= 0) {
        fail(quotedFileName(name) + QStringLiteral(" has no audio track."));
        return;
    }
    const double seconds = result.duration;
    // Catches NaN and infinity as well as zero. The steps below clamp positions to the range from
    // 0 to `seconds`, which needs a finite, positive end.
    if (!std::isfinite(seconds) || seconds <= 0) {
        fail(quotedFileName(name) + QStringLiteral(" reports no usable duration."));
        return;
    }

    // The probe has done its work; from here on nothing waits.
    m_loadTask.reset();
    m_player->load(url.isLocalFile() ? url.toLocalFile() : url.toString(), preferredQuality());
    observeItem(name);
    // The duration is set before the state, so slots that react to "ready" can already read it.
    // The state in turn has to be ready before the resume below, because seek() does nothing
    // otherwise.
    setDuration(seconds);
    setLoadState(LoadState::ready());
    m_player->setRate(m_storedSpeed);

    if (resumeTarget) {
        // The file may have changed since the position was saved: 300 saved for a file that now
        // lasts 200 seconds resumes at 200. A value that is not finite resumes at 0.
        const double target =
            std::isfinite(*resumeTarget) ? std::clamp(*resumeTarget, 0.0, seconds) : 0.0;
        setCurrentTime(target);
        seek(target);
        showMessage(QStringLiteral("Resumed at ") +
                    TimeFormatting::clock(target, TimeFormatting::needsHours(seconds)));
    }

    m_positionStore.touch(url, seconds);
    // An observer of the store or of this controller may have opened or closed meanwhile.
    if (m_loadGeneration != generation)
        return;
    applyMetadata(url, result);
}

void AudioPlayerController::applyMetadata(const QUrl& url, const AssetProbeResult& result) {
    // Metadata is applied only if the track is still the one that was probed.
    if (!m_track || m_track->url != url)
        return;
    // An empty tag becomes nullopt, so there is just one way of saying that a title or artist is
    // absent.
    const std::optional<QString> title = nonEmpty(result.title);
    const std::optional<QString> artist = nonEmpty(result.artist);
    setTrack(TrackInfo{url, fileNameOf(url), title, artist});
    m_positionStore.updateMetadata(url, title, artist);
}

void AudioPlayerController::fail(const QString& message) {
    m_loadTask.reset();
    // Failures also come from the player long after loading. The new number makes sure that a
    // probe result still under way cannot bring the failed file back.
    ++m_loadGeneration;
    // The player lets go of the file before the access to it is released.
    detachItem();
    releaseFileAccess();
    setIsPlaying(false);
    setCurrentTime(0);
    setDuration(0);
    // The track stays, so the window can still name the file that failed.
    setLoadState(LoadState::failed(message));
}

void AudioPlayerController::observeItem(const QString& fileName) {
    QPointer<AudioPlayerController> self(this);
    // Registered anew for each loaded item, in contrast to the observers of installObservers(),
    // and removed by detachItem(). The file name is copied in, so a message names the item that
    // was observed.
    m_observers->addItemObservers(
        [self] {
            if (self)
                self->handlePlaybackReachedEnd();
        },
        [self, fileName](const MediaPlayerFailure& failure) {
            if (!self)
                return;
            // Both kinds prefer the player's own description; the kind decides only which sentence
            // replaces an empty one.
            if (failure.kind == MediaPlayerFailure::Kind::cannotPlay) {
                self->fail(nonEmpty(failure.description).value_or(couldNotPlay(fileName)));
            } else {
                self->fail(nonEmpty(failure.description)
                               .value_or(QStringLiteral("Playback stopped unexpectedly.")));
            }
        });
}

void AudioPlayerController::detachItem() {
    // m_seekInFlight is deliberately not touched in this function: the completion of the
    // interrupted seek clears it, and until then a seek for the next item waits in
    // m_pendingSeekTarget.
    m_player->pause();
    m_player->unload();
    m_observers->clearItemNotifications();
    // A target meant for the previous item must never be issued to the next one.
    m_pendingSeekTarget.reset();
}

void AudioPlayerController::releaseFileAccess() {
    // With no access held this does nothing, so callers need not check first.
    if (!m_fileAccess)
        return;
    m_fileAccess->release();
    m_fileAccess.reset();
}

TimeStretchQuality AudioPlayerController::preferredQuality() const {
    return m_preferences.pitchAlgorithm() == PitchAlgorithmPreference::music
               ? TimeStretchQuality::spectral
               : TimeStretchQuality::timeDomain;
}

void AudioPlayerController::applyPitchAlgorithmPreference() {
    // Without an item there is nothing to switch; finishLoad() reads the preference again when it
    // loads the next one.
    if (m_player->hasItem())
        m_player->setTimeStretchQuality(preferredQuality());
}

// --- closing ---

void AudioPlayerController::closeFile() {
    m_loadTask.reset();
    ++m_loadGeneration;
    // Must run while the track, time and duration are still those of the file being closed.
    persistPosition(true);
    detachItem();
    releaseFileAccess();
    setTrack(std::nullopt);
    setCurrentTime(0);
    setDuration(0);
    setIsPlaying(false);
    m_positionIsMeaningful = false;
    // The apply functions are used so that the file's saved pitch, focus and equaliser settings
    // are not overwritten by these neutral ones.
    applyPitch(PitchOffset{});
    applyFocus(FocusMode::fullMix);
    applyEqualiser(EqualiserSettings{});
    setChannelContent(ChannelContent::unknown);
    // A shown message is left to clear itself.
    setLoadState(LoadState::empty());
}

// Stops pending work, saves and silences the player, but unlike closeFile() it keeps the track,
// the load state and the file access.
void AudioPlayerController::tearDown() {
    m_loadTask.reset();
    ++m_loadGeneration;
    m_messageTask.reset();
    persistPosition(true);
    m_player->pause();
}

// --- the position heard ---

double AudioPlayerController::positionHeard() const {
    // During a scrub or seek the place asked for is the better answer. Otherwise the player is
    // asked directly, which is more exact than the last tick, and m_currentTime steps in if the
    // answer is not finite.
    if (!m_loadState.isReady() || m_isScrubbing || m_seekInFlight || m_pendingSeekTarget)
        return m_currentTime;
    const double heard = m_player->currentTime();
    return std::isfinite(heard) ? SeekMath::clamp(heard, m_duration) : m_currentTime;
}

// --- diagnostics ---

double AudioPlayerController::enginePosition() const {
    // Unlike positionHeard(), this neither limits the value to the duration nor looks at the load
    // state.
    const double seconds = m_player->currentTime();
    return std::isfinite(seconds) ? seconds : 0.0;
}

double AudioPlayerController::engineRate() const {
    return m_player->rate();
}

std::optional<TimeStretchQuality> AudioPlayerController::engineTimePitchAlgorithm() const {
    // Empty means that no item is loaded, so there is no algorithm to report.
    if (!m_player->hasItem())
        return std::nullopt;
    return m_player->timeStretchQuality();
}

// --- the A–B loop's commands ---

void AudioPlayerController::setLoop(std::optional<std::pair<double, double>> loop) {
    // Passed on as given, like the count-in, next-pass speed and stop points below. The controller
    // checks nothing, needs no ready track and keeps no copy, so it cannot set them again by
    // itself.
    m_player->setLoop(loop);
}

void AudioPlayerController::setCountIn(std::vector<float> bar, bool everyPass, bool arm) {
    m_player->setCountIn(std::move(bar), everyPass, arm);
}

void AudioPlayerController::setNextPassSpeed(std::optional<double> speed) {
    m_player->setNextPassSpeed(speed);
}

uint64_t AudioPlayerController::loopPassesBegun() const {
    return m_player->loopPassesBegun();
}

int AudioPlayerController::outputSampleRate() const {
    return m_player->outputSampleRate();
}

void AudioPlayerController::setStopPoints(std::vector<double> seconds) {
    m_player->setStopPoints(std::move(seconds));
}

// --- observable setters: notify only on change ---

void AudioPlayerController::setLoadState(const LoadState& state) {
    if (state == m_loadState)
        return;
    // In this setter and those below, the value is stored before the signal is sent, so a slot
    // that reads it back gets the new one.
    m_loadState = state;
    emit loadStateChanged();
}

void AudioPlayerController::setTrack(const std::optional<TrackInfo>& track) {
    if (track == m_track)
        return;
    m_track = track;
    emit trackChanged();
}

void AudioPlayerController::setCurrentTime(double seconds) {
    // NaN never equals anything, so it always counts as a change.
    if (seconds == m_currentTime)
        return;
    m_currentTime = seconds;
    emit currentTimeChanged();
}

void AudioPlayerController::setDuration(double seconds) {
    if (seconds == m_duration)
        return;
    m_duration = seconds;
    emit durationChanged();
}

void AudioPlayerController::setIsPlaying(bool playing) {
    // The same status often arrives twice, once read back after a command and once from the
    // observer; only the first sends a signal.
    if (playing == m_isPlaying)
        return;
    m_isPlaying = playing;
    emit isPlayingChanged();
}

void AudioPlayerController::setTransientMessage(const std::optional<QString>& text) {
    // Showing the same text again while it is visible sends no signal, though showMessage() still
    // restarts its timer.
    if (text == m_transientMessage)
        return;
    m_transientMessage = text;
    emit transientMessageChanged();
}

} // namespace lentara
