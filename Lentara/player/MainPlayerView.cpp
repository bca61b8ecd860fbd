// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/MainPlayerView.h"

#include "AudioPlayerController.h"
#include "PlayerViewModel.h"
#include "commands/AudioFileOpener.h"
#include "metronome/MetronomeControl.h"
#include "player/JumpToField.h"
#include "player/LoopReadout.h"
#include "player/TransportControls.h"
#include "settings/AppPreferences.h"
#include "speed/PitchControl.h"
#include "speed/SpeedControl.h"
#include "time/SeekMath.h"
#include "time/TimeFormatting.h"
#include "tracklist/TrackListPanel.h"
#include "waveform/SeekSlider.h"
#include "widgets/Theme.h"

#include <QAccessible>
#include <QDragEnterEvent>
#include <QFontMetricsF>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace lentara {
namespace {

constexpr int kTrackListMs = 160;
constexpr int kDropMs = 120;
constexpr int kStatusMs = 150;

QVariantAnimation* easeOut(QObject* parent, int ms) {
    auto* animation = new QVariantAnimation(parent);
    animation->setDuration(ms);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    return animation;
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

QFont clockFont() {
    return Theme::font(34, QFont::DemiBold, true);
}

QFont slashFont() {
    return Theme::font(20, QFont::Light, true);
}

QFont totalFont() {
    return Theme::font(20, QFont::Normal, true);
}

constexpr int kReadoutSpacing = 6;

} // namespace

// MARK: ElidedLabel

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent)
    : QWidget(parent)
    , m_mode(mode) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    if (text == m_text) {
        return;
    }
    m_text = text;
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor& color) {
    m_color = color;
    update();
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(m_text))),
                 static_cast<int>(std::ceil(metrics.height())));
}

QSize ElidedLabel::minimumSizeHint() const {
    return QSize(0, sizeHint().height());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_color.isValid() ? m_color
                                     : Theme::foreground(palette(), Theme::Foreground::primary));
    const QFontMetricsF metrics(font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(m_text, m_mode, width()));
}

// MARK: SymbolView

SymbolView::SymbolView(const QString& name, qreal size, QWidget* parent)
    : QWidget(parent)
    , m_name(name)
    , m_size(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setColor(const QColor& color) {
    if (color == m_color) {
        return;
    }
    m_color = color;
    update();
}

void SymbolView::setWeight(qreal weight) {
    m_weight = weight;
    update();
}

QSize SymbolView::sizeHint() const {
    const int side = static_cast<int>(std::ceil(m_size * 1.2));
    return QSize(side, side);
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A lighter weight draws the same shape at a slightly smaller size with thinner lines: the
    // symbols scale their strokes with the size, so scale up the box and down the painter.
    painter.translate(rect().center());
    painter.scale(m_weight, m_weight);
    painter.translate(-rect().center());
    Theme::paintSymbol(painter, m_name, rect(), m_size / m_weight, m_color);
}

// MARK: EmptyStateView

EmptyStateView::EmptyStateView(std::function<void()> onOpen, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(10);
    column->addStretch(1);

    m_symbol = new SymbolView(QStringLiteral("waveform"), 34, this);
    m_symbol->setWeight(0.8);
    column->addWidget(m_symbol, 0, Qt::AlignHCenter);

    m_headline = new QLabel(QStringLiteral("Drop an audio file here"), this);
    m_headline->setFont(Theme::headline());
    column->addWidget(m_headline, 0, Qt::AlignHCenter);

    m_open = new QPushButton(QStringLiteral("Open…"), this);
    m_open->setFlat(true);
    m_open->setCursor(Qt::PointingHandCursor);
    m_open->setFocusPolicy(Qt::NoFocus);
    m_open->setFont(Theme::body());
    m_open->setToolTip(QStringLiteral("Open an audio file (Ctrl+O)"));
    connect(m_open, &QPushButton::clicked, this, [onOpen = std::move(onOpen)] {
        if (onOpen) {
            onOpen();
        }
    });
    column->addWidget(m_open, 0, Qt::AlignHCenter);

    m_formats = new QLabel(QStringLiteral("MP3 · M4A · WAV · AIFF · FLAC"), this);
    m_formats->setFont(Theme::caption2());
    column->addWidget(m_formats, 0, Qt::AlignHCenter);
    column->addStretch(1);

    setAccessibleName(QStringLiteral(
        "No audio file open. Drop an audio file here, or press Ctrl+O to open one."));
    applyColours();
}

void EmptyStateView::setDropTargeted(bool targeted) {
    if (targeted == m_isDropTargeted) {
        return;
    }
    m_isDropTargeted = targeted;
    applyColours();
}

void EmptyStateView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyColours();
    }
}

