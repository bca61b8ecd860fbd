// SPDX-License-Identifier: GPL-3.0-or-later
#include "metronome/MetronomePopover.h"

#include "metronome/MetronomeEngine.h"
#include "metronome/MetronomePattern.h"
#include "widgets/KeyText.h"
#include "widgets/SwitchButton.h"
#include "widgets/SymbolView.h"
#include "widgets/Theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QStandardItemModel>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace lentara {
namespace {

// Lays out the metronome's controls in one column and keeps them in step with the engine. A user's
// action goes from a widget to an engine setter; the engine's change signals come back to the
// update methods, which write the widgets. The engine therefore holds the state, and a change made
// elsewhere takes the same way back. Writing a widget must not count as user input, so the
// handlers listen to signals that a programmatic change does not send, or the update methods block
// the slider's signals.
constexpr int kArrowHeight = 8;
constexpr int kVolumeSliderScale = 1000;
// The failure text's distance from the popover's content edge: the warning symbol (15) and the
// spacing (5).
constexpr int kFailureIndent = 20;

// `text` broken into at most two lines of `width` in `font`, the second elided.
QString inTwoLines(const QString& text, const QFont& font, int width) {
    // The layout only finds where the lines break; nothing is drawn with it.
    QTextLayout layout(text, font);
    layout.beginLayout();
    QList<QTextLine> lines;
    for (auto line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides how many characters the line takes, so it has to be set before the
        // next line is created, which starts where this one ends.
        line.setLineWidth(width);
        lines.append(line);
    }
    layout.endLayout();
    // A text that fits is returned without a forced break, and the label's own word wrap divides
    // it.
    if (lines.size() <= 2) {
        return text;
    }
    // With lines of 20, 18 and 9 characters, `first` gets the 20 and `rest` the other 27, so the
    // ellipsis falls at the end of line two. Trimming drops the space at the break.
    const auto first = text.left(lines[0].textLength()).trimmed();
    const auto rest = text.mid(lines[0].textLength());
    return first + QLatin1Char('\n') + QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
}

// The key that nudges by `step`, as the menu binds it.
QString nudgeKey(int step) {
    // The sign picks the key and the size decides on Shift; a step other than the coarse one gets
    // the bare key.
    const auto key = step < 0 ? Qt::Key_Minus : Qt::Key_Equal;
    return std::abs(step) == MetronomeTempo::coarseStep ? keyText(QKeySequence(Qt::SHIFT | key))
                                                        : keyText(QKeySequence(key));
}

// A small text button of the tempo nudges: rounded plate, accent while pressed.
class NudgeButton final : public QToolButton {
public:
    NudgeButton(int step, QWidget* parent)
        : QToolButton(parent) {
        setText(MetronomePopover::nudgeLabel(step));
        setToolTip(MetronomePopover::nudgeToolTip(step));
        setAccessibleName(MetronomePopover::nudgeAccessibleName(step));
        setFont(Theme::font(11, QFont::Medium, true));
        setFocusPolicy(Qt::TabFocus);
        // Makes Qt repaint when the pointer enters or leaves, without which the hover fill below
        // could stay out of date.
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(30, 20);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& pal = palette();
        QColor fill = Theme::foreground(pal, Theme::Foreground::quinary);
        // Pressed is tested first, since a button held down is usually under the pointer too.
        if (isDown()) {
            fill = Theme::foreground(pal, Theme::Foreground::quaternary);
        } else if (underMouse()) {
            // An alpha of 0.05 becomes 0.09. The product has to stay within 1, so the base alpha
            // may be about 0.55 at most.
            fill.setAlphaF(fill.alphaF() * 1.8);
        }
        Theme::fillPlate(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, fill);
        p.setFont(font());
        p.setPen(Theme::foreground(pal, isEnabled() ? Theme::Foreground::primary
                                                    : Theme::Foreground::tertiary));
        p.drawText(rect(), Qt::AlignCenter, text());
        if (hasFocus()) {
            Theme::paintFocusRing(p, rect(), 5, Theme::focusRingColor(pal));
        }
    }
};

} // namespace

