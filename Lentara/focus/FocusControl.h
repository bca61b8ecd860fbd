// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "focus/FocusPopover.h"
#include "focus/FocusSettings.h"
#include "player/HeaderReadout.h"

namespace lentara {

class AudioPlayerController;

// The focus readout of the header, beside the pitch readout: the part heard ("Bass", "No Centre")
// and "EQ" while the equaliser changes the sound, accented; nothing at all for the full
// mix with the equaliser off, unless its popover is open. A click opens the popover (the modes
// and the equaliser); a double click returns to the full mix. Main thread only.
class FocusControl : public HeaderReadout {
    Q_OBJECT

public:
    explicit FocusControl(AudioPlayerController& player, QWidget* parent = nullptr);

    // "Bass", "No Centre · EQ", "EQ"; "Full Mix" when neither is on.
    static QString readoutText(FocusMode mode, const EqualiserSettings& equaliser);
    // "Bass, equaliser on", "Full mix".
    static QString spokenText(FocusMode mode, const EqualiserSettings& equaliser);
    // Whether the readout has anything to show.
    static bool showsSomething(FocusMode mode, const EqualiserSettings& equaliser);

    QString text() const override;

    // The open popover, or null.
    FocusPopover* popover() const { return static_cast<FocusPopover*>(shownPopover()); }
    // Shows the readout and opens its popover with the equaliser's switch focused.
    void openEqualiserWithFocus();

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