void EmptyStateView::applyColours() {
    m_symbol->setColor(m_isDropTargeted
                           ? Theme::accent(palette())
                           : Theme::foreground(palette(), Theme::Foreground::tertiary));
    // The link look: accent text without button chrome.
    m_open->setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 2px 6px; color: %1; }"
                       "QPushButton:hover { text-decoration: underline; }")
            .arg(Theme::accent(palette()).name()));
    setTextColor(m_formats, Theme::foreground(palette(), Theme::Foreground::tertiary));
    setTextColor(m_headline, Theme::foreground(palette(), Theme::Foreground::primary));
}

// MARK: TimeReadout

TimeReadout::TimeReadout(QWidget* parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Before the name: naming a widget may already create and cache its accessible element.
    refreshTexts();
    setAccessibleName(QStringLiteral("Playback position"));
    setCursor(Qt::PointingHandCursor);
}

void TimeReadout::setTimes(double current, double duration) {
    if (current == m_current && duration == m_duration) {
        return;
    }
    m_current = current;
    m_duration = duration;
    refreshTexts();
}

void TimeReadout::setShowsRemaining(bool showsRemaining) {
    if (showsRemaining == m_showsRemaining) {
        return;
    }
    m_showsRemaining = showsRemaining;
    refreshTexts();
}

QString TimeReadout::currentText() const {
    return TimeFormatting::clock(m_current, TimeFormatting::needsHours(m_current, m_duration));
}

QString TimeReadout::rightText() const {
    if (m_showsRemaining) {
        return TimeFormatting::remaining(m_current, m_duration);
    }
    if (!SeekMath::isKnownDuration(m_duration)) {
        return TimeFormatting::placeholder;
    }
    return TimeFormatting::clock(m_duration, TimeFormatting::needsHours(m_current, m_duration));
}

void TimeReadout::refreshTexts() {
    setToolTip(m_showsRemaining
                   ? QStringLiteral("Showing time remaining — click for total length")
                   : QStringLiteral("Showing total length — click for time remaining"));
    Theme::setAccessibleValue(this, QAccessible::StaticText,
                              TimeFormatting::positionAndDuration(m_current, m_duration));
    update();
}

QSize TimeReadout::sizeHint() const {
    const QFontMetricsF big(clockFont());
    const QFontMetricsF small(totalFont());
    const qreal width = big.horizontalAdvance(QStringLiteral("0:00:00")) +
                        small.horizontalAdvance(QStringLiteral("/ −0:00:00")) + 2 * kReadoutSpacing;
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(big.height())));
}

void TimeReadout::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFontMetricsF big(clockFont());
    const QFontMetricsF slash(slashFont());
    const QFontMetricsF small(totalFont());
    const QString left = currentText();
    const QString right = rightText();
    const QString divider = QStringLiteral("/");
    const qreal total = big.horizontalAdvance(left) + slash.horizontalAdvance(divider) +
                        small.horizontalAdvance(right) + 2 * kReadoutSpacing;
    qreal x = (width() - total) / 2;
    // All three share the first baseline.
    const qreal baseline = (height() - big.height()) / 2 + big.ascent();

    painter.setFont(clockFont());
    painter.setPen(Theme::foreground(palette(), Theme::Foreground::primary));
    painter.drawText(QPointF(x, baseline), left);
    x += big.horizontalAdvance(left) + kReadoutSpacing;

    painter.setFont(slashFont());
    painter.setPen(Theme::foreground(palette(), Theme::Foreground::quaternary));
    painter.drawText(QPointF(x, baseline), divider);
    x += slash.horizontalAdvance(divider) + kReadoutSpacing;

    painter.setFont(totalFont());
    painter.setPen(Theme::foreground(palette(), Theme::Foreground::secondary));
    painter.drawText(QPointF(x, baseline), right);
}

