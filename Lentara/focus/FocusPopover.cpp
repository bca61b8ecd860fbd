// SPDX-License-Identifier: GPL-3.0-or-later
#include "focus/FocusPopover.h"

#include "AudioPlayerController.h"
#include "focus/FocusChoice.h"
#include "speed/SpeedControl.h"
#include "widgets/KeyText.h"
#include "widgets/SwitchButton.h"
#include "widgets/Theme.h"

#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace lentara {
namespace {

// Slider steps of half a decibel.
constexpr int kStepsPerDb = 2;

// Shared by sizeHint() and paintEvent(), so the measured text and the drawn text use the same
// fonts.
QFont buttonFont(bool selected) {
    return Theme::font(11, selected ? QFont::DemiBold : QFont::Normal, false);
}

QLabel* captionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(Theme::caption());
    Theme::setTextColor(label, Theme::foreground(parent->palette(), Theme::Foreground::secondary));
    return label;
}

// The two ends of the range are shelves and the bands between them peaks: with five bands, 0 is
// the low shelf, 4 the high shelf and 1 to 3 are peaks.
const char* bandKind(size_t band) {
    if (band == 0)
        return "Low shelf";
    if (band + 1 == EqualiserSettings::kBands)
        return "High shelf";
    return "Peak";
}

} // namespace

// --- FocusButton ---

FocusButton::FocusButton(FocusMode mode, QWidget* parent)
    : QAbstractButton(parent)
    , m_mode(mode) {
    setText(FocusChoice::title(mode));
    // Reached with Tab but not by a click, so choosing a mode with the mouse leaves the keyboard
    // focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(text());
    setAccessibleDescription(FocusChoice::description(mode));
}

void FocusButton::setSelected(bool selected) {
    if (m_selected == selected) {
        return;
    }
    m_selected = selected;
    update();
}

QSize FocusButton::sizeHint() const {
    // Measured in the heavier, selected font whatever the state, so that the button keeps its size
    // when the selection moves. The text is centred, which leaves about 10 at each side and 4
    // above and below.
    const QFontMetricsF metrics(buttonFont(true));
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 20,
                 static_cast<int>(std::ceil(metrics.height())) + 8);
}

void FocusButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    // Selection is tested before the pressed state, so the selected button does not change its
    // fill while it is held down.
    const QColor fill = m_selected ? Theme::accent(pal)
                        : isDown() ? Theme::foreground(pal, Theme::Foreground::quaternary)
                                   : Theme::foreground(pal, Theme::Foreground::quinary);
    Theme::fillPlate(painter, rect(), PresetButtonStyle::kRadius, fill);
    painter.setFont(buttonFont(m_selected));
    // Selection comes first here too: a mode that is the focus but has become unavailable keeps
    // its white text on the accent plate.
    painter.setPen(m_selected    ? QColor(Qt::white)
                   : isEnabled() ? Theme::foreground(pal, Theme::Foreground::primary)
                                 : Theme::foreground(pal, Theme::Foreground::quaternary));
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus()) {
        Theme::paintFocusRing(painter, rect(), PresetButtonStyle::kRadius,
                              m_selected ? QColor(255, 255, 255, 200) : Theme::focusRingColor(pal));
    }
}

// --- FocusPopover ---

QString FocusPopover::gainText(double gain) {
    if (gain == 0) {
        return QStringLiteral("0 dB");
    }
    // The sign is dropped here and added by hand, to get a true minus instead of a hyphen: -4.5
    // becomes "−4.5 dB" and 3 becomes "+3 dB". Zero has returned above and carries no sign.
    const QString number = QString::number(std::abs(gain), 'g', 3);
    return (gain > 0 ? QStringLiteral("+") : QStringLiteral("\u2212")) + number +
           QStringLiteral(" dB");
}

// Switches unit at exactly 1000: 999 gives "999 Hz", 1000 gives "1 kHz" and 1500 gives "1.5 kHz".
QString FocusPopover::frequencyText(double hertz) {
    if (hertz >= 1000) {
        return QString::number(hertz / 1000, 'g', 3) + QStringLiteral(" kHz");
    }
    return QString::number(hertz, 'g', 4) + QStringLiteral(" Hz");
}

