// SPDX-License-Identifier: GPL-3.0-or-later
#include "speed/SpeedControl.h"

#include "AudioPlayerController.h"
#include "time/PlaybackSpeed.h"
#include "widgets/Theme.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace lentara {
namespace {

// Shows the player's speed as a header readout and offers presets and single steps in a popover.
// The speed lives in the player alone: clicks send it there, and speedChanged makes the readout
// and an open popover redraw from it. The step size, by contrast, is held by the readout and
// copied into each popover when it is made. Preset cells paint themselves and carry their own
// value, which the popover compares with the current speed to mark the selection.
constexpr int kColumns = 5;
// Five columns of 56 with four gaps of 6 take 304 of the popover's 336, so a change to these
// constants has to be checked against SpeedPresetsPopover::kWidth.
constexpr int kColumnWidth = 56;
constexpr int kGridSpacing = 6;
} // namespace

PresetButton::PresetButton(double value, QWidget* parent)
    : QAbstractButton(parent)
    , m_value(value) {
    setText(PlaybackSpeed::format(value));
    setFocusPolicy(Qt::TabFocus);
    setFixedWidth(kColumnWidth);
    setAccessibleName(text());
}

void PresetButton::setSelected(bool selected) {
    // The popover's refresh calls this for every cell on each speed change; returning early limits
    // repainting to the cells whose state flips.
    if (m_style.isSelected == selected) {
        return;
    }
    m_style.isSelected = selected;
    update();
}

QSize PresetButton::sizeHint() const {
    // Measured in the semibold weight used for a selected cell, whichever state the cell is in, so
    // selecting it does not alter its height. A font height of 13.2 gives 14 + 8 = 22.
    const QFontMetricsF metrics(Theme::font(11, QFont::DemiBold, true));
    return QSize(kColumnWidth, static_cast<int>(std::ceil(metrics.height())) + 8);
}

void PresetButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Selection is tested before the pressed state, so a selected cell looks the same while it is
    // held down.
    const QColor fill = m_style.isSelected ? Theme::accent(palette())
                        : isDown() ? Theme::foreground(palette(), Theme::Foreground::quaternary)
                                   : Theme::foreground(palette(), Theme::Foreground::quinary);
    Theme::fillPlate(painter, rect(), PresetButtonStyle::kRadius, fill);
    painter.setFont(Theme::font(11, m_style.isSelected ? QFont::DemiBold : QFont::Normal, true));
    painter.setPen(m_style.isSelected ? QColor(Qt::white)
                                      : Theme::foreground(palette(), Theme::Foreground::primary));
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus()) {
        // On the accent plate the ring is a translucent white, so that it stands out from the
        // fill.
        Theme::paintFocusRing(painter, rect(), PresetButtonStyle::kRadius,
                              m_style.isSelected ? QColor(255, 255, 255, 200)
                                                 : Theme::focusRingColor(palette()));
    }
}

SpeedPresetsPopover::SpeedPresetsPopover(AudioPlayerController& player, double step,
                                         QWidget* parent)
    : HeaderPopover(kWidth, QStringLiteral("Playback Speed"), parent)
    , m_player(player)
    , m_step(step) {
    auto* column = this->column();

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(kGridSpacing);
    grid->setVerticalSpacing(kGridSpacing);
    int index = 0;
    for (const double value : PlaybackSpeed::presets) {
        auto* button = new PresetButton(value, this);
        // The value is captured by copy because the loop variable is gone by the time a click
        // arrives.
        connect(button, &QAbstractButton::clicked, this, [this, value] {
            m_player.setSpeed(value);
            close();
        });
        // Fills row by row: index 7 lands in row 1, column 2, both counted from zero.
        grid->addWidget(button, index / kColumns, index % kColumns);
        m_presets.push_back(button);
        ++index;
    }
    auto* gridRow = new QHBoxLayout;
    gridRow->addStretch(1);
    gridRow->addLayout(grid);
    gridRow->addStretch(1);
    column->addLayout(gridRow);

    addDivider();

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    // Worked out once, here, and never updated, which is why SpeedControl::setStep closes an open
    // popover.
    const QString stepText = PlaybackSpeed::format(step);
    m_slower = captionButton(QStringLiteral("Slower"), QStringLiteral("minus"), this);
    m_slower->setToolTip(QStringLiteral("Slower by %1  ([)").arg(stepText));
    m_faster = captionButton(QStringLiteral("Faster"), QStringLiteral("plus"), this);
    m_faster->setToolTip(QStringLiteral("Faster by %1  (])").arg(stepText));
    m_normal = captionButton(QStringLiteral("Normal"), QString(), this);
    m_normal->setToolTip(QStringLiteral("Reset to 1.00×  (\\)"));
    connect(m_slower, &QToolButton::clicked, this, [this] { m_player.nudgeSpeed(-m_step); });
    connect(m_faster, &QToolButton::clicked, this, [this] { m_player.nudgeSpeed(m_step); });
    connect(m_normal, &QToolButton::clicked, this,
            [this] { m_player.setSpeed(PlaybackSpeed::normal); });
    buttons->addWidget(m_slower);
    buttons->addWidget(m_faster);
    buttons->addStretch(1);
    buttons->addWidget(m_normal);
    column->addLayout(buttons);

    connect(&m_player, &AudioPlayerController::speedChanged, this, &SpeedPresetsPopover::refresh);
    refresh();
}