// The engine is kept by reference and has to outlive the popover. The parts are created from top
// to bottom, which also gives the default Tab order, and they must all exist before the update
// methods run, as those use the pointers unchecked.
MetronomePopover::MetronomePopover(MetronomeEngine& engine, QWidget* parent)
    : Popover(kWidth, kArrowHeight, parent)
    , m_engine(engine) {
    setAccessibleName(QStringLiteral("Metronome"));
    const auto& pal = palette();
    const QColor secondary = Theme::foreground(pal, Theme::Foreground::secondary);
    const QColor tertiary = Theme::foreground(pal, Theme::Foreground::tertiary);

    auto* column = new QVBoxLayout(this);
    // The top margin leaves room for the arrow: 12 + 8 = 20, against 12 on the other sides.
    column->setContentsMargins(kPadding, kPadding + kArrowHeight, kPadding, kPadding);
    column->setSpacing(10);

    // 1. Header.
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Metronome"), this);
    auto titleFont = Theme::caption();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    Theme::setTextColor(title, secondary);
    header->addWidget(title);
    header->addStretch(1);
    m_switch = new SwitchButton(QStringLiteral("Metronome on"), this);
    // Like every control of the popover, it takes the focus from Tab only (see Popover).
    m_switch->setFocusPolicy(Qt::TabFocus);
    // `clicked` is not sent by setChecked(), so updateRunning() can set the switch without
    // starting or stopping the engine again.
    connect(m_switch, &QAbstractButton::clicked, this, [this](bool on) {
        if (on) {
            m_engine.start();
        } else {
            m_engine.stop();
        }
        // A start that failed leaves the switch off.
        updateRunning();
    });
    header->addWidget(m_switch);
    column->addLayout(header);

    // 2. Pattern picker, one section per family.
    m_picker = new QComboBox(this);
    m_picker->setAccessibleName(QStringLiteral("Pattern"));
    m_picker->setToolTip(QStringLiteral("Click, or a drum loop that keeps time the same way"));
    m_picker->setFocusPolicy(Qt::TabFocus);
    // A combo box does not own a model it is given, so the model is made the picker's child and
    // goes with it.
    auto* items = new QStandardItemModel(m_picker);
    for (const auto family : allFamilies) {
        auto* heading = new QStandardItem(displayName(family));
        // Without flags the heading is shown but cannot be selected. It carries no id either, so
        // the lookup in updatePattern() does not land on it.
        heading->setFlags(Qt::NoItemFlags);
        auto headingFont = Theme::caption();
        headingFont.setWeight(QFont::DemiBold);
        heading->setFont(headingFont);
        items->appendRow(heading);
        for (const auto& pattern : MetronomePattern::patterns(family)) {
            auto* item = new QStandardItem(pattern.displayName());
            // The id travels with the item and links it to its pattern both ways; rows cannot,
            // because the headings take up rows too.
            item->setData(pattern.id, Qt::UserRole);
            items->appendRow(item);
        }
    }
    m_picker->setModel(items);
    // `activated` comes from the user's choice only, so setCurrentIndex() in updatePattern() does
    // not send the pattern back. An id that names no pattern is ignored.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        const auto id = m_picker->itemData(index, Qt::UserRole).toString();
        if (const auto pattern = MetronomePattern::named(id)) {
            m_engine.setPattern(*pattern);
        }
    });
    column->addWidget(m_picker);

    // 3. Tempo.
    auto* tempo = new QVBoxLayout;
    tempo->setSpacing(4);
    auto* readoutRow = new QHBoxLayout;
    readoutRow->setSpacing(4);
    m_readout = new TempoReadout(this);
    readoutRow->addWidget(m_readout, 0, Qt::AlignVCenter);
    readoutRow->addStretch(1);
    for (const int step : kNudgeSteps) {
        auto* button = new NudgeButton(step, this);
        // The button only asks for a relative change; the number on show moves when the engine
        // reports its new tempo.
        connect(button, &QAbstractButton::clicked, this,
                [this, step] { m_engine.nudgeTempo(step); });
        readoutRow->addWidget(button, 0, Qt::AlignVCenter);
        m_nudges.append(button);
    }
    tempo->addLayout(readoutRow);
    m_tempoSlider = new QSlider(Qt::Horizontal, this);
    // Range and steps are all scaled alike: 120 beats per minute is 12000 units, and a key press
    // moves by whole tempos while a drag can stop in between.
    m_tempoSlider->setRange(MetronomeTempo::minimum * kTempoSliderScale,
                            MetronomeTempo::maximum * kTempoSliderScale);
    m_tempoSlider->setSingleStep(MetronomeTempo::fineStep * kTempoSliderScale);
    m_tempoSlider->setPageStep(MetronomeTempo::coarseStep * kTempoSliderScale);
    m_tempoSlider->setAccessibleName(QStringLiteral("Tempo"));
    m_tempoSlider->setFocusPolicy(Qt::TabFocus);
    // Every change while dragging sets the tempo; the engine re-renders once the changes pause.
    connect(m_tempoSlider, &QSlider::valueChanged, this, [this](int value) {
        // The cast keeps the fraction for rounding: 12050 gives 120.5 and then 121, where integer
        // division would give 120.
        m_engine.setTempo(tempoFromSlider(static_cast<double>(value) / kTempoSliderScale));
    });
    // Letting go need not change the tempo, so tempoChanged cannot be relied on here. The slider
    // no longer counts as down when this signal is sent, and a handle left at 12034 moves to
    // 12000.
    connect(m_tempoSlider, &QSlider::sliderReleased, this, &MetronomePopover::updateTempo);
    tempo->addWidget(m_tempoSlider);
    m_hint = new QLabel(this);
    m_hint->setFont(Theme::caption2());
    Theme::setTextColor(m_hint, tertiary);
    tempo->addWidget(m_hint);
    column->addLayout(tempo);

    // 4. Beat dots.
    m_dots = new BeatDots(this);
    column->addWidget(m_dots);

    // 5. Divider.
    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    auto dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window,
                            Theme::foreground(pal, Theme::Foreground::quaternary));
    divider->setPalette(dividerPalette);
    column->addWidget(divider);

    // 6. Volume.
    m_volumeRow = new QWidget(this);
    m_volumeRow->setToolTip(QStringLiteral("How loud the metronome is against the track"));
    auto* volume = new QHBoxLayout(m_volumeRow);
    volume->setContentsMargins(0, 0, 0, 0);
    volume->setSpacing(8);
    volume->addWidget(new SymbolView(QStringLiteral("speaker.wave.1"), 11, 1.35, m_volumeRow));
    m_volumeSlider = new QSlider(Qt::Horizontal, m_volumeRow);
    // The engine's volume is a fraction, the slider's an integer: position 250 stands for 0.25.
    m_volumeSlider->setRange(0, kVolumeSliderScale);
    // The arrows move it in steps of 5 %, Page Up and Page Down in steps of 10 %.
    m_volumeSlider->setSingleStep(kVolumeSliderScale / 20);
    m_volumeSlider->setPageStep(kVolumeSliderScale / 10);
    m_volumeSlider->setAccessibleName(QStringLiteral("Metronome volume"));
    m_volumeSlider->setFocusPolicy(Qt::TabFocus);
    connect(m_volumeSlider, &QSlider::valueChanged, this, [this](int value) {
        m_engine.setVolume(static_cast<double>(value) / kVolumeSliderScale);
    });
    volume->addWidget(m_volumeSlider, 1);
    volume->addWidget(new SymbolView(QStringLiteral("speaker.wave.3"), 11, 1.35, m_volumeRow));
    column->addWidget(m_volumeRow);

    // 7. The last start failure.
    m_failureRow = new QWidget(this);
    auto* failure = new QHBoxLayout(m_failureRow);
    failure->setContentsMargins(0, 0, 0, 0);
    failure->setSpacing(5);
    auto* warning =
        new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 11, 1.35, m_failureRow);
    warning->setColorRole([](const QPalette& palette) { return Theme::red(palette); });
    failure->addWidget(warning, 0, Qt::AlignTop);
    m_failureText = new QLabel(m_failureRow);
    m_failureText->setFont(Theme::caption());
    m_failureText->setWordWrap(true);
    m_failureText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Theme::setTextColor(m_failureText, Theme::red(pal));
    // At most two lines.
    m_failureText->setMaximumHeight(2 * QFontMetrics(Theme::caption()).lineSpacing());
    failure->addWidget(m_failureText, 1);
    column->addWidget(m_failureRow);

    connect(&m_engine, &MetronomeEngine::isRunningChanged, this, &MetronomePopover::updateRunning);
    connect(&m_engine, &MetronomeEngine::patternChanged, this, &MetronomePopover::updatePattern);
    connect(&m_engine, &MetronomeEngine::tempoChanged, this, &MetronomePopover::updateTempo);
    connect(&m_engine, &MetronomeEngine::volumeChanged, this, &MetronomePopover::updateVolume);
    connect(&m_engine, &MetronomeEngine::failureMessageChanged, this,
            &MetronomePopover::updateFailure);
    // Beats go straight to the dots, past the update methods. The optional is handed on as it is,
    // empty or not.
    connect(&m_engine, &MetronomeEngine::currentBeatChanged, m_dots,
            [this](std::optional<int> beat) { m_dots->setLitBeat(beat); });
    // The signals report later changes only, so the present state is read once here. The tempo
    // needs no call of its own, as updatePattern() ends with it; that call also gives the dots
    // their beats before one is lit.
    updateRunning();
    updatePattern();
    updateVolume();
    updateFailure();
    m_dots->setLitBeat(m_engine.currentBeat(), false);
}

