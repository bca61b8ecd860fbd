// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MetronomeBarPlayer.h"
#include "output/AudioOutput.h"

#include <QObject>

class QTimer;

#include <atomic>
#include <memory>

namespace lentara {

// The metronome's bar player on the shared AudioOutput's bar slot. A new bar buffer reaches the
// callback by an atomic pointer hand-over and replaces the old one at the start of the next
// callback; the callback never locks, allocates or frees, and the replaced buffer is freed on the
// main thread.
class OutputBarPlayer final : public QObject, public MetronomeBarPlayer {
    Q_OBJECT

public:
    explicit OutputBarPlayer(AudioOutput& output, QObject* parent = nullptr);
    ~OutputBarPlayer() override;

    double outputSampleRate() const override;
    std::optional<QString> start() override;
    void stop() override;
    void schedule(std::vector<float> bar) override;
    void play() override;
    bool isPlaying() const override;
    std::optional<qint64> playerSampleTime() const override;
    std::optional<qint64> barStartSampleTime() const override;
    void setVolume(float volume) override;
    void setConfigurationChangeHandler(ConfigurationHandler handler) override;

private:
    class Source;

    void collectRetired();
    void notifyConfigurationChange();

    AudioOutput& m_output;
    std::unique_ptr<Source> m_source;
    QTimer* m_collector;
    bool m_playing = false;
    ConfigurationHandler m_handler;
};

} // namespace lentara
