// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "player/HeaderPopover.h"
#include "player/HeaderReadout.h"

#include <QAbstractButton>
#include <QWidget>

#include <vector>

class QToolButton;

namespace lentara {

class AudioPlayerController;

// How a preset cell is drawn: accent plate and white semibold text when selected, else a faint
// plate (stronger while pressed) and primary text.
struct PresetButtonStyle {
    bool isSelected = false;
    static constexpr qreal kRadius = 5;
};

// One cell of the presets grid.
class PresetButton : public QAbstractButton {
    Q_OBJECT

public:
    PresetButton(double value, QWidget* parent = nullptr);

    double value() const { return m_value; }
    PresetButtonStyle style() const { return m_style; }
    void setSelected(bool selected);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_value;
    PresetButtonStyle m_style;
};

// The popover below the speed readout: the presets grid, then Slower, Faster and Normal. A preset
// sets the speed and closes it; the other three leave it open.
class SpeedPresetsPopover : public HeaderPopover {
    Q_OBJECT

public:
    static constexpr int kWidth = 336;

    SpeedPresetsPopover(AudioPlayerController& player, double step, QWidget* parent = nullptr);

    const std::vector<PresetButton*>& presetButtons() const { return m_presets; }
    QToolButton* slowerButton() const { return m_slower; }
    QToolButton* fasterButton() const { return m_faster; }
    QToolButton* normalButton() const { return m_normal; }

private:
    void refresh();

    AudioPlayerController& m_player;
    double m_step;
    std::vector<PresetButton*> m_presets;
    QToolButton* m_slower;
    QToolButton* m_faster;
    QToolButton* m_normal;
};

// The speed readout of the header ("1.00×"), accented while the speed is not normal. A click
// opens the presets popover; a double click returns to normal speed. Main thread only.
class SpeedControl : public HeaderReadout {
    Q_OBJECT

public:
    SpeedControl(AudioPlayerController& player, double step, QWidget* parent = nullptr);

    void setStep(double step);
    double step() const { return m_step; }

    bool isShowingPresets() const { return isShowingPopover(); }
    void setShowingPresets(bool showing) { setShowingPopover(showing); }
    // The open popover, or null.
    SpeedPresetsPopover* popover() const {
        return static_cast<SpeedPresetsPopover*>(shownPopover());
    }

    QString text() const override;
    QSize sizeHint() const override;

protected:
    QColor textColor() const override;
    Popover* makePopover() override;
    void reset() override;

private:
    void refresh();

    AudioPlayerController& m_player;
    double m_step;
};

} // namespace lentara
