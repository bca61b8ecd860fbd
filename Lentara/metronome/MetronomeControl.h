// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "widgets/Popover.h"

#include <QAbstractButton>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <array>
#include <optional>

class QComboBox;
class QLabel;
class QSlider;
class QVariantAnimation;

namespace lentara {

class MetronomeEngine;
class PlayerViewModel;
class SwitchButton;
struct MetronomePattern;
struct TimeSignature;

// The large tempo of the popover, "♩ = 120"; a new number rolls in from below (or above when
// the tempo falls) over 0.12 s. One accessibility element: "Tempo", "120 beats per minute".
class TempoReadout : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRollMs = 120;

    explicit TempoReadout(QWidget* parent = nullptr);

    // The text now shown, or being rolled to.
    QString text() const;
    void setTempo(int bpm, const TimeSignature& signature);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_prefix;
    QString m_number;
    QString m_previousNumber;
    bool m_rollsUp = true;
    QVariantAnimation* m_roll;
};

// One dot per beat of the bar, the downbeat larger, the sounding beat lit in the accent colour,
// then the time signature. One accessibility element: "Beat", "2 of 4" or "stopped".
class BeatDots : public QWidget {
    Q_OBJECT

public:
    static constexpr int kFadeMs = 50;

    explicit BeatDots(QWidget* parent = nullptr);

    int beatCount() const { return m_beats; }
    std::optional<int> litBeat() const { return m_lit; }
    void setBeats(int beatsPerBar, const QString& signatureLabel);
    // Fades from the previous dot over 0.05 s when `animated`.
    void setLitBeat(std::optional<int> beat, bool animated = true);
    // The diameter of dot `index` in points: 11 for the downbeat, 8 otherwise.
    static int dotSize(int index) { return index == 0 ? 11 : 8; }
    static QString accessibilityValue(std::optional<int> beat, int beatsPerBar);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_beats = 4;
    QString m_label;
    std::optional<int> m_lit;
    std::optional<int> m_fading;
    QVariantAnimation* m_fade;
};

// Everything of the metronome that the window control does not show: the on/off switch, the
// pattern picker, the tempo with its nudges and slider, the tempo hint, the beat dots, the
// volume and the last start failure. Reads and writes the engine directly, so it follows changes
// made from the menus and the keyboard. Exists only while shown; closing it changes nothing.
class MetronomePopover : public Popover {
    Q_OBJECT

public:
    static constexpr int kWidth = 300;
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

// The compact metronome control of the main window: symbol and tempo, accented while running,
// bouncing on every beat. A click opens the metronome popover below it, or closes it; it never
// starts or stops the metronome itself. Main thread only.
class MetronomeControl : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kBounceMs = 240;

    explicit MetronomeControl(PlayerViewModel& model, QWidget* parent = nullptr);

    bool isShowingPopover() const { return m_popover != nullptr; }
    // The open popover, or null.
    MetronomePopover* popover() const { return m_popover; }
    void togglePopover();
    // Opens the popover, when closed, and gives its first control the keyboard focus.
    void openPopoverWithFocus();
    // Whether the symbol is in the middle of a beat's bounce.
    bool isBouncing() const;

    // "Metronome — Rock · 4/4, ♩ = 120, running.\nM start/stop · = faster · …".
    static QString toolTipText(const MetronomeEngine& engine);
    // "Rock · 4/4, 120 beats per minute, running".
    static QString accessibilityValue(const MetronomeEngine& engine);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void refresh();
    void bounce();

    MetronomeEngine& m_engine;
    QPointer<MetronomePopover> m_popover;
    QVariantAnimation* m_bounce;
};

} // namespace lentara
