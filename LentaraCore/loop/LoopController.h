// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/BeatGrid.h"
#include "loop/LoopRange.h"
#include "loop/SpeedTrainer.h"
#include "metronome/DrumVoiceBank.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <vector>

namespace lentara {

class AudioPlayerController;
class MetronomeEngine;
class PlaybackPositionStore;
class PreferenceStore;

// The A–B loop of the open track: its bounds, on or off, the saved loops, the count-in before
// a pass and the speed trainer. The seam itself is made by the media player ahead of time; this
// says where, counts the passes as they begin, and remembers everything with the file.
//
// A sets the start at the position heard (the end, when there is none yet, is the track's end,
// and the loop stays off); B sets the end there and turns the loop on (from 0 when no start was
// set); L turns it on and off; the bounds move by small steps. A bound moved while playing
// applies from the next pass. Whenever the loop is on and the position heard is at or past its
// end (B at the position, an end moved behind it, the loop turned on past it), playback goes to
// the loop's start at once, playing or paused; a position already outside a loop that was on
// (sought away from it) is left where it is, unless B sets the end there.
//
// With a beat grid, A and B put the bound on the beat nearest the position heard; their exact
// variants (Alt) leave it where it is heard.
//
// The count-in comes before the first pass when playback enters the loop at its start: a loop
// turned on that goes to its start, a typed range, a saved loop, the trainer, and playback
// started at the loop's start (paused there, Space).
//
// Main thread only; properties notify only on change.
class LoopController : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<lentara::LoopRange> loop READ loop NOTIFY loopChanged)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY loopChanged)
    Q_PROPERTY(std::vector<lentara::SavedLoop> savedLoops READ savedLoops NOTIFY savedLoopsChanged)
    Q_PROPERTY(int pass READ pass NOTIFY passChanged)
    Q_PROPERTY(lentara::LoopController::CountIn countIn READ countIn WRITE setCountIn NOTIFY
                   countInChanged)
    Q_PROPERTY(bool training READ isTraining NOTIFY trainingChanged)

public:
    enum class CountIn { off, firstPass, everyPass };
    Q_ENUM(CountIn)

    // Stored keys of the settings that are not per file.
    struct Key {
        static inline const QString countIn = QStringLiteral("loopCountIn");
        static inline const QString trainerStartSpeed = QStringLiteral("trainerStartSpeed");
        static inline const QString trainerSpeedStep = QStringLiteral("trainerSpeedStep");
        static inline const QString trainerPassesPerStep = QStringLiteral("trainerPassesPerStep");
        static inline const QString trainerTargetSpeed = QStringLiteral("trainerTargetSpeed");
    };

    // Commands reach the media player through `player`; all must outlive this.
    LoopController(AudioPlayerController& player, MetronomeEngine& metronome,
                   PlaybackPositionStore& positions, PreferenceStore& settings,
                   QObject* parent = nullptr);
    ~LoopController() override;

    const std::optional<LoopRange>& loop() const { return m_loop; }
    bool isEnabled() const { return m_enabled && m_loop.has_value(); }
    const std::vector<SavedLoop>& savedLoops() const { return m_saved; }
    // Passes heard since the loop last started playing at its start, or since it was turned on;
    // 0 while not counting.
    int pass() const { return m_pass; }
    CountIn countIn() const { return m_countIn; }
    bool isTraining() const { return m_training; }
    const SpeedTrainer& trainer() const { return m_trainer; }

    // The track's beat grid: present only when it has a steady beat. Its owner keeps it current
    // (an absent one when the track changes or the beat is lost); A and B snap to its beats.
    const std::optional<BeatGrid>& beatGrid() const { return m_beatGrid; }
    void setBeatGrid(std::optional<BeatGrid> grid);

    // The keys. Each needs a ready track; a refused one asks for the alert sound.
    void setStartHere();
    void setEndHere();
    // A and B off the grid: the bound exactly at the position heard.
    void setStartHereExactly();
    void setEndHereExactly();
    // The same at a time of the caller's choosing (the slider's menu: the time under the
    // pointer), in seconds.
    void setStartAt(double seconds);
    void setEndAt(double seconds);
    void toggle();
    void clear();
    void moveStart(double seconds);
    void moveEnd(double seconds);
    // The loop from a typed range or a saved loop: made current and turned on, playback moved
    // to its start and started or left paused there.
    void playRange(const LoopRange& range, bool startPlaying);
    // Moves the loop (the slider's handles); keeps it on or off.
    void setRange(const LoopRange& range);
    void setEnabled(bool enabled);
    // Saves the current loop under `name` (empty: its bounds); false when there is no loop or
    // the file keeps SavedLoop::maximumPerFile already.
    bool saveCurrent(const QString& name);
    void deleteSaved(int index);
    void playSaved(int index);
    void setCountIn(CountIn countIn);
    // Starts the trainer on the current loop (turned on, from its start at the start speed).
    void startTrainer(const SpeedTrainer& plan);
    // Stops it; the speed stays where it is heard, and the player drops the next pass's speed.
    void stopTrainer();

signals:
    void loopChanged();
    void beatGridChanged();
    void savedLoopsChanged();
    void passChanged(int pass);
    // A pass began at the loop's start while the loop is on: at a seam, or when playing started
    // there. Playback moved back to the start without a seek.
    void passBegun();
    void countInChanged(lentara::LoopController::CountIn countIn);
    void trainingChanged(bool training);
    // A refused key or command.
    void refused();

private:
    bool ready() const;
    double position() const;
    double duration() const;
    double withinTrack(double seconds) const;
    // `seconds` on the nearest beat when there is a grid.
    double onBeat(double seconds) const;
    // `endSetHere`: B, or the end set at a time of the caller's choosing.
    void changeLoop(std::optional<LoopRange> loop, bool enabled, bool endSetHere = false);
    void apply();
    void persist();
    void restore();
    void forget();
    void followPasses();
    void setPass(int pass);
    // The metronome runs at its own tempo: it counts in itself.
    bool metronomeKeepsTime() const;
    void sendCountIn(bool arm);
    void countInAtStart();
    std::vector<float> countInBar();
    void setTraining(bool training);

    AudioPlayerController& m_player;
    MetronomeEngine& m_metronome;
    PlaybackPositionStore& m_positions;
    PreferenceStore& m_settings;

    QUrl m_url;
    std::optional<LoopRange> m_loop;
    bool m_enabled = false;
    std::optional<BeatGrid> m_beatGrid;
    std::vector<SavedLoop> m_saved;
    int m_pass = 0;
    uint64_t m_passesSeen = 0;
    // Set while playRange() moves to the start and plays, having armed the count-in itself.
    bool m_playingRange = false;
    CountIn m_countIn = CountIn::off;
    bool m_training = false;
    SpeedTrainer m_trainer;
    // The count-in's clicks at the output rate, built once per rate.
    std::optional<DrumVoiceBank> m_clicks;
    double m_clicksRate = 0;
};

// "off", "firstPass", "everyPass".
QString rawValue(LoopController::CountIn countIn);

} // namespace lentara
