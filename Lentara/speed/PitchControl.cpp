// SPDX-License-Identifier: GPL-3.0-or-later
#include "speed/PitchControl.h"

#include "AudioPlayerController.h"
#include "widgets/KeyText.h"
#include "widgets/Theme.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>

namespace lentara {
namespace {

// Shows the player's pitch offset as a header readout and edits it from a popover. Neither widget
// keeps a copy of the offset: both read it from the player and refresh on its pitchChanged signal,
// so changes made elsewhere reach them too. Edits go the other way, from the buttons and slider to
// the player. The cents slider alone can run ahead of the player, as its changes are throttled
// during a drag. The text helpers are shared, so the readout and the popover write numbers alike.
const QString kMinus = QStringLiteral("\u2212");

// "+2", "−1", "±0".
QString signedNumber(int value) {
    if (value == 0) {
        return QStringLiteral("\u00B10");
    }
    // The sign is put on separately from the absolute value so that negatives get U+2212 instead
    // of the hyphen QString::number would write: -3 becomes "−" followed by "3".
    return (value > 0 ? QStringLiteral("+") : kMinus) + QString::number(std::abs(value));
}

// "2 semitones up", "1 cent down".
QString spokenPart(int value, const char* singular, const char* plural) {
    // Expects a value other than zero, since 0 would read as "down"; spokenText leaves zero parts
    // out before calling this.
    return QStringLiteral("%1 %2 %3")
        .arg(std::abs(value))
        .arg(QLatin1String(std::abs(value) == 1 ? singular : plural))
        .arg(value > 0 ? QStringLiteral("up") : QStringLiteral("down"));
}

QLabel* captionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(Theme::caption());
    Theme::setTextColor(label, Theme::foreground(parent->palette(), Theme::Foreground::secondary));
    return label;
}

// A value beside its control, in the readout's digits, wide enough for the widest value.
QLabel* valueLabel(const QString& widest, QWidget* parent) {
    auto* label = new QLabel(parent);
    const QFont font = Theme::font(12, QFont::Medium, true);
    label->setFont(font);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Rounds the text width up and adds 2, so a width of 23.4 reserves 26. Reserving the widest
    // text up front keeps the neighbouring controls still as the value changes.
    label->setMinimumWidth(
        static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(widest))) + 2);
    return label;
}

} // namespace

// --- PitchPopover ---

