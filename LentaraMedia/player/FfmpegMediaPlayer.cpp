// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/FfmpegMediaPlayer.h"

#include "focus/ChannelScan.h"
#include "output/AudioOutput.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <optional>

namespace lentara {

FfmpegMediaPlayer::FfmpegMediaPlayer(AudioOutput& output, QObject* parent)
    : QObject(parent)
    , m_output(output)
    , m_engine(
          std::make_unique<PlaybackEngine>(*this, static_cast<PlaybackEngine::Listener&>(*this))) {
    m_tickTimer = new QTimer(this);
    m_tickTimer->setTimerType(Qt::PreciseTimer);
    m_tickTimer->setInterval(static_cast<int>(tickInterval * 1000));
    connect(m_tickTimer, &QTimer::timeout, this, &FfmpegMediaPlayer::tick);
    connect(&m_output, &AudioOutput::configurationChanged, this,
            &FfmpegMediaPlayer::handleOutputRateChanged);
    // How much a change of speed, pitch or loop leaves in place follows the output's queue.
    m_engine->setOutputLatencyFrames(m_output.latencyFrames());
    connect(&m_output, &AudioOutput::latencyChanged, this,
            [this](int frames) { m_engine->setOutputLatencyFrames(frames); });
    // With the output gone for good, time no longer advances: say so instead of showing a
    // frozen "playing".
    connect(&m_output, &AudioOutput::failed, this, [this](const QString& message) {
        if (m_hasItem && m_status != TimeControlStatus::paused)
            engineFailed(m_item, false, message);
    });
    // Changes to the file on disk (replaced, deleted) are looked at by the decode thread at
    // once, playing or not, without anyone polling.
    m_watcher = new QFileSystemWatcher(this);
    auto fileTouched = [this] {
        if (!m_hasItem)
            return;
        watchFile(m_path); // a file renamed over the old one is a new file to watch
        m_engine->send(PlaybackEngine::CheckFile{});
    };
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, fileTouched);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, fileTouched);
    m_output.setSource(AudioOutput::Slot::track, &m_engine->audioSource());
}

FfmpegMediaPlayer::~FfmpegMediaPlayer() {
    m_channelScan.reset();
    m_output.setSource(AudioOutput::Slot::track, nullptr);
    m_output.setActive(AudioOutput::Slot::track, false);
}

void FfmpegMediaPlayer::watchFile(const QString& path) {
    if (!m_watcher->files().isEmpty())
        m_watcher->removePaths(m_watcher->files());
    if (!m_watcher->directories().isEmpty())
        m_watcher->removePaths(m_watcher->directories());
    if (path.isEmpty())
        return;
    if (QFileInfo::exists(path))
        m_watcher->addPath(path);
    const QString folder = QFileInfo(path).absolutePath();
    if (QFileInfo(folder).isDir())
        m_watcher->addPath(folder);
}

void FfmpegMediaPlayer::load(const QString& path, TimeStretchQuality quality) {
    interruptSeeks();
    m_engine->setPlaying(false);
    m_item = ++m_itemCounter;
    m_hasItem = true;
    m_itemReady = false;
    m_atEnd = false;
    m_heldAt.reset();
    m_duration = 0;
    m_lastTime = 0;
    m_quality = quality;
    setStatus(TimeControlStatus::paused);
    m_engine->send(PlaybackEngine::Load{path, quality, m_rate, m_pitch, m_item,
                                        m_output.sampleRate(), m_focus, m_equaliser});
    m_path = path;
    watchFile(path);
    m_channelContent = ChannelContent::unknown;
    m_channelScan = ChannelScan::start(path, *this, [this](ChannelContent content) {
        m_channelScan.reset();
        m_channelContent = content;
        if (m_channelContentHandler)
            m_channelContentHandler(content);
    });
}

void FfmpegMediaPlayer::unload() {
    interruptSeeks();
    m_engine->setPlaying(false);
    m_item = ++m_itemCounter;
    m_hasItem = false;
    m_itemReady = false;
    m_atEnd = false;
    m_heldAt.reset();
    m_duration = 0;
    m_lastTime = 0;
    setStatus(TimeControlStatus::paused);
    m_engine->send(PlaybackEngine::Unload{});
    m_path.clear();
    watchFile(QString());
    m_channelScan.reset();
    m_channelContent = ChannelContent::unknown;
}