void TimeReadout::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void TimeReadout::mouseReleaseEvent(QMouseEvent* event) {
    if (m_pressed && event->button() == Qt::LeftButton && rect().contains(event->pos())) {
        emit toggleRequested();
    }
    m_pressed = false;
    event->accept();
}

// MARK: TrackListToggle

TrackListToggle::TrackListToggle(QWidget* parent)
    : QAbstractButton(parent) {
    setFixedSize(22, 20);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    // Starts from the other value so that the texts are set.
    m_isShowing = true;
    setShowing(false);
}

void TrackListToggle::setShowing(bool showing) {
    if (showing == m_isShowing) {
        return;
    }
    m_isShowing = showing;
    setToolTip(showing ? QStringLiteral("Hide the track list  (Ctrl+Alt+S)")
                       : QStringLiteral("Show the track list  (Ctrl+Alt+S)"));
    setAccessibleName(showing ? QStringLiteral("Hide track list")
                              : QStringLiteral("Show track list"));
    update();
}

void TrackListToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_isHovering) {
        Theme::fillPlate(painter, rect(), 5,
                         Theme::foreground(palette(), Theme::Foreground::quaternary));
    }
    Theme::paintSymbol(painter, QStringLiteral("sidebar.trailing"), rect(), 13,
                       m_isShowing ? Theme::accent(palette())
                                   : Theme::foreground(palette(), Theme::Foreground::tertiary));
}

bool TrackListToggle::hitButton(const QPoint& pos) const {
    return Theme::plate(rect(), 5).contains(pos);
}

void TrackListToggle::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    m_isHovering = true;
    update();
}

void TrackListToggle::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    m_isHovering = false;
    update();
}

// MARK: StatusLine

StatusLine::StatusLine(QWidget* parent)
    : QWidget(parent)
    , m_fade(easeOut(this, kStatusMs)) {
    setFont(Theme::caption());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_opacity = value.toReal();
        update();
    });
}

void StatusLine::setContent(Kind kind, const QString& text) {
    if (kind == m_kind && text == m_text) {
        return;
    }
    m_kind = kind;
    m_text = kind == Kind::none ? QString() : text;
    setAccessibleName(m_text);
    m_fade->stop();
    if (isVisible()) {
        m_fade->setStartValue(0.0);
        m_fade->setEndValue(1.0);
        m_fade->start();
    } else {
        m_opacity = 1;
    }
    update();
}

QString StatusLine::symbol() const {
    switch (m_kind) {
    case Kind::failure:
        return QStringLiteral("exclamationmark.triangle.fill");
    case Kind::jumpError:
        return QStringLiteral("exclamationmark.circle.fill");
    case Kind::notice:
        return QStringLiteral("info.circle");
    case Kind::none:
        break;
    }
    return QString();
}

QSize StatusLine::sizeHint() const {
    const QFontMetricsF metrics(font());
    return QSize(200, std::max(15, static_cast<int>(std::ceil(metrics.height()))));
}

QSize StatusLine::minimumSizeHint() const {
    return QSize(0, sizeHint().height());
}

void StatusLine::paintEvent(QPaintEvent*) {
    if (m_kind == Kind::none) {
        return;
    }
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    const QColor color = m_kind == Kind::notice
                             ? Theme::foreground(palette(), Theme::Foreground::secondary)
                             : Theme::red(palette());
    const QFontMetricsF metrics(font());
    const qreal iconSize = std::round(metrics.height() * 0.85);
    Theme::paintSymbol(painter, symbol(), QRectF(0, (height() - iconSize) / 2, iconSize, iconSize),
                       iconSize, color);
    const qreal textX = iconSize + 5;
    painter.setFont(font());
    painter.setPen(color);
    painter.drawText(QRectF(textX, 0, width() - textX, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(m_text, Qt::ElideRight, width() - textX));
}

// MARK: DropHighlight

DropHighlight::DropHighlight(QWidget* parent)
    : QWidget(parent)
    , m_fade(easeOut(this, kDropMs)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_opacity = value.toReal();
        setVisible(m_opacity > 0);
        update();
    });
    hide();
}