PitchPopover::PitchPopover(AudioPlayerController& player, QWidget* parent)
    : HeaderPopover(kWidth, QStringLiteral("Pitch"), parent)
    , m_player(player) {
    auto* column = this->column();

    // Semitones: down, the value, up.
    auto* semitones = new QHBoxLayout;
    semitones->setSpacing(6);
    semitones->addWidget(captionLabel(QStringLiteral("Semitones"), this));
    semitones->addStretch(1);
    m_down = captionButton(QStringLiteral("Down"), QStringLiteral("minus"), this);
    m_down->setToolTip(QStringLiteral("Down a semitone  (%1)")
                           .arg(keyText(QKeySequence(Qt::CTRL | Qt::Key_Down))));
    m_down->setAccessibleName(QStringLiteral("Pitch down a semitone"));
    m_semitonesText = valueLabel(kMinus + QStringLiteral("12"), this);
    // Replaces the right alignment from valueLabel, because this number sits between two buttons.
    m_semitonesText->setAlignment(Qt::AlignCenter);
    m_up = captionButton(QStringLiteral("Up"), QStringLiteral("plus"), this);
    m_up->setToolTip(
        QStringLiteral("Up a semitone  (%1)").arg(keyText(QKeySequence(Qt::CTRL | Qt::Key_Up))));
    m_up->setAccessibleName(QStringLiteral("Pitch up a semitone"));
    connect(m_down, &QToolButton::clicked, this, [this] { m_player.nudgePitchSemitones(-1); });
    connect(m_up, &QToolButton::clicked, this, [this] { m_player.nudgePitchSemitones(1); });
    semitones->addWidget(m_down);
    semitones->addWidget(m_semitonesText);
    semitones->addWidget(m_up);
    column->addLayout(semitones);

    // Cents: a slider with its value.
    auto* cents = new QHBoxLayout;
    cents->setSpacing(8);
    cents->addWidget(captionLabel(QStringLiteral("Cents"), this));
    m_cents = new QSlider(Qt::Horizontal, this);
    m_cents->setRange(-PitchOffset::maximumCents, PitchOffset::maximumCents);
    // The arrows move it a cent, Page Up and Page Down five.
    m_cents->setSingleStep(1);
    m_cents->setPageStep(5);
    m_cents->setTickPosition(QSlider::NoTicks);
    m_cents->setAccessibleName(QStringLiteral("Fine tuning in cents"));
    m_cents->setToolTip(QStringLiteral("Fine tuning, −50 to +50 cents  (%1 · %2: 5 cents)")
                            .arg(keyText(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Up)),
                                 keyText(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Down))));
    // Reachable with Tab, but a click on the slider does not take keyboard focus from where it
    // was.
    m_cents->setFocusPolicy(Qt::TabFocus);
    // Single shot, and started only when idle, so further movement does not postpone it. Moves at
    // 0, 30 and 60 ms lead to one change at about 80 ms, with the value the slider has by then.
    // Restarting it on each move would hold back the change until the hand paused.
    m_dragThrottle.setSingleShot(true);
    m_dragThrottle.setInterval(kDragInterval);
    connect(&m_dragThrottle, &QTimer::timeout, this, &PitchPopover::applyCents);
    // The handler writes to m_centsText, which is created further down, so nothing may change the
    // slider's value between this connection and that label's creation.
    connect(m_cents, &QSlider::valueChanged, this, [this](int value) {
        m_centsText->setText(PitchControl::centsText(value));
        // Changes without the handle held, such as those from the arrow keys, are single steps and
        // apply at once. During a drag only the label follows at once; the player waits for the
        // timer.
        if (!m_cents->isSliderDown()) {
            applyCents();
        } else if (!m_dragThrottle.isActive()) {
            m_dragThrottle.start();
        }
    });
    connect(m_cents, &QSlider::sliderReleased, this, [this] {
        // Drops a pending timeout so that the final value is not applied a second time after the
        // release.
        m_dragThrottle.stop();
        applyCents();
    });
    cents->addWidget(m_cents, 1);
    m_centsText = valueLabel(kMinus + QStringLiteral("50¢"), this);
    cents->addWidget(m_centsText);
    column->addLayout(cents);

    addDivider();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_normal = captionButton(QStringLiteral("Normal Pitch"), QString(), this);
    m_normal->setToolTip(QStringLiteral("Back to the recording’s own pitch  (%1)")
                             .arg(keyText(QKeySequence(Qt::CTRL | Qt::Key_Backslash))));
    connect(m_normal, &QToolButton::clicked, this, [this] { m_player.resetPitch(); });
    buttons->addWidget(m_normal);
    column->addLayout(buttons);

    connect(&m_player, &AudioPlayerController::pitchChanged, this, &PitchPopover::refresh);
    // Fills in the labels, slider position and enabled states, which are unset until now; later
    // updates come through the signal.
    refresh();
}

void PitchPopover::applyCents() {
    // Starts from the player's current offset and replaces the cents alone, so the semitones
    // survive. With the player at −1 semitone and the slider at 15, it sends −1 semitone and 15
    // cents.
    PitchOffset pitch = m_player.pitch();
    pitch.cents = m_cents->value();
    m_player.setPitch(pitch);
}

void PitchPopover::refresh() {
    const PitchOffset pitch = m_player.pitch();
    m_semitonesText->setText(signedNumber(pitch.semitones));
    // Each step button goes dead at its own end of the range, while the other stays usable to come
    // back.
    m_down->setEnabled(pitch.semitones > -PitchOffset::maximumSemitones);
    m_up->setEnabled(pitch.semitones < PitchOffset::maximumSemitones);
    // While it is dragged the slider shows where the hand is; the offset catches up.
    if (!m_cents->isSliderDown()) {
        // Without the blocker, setValue would emit valueChanged, whose handler would write the
        // cents back to the player in the middle of a refresh. As that handler is skipped, the
        // label has to be set here as well.
        const QSignalBlocker block(m_cents);
        m_cents->setValue(pitch.cents);
        m_centsText->setText(PitchControl::centsText(pitch.cents));
    }
    m_normal->setEnabled(!pitch.isZero());
}

