// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/PlaybackEngine.h"

#include "decode/FfmpegMediaFile.h"
#include "decode/FileMessages.h"
#include "decode/PreparedMediaFiles.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace lentara {

namespace {

// Audio queued ahead of the callback: room for Rubber Band's slow calls on a busy machine.
constexpr double kQueuedSeconds = 0.3;
// Once full, the ring is topped up when it has run down to this: the thread wakes about 20
// times a second while playing, and makes 50 ms of audio each time.
constexpr double kRefillSeconds = 0.25;
// A change of rate, quality, pitch or loop is heard after the output's own latency and the
// audio kept ahead of it (what plays while the new audio is made): together, within this, which
// leaves room for the block the callback is playing and for making the first new block.
constexpr double kChangeHeardWithinSeconds = 0.080;
// But never less kept than the time the decode thread needs to make the first block of the new
// audio before the callback runs dry: the time-domain stretcher (and none) starts in about a
// millisecond, its pre-roll included, so what is kept covers being scheduled late (as long as the
// head start of a new serial, TrackRenderer's prime); the spectral one, made ahead of its first
// use (DecodePipeline), needs about 10-20 ms of work on a desktop core before its first block
// after a restart.
constexpr double kLeastKeptSeconds = 0.020;
constexpr double kLeastKeptSpectralSeconds = 0.040;
// How often the open file is looked at while playing (the main thread also reports changes).
constexpr auto kFileCheckInterval = std::chrono::milliseconds(500);
// A file deleted from under the player may come back (saved through a temporary file and a
// rename, or by a sync client): it is looked for this long before playing stops.
constexpr auto kGoneGrace = std::chrono::seconds(2);
constexpr auto kGoneRecheck = std::chrono::milliseconds(200);

QString fileNameOf(const QString& path) {
    return QFileInfo(path).fileName();
}

// A load or an unload: whatever else is queued before it no longer matters.
bool replacesItem(const PlaybackEngine::Command& command) {
    return std::holds_alternative<PlaybackEngine::Load>(command) ||
           std::holds_alternative<PlaybackEngine::Unload>(command);
}

} // namespace

PlaybackEngine::PlaybackEngine(QObject& context, Listener& listener)
    : m_context(context)
    , m_listener(listener)
    , m_pipeline(m_renderer) {
    m_thread = std::thread([this] { run(); });
}

PlaybackEngine::~PlaybackEngine() {
    {
        std::lock_guard lock(m_mutex);
        m_cancelOpen.store(true);
        m_commands.push_back(Quit{});
        m_queued.fetch_add(1);
    }
    m_renderer.decodeWake.post();
    m_thread.join();
}

void PlaybackEngine::send(Command command) {
    {
        std::lock_guard lock(m_mutex);
        if (replacesItem(command))
            m_cancelOpen.store(true);
        m_commands.push_back(std::move(command));
        m_queued.fetch_add(1, std::memory_order_release);
    }
    m_renderer.decodeWake.post();
}

void PlaybackEngine::post(std::function<void(Listener&)> event) {
    Listener* listener = &m_listener;
    QMetaObject::invokeMethod(
        &m_context, [listener, event = std::move(event)] { event(*listener); },
        Qt::QueuedConnection);
}

void PlaybackEngine::run() {
    for (;;) {
        if (m_queued.load(std::memory_order_acquire) == 0 && !hungry()) {
            // Full, or nothing to make: sleep until the callback has used up a good part of
            // the ring, the item has played out, a command comes, or a timed check is due.
            m_renderer.refillBlocks.store(static_cast<size_t>(kRefillSeconds * m_pipeline.rate()) /
                                              kTrackBlockFrames,
                                          std::memory_order_relaxed);
            m_renderer.refillArmed.store(true, std::memory_order_release);
            if (m_queued.load(std::memory_order_acquire) == 0 && !hungry()) {
                if (const auto rest = restTime())
                    m_renderer.decodeWake.waitFor(*rest);
                else
                    m_renderer.decodeWake.wait();
            }
        }
        std::optional<Command> command;
        {
            std::lock_guard lock(m_mutex);
            if (!m_commands.empty()) {
                command = std::move(m_commands.front());
                m_commands.pop_front();
                m_queued.fetch_sub(1, std::memory_order_release);
            }
        }
        if (command) {
            if (std::holds_alternative<Quit>(*command))
                return;
            std::visit([this](const auto& c) { handle(c); }, *command);
            continue;
        }
        service();
    }
}

bool PlaybackEngine::hungry() const {
    return m_file && !m_failed && !m_pipeline.failed() && !m_pipeline.finished() &&
           m_pipeline.queuedFrames() < static_cast<size_t>(kQueuedSeconds * m_pipeline.rate());
}