void DropHighlight::setShown(bool shown) {
    if (shown == m_shown) {
        return;
    }
    m_shown = shown;
    m_fade->stop();
    m_fade->setStartValue(m_opacity);
    m_fade->setEndValue(shown ? 1.0 : 0.0);
    if (shown) {
        show();
        raise();
    }
    m_fade->start();
}

void DropHighlight::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    QPen pen(Theme::accent(palette()), 2);
    pen.setDashPattern({3.0, 2.0}); // 6 on, 4 off in units of the 2-point width
    pen.setDashOffset(0);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Stroked inside a rectangle inset 6 from the edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(7, 7, -7, -7), 9, 9);
}

// MARK: MainPlayerView

MainPlayerView::MainPlayerView(PlayerViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_trackListAnimation(easeOut(this, kTrackListMs)) {
    setAcceptDrops(true);
    // Takes the window's first focus itself, so that the jump field (the only text input) does
    // not: with the field focused, the window's keys would type into it.
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setMinimumHeight(kMinimumHeight);
    setMaximumHeight(kMaximumHeight);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_playerArea = new QStackedWidget(this);
    m_playerArea->setMinimumWidth(kMinimumPlayerWidth);
    m_emptyState = new EmptyStateView([this] { openWithPanel(); }, m_playerArea);
    m_playerArea->addWidget(m_emptyState);
    m_loadedPlayer = buildLoadedPlayer();
    m_playerArea->addWidget(m_loadedPlayer);
    row->addWidget(m_playerArea, 1);

    // The divider and the panel sit at fixed places inside an area whose width animates, so the
    // panel slides in from the trailing edge.
    m_trackListArea = new QWidget(this);
    auto* divider = new QFrame(m_trackListArea);
    divider->setObjectName(QStringLiteral("trackListDivider"));
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setGeometry(0, 0, 1, kMaximumHeight);
    setTextColor(divider, Theme::foreground(palette(), Theme::Foreground::quaternary));
    auto* panel = new TrackListPanel(m_model, m_trackListArea);
    panel->setGeometry(1, 0, TrackListPanel::kWidth, kMaximumHeight);
    m_trackListArea->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    row->addWidget(m_trackListArea);
    connect(m_trackListAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) {
                m_trackListArea->setFixedWidth(value.toInt());
                m_trackListArea->setVisible(value.toInt() > 0);
                placeOverlays();
            });

    m_cornerMetronome = new MetronomeControl(m_model, this);
    m_toggle = new TrackListToggle(this);
    connect(m_toggle, &QAbstractButton::clicked, this, [this] { m_model.toggleTrackList(); });
    m_dropHighlight = new DropHighlight(this);

    auto& player = m_model.player();
    connect(&player, &AudioPlayerController::trackChanged, this, &MainPlayerView::updateTrack);
    connect(&player, &AudioPlayerController::loadStateChanged, this, &MainPlayerView::updateStatus);
    connect(&player, &AudioPlayerController::transientMessageChanged, this,
            &MainPlayerView::updateStatus);
    connect(&m_model, &PlayerViewModel::jumpErrorChanged, this, &MainPlayerView::updateStatus);
    connect(&m_model, &PlayerViewModel::showsTrackListChanged, this,
            [this] { updateTrackList(true); });

    updateTrack();
    updateStatus();
    updateTrackList(false);
}

