// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsView.h"

#include "AudioPlayerController.h"
#include "PlayerViewModel.h"
#include "recents/PlaybackPositionStore.h"
#include "settings/AppPreferences.h"
#include "time/PlaybackSpeed.h"
#include "widgets/SwitchButton.h"
#include "widgets/Theme.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace lentara {
namespace {

constexpr int kMargin = 20;
constexpr int kSectionPadding = 10;
constexpr qreal kSectionRadius = 8;

QString whole(double value) {
    return QString::number(static_cast<qint64>(value));
}

} // namespace

SettingsView::SettingsView(PlayerViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {
    setFixedWidth(kWidth);
    setAccessibleName(QStringLiteral("Settings"));
    // Takes the window's first focus itself, and its controls take it from Tab only: until the
    // user tabs into a control, Space and the arrows reach the player's commands.
    setFocusPolicy(Qt::StrongFocus);
    auto& preferences = m_model.preferences();

    m_skipInterval = new QComboBox(this);
    for (const double seconds : AppPreferences::availableSkipIntervals) {
        m_skipInterval->addItem(QStringLiteral("%1 seconds").arg(whole(seconds)), seconds);
    }
    connect(m_skipInterval, &QComboBox::activated, this, [this](int index) {
        m_model.preferences().setSkipInterval(m_skipInterval->itemData(index).toDouble());
    });

    m_speedStep = new QComboBox(this);
    for (const double step : PlaybackSpeed::availableSteps) {
        m_speedStep->addItem(PlaybackSpeed::format(step), step);
    }
    connect(m_speedStep, &QComboBox::activated, this, [this](int index) {
        m_model.preferences().setSpeedStep(m_speedStep->itemData(index).toDouble());
    });

    m_pitchAlgorithm = new QComboBox(this);
    for (const auto algorithm : allPitchAlgorithmPreferences) {
        m_pitchAlgorithm->addItem(displayName(algorithm), rawValue(algorithm));
    }
    connect(m_pitchAlgorithm, &QComboBox::activated, this, [this](int index) {
        const auto algorithm =
            pitchAlgorithmPreferenceFromRawValue(m_pitchAlgorithm->itemData(index).toString());
        if (!algorithm) {
            return;
        }
        m_model.preferences().setPitchAlgorithm(*algorithm);
        // The loaded track switches at once, without reloading.
        m_model.player().applyPitchAlgorithmPreference();
    });

    m_restorePosition = new SwitchButton(QStringLiteral("Resume where I left off"), this);
    connect(m_restorePosition, &QAbstractButton::toggled, this,
            [this](bool on) { m_model.preferences().setRestorePlaybackPosition(on); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(14);
    column->addWidget(
        addSection(QStringLiteral("Skip interval:"), m_skipInterval, skipIntervalCaption()));
    column->addWidget(addSection(QStringLiteral("Speed step:"), m_speedStep,
                                 QStringLiteral("How much [ and ] change the playback speed.")));
    column->addWidget(addSection(QStringLiteral("Slow-down quality:"), m_pitchAlgorithm,
                                 QStringLiteral("Voice is tuned for speech and costs less CPU. "
                                                "Music preserves detail in dense material.")));
    column->addWidget(addSection(QStringLiteral("Resume where I left off"), m_restorePosition,
                                 restorePositionCaption()));
    column->addStretch(1);

    applyColors();
    connect(&preferences, &AppPreferences::skipIntervalChanged, this, &SettingsView::refresh);
    connect(&preferences, &AppPreferences::speedStepChanged, this, &SettingsView::refresh);
    connect(&preferences, &AppPreferences::pitchAlgorithmChanged, this, &SettingsView::refresh);
    connect(&preferences, &AppPreferences::restorePlaybackPositionChanged, this,
            &SettingsView::refresh);
    refresh();
}

QString SettingsView::skipIntervalCaption() {
    // Arrows as the keys show them, like the transport's tooltips.
    return QStringLiteral("Used by ← and → and the transport buttons. Shift+← and Shift+→ always "
                          "move %1 seconds.")
        .arg(whole(AppPreferences::largeSkipInterval));
}

QString SettingsView::restorePositionCaption() {
    return QStringLiteral("Remembers a position per file, for the %1 most recent files.")
        .arg(PlaybackPositionStore::capacity);
}

QWidget* SettingsView::addSection(const QString& label, QWidget* control, const QString& caption) {
    // Transparent: the view paints the section plates.
    auto* section = new QWidget(this);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(kSectionPadding + 2, kSectionPadding, kSectionPadding + 2,
                               kSectionPadding);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* text = new QLabel(label, section);
    text->setFont(Theme::body());
    text->setBuddy(control);
    row->addWidget(text);
    row->addStretch(1);
    control->setParent(section);
    control->setFocusPolicy(Qt::TabFocus);
    control->setAccessibleName(label.endsWith(QLatin1Char(':')) ? label.chopped(1) : label);
    if (auto* picker = qobject_cast<QComboBox*>(control)) {
        picker->setMinimumWidth(170);
    }
    row->addWidget(control, 0, Qt::AlignVCenter);
    column->addLayout(row);
    auto* note = new QLabel(caption, section);
    note->setFont(Theme::caption());
    note->setWordWrap(true);
    // The view's width is fixed, so the wrapped height is known now; without it the layout would
    // size the line for one row and cut the second.
    note->setMinimumHeight(note->heightForWidth(kWidth - 2 * kMargin - 2 * (kSectionPadding + 2)));
    column->addWidget(note);
    m_labels.append(text);
    m_captions.append(note);
    m_sections.append(section);
    return section;
}

void SettingsView::refresh() {
    const auto& preferences = m_model.preferences();
    {
        const QSignalBlocker block(m_skipInterval);
        m_skipInterval->setCurrentIndex(m_skipInterval->findData(preferences.skipInterval()));
    }
    {
        const QSignalBlocker block(m_speedStep);
        m_speedStep->setCurrentIndex(m_speedStep->findData(preferences.speedStep()));
    }
    {
        const QSignalBlocker block(m_pitchAlgorithm);
        m_pitchAlgorithm->setCurrentIndex(
            m_pitchAlgorithm->findData(rawValue(preferences.pitchAlgorithm())));
    }
    {
        const QSignalBlocker block(m_restorePosition);
        m_restorePosition->setChecked(preferences.restorePlaybackPosition());
    }
}

void SettingsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
    }
}

void SettingsView::applyColors() {
    for (auto* label : std::as_const(m_labels)) {
        Theme::setTextColor(label, Theme::foreground(palette(), Theme::Foreground::primary));
    }
    for (auto* caption : std::as_const(m_captions)) {
        Theme::setTextColor(caption, Theme::foreground(palette(), Theme::Foreground::secondary));
    }
}

void SettingsView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    // Grouped form: each section on a faint rounded plate.
    for (auto* section : std::as_const(m_sections)) {
        Theme::fillPlate(p, QRectF(section->geometry()), kSectionRadius,
                         Theme::foreground(palette(), Theme::Foreground::quinary));
    }
}

} // namespace lentara