// How long the thread may sleep when it is not hungry; none: until it is woken.
std::optional<std::chrono::steady_clock::duration> PlaybackEngine::restTime() const {
    using namespace std::chrono;
    std::optional<steady_clock::duration> rest;
    if (m_goneSince)
        rest = kGoneRecheck;
    if (m_file && !m_failed && m_renderer.playing.load(std::memory_order_acquire)) {
        const auto untilCheck =
            std::max<steady_clock::duration>(m_nextFileCheck - steady_clock::now(), 1ms);
        rest = rest ? std::min(*rest, untilCheck) : untilCheck;
    }
    return rest;
}

bool PlaybackEngine::newerSeekQueued() {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_commands.begin(), m_commands.end(), [](const Command& q) {
        return std::holds_alternative<Seek>(q) || replacesItem(q);
    });
}

// The frames of the ring left in place by a change to the pipeline's current settings: what the
// output's latency leaves of the budget, at least what the stretcher they need takes to start.
int PlaybackEngine::keptOnChangeFrames() const {
    const double rate = m_pipeline.rate();
    const double latency = m_outputLatencyFrames.load(std::memory_order_relaxed) / rate;
    const bool spectral = m_pipeline.quality() == TimeStretchQuality::spectral &&
                          (m_pipeline.speed() != 1.0 || m_pipeline.pitch() != 0);
    const double least = spectral ? kLeastKeptSpectralSeconds : kLeastKeptSeconds;
    const double seconds = std::max(least, kChangeHeardWithinSeconds - latency);
    return static_cast<int>(std::ceil(seconds * rate));
}

void PlaybackEngine::handle(const Unload&) {
    dropItem();
    m_item = 0;
}

void PlaybackEngine::handle(const Seek& c) {
    if (!m_file || m_failed || newerSeekQueued()) {
        post([id = c.id](Listener& l) { l.engineSeekLanded(id, false, 0); });
        return;
    }
    seekTo(c.seconds);
    if (!m_failed) {
        const uint32_t s = m_renderer.serial.load();
        post([id = c.id, s](Listener& l) { l.engineSeekLanded(id, true, s); });
    }
}

void PlaybackEngine::handle(const SetSpeed& c) {
    if (c.speed != m_pipeline.speed()) {
        m_pipeline.setSpeed(c.speed);
        if (m_file && !m_failed)
            m_pipeline.restartQueued(keptOnChangeFrames());
    }
}

void PlaybackEngine::handle(const SetQuality& c) {
    if (c.quality != m_pipeline.quality()) {
        m_pipeline.setQuality(c.quality);
        if (m_file && !m_failed && (m_pipeline.speed() != 1.0 || m_pipeline.pitch() != 0))
            m_pipeline.restartQueued(keptOnChangeFrames());
    }
}

void PlaybackEngine::handle(const SetPitch& c) {
    if (c.semitones != m_pipeline.pitch()) {
        m_pipeline.setPitch(c.semitones);
        if (m_file && !m_failed)
            m_pipeline.restartQueued(keptOnChangeFrames());
    }
}

void PlaybackEngine::handle(const SetOutputRate& c) {
    changeOutputRate(c.sampleRate);
}

void PlaybackEngine::handle(const SetLoop& c) {
    m_loopSeconds = c.seconds;
    applyLoop(c.seconds);
}

void PlaybackEngine::handle(const SetCountIn& c) {
    std::vector<float> bar = c.bar;
    m_pipeline.setCountIn(std::move(bar), c.everyPass);
    if (c.arm)
        m_pipeline.armCountIn();
}

void PlaybackEngine::handle(const SetNextPassSpeed& c) {
    m_pipeline.setNextPassSpeed(c.speed);
}

void PlaybackEngine::handle(const SetStopPoints& c) {
    m_stopSeconds = c.seconds;
    applyStopPoints();
}

void PlaybackEngine::handle(const CheckFile&) {
    if (m_file && !m_failed)
        checkFile();
}

void PlaybackEngine::handle(const SetFocus& c) {
    const bool wasFocused = m_pipeline.isFocused();
    const FocusMode mode = m_pipeline.focus();
    m_pipeline.setFocus(c.mode);
    refocus(wasFocused, mode, m_pipeline.equaliser());
}

void PlaybackEngine::handle(const SetEqualiser& c) {
    const bool wasFocused = m_pipeline.isFocused();
    const EqualiserSettings equaliser = m_pipeline.equaliser();
    m_pipeline.setEqualiser(c.settings);
    refocus(wasFocused, m_pipeline.focus(), equaliser);
}