bool FfmpegMediaPlayer::hasItem() const {
    return m_hasItem;
}

void FfmpegMediaPlayer::setTimeStretchQuality(TimeStretchQuality quality) {
    if (!m_hasItem || quality == m_quality)
        return;
    m_quality = quality;
    m_engine->send(PlaybackEngine::SetQuality{quality});
}

TimeStretchQuality FfmpegMediaPlayer::timeStretchQuality() const {
    return m_quality;
}

void FfmpegMediaPlayer::play() {
    if (!m_hasItem)
        return;
    if (!m_output.isRunning()) {
        if (auto error = m_output.start()) {
            const uint64_t item = m_item;
            QMetaObject::invokeMethod(
                this, [this, item, message = *error] { engineFailed(item, false, message); },
                Qt::QueuedConnection);
            return;
        }
    }
    if (!m_itemReady || m_rateChangesPending > 0) {
        setStatus(TimeControlStatus::waitingToPlay);
        return;
    }
    startPlaying();
}

void FfmpegMediaPlayer::startPlaying() {
    // Held at a stop point: playing goes on from it.
    m_heldAt.reset();
    m_engine->releaseStops();
    m_engine->setPlaying(true);
    // The decode thread sleeps while paused: it has audio to keep coming now.
    m_engine->send(PlaybackEngine::Wake{});
    setStatus(TimeControlStatus::playing);
    if (m_atEnd) {
        // Nothing left to play: the item ends again at once.
        const uint64_t item = m_item;
        QMetaObject::invokeMethod(
            this, [this, item] { engineEnded(item); }, Qt::QueuedConnection);
    }
}

void FfmpegMediaPlayer::pause() {
    m_engine->setPlaying(false);
    setStatus(TimeControlStatus::paused);
    if (m_hasItem)
        m_lastTime = currentTime();
}

TimeControlStatus FfmpegMediaPlayer::timeControlStatus() const {
    return m_status;
}

void FfmpegMediaPlayer::setRate(double rate) {
    if (!std::isfinite(rate) || rate <= 0)
        return;
    rate = std::clamp(rate, 0.5, 2.0);
    // An unchanged rate is sent too: the engine compares it with the speed it makes audio at,
    // which a next-pass speed dropped after its pass was made ahead leaves different.
    m_rate = rate;
    m_engine->send(PlaybackEngine::SetSpeed{rate});
}

double FfmpegMediaPlayer::rate() const {
    return m_rate;
}

double FfmpegMediaPlayer::currentTime() const {
    if (!m_hasItem)
        return 0;
    if (!m_seeks.empty())
        return m_seeks.back().target;
    if (m_heldAt && m_status == TimeControlStatus::paused)
        return *m_heldAt;
    if (!m_itemReady)
        return m_lastTime;
    // Playing: the frame the output is sounding now. Paused: the end of what was given, which
    // is heard a moment later and where playing goes on.
    const bool sounding = m_status != TimeControlStatus::paused;
    const auto segment =
        sounding ? m_engine->timeline().at(m_output.heardFrame()) : m_engine->timeline().latest();
    if (!segment)
        return m_lastTime;
    if (segment->serial != m_expectedSerial) {
        // From before the last seek or load: the seek's target stands for it. A newer serial
        // with no seek under way is the engine's own restart (the output's rate changed), whose
        // position is good before its news arrives here.
        const bool newer = static_cast<int32_t>(segment->serial - m_expectedSerial) > 0;
        if (!newer || !m_seeks.empty())
            return m_lastTime;
    }
    double seconds = sounding ? segment->secondsAt(m_output.heardFrame()) : segment->endSeconds();
    // A pass's last segment ends on B, and a reading at its very end (the output waiting for the
    // next block) is the next pass's A, which is what sounds next.
    // (B is on the frame nearest it, so within a frame of the time set.)
    if (m_loop && m_output.sampleRate() > 0 &&
        std::abs(seconds - m_loop->second) < 1.0 / m_output.sampleRate())
        seconds = m_loop->first;
    if (m_duration > 0)
        seconds = std::min(seconds, m_duration);
    return seconds;
}