// --- PitchControl ---

QString PitchControl::centsText(int cents) {
    return signedNumber(cents) + QStringLiteral("¢");
}

QString PitchControl::readoutText(PitchOffset pitch) {
    // Testing the cents first makes a zero offset end here, as "±0" without a cent sign. An offset
    // of 0 semitones and 15 cents passes this test and gives "+15¢" from the next one.
    if (pitch.cents == 0) {
        return signedNumber(pitch.semitones);
    }
    if (pitch.semitones == 0) {
        return centsText(pitch.cents);
    }
    return signedNumber(pitch.semitones) + QStringLiteral(" · ") + centsText(pitch.cents);
}

// Collects just the parts that differ from zero, so the list is empty exactly when there is no
// offset. −1 semitone with 15 cents gives "1 semitone down, 15 cents up".
QString PitchControl::spokenText(PitchOffset pitch) {
    QStringList parts;
    if (pitch.semitones != 0) {
        parts << spokenPart(pitch.semitones, "semitone", "semitones");
    }
    if (pitch.cents != 0) {
        parts << spokenPart(pitch.cents, "cent", "cents");
    }
    return parts.isEmpty() ? QStringLiteral("Normal pitch") : parts.join(QStringLiteral(", "));
}

PitchControl::PitchControl(AudioPlayerController& player, QWidget* parent)
    : HeaderReadout(parent)
    , m_player(player) {
    // Before the name: naming a widget may already create and cache its accessible element.
    Theme::setAccessibleValue(this, QAccessible::Button, spokenText(m_player.pitch()));
    setAccessibleName(QStringLiteral("Pitch"));
    setAccessibleDescription(QStringLiteral("Opens the transposition controls"));
    connect(&m_player, &AudioPlayerController::pitchChanged, this, &PitchControl::refresh);
    refresh();
}

QString PitchControl::text() const {
    return readoutText(m_player.pitch());
}

void PitchControl::refresh() {
    // Never empty, because a zero offset yields "Normal pitch"; the front() call below relies on
    // that. Lowering the first letter turns it into "normal pitch" after the colon, and leaves
    // texts that start with a digit unchanged.
    const QString spoken = spokenText(m_player.pitch());
    Theme::setAccessibleValue(this, QAccessible::Button, spoken);
    setToolTip(QStringLiteral("Pitch: %1 — click to transpose, double-click for normal pitch.\n"
                              "%2 / %3 semitone · %4 / %5 5 cents · %6 normal")
                   .arg(spoken.front().toLower() + spoken.mid(1),
                        keyText(QKeySequence(Qt::CTRL | Qt::Key_Up)),
                        keyText(QKeySequence(Qt::CTRL | Qt::Key_Down)),
                        keyText(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Up)),
                        keyText(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Down)),
                        keyText(QKeySequence(Qt::CTRL | Qt::Key_Backslash))));
    // The size hint depends on the text, so the layout must be told to ask again; update() alone
    // would repaint at the old width.
    updateGeometry();
    update();
}

Popover* PitchControl::makePopover() {
    return new PitchPopover(m_player, this);
}

void PitchControl::reset() {
    m_player.resetPitch();
}

QSize PitchControl::sizeHint() const {
    const QFontMetricsF metrics(readoutFont());
    // At least as wide as a two-digit offset, so that the common steps do not move the header.
    return plateSize(std::max(metrics.horizontalAdvance(text()),
                              metrics.horizontalAdvance(kMinus + QStringLiteral("00"))));
}

QColor PitchControl::textColor() const {
    // Faint at no offset: there, but out of the way.
    return m_player.pitch().isZero() ? Theme::foreground(palette(), Theme::Foreground::tertiary)
                                     : Theme::accent(palette());
}

} // namespace lentara
