// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlayerViewModel.h"

#include "MetronomeBarPlayer.h"
#include "TrackInfo.h"
#include "loop/LoopRangeParser.h"
#include "recents/PlaybackPositionStore.h"
#include "settings/AppPreferences.h"
#include "time/PlaybackSpeed.h"
#include "time/TimestampParser.h"

namespace lentara {

// Builds the parts that surround one open track, wires them together and turns user actions into
// calls on them. Detected beats flow from m_beats into m_grid, and the resulting grid goes on to
// the loop, the metronome and the markers. Many actions simply forward to one part, whose own
// signals report the result. The jump field has more logic: submitJump() tries its text as a
// marker name, a range, a bar and a time, in a fixed order. The parts are handed references to
// each other, so the order of construction and destruction matters.
PlayerViewModel::PlayerViewModel(AppPreferences& preferences, PlaybackPositionStore& positionStore,
                                 std::unique_ptr<MediaPlayer> mediaPlayer,
                                 std::unique_ptr<AssetProbe> assetProbe,
                                 std::unique_ptr<MetronomeBarPlayer> barPlayer,
                                 std::unique_ptr<WaveformSource> waveformSource,
                                 std::unique_ptr<BeatSource> beatSource, TaskScheduler& scheduler,
                                 FileAccessGrantor& grantor, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_positionStore(positionStore)
    , m_barPlayer(std::move(barPlayer))
    , m_player(std::make_unique<AudioPlayerController>(preferences, positionStore,
                                                       std::move(mediaPlayer),
                                                       std::move(assetProbe), scheduler, grantor))
    , m_metronome(std::make_unique<MetronomeEngine>(preferences, *m_barPlayer, scheduler))
    , m_loop(std::make_unique<LoopController>(*m_player, *m_metronome, positionStore,
                                              preferences.store()))
    , m_waveform(std::make_unique<TrackWaveform>(*m_player, std::move(waveformSource)))
    , m_beats(std::make_unique<TrackBeats>(*m_player, std::move(beatSource)))
    , m_grid(std::make_unique<TrackGrid>(*m_player, *m_metronome, positionStore))
    , m_markers(std::make_unique<TrackMarkers>(*m_player, positionStore))
    , m_phrases(
          std::make_unique<PhraseByPhrase>(*m_player, *m_markers, scheduler, preferences.store()))
    , m_notePreferences(std::make_unique<NotePreferences>(preferences.store()))
    , m_trackKey(std::make_unique<TrackKey>(*m_player, *m_beats, positionStore))
    , m_notes(std::make_unique<TrackNotes>(*m_player, nullptr, scheduler))
    , m_missingFiles([&positionStore](const RecentAudioFile& record) {
        // Captures the store itself and not `this`, so the lambda depends only on an object that
        // must outlive the model.
        return positionStore.resolve(record);
    }) {
    connect(&m_positionStore, &PlaybackPositionStore::recordsChanged, this,
            &PlayerViewModel::recentsChanged);
    connect(&m_preferences, &AppPreferences::showsTrackListChanged, this,
            &PlayerViewModel::showsTrackListChanged);
    connect(&m_preferences, &AppPreferences::skipIntervalChanged, this,
            &PlayerViewModel::skipIntervalChanged);
    connect(m_loop.get(), &LoopController::refused, this, &PlayerViewModel::playAlert);
    // The beats found feed the corrected grid, which the loops use for bars and snapping.
    const auto passDetected = [this] {
        // The second argument tells the grid whether analysis is still running, so it receives
        // that together with the beats found so far.
        m_grid->setDetected(m_beats->detected(),
                            m_beats->status() == TrackBeats::Status::analysing);
    };
    connect(m_beats.get(), &TrackBeats::changed, this, passDetected);
    // Connecting does not replay an earlier state, so the current beats are handed over once here.
    passDetected();
    // The metronome follows the same grid.
    const auto passGrid = [this] {
        m_loop->setBeatGrid(m_grid->grid());
        m_metronome->setTrackGrid(m_grid->grid());
        m_markers->setBeatGrid(m_grid->grid());
    };
    connect(m_grid.get(), &TrackGrid::gridChanged, this, passGrid);
    // passDetected() ran before gridChanged was connected, so a grid it produced reaches the three
    // parts through this call.
    passGrid();
    connect(m_metronome.get(), &MetronomeEngine::followTrackChanged, this, [this](bool follows) {
        // The grid switches before the model's own signal goes out, so a listener that reads the
        // grid in response finds it already told.
        m_grid->setFollowsTrack(follows);
        emit followsTrackChanged(follows);
    });
    // Takes over the setting the metronome started with; the handler above runs only for later
    // changes.
    m_grid->setFollowsTrack(m_metronome->followTrack());
    connect(m_markers.get(), &TrackMarkers::refused, this, &PlayerViewModel::playAlert);
    connect(m_phrases.get(), &PhraseByPhrase::refused, this, &PlayerViewModel::playAlert);
    m_notes->setShowsWritten(m_notePreferences->showsWrittenNotes());
    connect(m_notePreferences.get(), &NotePreferences::showsWrittenNotesChanged, m_notes.get(),
            &TrackNotes::setShowsWritten);
}

// Resets the parts by hand, users before what they use: the phrases before the markers, the key
// before the beats, and the loop and grid before the metronome. The player goes after every part
// that was given a reference to it. A new part that refers to another belongs above it in this
// list.
PlayerViewModel::~PlayerViewModel() {
    m_notes.reset();
    m_trackKey.reset();
    m_phrases.reset();
    m_markers.reset();
    m_grid.reset();
    m_beats.reset();
    m_waveform.reset();
    // The engine plays on the bar player: it goes first.
    m_loop.reset();
    m_metronome.reset();
    m_player.reset();
    m_barPlayer.reset();
}

void PlayerViewModel::setJumpText(const QString& text) {
    if (m_jumpText == text) {
        return;
    }
    m_jumpText = text;
    emit jumpTextValueChanged(m_jumpText);
}

// The field's focus is bound both ways, so the equality check is what stops a change from echoing
// back and forth.
void PlayerViewModel::setIsJumpFieldFocused(bool focused) {
    if (m_isJumpFieldFocused == focused) {
        return;
    }
    m_isJumpFieldFocused = focused;
    emit isJumpFieldFocusedChanged(focused);
}

void PlayerViewModel::setPlaysSystemFeedback(bool plays) {
    if (m_playsSystemFeedback == plays) {
        return;
    }
    m_playsSystemFeedback = plays;
    emit playsSystemFeedbackChanged(plays);
}

// Two absent errors compare equal, so clearing is silent when nothing is shown. Submitting the
// same bad text twice does not notify again either; the alert is requested separately.
void PlayerViewModel::setJumpError(const std::optional<QString>& error) {
    if (m_jumpError == error) {
        return;
    }
    m_jumpError = error;
    emit jumpErrorChanged();
}

void PlayerViewModel::playAlert() {
    if (m_playsSystemFeedback) {
        emit alertSoundRequested();
    }
}

std::vector<RecentAudioFile> PlayerViewModel::recents() const {
    return m_positionStore.recents();
}

bool PlayerViewModel::showsTrackList() const {
    return m_preferences.showsTrackList();
}

double PlayerViewModel::skipInterval() const {
    return m_preferences.skipInterval();
}

// The jump field is reset whatever the outcome of the load, since its text and error belong to the
// previous track.
void PlayerViewModel::open(const QUrl& url) {
    m_player->open(url, std::nullopt);
    setJumpText(QString());
    setJumpError(std::nullopt);
    setIsJumpFieldFocused(false);
}

// The file is located at the moment of opening, so a record that can no longer be resolved is
// dropped from the store here and not earlier.
void PlayerViewModel::openRecent(const RecentAudioFile& record) {
    if (const auto url = m_positionStore.resolve(record)) {
        open(*url);
        return;
    }
    m_positionStore.removeEntry(record.key);
    playAlert();
}

void PlayerViewModel::openRecent(int index) {
    // This is a copy, so the record passed on stays valid even if openRecent() removes its entry
    // from the store.
    const auto list = recents();
    // The negative check comes before the cast to an unsigned type below. With three records,
    // indexes 0 to 2 pass.
    if (index < 0 || index >= static_cast<int>(list.size())) {
        return;
    }
    openRecent(list[static_cast<std::size_t>(index)]);
}

void PlayerViewModel::removeRecent(const RecentAudioFile& record) {
    m_positionStore.removeEntry(record.key);
}

void PlayerViewModel::clearRecents() {
    m_positionStore.clear();
}

// Compares store keys and not URLs. Without an open track, or when the track has no key, no record
// matches.
bool PlayerViewModel::isCurrent(const RecentAudioFile& record) const {
    const auto& track = m_player->track();
    return track && m_positionStore.recordKey(track->url) == record.key;
}

bool PlayerViewModel::isMissing(const RecentAudioFile& record) const {
    return m_missingFiles.isMissing(record);
}

std::vector<PlayerViewModel::TrackListEntry> PlayerViewModel::trackList() const {
    const auto& track = m_player->track();
    const auto currentKey = track ? m_positionStore.recordKey(track->url) : std::nullopt;
    std::vector<TrackListEntry> list;
    QSet<QString> keys;
    for (auto& record : m_positionStore.recents()) {
        const bool current = currentKey == record.key;
        const bool missing = m_missingFiles.isMissing(record);
        // The key is copied before the record is moved into the list; after the move, record.key
        // can no longer be relied on.
        keys.insert(record.key);
        list.push_back({std::move(record), current, missing});
    }
    // Drops cached answers for records that have left the list, so the cache does not grow with
    // files long forgotten.
    m_missingFiles.retainOnly(keys);
    return list;
}

bool PlayerViewModel::handleDrop(const QList<QUrl>& urls) {
    if (urls.isEmpty()) {
        return false;
    }
    // The first URL is the fallback. If an unsupported file is followed by a supported one, the
    // second opens; if none looks supported, the first is tried anyway. The result true means that
    // a file was handed to open(), not that it loaded.
    auto candidate = urls.front();
    for (const auto& url : urls) {
        if (AudioFormats::looksSupported(url)) {
            candidate = url;
            break;
        }
    }
    open(candidate);
    return true;
}

// Emits nothing itself: the preference's change signal is forwarded by the connection made in the
// constructor.
void PlayerViewModel::toggleTrackList() {
    m_preferences.setShowsTrackList(!m_preferences.showsTrackList());
}

void PlayerViewModel::toggleNotes() {
    m_notePreferences->setShowsNotes(!m_notePreferences->showsNotes());
}

void PlayerViewModel::toggleWrittenNotes() {
    m_notePreferences->setShowsWrittenNotes(!m_notePreferences->showsWrittenNotes());
}

void PlayerViewModel::skipBackward() {
    m_player->skip(-m_preferences.skipInterval());
}

void PlayerViewModel::skipForward() {
    m_player->skip(m_preferences.skipInterval());
}

void PlayerViewModel::skipBackwardLarge() {
    m_player->skip(-AppPreferences::largeSkipInterval);
}

void PlayerViewModel::skipForwardLarge() {
    m_player->skip(AppPreferences::largeSkipInterval);
}

// Steps from the speed in force, with the step size read at each call, so a changed preference
// applies from the next press.
void PlayerViewModel::slower() {
    m_player->setSpeed(PlaybackSpeed::stepped(m_player->speed(), -m_preferences.speedStep()));
}

void PlayerViewModel::faster() {
    m_player->setSpeed(PlaybackSpeed::stepped(m_player->speed(), m_preferences.speedStep()));
}

void PlayerViewModel::resetSpeed() {
    m_player->setSpeed(PlaybackSpeed::normal);
}

void PlayerViewModel::pitchUpSemitone() {
    m_player->nudgePitchSemitones(1);
}

void PlayerViewModel::pitchDownSemitone() {
    m_player->nudgePitchSemitones(-1);
}

// With a step of 5, ten calls from 0 cents reach the limit of 50 in PitchOffset.
void PlayerViewModel::pitchUpCents() {
    m_player->nudgePitchCents(pitchCentsStep);
}

void PlayerViewModel::pitchDownCents() {
    m_player->nudgePitchCents(-pitchCentsStep);
}

void PlayerViewModel::resetPitch() {
    m_player->resetPitch();
}

void PlayerViewModel::toggleMetronome() {
    if (m_metronome->isRunning()) {
        m_metronome->stop();
    } else {
        m_metronome->start();
    }
}

void PlayerViewModel::nudgeMetronomeTempo(int delta) {
    m_metronome->nudgeTempo(delta);
}

// Only the metronome is set here. Its followTrackChanged signal then updates the grid and notifies
// listeners, so a change made directly on the engine takes the same path.
void PlayerViewModel::setFollowsTrack(bool follows) {
    m_metronome->setFollowTrack(follows);
}

// A counter and not a flag, so that a repeated request is still a change: going from 4 to 5
// notifies even if the field never reacted to 4.
void PlayerViewModel::requestJumpFieldFocus() {
    ++m_focusJumpToken;
    emit focusJumpTokenChanged(m_focusJumpToken);
}

namespace {

// Typed bars are read on the loop's beat grid; none without one.
const BeatGrid* gridOf(const LoopController& loop) {
    // Points into the grid held by the loop, so use it at once and do not keep it across a
    // setBeatGrid().
    return loop.beatGrid() ? &*loop.beatGrid() : nullptr;
}

} // namespace

void PlayerViewModel::jumpTextChanged() {
    if (!m_jumpError) {
        return;
    }
    if (!m_jumpText.isEmpty()) {
        const auto range =
            LoopRangeParser::parse(m_jumpText, m_player->duration(), gridOf(*m_loop));
        // Text that is not a range is judged by the time parser, a RangeError is invalid, and a
        // parsed range or bar is valid.
        const bool valid = std::holds_alternative<LoopRangeParser::NotARange>(range)
                               ? TimestampParser::isValid(m_jumpText)
                               : !std::holds_alternative<LoopRangeParser::RangeError>(range);
        // A marker's name also counts as valid. The lookup runs only after the other readings have
        // failed.
        if (!valid && !std::holds_alternative<MarkerLookup::Found>(lookUpMarker())) {
            return;
        }
    }
    setJumpError(std::nullopt);
}

// Tries the readings in order: quoted name, unquoted name if the text is malformed as a time or
// range, range error, range, bar, time. Each branch returns, so the first that applies decides.
// Success clears the error and gives up the focus.
void PlayerViewModel::submitJump(bool startPlaying) {
    if (!m_player->loadState().isReady()) {
        setJumpError(openFileFirstMessage);
        return;
    }
    const auto range = LoopRangeParser::parse(m_jumpText, m_player->duration(), gridOf(*m_loop));
    // A marker's name: in quotes always; otherwise when the text reads as no time at all.
    const auto jumpToMarker = [&](const MarkerLookup::Result& marker) {
        setJumpError(std::nullopt);
        // The index is good because the lookup has just searched this same list; a Result must not
        // be kept across a change to the markers.
        m_player->jump(m_markers->list().at(std::get<MarkerLookup::Found>(marker).index).seconds,
                       startPlaying);
        setIsJumpFieldFocused(false);
    };
    // Called once Found is ruled out. Like the other refusals below, it leaves the focus alone, so
    // the text can be corrected.
    const auto refuseName = [&](const MarkerLookup::Result& marker) {
        setJumpError(std::get<MarkerLookup::Refused>(marker).message);
        playAlert();
    };
    // Returns even when the name is refused, so a quoted "90" with no such marker shows the
    // lookup's message and does not jump to a time.
    if (MarkerLookup::quotedName(m_jumpText)) {
        const auto marker = lookUpMarker();
        std::holds_alternative<MarkerLookup::Found>(marker) ? jumpToMarker(marker)
                                                            : refuseName(marker);
        return;
    }
    const auto* rangeError = std::get_if<LoopRangeParser::RangeError>(&range);
    const auto asTime = TimestampParser::parse(m_jumpText);
    // Only malformed text may be a name. Text that reads as a time or range but is rejected for
    // another reason keeps its own, more precise message. The time parser's error is read only
    // when it has failed.
    const bool notATime = (rangeError && rangeError->malformed) ||
                          (std::holds_alternative<LoopRangeParser::NotARange>(range) && !asTime &&
                           asTime.error().kind() == TimestampParseError::Kind::malformed);
    // Without markers no name can match, so malformed text falls through to the range or time
    // message.
    if (notATime && !m_markers->list().isEmpty()) {
        const auto marker = lookUpMarker();
        std::holds_alternative<MarkerLookup::Found>(marker) ? jumpToMarker(marker)
                                                            : refuseName(marker);
        return;
    }
    if (rangeError) {
        setJumpError(rangeError->message);
        playAlert();
        return;
    }
    if (const auto* loop = std::get_if<LoopRange>(&range)) {
        setJumpError(std::nullopt);
        m_loop->playRange(*loop, startPlaying);
        setIsJumpFieldFocused(false);
        return;
    }
    if (const auto* bar = std::get_if<LoopRangeParser::Position>(&range)) {
        setJumpError(std::nullopt);
        m_player->jump(bar->seconds, startPlaying);
        setIsJumpFieldFocused(false);
        return;
    }
    // Only text that is neither a range nor a bar gets here. An unquoted 90 does so even if a
    // marker has that name, because it parses as a time and so skipped the name lookup.
    const auto parsed = TimestampParser::parse(m_jumpText);
    if (!parsed) {
        setJumpError(parsed.error().message());
        playAlert();
        return;
    }
    setJumpError(std::nullopt);
    m_player->jump(parsed.value(), startPlaying);
    setIsJumpFieldFocused(false);
}

// Passes the text as typed, quotes included, and reads the markers and the position heard afresh
// on each call.
MarkerLookup::Result PlayerViewModel::lookUpMarker() const {
    return MarkerLookup::find(m_markers->list(), m_jumpText, m_player->positionHeard());
}

void PlayerViewModel::loopThisSection() {
    if (!m_player->loadState().isReady()) {
        playAlert();
        return;
    }
    const Section section = m_markers->sectionHeard();
    const LoopRange range{section.start, section.end};
    // A section whose bounds do not form a valid loop is refused before the loop is touched, so
    // the existing range and its on or off state remain.
    if (!range.isValid()) {
        playAlert();
        return;
    }
    // The range is set before enabling, so a loop that was off does not turn on with its previous
    // range.
    m_loop->setRange(range);
    m_loop->setEnabled(true);
}

void PlayerViewModel::cancelJumpEditing() {
    setJumpError(std::nullopt);
    setIsJumpFieldFocused(false);
}

} // namespace lentara