QWidget* MainPlayerView::buildLoadedPlayer() {
    auto& player = m_model.player();
    auto& preferences = m_model.preferences();
    auto* loaded = new QWidget(m_playerArea);
    auto* column = new QVBoxLayout(loaded);
    column->setContentsMargins(20, 12, 20, 10);
    column->setSpacing(8);

    // Header: title and artist, then the speed and metronome controls.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    m_title = new ElidedLabel(Qt::ElideMiddle, loaded);
    m_title->setFont(Theme::headline());
    m_subtitle = new ElidedLabel(Qt::ElideMiddle, loaded);
    m_subtitle->setFont(Theme::caption());
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    header->addSpacing(8);
    // Left of the speed: its width follows the offset, and nothing to its right moves.
    m_pitch = new PitchControl(player, loaded);
    header->addWidget(m_pitch, 0, Qt::AlignTop);
    m_speed = new SpeedControl(player, preferences.speedStep(), loaded);
    connect(&preferences, &AppPreferences::speedStepChanged, m_speed, &SpeedControl::setStep);
    header->addWidget(m_speed, 0, Qt::AlignTop);
    m_headerMetronome = new MetronomeControl(m_model, loaded);
    header->addWidget(m_headerMetronome, 0, Qt::AlignTop);
    // Keeps the last control clear of the toggle in the corner.
    header->addSpacing(20);
    column->addLayout(header);

    column->addSpacerItem(new QSpacerItem(0, 2, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto* position = new QVBoxLayout;
    position->setSpacing(3);
    m_timeReadout = new TimeReadout(loaded);
    m_timeReadout->setShowsRemaining(preferences.showsRemainingTime());
    connect(m_timeReadout, &TimeReadout::toggleRequested, this, [this] {
        auto& prefs = m_model.preferences();
        prefs.setShowsRemainingTime(!prefs.showsRemainingTime());
    });
    connect(&preferences, &AppPreferences::showsRemainingTimeChanged, m_timeReadout,
            &TimeReadout::setShowsRemaining);
    auto updateTimes = [this] {
        m_timeReadout->setTimes(m_model.player().currentTime(), m_model.player().duration());
    };
    connect(&player, &AudioPlayerController::currentTimeChanged, m_timeReadout, updateTimes);
    connect(&player, &AudioPlayerController::durationChanged, m_timeReadout, updateTimes);
    updateTimes();
    position->addWidget(m_timeReadout);
    m_seekSlider = new SeekSlider(player, loaded);
    m_seekSlider->setWaveform(m_model.waveform());
    position->addWidget(m_seekSlider);
    column->addLayout(position);

    column->addSpacerItem(new QSpacerItem(0, 4, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // Layers in one cell: the transport in the middle, the loop at the leading edge, the jump
    // field at the trailing edge.
    auto* controls = new QGridLayout;
    controls->setContentsMargins(0, 0, 0, 0);
    m_transport = new TransportControls(
        player, m_model.skipInterval(), [this] { m_model.skipBackward(); },
        [this] { m_model.skipForward(); }, loaded);
    connect(&m_model, &PlayerViewModel::skipIntervalChanged, m_transport,
            &TransportControls::setInterval);
    m_jumpField = new JumpToField(m_model, loaded);
    m_loopReadout = new LoopReadout(m_model.loop(), player, loaded);
    m_loopReadout->keepClearOf(m_transport);
    m_seekSlider->setLoop(m_model.loop());
    connect(m_seekSlider, &SeekSlider::loopPreviewChanged, m_loopReadout, &LoopReadout::setPreview);
    controls->addWidget(m_transport, 0, 0, Qt::AlignCenter);
    controls->addWidget(m_loopReadout, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    controls->addWidget(m_jumpField, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    column->addLayout(controls);

    m_status = new StatusLine(loaded);
    column->addWidget(m_status);
    return loaded;
}

QSize MainPlayerView::sizeHint() const {
    const int list = m_model.showsTrackList() ? TrackListPanel::kWidth + 1 : 0;
    return QSize(kIdealPlayerWidth + list, kIdealHeight);
}

void MainPlayerView::showMetronomeControls() {
    auto* control = static_cast<MetronomeControl*>(m_model.player().track() ? m_headerMetronome
                                                                            : m_cornerMetronome);
    control->openPopoverWithFocus();
}

bool MainPlayerView::showsLoadedPlayer() const {
    return m_playerArea->currentWidget() == m_loadedPlayer;
}

QString MainPlayerView::windowTitleText() const {
    const auto& track = m_model.player().track();
    return track ? track->fileName : QStringLiteral("Lentara");
}

void MainPlayerView::updateTrack() {
    const auto& track = m_model.player().track();
    m_playerArea->setCurrentWidget(track ? m_loadedPlayer : static_cast<QWidget*>(m_emptyState));
    m_title->setText(track ? track->primaryLabel() : QString());
    m_title->setToolTip(track ? track->url.toLocalFile() : QString());
    const auto secondary = track ? track->secondaryLabel() : std::nullopt;
    // A single space keeps the line's height.
    m_subtitle->setText(secondary.value_or(QStringLiteral(" ")));
    m_subtitle->setColor(Theme::foreground(palette(), Theme::Foreground::secondary));
    m_cornerMetronome->setVisible(!track);
    m_toggle->setVisible(track.has_value());
    updateWindowTitle();
    placeOverlays();
}

void MainPlayerView::updateWindowTitle() {
    auto* top = window();
    if (!top || top == this) {
        return;
    }
    const auto& track = m_model.player().track();
    top->setWindowTitle(windowTitleText());
    top->setWindowFilePath(track && track->url.isLocalFile() ? track->url.toLocalFile()
                                                             : QString());
}

void MainPlayerView::updateStatus() {
    const auto& player = m_model.player();
    if (player.loadState().isFailed()) {
        m_status->setContent(StatusLine::Kind::failure, player.loadState().message());
    } else if (const auto& error = m_model.jumpError()) {
        m_status->setContent(StatusLine::Kind::jumpError, *error);
    } else if (const auto& message = player.transientMessage()) {
        m_status->setContent(StatusLine::Kind::notice, *message);
    } else {
        m_status->setContent(StatusLine::Kind::none, QString());
    }
}

void MainPlayerView::updateTrackList(bool animated) {
    const bool shows = m_model.showsTrackList();
    m_toggle->setShowing(shows);
    const int target = shows ? TrackListPanel::kWidth + 1 : 0;
    m_trackListAnimation->stop();
    if (animated && isVisible()) {
        m_trackListAnimation->setStartValue(m_trackListArea->isVisible() ? m_trackListArea->width()
                                                                         : 0);
        m_trackListArea->setVisible(true);
        m_trackListAnimation->setEndValue(target);
        m_trackListAnimation->start();
    } else {
        m_trackListArea->setFixedWidth(target);
        m_trackListArea->setVisible(shows);
    }
    placeOverlays();
}

void MainPlayerView::placeOverlays() {
    const int trailing = m_model.showsTrackList() ? kCornerInsetWithList : kCornerInset;
    for (QWidget* corner : {m_cornerMetronome, static_cast<QWidget*>(m_toggle)}) {
        const QSize size = corner->sizeHint().expandedTo(corner->minimumSize());
        corner->setGeometry(width() - trailing - size.width(), 10, size.width(), size.height());
        corner->raise();
    }
    m_dropHighlight->setGeometry(rect());
    m_dropHighlight->raise();
}

void MainPlayerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlays();
}

bool MainPlayerView::event(QEvent* event) {
    const bool result = QWidget::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        updateWindowTitle();
    } else if (event->type() == QEvent::PaletteChange && m_subtitle && m_trackListArea) {
        // (A palette change can arrive while the constructor is still building the parts.)
        m_subtitle->setColor(Theme::foreground(palette(), Theme::Foreground::secondary));
        if (auto* divider =
                m_trackListArea->findChild<QFrame*>(QStringLiteral("trackListDivider"))) {
            setTextColor(divider, Theme::foreground(palette(), Theme::Foreground::quaternary));
        }
    }
    return result;
}

void MainPlayerView::setDropTargeted(bool targeted) {
    if (targeted == m_isDropTargeted) {
        return;
    }
    m_isDropTargeted = targeted;
    m_emptyState->setDropTargeted(targeted);
    m_dropHighlight->setShown(targeted);
}

void MainPlayerView::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags that carry at least one file.
    const auto urls = event->mimeData()->urls();
    if (std::none_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); })) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setDropTargeted(true);
}

void MainPlayerView::dragMoveEvent(QDragMoveEvent* event) {
    event->acceptProposedAction();
}

void MainPlayerView::dragLeaveEvent(QDragLeaveEvent* event) {
    QWidget::dragLeaveEvent(event);
    setDropTargeted(false);
}

void MainPlayerView::dropEvent(QDropEvent* event) {
    setDropTargeted(false);
    const QList<QUrl> urls = event->mimeData()->urls();
    if (m_model.handleDrop(urls)) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void MainPlayerView::openWithPanel() {
    if (const auto url = AudioFileOpener::presentPanel(window())) {
        m_model.open(*url);
    }
}

} // namespace lentara