void FfmpegMediaPlayer::seek(double seconds, SeekCompletion completion) {
    if (!m_hasItem) {
        QMetaObject::invokeMethod(
            this,
            [completion = std::move(completion)] {
                if (completion)
                    completion(false);
            },
            Qt::QueuedConnection);
        return;
    }
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    if (m_duration > 0)
        seconds = std::min(seconds, m_duration);
    const uint64_t id = m_nextSeekId++;
    m_seeks.push_back({id, seconds, std::move(completion)});
    m_atEnd = false;
    m_heldAt.reset();
    m_engine->send(PlaybackEngine::Seek{seconds, id});
}

void FfmpegMediaPlayer::setTickHandler(TickHandler handler) {
    m_tickHandler = std::move(handler);
}
void FfmpegMediaPlayer::setStatusHandler(StatusHandler handler) {
    m_statusHandler = std::move(handler);
}
void FfmpegMediaPlayer::setEndHandler(EndHandler handler) {
    m_endHandler = std::move(handler);
}
void FfmpegMediaPlayer::setFailureHandler(FailureHandler handler) {
    m_failureHandler = std::move(handler);
}

int64_t FfmpegMediaPlayer::starvedFrames() const {
    return m_engine->starvedFrames();
}

void FfmpegMediaPlayer::setPitch(double semitones) {
    if (!std::isfinite(semitones))
        return;
    semitones = std::clamp(semitones, -12.5, 12.5);
    if (semitones == m_pitch)
        return;
    m_pitch = semitones;
    m_engine->send(PlaybackEngine::SetPitch{semitones});
}

double FfmpegMediaPlayer::pitch() const {
    return m_pitch;
}

void FfmpegMediaPlayer::setFocus(FocusMode mode) {
    if (mode == m_focus)
        return;
    m_focus = mode;
    m_engine->send(PlaybackEngine::SetFocus{mode});
}

FocusMode FfmpegMediaPlayer::focus() const {
    return m_focus;
}

void FfmpegMediaPlayer::setEqualiser(const EqualiserSettings& settings) {
    EqualiserSettings limited = settings;
    for (double& gain : limited.gains)
        gain = std::isfinite(gain) ? std::clamp(gain, -EqualiserSettings::kMaximumGain,
                                                EqualiserSettings::kMaximumGain)
                                   : 0;
    if (limited == m_equaliser)
        return;
    m_equaliser = limited;
    m_engine->send(PlaybackEngine::SetEqualiser{limited});
}

EqualiserSettings FfmpegMediaPlayer::equaliser() const {
    return m_equaliser;
}

ChannelContent FfmpegMediaPlayer::channelContent() const {
    return m_channelContent;
}

void FfmpegMediaPlayer::setChannelContentHandler(ChannelContentHandler handler) {
    m_channelContentHandler = std::move(handler);
}

void FfmpegMediaPlayer::setLoop(std::optional<std::pair<double, double>> loop) {
    m_loop = loop;
    m_engine->send(PlaybackEngine::SetLoop{loop});
}

void FfmpegMediaPlayer::setCountIn(std::vector<float> bar, bool everyPass, bool arm) {
    m_engine->send(PlaybackEngine::SetCountIn{std::move(bar), everyPass, arm});
}

void FfmpegMediaPlayer::setNextPassSpeed(std::optional<double> speed) {
    m_engine->send(PlaybackEngine::SetNextPassSpeed{speed});
}

int FfmpegMediaPlayer::outputSampleRate() const {
    return m_output.sampleRate();
}

void FfmpegMediaPlayer::setOutputRateHandler(OutputRateHandler handler) {
    m_outputRateHandler = std::move(handler);
}

void FfmpegMediaPlayer::setStopPoints(std::vector<double> seconds) {
    m_engine->send(PlaybackEngine::SetStopPoints{std::move(seconds)});
}

void FfmpegMediaPlayer::setStopHandler(StopHandler handler) {
    m_stopHandler = std::move(handler);
}

uint64_t FfmpegMediaPlayer::loopPassesBegun() const {
    return m_engine->loopPassesBegun();
}

double FfmpegMediaPlayer::itemDuration() const {
    return m_duration;
}

void FfmpegMediaPlayer::setStatus(TimeControlStatus status) {
    if (status == m_status)
        return;
    m_status = status;
    m_output.setActive(AudioOutput::Slot::track, status == TimeControlStatus::playing);
    if (status == TimeControlStatus::paused)
        m_tickTimer->stop();
    else if (!m_tickTimer->isActive())
        m_tickTimer->start();
    // Handlers never run inside the call that caused them.
    QMetaObject::invokeMethod(
        this,
        [this, status] {
            if (m_statusHandler)
                m_statusHandler(status);
        },
        Qt::QueuedConnection);
}

