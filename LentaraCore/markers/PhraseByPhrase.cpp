// SPDX-License-Identifier: GPL-3.0-or-later
#include "markers/PhraseByPhrase.h"

#include "AudioPlayerController.h"
#include "TaskScheduler.h"
#include "markers/TrackMarkers.h"
#include "settings/PreferenceStore.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace lentara {

// Has the player stop at the markers and plays each finished phrase again until it has sounded
// m_repeatCount times. The marker times go to the player as stop points; each reported stop
// reaches handleStop(), which counts the play and schedules playSection() after a gap. m_repeating
// and m_plays hold the phrase being counted and its plays so far. m_moving marks the seeks and
// starts made here, so that the player's signals about them do not end the repeats.
PhraseByPhrase::PhraseByPhrase(AudioPlayerController& player, TrackMarkers& markers,
                               TaskScheduler& scheduler, PreferenceStore& settings, QObject* parent)
    : QObject(parent)
    , m_player(player)
    , m_markers(markers)
    , m_scheduler(scheduler)
    , m_settings(settings) {
    // The fallback is registered before the value is read. The stored number is clamped as a
    // qint64, before it is narrowed to int.
    m_settings.registerFallbacks({{Key::repeatCount, qint64(1)}});
    m_repeatCount = static_cast<int>(
        std::clamp<qint64>(m_settings.integerValue(Key::repeatCount), 1, kMaximumRepeats));
    connect(&m_markers, &TrackMarkers::changed, this, &PhraseByPhrase::sendStopPoints);
    // A stop or count belongs to the file it was made in. The points are sent again on each change
    // because sendStopPoints() sends none until the file is ready.
    connect(&m_player, &AudioPlayerController::loadStateChanged, this, [this] {
        dropRepeats();
        m_stoppedAt.reset();
        sendStopPoints();
    });
    connect(&m_player, &AudioPlayerController::stoppedAtPoint, this, &PhraseByPhrase::handleStop);
    // Moved or played on by anyone else: the stop and the repeats are over.
    connect(&m_player, &AudioPlayerController::positionJumped, this, [this] {
        if (m_moving)
            return;
        m_stoppedAt.reset();
        dropRepeats();
    });
    connect(&m_player, &AudioPlayerController::isPlayingChanged, this, [this] {
        // A change to not playing is passed over, so coming to rest at the end of a phrase does
        // not clear its count.
        if (m_moving || !m_player.isPlaying())
            return;
        m_stoppedAt.reset();
        dropRepeats();
    });
}

PhraseByPhrase::~PhraseByPhrase() = default;

void PhraseByPhrase::setEnabled(bool enabled) {
    if (enabled == m_enabled)
        return;
    // Set before sendStopPoints(), which reads it.
    m_enabled = enabled;
    if (!enabled)
        dropRepeats();
    sendStopPoints();
    if (m_player.loadState().isReady()) {
        m_player.showNotice(!enabled ? QStringLiteral("Phrase by Phrase off")
                            : m_markers.list().isEmpty()
                                ? QStringLiteral("Phrase by Phrase on \u2014 this file has no "
                                                 "markers yet: Find Phrases splits it")
                                : QStringLiteral("Phrase by Phrase on"));
    }
    emit enabledChanged(enabled);
}

void PhraseByPhrase::toggle() {
    setEnabled(!m_enabled);
}

void PhraseByPhrase::setRepeatCount(int count) {
    count = std::clamp(count, 1, kMaximumRepeats);
    if (count == m_repeatCount)
        return;
    m_repeatCount = count;
    m_settings.store(qint64(count), Key::repeatCount);
    emit repeatCountChanged(count);
}

void PhraseByPhrase::sendStopPoints() {
    // When this is off or no file is ready, an empty list replaces the points sent before.
    m_player.setStopPoints(m_enabled && m_player.loadState().isReady() ? m_markers.list().times()
                                                                       : std::vector<double>{});
}

void PhraseByPhrase::dropRepeats() {
    m_repeatTask.reset();
    m_repeatPending = false;
    // With no phrase remembered, the next stop counts as play 1.
    m_repeating.reset();
    m_plays = 0;
}

void PhraseByPhrase::handleStop(double seconds) {
    m_stoppedAt = seconds;
    const auto ended = m_markers.list().sectionEndingAt(seconds);
    // No marker lies at the stop, so there is no phrase to repeat.
    if (!ended) {
        dropRepeats();
        return;
    }
    // Start, end and marker index must all be equal, so a marker edit that changes any of them
    // starts the count again at 1.
    if (m_repeating && *m_repeating == *ended) {
        ++m_plays;
    } else {
        m_repeating = ended;
        m_plays = 1;
    }
    // With a count of 3, the first two stops each schedule a repeat, and the third clears the
    // count and leaves the player stopped. With a count of 1, nothing is repeated.
    if (m_plays >= m_repeatCount) {
        m_repeating.reset();
        m_plays = 0;
        return;
    }
    // Time to say it back: as long as the phrase sounded.
    const double heard = ended->length() / std::max(m_player.speed(), 0.01);
    // A phrase of 4 s at speed 0.5 is heard for 8 s, so the gap is 8000 ms unless kMaximumGap is
    // shorter.
    const auto gap =
        std::chrono::milliseconds(std::llround(1000 * std::clamp(heard, 0.0, kMaximumGap)));
    // The pointer turns null if this object is destroyed during the gap. The section is captured
    // by value, so marker edits meanwhile do not change what is played.
    QPointer<PhraseByPhrase> self(this);
    const Section again = *ended;
    m_repeatPending = true;
    m_repeatTask = m_scheduler.runAfter(gap, [self, again] {
        if (!self)
            return;
        // The handle is left to the next repeat or drop: a task may not destroy its own.
        self->m_repeatPending = false;
        self->playSection(again);
    });
}

void PhraseByPhrase::playSection(const Section& section) {
    // Has to be set before seek() and play(), whose signals would otherwise drop the repeats.
    // Those handlers then skip m_stoppedAt as well, so it is cleared here.
    m_moving = true;
    m_stoppedAt.reset();
    m_player.seek(section.start);
    if (!m_player.isPlaying())
        m_player.play();
    m_moving = false;
}

void PhraseByPhrase::replay() {
    if (!m_player.loadState().isReady())
        return emit refused();
    const double heard = m_player.positionHeard();
    const MarkerList& list = m_markers.list();
    std::optional<Section> section;
    // After a stop the position lies on a marker, where sectionAt() would give the phrase about to
    // start; the one just heard is the one ending there.
    if (m_stoppedAt && !m_player.isPlaying() &&
        std::abs(heard - *m_stoppedAt) <= MarkerList::atMarker)
        section = list.sectionEndingAt(*m_stoppedAt);
    if (!section)
        section = list.sectionAt(heard, m_player.duration());
    // A replay is one more play of the phrase: the repeats left are dropped.
    const std::optional<Section> repeating = m_repeating;
    const int plays = m_plays;
    m_repeatTask.reset();
    m_repeatPending = false;
    playSection(*section);
    if (repeating && *repeating == *section) {
        m_repeating = repeating;
        // With a count of 4 and one play done, this gives 3, so the next stop makes 4 and
        // schedules nothing more.
        m_plays = std::max(plays, m_repeatCount - 1);
    } else {
        m_repeating = section;
        m_plays = m_repeatCount - 1;
    }
}

} // namespace lentara
