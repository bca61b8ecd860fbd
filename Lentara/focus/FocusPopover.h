// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "focus/FocusSettings.h"
#include "player/HeaderPopover.h"

#include <QAbstractButton>
#include <QTimer>

#include <array>
#include <vector>

class QLabel;
class QSlider;
class QToolButton;

namespace lentara {

class AudioPlayerController;
class SwitchButton;

// One mode of the focus in the popover, drawn as the speed presets are (accent plate while it
// is the focus).
class FocusButton : public QAbstractButton {
    Q_OBJECT

public:
    FocusButton(FocusMode mode, QWidget* parent = nullptr);

    FocusMode mode() const { return m_mode; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FocusMode m_mode;
    bool m_selected = false;
};

// The popover below the focus readout: the modes, then the equaliser with its switch, a slider a
// band (−12 to +12 dB in half decibels; the arrows move it half a decibel, Page Up and Page Down
// three) and "Reset". Every control leaves it open. Dragging a slider applies the gain as it
// goes, a few times a second at most (each change remakes the audio queued ahead); where it is
// let go always applies. For a mono file or one whose channels are alike the centre and side
// modes are off and a line says why.
class FocusPopover : public HeaderPopover {
    Q_OBJECT

public:
    static constexpr int kWidth = 340;
    // Least time between two gains applied while a slider is dragged.
    static constexpr int kDragInterval = 80;

    explicit FocusPopover(AudioPlayerController& player, QWidget* parent = nullptr);

    // "+3 dB", "−4.5 dB", "0 dB".
    static QString gainText(double gain);
    // "100 Hz", "1.5 kHz".
    static QString frequencyText(double hertz);

    const std::vector<FocusButton*>& focusButtons() const { return m_modes; }
    QLabel* unavailableLabel() const { return m_unavailable; }
    SwitchButton* equaliserSwitch() const { return m_switch; }
    const std::array<QSlider*, EqualiserSettings::kBands>& bandSliders() const { return m_bands; }
    const std::array<QLabel*, EqualiserSettings::kBands>& gainLabels() const { return m_gains; }
    QToolButton* resetButton() const { return m_reset; }

    // Gives the keyboard focus to the equaliser's switch (the popover opened by "Equaliser…").
    void focusEqualiser();

private:
    void refresh();
    void applyGains();

    AudioPlayerController& m_player;
    std::vector<FocusButton*> m_modes;
    QLabel* m_unavailable;
    SwitchButton* m_switch;
    std::array<QSlider*, EqualiserSettings::kBands> m_bands{};
    std::array<QLabel*, EqualiserSettings::kBands> m_gains{};
    QToolButton* m_reset;
    QTimer m_dragThrottle;
};

} // namespace lentara