int MetronomePopover::tempoFromSlider(double value) {
    return static_cast<int>(std::lround(value));
}

QString MetronomePopover::hintText(int bpm, const MetronomePattern& pattern) {
    QString text = QStringLiteral("%1 %2s a minute").arg(bpm).arg(pattern.timeSignature.beatName());
    // Patterns without a typical tempo get the first part alone. updateTempo() breaks the line at
    // the " · " written here, so the separator must be the same in both places.
    if (pattern.typicalTempo) {
        text += QStringLiteral(" · typical %1 tempo %2–%3")
                    .arg(pattern.name)
                    .arg(pattern.typicalTempo->lowerBound)
                    .arg(pattern.typicalTempo->upperBound);
    }
    return text;
}

QString MetronomePopover::nudgeLabel(int step) {
    // The sign is a true minus, not a hyphen, and the number is taken without its sign: -5 gives
    // "−" and "5", while 1 gives just "+".
    const QString sign = step < 0 ? QStringLiteral("\u2212") : QStringLiteral("+");
    const int size = std::abs(step);
    return size == 1 ? sign : sign + QString::number(size);
}

QString MetronomePopover::nudgeAccessibleName(int step) {
    return QStringLiteral("%1 by %2")
        .arg(step < 0 ? QStringLiteral("Slower") : QStringLiteral("Faster"))
        .arg(std::abs(step));
}

