// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The parts, whose types the accessors below hand out.
#include "metronome/BeatDots.h"
#include "metronome/TempoReadout.h"
#include "widgets/Popover.h"

#include <QList>

#include <array>

class QAbstractButton;
class QComboBox;
class QLabel;
class QSlider;

namespace lentara {

class MetronomeEngine;
class SwitchButton;
struct MetronomePattern;

// Everything of the metronome that the window control does not show: the on/off switch, the
// pattern picker, the tempo with its nudges and slider, the tempo hint, the beat dots, the
// volume and the last start failure. Reads and writes the engine directly, so it follows changes
// made from the menus and the keyboard. Exists only while shown; closing it changes nothing.
class MetronomePopover : public Popover {
    Q_OBJECT

public:
    static constexpr int kWidth = 300;
    // Between the frame and the content.
    static constexpr int kPadding = 12;
    // The nudge buttons' steps, in order.
    static constexpr std::array<int, 4> kNudgeSteps{-5, -1, 1, 5};

    explicit MetronomePopover(MetronomeEngine& engine, QWidget* parent = nullptr);

    SwitchButton* runningSwitch() const { return m_switch; }
    QComboBox* patternPicker() const { return m_picker; }
    TempoReadout* tempoReadout() const { return m_readout; }
    QList<QAbstractButton*> nudgeButtons() const { return m_nudges; }
    QSlider* tempoSlider() const { return m_tempoSlider; }
    QLabel* hintLabel() const { return m_hint; }
    BeatDots* beatDots() const { return m_dots; }
    QSlider* volumeSlider() const { return m_volumeSlider; }
    QWidget* volumeRow() const { return m_volumeRow; }
    // Visible only while the engine has a failure message.
    QWidget* failureRow() const { return m_failureRow; }
    QLabel* failureLabel() const { return m_failureText; }

    // Slider units per beat per minute; the slider works in real tempos.
    static constexpr int kTempoSliderScale = 100;
    // The tempo a real slider value stands for: the nearest integer, halves away from zero.
    static int tempoFromSlider(double value);
    // "120 quarter notes a minute · typical Rock tempo 100–130".
    static QString hintText(int bpm, const MetronomePattern& pattern);
    // "−5", "−", "+", "+5".
    static QString nudgeLabel(int step);
    // "Slower by 5  (Shift+-)".
    static QString nudgeToolTip(int step);
    // "Slower by 5".
    static QString nudgeAccessibleName(int step);

private:
    void updateRunning();
    void updatePattern();
    void updateTempo();
    void updateVolume();
    void updateFailure();

    MetronomeEngine& m_engine;
    SwitchButton* m_switch;
    QComboBox* m_picker;
    TempoReadout* m_readout;
    QList<QAbstractButton*> m_nudges;
    QSlider* m_tempoSlider;
    QLabel* m_hint;
    BeatDots* m_dots;
    QWidget* m_volumeRow;
    QSlider* m_volumeSlider;
    QWidget* m_failureRow;
    QLabel* m_failureText;
};

} // namespace lentara