FocusPopover::FocusPopover(AudioPlayerController& player, QWidget* parent)
    : HeaderPopover(kWidth, QStringLiteral("Focus"), parent)
    , m_player(player) {
    auto* column = this->column();

    // The modes, in the menu's order, on two lines.
    auto* modes = new QGridLayout;
    modes->setHorizontalSpacing(6);
    modes->setVerticalSpacing(6);
    int index = 0;
    for (const FocusMode mode : FocusChoice::kCycle) {
        auto* button = new FocusButton(mode, this);
        // The mode is captured by value, since the loop variable is gone by the time of a click.
        connect(button, &QAbstractButton::clicked, this, [this, mode] {
            m_player.setFocus(mode);
            // A mode the controller refuses leaves the marks as they were.
            refresh();
        });
        // Full Mix, Bass and Centre; Without Centre and Sides below.
        modes->addWidget(button, index / 3, index % 3);
        m_modes.push_back(button);
        ++index;
    }
    column->addLayout(modes);
    m_unavailable = new QLabel(this);
    m_unavailable->setFont(Theme::caption());
    m_unavailable->setWordWrap(true);
    Theme::setTextColor(m_unavailable, Theme::foreground(palette(), Theme::Foreground::tertiary));
    column->addWidget(m_unavailable);

    addDivider();

    // The equaliser: its switch, then a line a band.
    auto* heading = new QHBoxLayout;
    auto* title = captionLabel(QStringLiteral("Equaliser"), this);
    heading->addWidget(title);
    heading->addStretch(1);
    m_switch = new SwitchButton(QStringLiteral("Equaliser on"), this);
    m_switch->setFocusPolicy(Qt::TabFocus);
    m_switch->setToolTip(QStringLiteral("The equaliser on, or bypassed with its bands kept"));
    // Listens to clicked, not toggled: setChecked() in refresh() emits only the latter, so showing
    // the player's state does not send it back to the player. The sense is inverted, as the
    // settings store "bypassed".
    connect(m_switch, &QAbstractButton::clicked, this,
            [this](bool on) { m_player.setEqualiserBypassed(!on); });
    heading->addWidget(m_switch);
    column->addLayout(heading);

    auto* bands = new QGridLayout;
    bands->setHorizontalSpacing(8);
    bands->setVerticalSpacing(2);
    const QFont valueFont = Theme::font(12, QFont::Medium, true);
    // Room for a sign, three digits and a decimal point, so that the sliders beside the labels
    // keep their width while the gains change.
    const int valueWidth = static_cast<int>(
        std::ceil(QFontMetricsF(valueFont).horizontalAdvance(QStringLiteral("\u221212.5 dB"))));
    // One shot per burst of changes: the first change of a drag starts the timer and, when it
    // ends, applyGains() reads wherever the sliders are by then.
    m_dragThrottle.setSingleShot(true);
    m_dragThrottle.setInterval(kDragInterval);
    connect(&m_dragThrottle, &QTimer::timeout, this, &FocusPopover::applyGains);
    for (size_t band = 0; band < EqualiserSettings::kBands; ++band) {
        const QString frequency = frequencyText(EqualiserSettings::kFrequencies[band]);
        const int row = static_cast<int>(band);
        bands->addWidget(captionLabel(frequency, this), row, 0);
        auto* slider = new QSlider(Qt::Horizontal, this);
        // Sliders hold whole numbers, so a position counts half decibels: a maximum of 12 dB gives
        // a range of -24 to 24.
        const int most = static_cast<int>(EqualiserSettings::kMaximumGain * kStepsPerDb);
        slider->setRange(-most, most);
        slider->setSingleStep(1);
        slider->setPageStep(3 * kStepsPerDb);
        slider->setTickPosition(QSlider::NoTicks);
        slider->setFocusPolicy(Qt::TabFocus);
        slider->setAccessibleName(
            QStringLiteral("%1 at %2").arg(QLatin1String(bandKind(band)), frequency));
        slider->setToolTip(QStringLiteral("%1 at %2, −12 to +12 dB  (arrows: ½ dB · Page Up, "
                                          "Page Down: 3 dB)")
                               .arg(QLatin1String(bandKind(band)), frequency));
        // The label follows at once, while the gain goes to the player by one of two ways:
        // directly for the keyboard and other steps, through the timer during a drag. Position 9
        // reads "+4.5 dB".
        connect(slider, &QSlider::valueChanged, this, [this, band](int value) {
            m_gains[band]->setText(gainText(static_cast<double>(value) / kStepsPerDb));
            if (!m_bands[band]->isSliderDown()) {
                applyGains();
            } else if (!m_dragThrottle.isActive()) {
                m_dragThrottle.start();
            }
        });
        // The final position is applied without waiting, and the pending shot is dropped so that
        // it is not applied a second time. The slider no longer counts as down here, so refresh()
        // may move it again.
        connect(slider, &QSlider::sliderReleased, this, [this] {
            m_dragThrottle.stop();
            applyGains();
        });
        bands->addWidget(slider, row, 1);
        auto* value = new QLabel(this);
        value->setFont(valueFont);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setMinimumWidth(valueWidth + 2);
        bands->addWidget(value, row, 2);
        m_bands[band] = slider;
        m_gains[band] = value;
    }
    bands->setColumnStretch(1, 1);
    column->addLayout(bands);

    addDivider();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_reset = captionButton(QStringLiteral("Reset"), QString(), this);
    m_reset->setToolTip(QStringLiteral("Every band back to 0 dB and the equaliser on"));
    connect(m_reset, &QToolButton::clicked, this, [this] { m_player.resetEqualiser(); });
    buttons->addWidget(m_reset);
    column->addLayout(buttons);

    connect(&m_player, &AudioPlayerController::focusChanged, this, &FocusPopover::refresh);
    connect(&m_player, &AudioPlayerController::equaliserChanged, this, &FocusPopover::refresh);
    connect(&m_player, &AudioPlayerController::channelContentChanged, this, &FocusPopover::refresh);
    // Last, because refresh() uses the mode buttons, the switch, the sliders, the labels and the
    // reset button, which must all exist.
    refresh();
}