void SpeedPresetsPopover::refresh() {
    const double speed = m_player.speed();
    for (auto* button : m_presets) {
        // Exact equality: a speed between presets highlights none.
        button->setSelected(speed == button->value());
    }
    // Disabled at normal speed, where a click would change nothing. Runs from the constructor too,
    // so m_normal and the presets must exist before the first refresh.
    m_normal->setEnabled(speed != PlaybackSpeed::normal);
}

SpeedControl::SpeedControl(AudioPlayerController& player, double step, QWidget* parent)
    : HeaderReadout(parent)
    , m_player(player)
    , m_step(step) {
    // Before the name: naming a widget may already create and cache its accessible element.
    Theme::setAccessibleValue(this, QAccessible::Button, PlaybackSpeed::format(m_player.speed()));
    setAccessibleName(QStringLiteral("Playback speed"));
    setAccessibleDescription(QStringLiteral("Opens the speed presets"));
    setToolTip(QStringLiteral("Playback speed — click to choose, double-click for 1.00×.\n"
                              "[ slower · ] faster · \\ normal"));
    connect(&m_player, &AudioPlayerController::speedChanged, this, &SpeedControl::refresh);
    refresh();
}

void SpeedControl::setStep(double step) {
    // An unchanged step leaves an open popover alone instead of closing it for nothing.
    if (step == m_step) {
        return;
    }
    // Stored before the popover closes, so that one opened afterwards is built with the new step.
    m_step = step;
    // The popover's tooltips name the step; a new popover picks it up.
    if (auto* open = popover()) {
        open->close();
    }
}

QString SpeedControl::text() const {
    return PlaybackSpeed::format(m_player.speed());
}

void SpeedControl::refresh() {
    // Kept in line with the painted text, since assistive technology reads this value and not the
    // drawing.
    Theme::setAccessibleValue(this, QAccessible::Button, PlaybackSpeed::format(m_player.speed()));
    updateGeometry();
    update();
}

Popover* SpeedControl::makePopover() {
    // Hands over the step as it is at this moment; the popover keeps its own copy for its buttons
    // and tooltips.
    return new SpeedPresetsPopover(m_player, m_step, this);
}

void SpeedControl::reset() {
    m_player.setSpeed(PlaybackSpeed::normal);
}

// Measures a fixed sample, not the current text, so the hint stays the same at every speed. That
// holds the text as long as the format has one digit before the point and two after; a longer
// format needs a longer sample.
QSize SpeedControl::sizeHint() const {
    // Wide enough for the widest rate, so the header does not shift while the speed changes.
    return plateSize(QFontMetricsF(readoutFont()).horizontalAdvance(QStringLiteral("0.00×")));
}

QColor SpeedControl::textColor() const {
    // An exact comparison, as in the popover, so the accent appears under the same condition that
    // enables the Normal button.
    return m_player.speed() != PlaybackSpeed::normal
               ? Theme::accent(palette())
               : Theme::foreground(palette(), Theme::Foreground::secondary);
}

} // namespace lentara
