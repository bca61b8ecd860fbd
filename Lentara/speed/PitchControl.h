// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "player/HeaderPopover.h"
#include "player/HeaderReadout.h"
#include "time/PitchOffset.h"

#include <QTimer>

class QLabel;
class QSlider;
class QToolButton;

namespace lentara {

class AudioPlayerController;

// The popover below the pitch readout: the semitone steps, a cents slider and "Normal Pitch". Every
// control leaves it open. Dragging the slider transposes as it goes, a few times a second at most
// (each change remakes the audio queued ahead); the value where it is let go always applies.
class PitchPopover : public HeaderPopover {
    Q_OBJECT

public:
    static constexpr int kWidth = 300;
    // Least time between two changes applied while the slider is dragged.
    static constexpr int kDragInterval = 80;

    explicit PitchPopover(AudioPlayerController& player, QWidget* parent = nullptr);

    QToolButton* downButton() const { return m_down; }
    QToolButton* upButton() const { return m_up; }
    QSlider* centsSlider() const { return m_cents; }
    QToolButton* normalButton() const { return m_normal; }
    QLabel* semitonesLabel() const { return m_semitonesText; }
    QLabel* centsLabel() const { return m_centsText; }

private:
    void refresh();
    void applyCents();

    AudioPlayerController& m_player;
    QToolButton* m_down;
    QToolButton* m_up;
    QLabel* m_semitonesText;
    QSlider* m_cents;
    QLabel* m_centsText;
    QToolButton* m_normal;
    QTimer m_dragThrottle;
};

// The pitch readout of the header ("+2", "−1 · +15¢"), beside the speed readout: accented while
// the track is transposed, faint at no offset. A click opens the popover; a double click returns
// to normal pitch. Main thread only.
class PitchControl : public HeaderReadout {
    Q_OBJECT

public:
    explicit PitchControl(AudioPlayerController& player, QWidget* parent = nullptr);

    // "±0", "+2", "+15¢", "−1 · +15¢" (with the minus sign U+2212).
    static QString readoutText(PitchOffset pitch);
    // "Normal pitch", "1 semitone down", "2 semitones up, 15 cents up".
    static QString spokenText(PitchOffset pitch);
    // "+15¢", "±0¢": the cents alone.
    static QString centsText(int cents);

    QString text() const override;

    // The open popover, or null.
    PitchPopover* popover() const { return static_cast<PitchPopover*>(shownPopover()); }

    QSize sizeHint() const override;

protected:
    QColor textColor() const override;
    Popover* makePopover() override;
    void reset() override;

private:
    void refresh();

    AudioPlayerController& m_player;
};

} // namespace lentara