void FocusPopover::focusEqualiser() {
    // As Popover's own keyboard focus: the styles draw the focus frame only after a keyboard move.
    setAttribute(Qt::WA_KeyboardFocusChange);
    m_switch->setFocus(Qt::TabFocusReason);
}

// Takes a copy of the player's settings and replaces only the gains, so that the bypass state
// survives. Every band is read from its slider, not just the one that moved, so the sliders must
// match the player before a user moves one; refresh() sees to that.
void FocusPopover::applyGains() {
    EqualiserSettings settings = m_player.equaliser();
    for (size_t band = 0; band < EqualiserSettings::kBands; ++band)
        settings.gains[band] = static_cast<double>(m_bands[band]->value()) / kStepsPerDb;
    m_player.setEqualiser(settings);
}

// Brings every control in line with the player and sends nothing back to it. It may run at any
// time, even in the middle of a drag.
void FocusPopover::refresh() {
    const ChannelContent content = m_player.channelContent();
    for (auto* button : m_modes) {
        const bool available = FocusChoice::isAvailable(button->mode(), content);
        // Availability and selection are independent: a disabled button can still be marked as the
        // focus. Its tooltip then gives the reason instead of the description.
        button->setEnabled(available);
        button->setSelected(button->mode() == m_player.focus());
        button->setToolTip(available ? FocusChoice::description(button->mode())
                                     : FocusChoice::unavailableReason(content));
    }
    const QString reason = FocusChoice::unavailableReason(content);
    m_unavailable->setText(reason);
    // An empty reason hides the line, so it takes no room in the column.
    m_unavailable->setVisible(!reason.isEmpty());
    const EqualiserSettings& equaliser = m_player.equaliser();
    m_switch->setChecked(!equaliser.bypassed);
    for (size_t band = 0; band < EqualiserSettings::kBands; ++band) {
        // While it is dragged a slider shows where the hand is; the gain catches up.
        if (m_bands[band]->isSliderDown())
            continue;
        // Unblocked, setValue() would run the valueChanged handler and so applyGains(), which
        // would read the sliders further down before they are updated and write their old gains
        // over the player's new ones.
        const QSignalBlocker block(m_bands[band]);
        // Rounded to the nearest half decibel: 4.5 dB is position 9, and 1.3 dB becomes 2.6 and
        // then 3. The label is set separately, because the blocked handler cannot do it, and it
        // shows the gain itself, not the rounded position.
        m_bands[band]->setValue(static_cast<int>(std::lround(equaliser.gains[band] * kStepsPerDb)));
        m_gains[band]->setText(gainText(equaliser.gains[band]));
    }
    // Compared with default settings as a whole, not just by whether the equaliser can be heard.
    m_reset->setEnabled(!(equaliser == EqualiserSettings{}));
}

} // namespace lentara