void PlaybackEngine::refocus(bool wasFocused, FocusMode oldMode,
                             const EqualiserSettings& oldEqualiser) {
    // Only what changes the sound remakes it: the gains of a bypassed equaliser do not.
    const auto heard = [](const EqualiserSettings& e) {
        return e.isActive() ? e : EqualiserSettings{};
    };
    const bool same = wasFocused == m_pipeline.isFocused() && oldMode == m_pipeline.focus() &&
                      heard(oldEqualiser) == heard(m_pipeline.equaliser());
    if ((same && !m_refocusOwed) || !m_file || m_failed)
        return;
    {
        std::lock_guard lock(m_mutex);
        const bool newer = std::any_of(m_commands.begin(), m_commands.end(), [](const Command& q) {
            return std::holds_alternative<SetFocus>(q) || std::holds_alternative<SetEqualiser>(q);
        });
        if (newer) {
            m_refocusOwed = true;
            return;
        }
    }
    m_refocusOwed = false;
    m_pipeline.restartQueued(keptOnChangeFrames());
}

// Waking is all a wake-up asks; quitting is done by run() before any handler.
void PlaybackEngine::handle(const Wake&) {}
void PlaybackEngine::handle(const Quit&) {}

void PlaybackEngine::applyLoop(const std::optional<std::pair<double, double>>& loop) {
    std::optional<LoopFrames> frames;
    if (loop) {
        const int rate = m_pipeline.rate();
        frames = LoopFrames{std::llround(loop->first * rate), std::llround(loop->second * rate)};
    }
    m_pipeline.setLoop(frames, m_file && !m_failed ? keptOnChangeFrames() : 0);
}

void PlaybackEngine::applyStopPoints() {
    const int rate = m_pipeline.rate();
    std::vector<int64_t> frames;
    frames.reserve(m_stopSeconds.size());
    for (const double seconds : m_stopSeconds) {
        if (std::isfinite(seconds) && seconds > 0)
            frames.push_back(std::llround(seconds * rate));
    }
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    m_pipeline.setStopPoints(std::move(frames), m_file && !m_failed ? keptOnChangeFrames() : 0);
}

void PlaybackEngine::followStops() {
    const uint64_t reached = m_renderer.stopsReached.load(std::memory_order_acquire);
    if (reached <= m_stopReported || reached <= m_renderer.stopsReleased.load())
        return;
    const int64_t frame = m_renderer.heldStopFrame.load(std::memory_order_relaxed);
    const auto& points = m_pipeline.stopPoints();
    if (!std::binary_search(points.begin(), points.end(), frame)) {
        // Made ahead for a point taken away since: playing goes on.
        m_renderer.releaseStops(reached);
        return;
    }
    m_stopReported = reached;
    const double seconds = static_cast<double>(frame) / m_pipeline.rate();
    post([id = m_item, reached, seconds](Listener& l) { l.engineStopped(id, reached, seconds); });
}

void PlaybackEngine::dropItem() {
    m_renderer.serial.fetch_add(1, std::memory_order_acq_rel);
    uint64_t first = 0;
    m_renderer.ring.truncate(0, first);
    m_renderer.position.store(packTrackPosition(m_renderer.serial.load(), 0),
                              std::memory_order_release);
    m_pipeline.attach(nullptr, m_pipeline.rate());
    m_file.reset();
    m_failed = false;
    m_goneSince.reset();
}

void PlaybackEngine::handle(const Load& c) {
    {
        std::lock_guard lock(m_mutex);
        if (std::any_of(m_commands.begin(), m_commands.end(), replacesItem))
            return;
        m_cancelOpen.store(false);
    }
    dropItem();
    m_item = c.id;
    m_path = c.path;
    m_pipeline.setQuality(c.quality);
    m_pipeline.setSpeed(c.speed);
    m_pipeline.setPitch(c.pitch);
    m_pipeline.setFocus(c.focus);
    m_pipeline.setEqualiser(c.equaliser);
    FfmpegMediaFile::OpenResult opened{PreparedMediaFiles::take(c.path), QString()};
    if (!opened.file)
        opened = FfmpegMediaFile::open(c.path, &m_cancelOpen);
    else
        opened.file->setCancelFlag(&m_cancelOpen);
    if (!opened.file) {
        if (m_cancelOpen.load())
            return; // a newer load or unload follows
        fail(true, opened.error);
        return;
    }
    if (!opened.file->info().isPlayable || !opened.file->startDecoding(c.sampleRate)) {
        fail(true, couldNotPlay(fileNameOf(c.path)));
        return;
    }
    m_file = std::move(opened.file);
    m_pipeline.attach(m_file.get(), c.sampleRate);
    applyLoop(m_loopSeconds);
    applyStopPoints();
    m_endReported = false;
    m_startSeconds = 0;
    m_pipeline.startAt(0);
    if (m_pipeline.failed()) {
        fail(true, m_pipeline.error());
        return;
    }
    const double duration = m_file->info().duration;
    const uint32_t s = m_renderer.serial.load();
    post([id = m_item, duration, s](Listener& l) { l.engineLoaded(id, duration, s); });
}