QString MetronomePopover::nudgeToolTip(int step) {
    // Both texts go in with one arg() call, so a percent sign in a key's text is not taken for a
    // placeholder.
    return QStringLiteral("%1  (%2)").arg(nudgeAccessibleName(step), nudgeKey(step));
}

// Runs on the engine's signal and again after a click, so it has to stay harmless when repeated.
void MetronomePopover::updateRunning() {
    const bool running = m_engine.isRunning();
    m_switch->setChecked(running);
    m_switch->setToolTip(running ? QStringLiteral("Stop  (M)") : QStringLiteral("Start  (M)"));
}

void MetronomePopover::updatePattern() {
    const auto& pattern = m_engine.pattern();
    // A pattern missing from the list gives -1, which leaves the picker with no selection.
    const int index = m_picker->findData(pattern.id, Qt::UserRole);
    m_picker->setCurrentIndex(index);
    m_dots->setBeats(static_cast<int>(pattern.timeSignature.beatsPerBar),
                     pattern.timeSignature.label());
    // Readout and hint depend on the time signature and the typical tempo too, so they are
    // rewritten even if the number stays the same.
    updateTempo();
}

void MetronomePopover::updateTempo() {
    const int bpm = m_engine.tempo();
    const auto& pattern = m_engine.pattern();
    m_readout->setTempo(bpm, pattern.timeSignature);
    // Too long for one line, the typical tempo moves to a line of its own rather than breaking
    // inside its range.
    const auto hint = hintText(bpm, pattern);
    // The column is 300 - 2 × 12 = 276 wide. A hint without a typical tempo has no separator and
    // stays on one line whatever its width.
    const bool fits = QFontMetrics(m_hint->font()).horizontalAdvance(hint) <= kWidth - 2 * kPadding;
    m_hint->setText(fits ? hint
                         : QString(hint).replace(QStringLiteral(" · "), QStringLiteral("\n")));
    // Screen readers get the sentence without the line break.
    m_hint->setAccessibleName(hint);
    // The handle stays where the pointer holds it; it snaps to the tempo on release.
    if (!m_tempoSlider->isSliderDown()) {
        // Unblocked, setValue() would send the tempo straight back to the engine through
        // valueChanged.
        const QSignalBlocker block(m_tempoSlider);
        m_tempoSlider->setValue(bpm * kTempoSliderScale);
    }
}

void MetronomePopover::updateVolume() {
    // The slider holds thousandths: a volume of 0.3337 shows as 334, and without the blocker would
    // return to the engine as 0.334.
    const QSignalBlocker block(m_volumeSlider);
    m_volumeSlider->setValue(static_cast<int>(std::lround(m_engine.volume() * kVolumeSliderScale)));
}

void MetronomePopover::updateFailure() {
    const auto message = m_engine.failureMessage();
    // The text gets 300 - 24 - 20 = 256 of the width. Without a message it is empty and the row is
    // hidden below.
    m_failureText->setText(inTwoLines(message.value_or(QString()), m_failureText->font(),
                                      kWidth - 2 * kPadding - kFailureIndent));
    // The whole sentence, should two lines not hold it.
    m_failureText->setToolTip(message.value_or(QString()));
    m_failureRow->setVisible(message.has_value());
    // The row's coming or going changes the height an open popover needs. During construction
    // nothing is on screen, and the step is skipped.
    if (isVisible()) {
        adjustSize();
    }
}

} // namespace lentara
