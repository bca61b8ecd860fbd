// SPDX-License-Identifier: GPL-3.0-or-later
#include "focus/FocusControl.h"

#include "AudioPlayerController.h"
#include "focus/FocusChoice.h"
#include "widgets/KeyText.h"
#include "widgets/Theme.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QKeySequence>

namespace lentara {

// Presents the player's focus mode and equaliser settings as a header readout: its text, colour,
// tooltip and spoken value. The player holds that state and nothing is copied here; text(),
// sizeHint() and textColor() read it whenever they are asked. refresh() pushes the rest to Qt, and
// runs at construction, on either change signal and after the popover closes. The static functions
// depend only on the values passed in, so wording and visibility follow one set of rules.
QString FocusControl::readoutText(FocusMode mode, const EqualiserSettings& equaliser) {
    QStringList parts;
    // Short in the header, where the title needs the room; the tooltip says it in full.
    if (mode == FocusMode::withoutCentre) {
        parts << QStringLiteral("No Centre");
    } else if (mode != FocusMode::fullMix) {
        parts << FocusChoice::title(mode);
    }
    if (equaliser.isActive()) {
        parts << QStringLiteral("EQ");
    }
    // Bass with an active equaliser gives "Bass · EQ"; the full mix with it active gives "EQ"
    // alone. The full mix is named only when there is nothing else to say.
    return parts.isEmpty() ? FocusChoice::title(FocusMode::fullMix)
                           : parts.join(QStringLiteral(" · "));
}

QString FocusControl::spokenText(FocusMode mode, const EqualiserSettings& equaliser) {
    const QString title = FocusChoice::title(mode);
    // Sentence case, so "Full Mix" is spoken as "Full mix". front() needs a title that is not
    // empty.
    QString spoken = title.front() + title.mid(1).toLower();
    if (equaliser.isActive()) {
        spoken += QStringLiteral(", equaliser on");
    }
    return spoken;
}

// Decides both whether the readout is visible and whether it is accented, so the two cannot
// disagree.
bool FocusControl::showsSomething(FocusMode mode, const EqualiserSettings& equaliser) {
    return mode != FocusMode::fullMix || equaliser.isActive();
}

FocusControl::FocusControl(AudioPlayerController& player, QWidget* parent)
    : HeaderReadout(parent)
    , m_player(player) {
    // Before the name: naming a widget may already create and cache its accessible element.
    Theme::setAccessibleValue(this, QAccessible::Button,
                              spokenText(m_player.focus(), m_player.equaliser()));
    setAccessibleName(QStringLiteral("Focus"));
    setAccessibleDescription(QStringLiteral("Opens the focus and the equaliser"));
    connect(&m_player, &AudioPlayerController::focusChanged, this, &FocusControl::refresh);
    connect(&m_player, &AudioPlayerController::equaliserChanged, this, &FocusControl::refresh);
    // The signals report later changes only; this sets the first tooltip and visibility.
    refresh();
}

QString FocusControl::text() const {
    return readoutText(m_player.focus(), m_player.equaliser());
}

void FocusControl::refresh() {
    const FocusMode mode = m_player.focus();
    const EqualiserSettings& equaliser = m_player.equaliser();
    const QString spoken = spokenText(mode, equaliser);
    Theme::setAccessibleValue(this, QAccessible::Button, spoken);
    // All five values go into one arg() call, which replaces the markers in a single pass, so a
    // percent sign inside a description is not taken for a marker.
    setToolTip(QStringLiteral("Focus: %1 — %2. Click for the focus and the equaliser, "
                              "double-click for the full mix.\n%3 next focus · %4 full mix · %5 "
                              "equaliser")
                   .arg(spoken.front().toLower() + spoken.mid(1),
                        FocusChoice::description(mode).front().toLower() +
                            FocusChoice::description(mode).mid(1),
                        keyText(QKeySequence(Qt::Key_F)),
                        keyText(QKeySequence(Qt::SHIFT | Qt::Key_F)),
                        keyText(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E))));
    // An open popover keeps the readout visible, or choosing the full mix in it would hide the
    // widget it belongs to.
    setVisible(showsSomething(mode, equaliser) || isShowingPopover());
    // sizeHint() follows the text, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void FocusControl::openEqualiserWithFocus() {
    // The readout may be hidden, as with the full mix and the equaliser off, so it is shown before
    // its popover opens. A popover that is already open is kept.
    setVisible(true);
    if (!popover()) {
        setShowingPopover(true);
    }
    if (auto* shown = popover()) {
        shown->focusEqualiser();
    }
}

Popover* FocusControl::makePopover() {
    auto* popover = new FocusPopover(m_player, this);
    // Hidden again once it closes, when there is nothing to show (after the readout's own
    // handling of the close).
    connect(popover, &Popover::closed, this, &FocusControl::refresh, Qt::QueuedConnection);
    return popover;
}

void FocusControl::reset() {
    m_player.resetFocus();
}

QSize FocusControl::sizeHint() const {
    const QFontMetricsF metrics(readoutFont());
    return plateSize(metrics.horizontalAdvance(text()));
}

QColor FocusControl::textColor() const {
    // The tertiary colour is for a readout that stays visible only because its popover is open.
    return showsSomething(m_player.focus(), m_player.equaliser())
               ? Theme::accent(palette())
               : Theme::foreground(palette(), Theme::Foreground::tertiary);
}

} // namespace lentara