void PlaybackEngine::fail(bool whileLoading, const QString& message) {
    m_failed = true;
    m_renderer.playing.store(false);
    post([id = m_item, whileLoading, message](Listener& l) {
        l.engineFailed(id, whileLoading, message);
    });
}

void PlaybackEngine::seekTo(double seconds) {
    m_renderer.serial.fetch_add(1, std::memory_order_acq_rel);
    uint64_t first = 0;
    m_renderer.ring.truncate(0, first);
    m_renderer.endedSerial.store(UINT32_MAX);
    m_endReported = false;
    m_startSeconds = seconds;
    m_pipeline.startAt(seconds);
    // Ready when the first block at the target is queued (or the item turned out empty).
    while (!m_pipeline.failed() && !m_pipeline.finished() && m_renderer.ring.size() == 0)
        m_pipeline.fillStep();
    if (m_pipeline.failed())
        fail(false, m_pipeline.error());
}

void PlaybackEngine::changeOutputRate(int rate) {
    const auto applied = [this] {
        post([s = m_renderer.serial.load(), id = m_item](Listener& l) {
            l.engineOutputRateApplied(id, s);
        });
    };
    if (rate <= 0 || rate == m_pipeline.rate())
        return applied();
    if (!m_file || m_failed) {
        m_pipeline.attach(nullptr, rate);
        return applied();
    }
    // Where the output goes on, in seconds of the source: the end of what it played last, or
    // where the current audio starts when none of it was played yet (the first play of an item
    // that was loaded or moved before the output opened).
    const uint32_t serial = m_renderer.serial.load();
    const auto latest = m_renderer.timeline.latest();
    const bool heard = latest && latest->serial == serial;
    const double seconds = heard ? latest->endSeconds() : m_startSeconds;
    // A count-in queued before the start and not heard yet is counted in again, with the bar
    // sent for the new rate (the player sends it before the new rate).
    uint64_t first = 0;
    const size_t queued = m_renderer.ring.truncate(0, first);
    const bool countingIn = !heard && queued > 0 && m_renderer.ring.slotAt(first).countIn;
    if (!m_file->startDecoding(rate)) {
        fail(false, couldNotPlay(fileNameOf(m_file->fileName())));
        return applied();
    }
    m_pipeline.attach(m_file.get(), rate);
    applyLoop(m_loopSeconds);
    applyStopPoints();
    if (countingIn)
        m_pipeline.armCountIn();
    seekTo(seconds);
    applied();
}

void PlaybackEngine::service() {
    if (!m_file || m_failed)
        return;
    const uint32_t s = m_renderer.serial.load();
    if (m_pipeline.finished() && !m_endReported &&
        m_renderer.endedSerial.load(std::memory_order_acquire) == s) {
        m_endReported = true;
        m_renderer.playing.store(false);
        post([id = m_item](Listener& l) { l.engineEnded(id); });
    }
    followStops();
    const auto now = std::chrono::steady_clock::now();
    if (m_goneSince || (m_renderer.playing.load() && now >= m_nextFileCheck)) {
        m_nextFileCheck = now + kFileCheckInterval;
        checkFile();
        if (m_failed)
            return;
    }
    // A command waiting (a rate change, a seek) goes first: it is what the user hears next.
    for (int i = 0; i < 64 && hungry() && m_queued.load(std::memory_order_acquire) == 0; ++i)
        m_pipeline.fillStep();
    if (m_pipeline.failed())
        fail(false, m_pipeline.error());
}

void PlaybackEngine::checkFile() {
    switch (m_file->presence()) {
    case FfmpegMediaFile::Presence::intact:
        m_goneSince.reset();
        return;
    case FfmpegMediaFile::Presence::cutShort:
        fail(false, cutShortWhileOpen(fileNameOf(m_path)));
        return;
    case FfmpegMediaFile::Presence::unlinked:
        break;
    }
    // Replaced in place (saved through a temporary file and a rename): go on with the file now
    // at the path, from where the old one was being read.
    if (QFileInfo(m_path).isFile()) {
        auto opened = FfmpegMediaFile::open(m_path, &m_cancelOpen);
        if (opened.file && opened.file->info().isPlayable &&
            opened.file->startDecoding(m_pipeline.rate())) {
            auto replaced = std::move(m_file);
            m_file = std::move(opened.file);
            m_pipeline.replaceFile(m_file.get());
            m_goneSince.reset();
            if (m_pipeline.failed())
                fail(false, m_pipeline.error());
            return;
        }
    }
    const auto now = std::chrono::steady_clock::now();
    if (!m_goneSince)
        m_goneSince = now;
    else if (now - *m_goneSince >= kGoneGrace)
        fail(false, deletedWhileOpen(fileNameOf(m_path)));
}

} // namespace lentara