void FfmpegMediaPlayer::interruptSeeks() {
    while (!m_seeks.empty()) {
        SeekCompletion completion = std::move(m_seeks.front().completion);
        m_seeks.pop_front();
        if (completion)
            QMetaObject::invokeMethod(
                this, [completion = std::move(completion)] { completion(false); },
                Qt::QueuedConnection);
    }
}

void FfmpegMediaPlayer::engineLoaded(uint64_t item, double duration, uint32_t serial) {
    if (item != m_item || !m_hasItem)
        return;
    m_expectedSerial = serial;
    m_itemReady = true;
    m_duration = duration;
    if (m_status == TimeControlStatus::waitingToPlay && m_rateChangesPending == 0)
        startPlaying();
}

void FfmpegMediaPlayer::engineSeekLanded(uint64_t seekId, bool finished, uint32_t serial) {
    std::optional<PendingSeek> landed;
    while (!m_seeks.empty() && m_seeks.front().id <= seekId) {
        PendingSeek seek = std::move(m_seeks.front());
        m_seeks.pop_front();
        if (seek.id == seekId)
            landed = std::move(seek);
        else if (seek.completion)
            seek.completion(false);
    }
    if (!landed)
        return; // interrupted earlier by a load or unload
    if (finished)
        m_expectedSerial = serial;
    if (m_seeks.empty())
        m_lastTime = landed->target;
    if (landed->completion)
        landed->completion(finished);
    if (finished && m_tickHandler && m_hasItem)
        m_tickHandler(currentTime());
}

void FfmpegMediaPlayer::engineEnded(uint64_t item) {
    if (item != m_item || !m_hasItem)
        return;
    m_atEnd = true;
    m_engine->setPlaying(false);
    setStatus(TimeControlStatus::paused);
    m_lastTime = currentTime();
    if (m_endHandler)
        m_endHandler();
}

void FfmpegMediaPlayer::engineFailed(uint64_t item, bool whileLoading, const QString& message) {
    if (item != m_item || !m_hasItem)
        return;
    m_engine->setPlaying(false);
    m_lastTime = currentTime();
    interruptSeeks();
    setStatus(TimeControlStatus::paused);
    if (m_failureHandler) {
        MediaPlayerFailure failure;
        failure.kind = whileLoading ? MediaPlayerFailure::Kind::cannotPlay
                                    : MediaPlayerFailure::Kind::stoppedPlaying;
        failure.description = message;
        m_failureHandler(failure);
    }
}

void FfmpegMediaPlayer::engineOutputRateApplied(uint64_t item, uint32_t serial) {
    m_rateChangesPending = std::max(m_rateChangesPending - 1, 0);
    if (item != m_item || !m_hasItem)
        return;
    m_expectedSerial = serial;
    if (m_status == TimeControlStatus::waitingToPlay && m_itemReady && m_rateChangesPending == 0)
        startPlaying();
}

void FfmpegMediaPlayer::engineStopped(uint64_t item, uint64_t stop, double seconds) {
    // Played on (or moved) since the stop was reached: it is over.
    if (item != m_item || !m_hasItem || m_engine->stopsReleased() >= stop || !m_seeks.empty())
        return;
    m_engine->setPlaying(false);
    m_heldAt = seconds;
    m_lastTime = seconds;
    setStatus(TimeControlStatus::paused);
    if (m_stopHandler)
        m_stopHandler(seconds);
}

// Also from inside AudioOutput::start(), when play() opens the output: playing waits from now
// until the engine has applied the rate.
void FfmpegMediaPlayer::handleOutputRateChanged(int sampleRate) {
    ++m_rateChangesPending;
    // Handlers never run inside the call that caused them. What the handler sends for the new
    // rate (the count-in's bar) reaches the engine before the rate, so that a restart at the new
    // rate uses it.
    QMetaObject::invokeMethod(
        this,
        [this, sampleRate] {
            if (m_outputRateHandler)
                m_outputRateHandler(sampleRate);
            m_engine->send(PlaybackEngine::SetOutputRate{sampleRate});
        },
        Qt::QueuedConnection);
}

void FfmpegMediaPlayer::tick() {
    if (m_tickHandler && m_hasItem)
        m_tickHandler(currentTime());
}

} // namespace lentara
