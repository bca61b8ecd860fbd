// SPDX-License-Identifier: GPL-3.0-or-later
#include "tracklist/TrackListPanel.h"

#include "PlayerViewModel.h"
#include "commands/AudioFileOpener.h"
#include "commands/FileManagerReveal.h"
#include "recents/PlaybackPositionStore.h"
#include "time/TimeFormatting.h"
#include "widgets/AccessibleElement.h"
#include "widgets/Theme.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace lentara {
namespace {

// Row metrics in points.
constexpr int kRowHorizontalPadding = 8;
constexpr int kRowVerticalPadding = 5;
constexpr int kGlyphWidth = 14;
constexpr int kRowSpacing = 8;
constexpr int kMinimumGap = 4;
constexpr qreal kRowRadius = 6;
constexpr qreal kMissingOpacity = 0.45;
constexpr qreal kCurrentFillOpacity = 0.16;
constexpr qreal kHoverFillScale = 0.5;

void setTextColor(QWidget* widget, const QColor& color) {
    auto palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// The whole-number percentage of a progress fraction: two thirds give 66.
int percentage(double progress) {
    return static_cast<int>(std::floor(progress * 100));
}

// A tooltip shown as written; a name that looks like markup is escaped rather than rendered.
QString tooltipText(const QString& plain) {
    if (!Qt::mightBeRichText(plain)) {
        return plain;
    }
    return QStringLiteral("<p style=\"white-space:pre\">%1</p>")
        .arg(plain.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
}

// A symbol in a fixed box, coloured by a foreground style of the palette.
class SymbolView final : public QWidget {
public:
    SymbolView(QString name, qreal pointSize, Theme::Foreground style, QWidget* parent)
        : QWidget(parent)
        , m_name(std::move(name))
        , m_pointSize(pointSize)
        , m_style(style) {
        const int side = static_cast<int>(std::ceil(pointSize * 1.3));
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        Theme::paintSymbol(p, m_name, rect(), m_pointSize, Theme::foreground(palette(), m_style));
    }

private:
    QString m_name;
    qreal m_pointSize;
    Theme::Foreground m_style;
};

QFont titleFont(bool current) {
    auto font = Theme::callout();
    font.setWeight(current ? QFont::DemiBold : QFont::Normal);
    return font;
}

QString artistOf(const RecentAudioFile& track) {
    return track.listSubtitle().value_or(QString());
}

} // namespace

// --- ResumeDot ---

ResumeDot::ResumeDot(QWidget* parent)
    : QWidget(parent) {
    setFixedSize(kSize, kSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    AccessibleElement::declare(this, QAccessible::Graphic);
}

void ResumeDot::setProgress(double progress) {
    if (m_progress == progress) {
        return;
    }
    m_progress = progress;
    update();
}

double ResumeDot::arcFraction(double progress) {
    return std::clamp(std::max(progress, kMinimumArc), 0.0, 1.0);
}

void ResumeDot::setOpacity(qreal opacity) {
    if (m_opacity == opacity) {
        return;
    }
    m_opacity = opacity;
    update();
}

void ResumeDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_opacity);
    constexpr qreal lineWidth = 2;
    // The stroke lies inside the frame.
    const QRectF circle =
        QRectF(rect()).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
    QPen ring(Theme::foreground(palette(), Theme::Foreground::quaternary), lineWidth);
    ring.setCapStyle(Qt::FlatCap);
    p.setPen(ring);
    p.drawEllipse(circle);
    QPen arc(Theme::foreground(palette(), Theme::Foreground::secondary), lineWidth);
    arc.setCapStyle(Qt::RoundCap);
    p.setPen(arc);
    // Qt's angles run counter-clockwise from 3 o'clock in 1/16 degree: start at 12 o'clock and
    // run clockwise.
    const int span = static_cast<int>(std::lround(-arcFraction(m_progress) * 360 * 16));
    p.drawArc(circle, 90 * 16, span);
}

// --- TrackRow ---

TrackRow::TrackRow(QWidget* parent)
    : QAbstractButton(parent)
    , m_dot(new ResumeDot(this)) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    AccessibleElement::declare(this, QAccessible::Button);
    m_dot->hide();
    connect(this, &QAbstractButton::clicked, this, [this] {
        // A copy: opening may change the list and with it this row's record.
        const auto track = m_state.track;
        emit openRequested(track);
    });
    setState(State{});
}

void TrackRow::setState(State state) {
    const bool heightChanged = artistOf(state.track).isEmpty() != artistOf(m_state.track).isEmpty();
    m_state = std::move(state);
    setToolTip(tooltipText(helpText(m_state)));
    setAccessibleName(accessibilityLabel(m_state));
    AccessibleElement::setSelected(this, m_state.isCurrent);
    m_dot->setProgress(m_state.track.progress().value_or(0));
    m_dot->setOpacity(m_state.isMissing ? kMissingOpacity : 1);
    if (heightChanged) {
        updateGeometry();
    }
    updateAccessory();
    update();
}

std::optional<QString> TrackRow::shortcutHint(int index) {
    if (index < 0 || index > 8) {
        return std::nullopt;
    }
    return QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + index))
        .toString(QKeySequence::NativeText);
}

QString TrackRow::helpText(const State& state) {
    const auto& track = state.track;
    if (state.isMissing) {
        return track.displayName + QStringLiteral(" — can't be found");
    }
    QString text = track.displayName;
    if (const auto progress = track.progress()) {
        text += QStringLiteral("\nStopped at %1 (%2%)")
                    .arg(TimeFormatting::clock(track.position, track.duration >= 3600))
                    .arg(percentage(*progress));
    }
    if (const auto hint = shortcutHint(state.index)) {
        text += QLatin1Char('\n') + *hint;
    }
    return text;
}

QString TrackRow::accessibilityLabel(const State& state) {
    const auto& track = state.track;
    QStringList parts{track.listTitle()};
    if (const auto artist = track.listSubtitle()) {
        parts << *artist;
    }
    if (state.isMissing) {
        parts << QStringLiteral("file missing");
    }
    if (state.isPlaying) {
        parts << QStringLiteral("now playing");
    } else if (state.isCurrent) {
        parts << QStringLiteral("loaded, paused");
    }
    if (const auto progress = track.progress(); progress && !state.isCurrent) {
        parts << QStringLiteral("%1 percent played").arg(percentage(*progress));
    }
    return parts.join(QStringLiteral(", "));
}

TrackRow::Glyph TrackRow::glyphFor(const State& state) {
    if (state.isMissing) {
        return Glyph::missing;
    }
    if (state.isPlaying) {
        return Glyph::playing;
    }
    if (state.isCurrent) {
        return Glyph::current;
    }
    return Glyph::number;
}

TrackRow::Accessory TrackRow::accessoryFor(const State& state, bool isHovering) {
    if (isHovering && shortcutHint(state.index)) {
        return Accessory::shortcutHint;
    }
    if (state.track.progress() && !state.isCurrent) {
        return Accessory::resumeDot;
    }
    return Accessory::none;
}

std::unique_ptr<QMenu> TrackRow::makeContextMenu() {
    // Without a parent: the caller owns it, and the row may go before the menu does.
    auto menu = std::make_unique<QMenu>();
    auto* play = menu->addAction(QStringLiteral("Play"));
    play->setData(static_cast<int>(ContextAction::play));
    auto* reveal = menu->addAction(QStringLiteral("Reveal in Finder"));
    reveal->setData(static_cast<int>(ContextAction::reveal));
    reveal->setEnabled(!m_state.isMissing);
    menu->addSeparator();
    auto* remove = menu->addAction(QStringLiteral("Remove from List"));
    remove->setData(static_cast<int>(ContextAction::remove));
    return menu;
}

void TrackRow::activateContextAction(const QAction* action) {
    if (!action || !action->isEnabled() || !action->data().isValid()) {
        return;
    }
    const auto track = m_state.track;
    switch (static_cast<ContextAction>(action->data().toInt())) {
    case ContextAction::play:
        emit openRequested(track);
        break;
    case ContextAction::reveal:
        emit revealRequested(track);
        break;
    case ContextAction::remove:
        emit removeRequested(track);
        break;
    }
}

void TrackRow::contextMenuEvent(QContextMenuEvent* event) {
    const auto menu = makeContextMenu();
    // Acted on only after the menu's own event loop has ended: the action may remove this row,
    // and its deletion must not run inside that loop while this handler is still on the stack.
    const auto* chosen = menu->exec(event->globalPos());
    activateContextAction(chosen);
}

QSize TrackRow::sizeHint() const {
    const QFontMetrics title(titleFont(true));
    int height = title.height();
    if (!artistOf(m_state.track).isEmpty()) {
        height += 1 + QFontMetrics(Theme::caption2()).height();
    }
    return {TrackListPanel::kWidth - 12, height + 2 * kRowVerticalPadding};
}

QSize TrackRow::minimumSizeHint() const {
    return {kRowHorizontalPadding * 2 + kGlyphWidth + kRowSpacing + 40, sizeHint().height()};
}

bool TrackRow::hitButton(const QPoint& pos) const {
    return Theme::plate(QRectF(rect()), kRowRadius).contains(pos);
}

void TrackRow::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    setHovering(true);
}

void TrackRow::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    setHovering(false);
}

void TrackRow::setHovering(bool hovering) {
    if (m_isHovering == hovering) {
        return;
    }
    m_isHovering = hovering;
    updateAccessory();
    update();
}

void TrackRow::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    updateAccessory();
}

void TrackRow::updateAccessory() {
    const bool showsDot = accessory() == Accessory::resumeDot;
    m_dot->move(width() - kRowHorizontalPadding - ResumeDot::kSize,
                (height() - ResumeDot::kSize) / 2);
    m_dot->setVisible(showsDot);
}

void TrackRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const auto& pal = palette();
    const QRectF bounds(rect());

    // The fill is not faded with a missing file's contents.
    if (m_state.isCurrent) {
        auto fill = Theme::accent(pal);
        fill.setAlphaF(kCurrentFillOpacity);
        Theme::fillPlate(p, bounds, kRowRadius, fill);
    } else if (m_isHovering) {
        // The faint graded fill: the full quaternary of text would outweigh the current row.
        auto fill = Theme::foreground(pal, Theme::Foreground::quaternary);
        fill.setAlphaF(fill.alphaF() * kHoverFillScale);
        Theme::fillPlate(p, bounds, kRowRadius, fill);
    }
    p.setOpacity(m_state.isMissing ? kMissingOpacity : 1);

    // Leading glyph, centred in its frame.
    const QRectF glyphRect(kRowHorizontalPadding, 0, kGlyphWidth, height());
    switch (glyph()) {
    case Glyph::missing:
        Theme::paintSymbol(p, QStringLiteral("exclamationmark.triangle"), glyphRect, 11,
                           Theme::orange(pal));
        break;
    case Glyph::playing:
        Theme::paintSymbol(p, QStringLiteral("speaker.wave.2.fill"), glyphRect, 10,
                           Theme::accent(pal));
        break;
    case Glyph::current:
        Theme::paintSymbol(p, QStringLiteral("pause.fill"), glyphRect, 9, Theme::accent(pal));
        break;
    case Glyph::number:
        p.setFont(Theme::caption2());
        p.setPen(Theme::foreground(pal, Theme::Foreground::tertiary));
        // Two-digit numbers may spill past the frame rather than be clipped.
        p.drawText(glyphRect.adjusted(-4, 0, 4, 0), Qt::AlignCenter,
                   QString::number(m_state.index + 1));
        break;
    }

    // Trailing accessory width.
    qreal accessoryWidth = 0;
    const auto hint = shortcutHint(m_state.index);
    const auto shown = accessory();
    if (shown == Accessory::shortcutHint) {
        p.setFont(Theme::caption2());
        accessoryWidth = QFontMetricsF(Theme::caption2()).horizontalAdvance(*hint);
        p.setPen(Theme::foreground(pal, Theme::Foreground::tertiary));
        p.drawText(
            QRectF(width() - kRowHorizontalPadding - accessoryWidth, 0, accessoryWidth, height()),
            Qt::AlignVCenter | Qt::AlignRight, *hint);
    } else if (shown == Accessory::resumeDot) {
        accessoryWidth = ResumeDot::kSize;
    }

    // Title and artist.
    const qreal textLeft = kRowHorizontalPadding + kGlyphWidth + kRowSpacing;
    const qreal textRight =
        width() - kRowHorizontalPadding - (accessoryWidth > 0 ? accessoryWidth + kMinimumGap : 0);
    const qreal textWidth = std::max<qreal>(0, textRight - textLeft);
    const auto title = titleFont(m_state.isCurrent);
    const QFontMetricsF titleMetrics(title);
    const auto artist = artistOf(m_state.track);
    const QFontMetricsF artistMetrics(Theme::caption2());
    const qreal blockHeight =
        titleMetrics.height() + (artist.isEmpty() ? 0 : 1 + artistMetrics.height());
    qreal y = (height() - blockHeight) / 2;
    p.setFont(title);
    p.setPen(Theme::foreground(pal, Theme::Foreground::primary));
    p.drawText(QRectF(textLeft, y, textWidth, titleMetrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               titleMetrics.elidedText(m_state.track.listTitle(), Qt::ElideMiddle, textWidth));
    if (!artist.isEmpty()) {
        y += titleMetrics.height() + 1;
        p.setFont(Theme::caption2());
        p.setPen(Theme::foreground(pal, Theme::Foreground::secondary));
        p.drawText(QRectF(textLeft, y, textWidth, artistMetrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   artistMetrics.elidedText(artist, Qt::ElideRight, textWidth));
    }
}

// --- TrackListPanel ---

TrackListPanel::TrackListPanel(PlayerViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {
    setFixedWidth(kWidth);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setAccessibleName(QStringLiteral("Track list"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(10, 7, 10, 7);
    headerRow->setSpacing(6);
    m_heading = new QLabel(QStringLiteral("Tracks"), header);
    auto headingFont = Theme::caption();
    headingFont.setWeight(QFont::DemiBold);
    m_heading->setFont(headingFont);
    headerRow->addWidget(m_heading);
    headerRow->addStretch(1);
    m_count = new QLabel(header);
    m_count->setFont(Theme::caption2());
    headerRow->addWidget(m_count);
    m_optionsButton = new QToolButton(header);
    m_optionsButton->setAutoRaise(true);
    m_optionsButton->setFocusPolicy(Qt::NoFocus);
    m_optionsButton->setIconSize(QSize(18, 18));
    m_optionsButton->setAccessibleName(QStringLiteral("Track list options"));
    m_optionsButton->setCursor(Qt::PointingHandCursor);
    headerRow->addWidget(m_optionsButton);
    column->addWidget(header);

    m_optionsMenu = new QMenu(this);
    connect(m_optionsMenu->addAction(QStringLiteral("Add Track…")), &QAction::triggered, this,
            &TrackListPanel::addTrack);
    m_clearSeparator = m_optionsMenu->addSeparator();
    m_clearAction = m_optionsMenu->addAction(QStringLiteral("Clear List"));
    connect(m_clearAction, &QAction::triggered, this, [this] { m_model.positionStore().clear(); });
    // Shown without the menu arrow a menu button would draw.
    connect(m_optionsButton, &QToolButton::clicked, this, [this] {
        m_optionsMenu->popup(m_optionsButton->mapToGlobal(QPoint(0, m_optionsButton->height())));
    });

    m_divider = new QWidget(this);
    m_divider->setFixedHeight(1);
    m_divider->setAutoFillBackground(true);
    column->addWidget(m_divider);

    m_content = new QStackedWidget(this);
    column->addWidget(m_content, 1);

    auto* empty = new QWidget(m_content);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(16, 0, 16, 0);
    emptyColumn->setSpacing(6);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(
        new SymbolView(QStringLiteral("music.note.list"), 22, Theme::Foreground::tertiary, empty),
        0, Qt::AlignHCenter);
    m_emptyText = new QLabel(QStringLiteral("Tracks you open appear here"), empty);
    m_emptyText->setFont(Theme::caption());
    m_emptyText->setAlignment(Qt::AlignHCenter);
    m_emptyText->setWordWrap(true);
    emptyColumn->addWidget(m_emptyText);
    emptyColumn->addStretch(1);
    m_content->addWidget(empty);

    m_scroll = new QScrollArea(m_content);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_rowsHost = new QWidget;
    m_rowsHost->setAutoFillBackground(false);
    m_rowsLayout = new QVBoxLayout(m_rowsHost);
    m_rowsLayout->setContentsMargins(6, 6, 6, 6);
    m_rowsLayout->setSpacing(2);
    m_rowsLayout->addStretch(1);
    m_scroll->setWidget(m_rowsHost);
    m_content->addWidget(m_scroll);

    applyColors();

    connect(&m_model, &PlayerViewModel::recentsChanged, this, &TrackListPanel::refresh);
    auto& player = m_model.player();
    connect(&player, &AudioPlayerController::trackChanged, this, &TrackListPanel::refresh);
    connect(&player, &AudioPlayerController::isPlayingChanged, this, &TrackListPanel::refresh);
    refresh();
}

QString TrackListPanel::countText() const {
    return m_count->text();
}

QList<TrackRow*> TrackListPanel::rows() const {
    return m_rows;
}

bool TrackListPanel::isShowingEmptyState() const {
    return m_content->currentWidget() != m_scroll;
}

void TrackListPanel::refresh() {
    const auto records = m_model.trackList();
    const bool playing = m_model.player().isPlaying();

    QList<TrackRow*> ordered;
    QHash<QString, TrackRow*> byKey;
    for (size_t i = 0; i < records.size(); ++i) {
        const auto& record = records[i].record;
        TrackRow* row = m_rowsByKey.take(record.key);
        if (!row) {
            row = new TrackRow(m_rowsHost);
            connect(row, &TrackRow::openRequested, this,
                    [this](const RecentAudioFile& track) { m_model.openRecent(track); });
            connect(row, &TrackRow::removeRequested, this, [this](const RecentAudioFile& track) {
                m_model.positionStore().removeEntry(track.key);
            });
            connect(row, &TrackRow::revealRequested, this, &TrackListPanel::reveal);
        }
        TrackRow::State state;
        state.track = record;
        state.index = static_cast<int>(i);
        state.isCurrent = records[i].isCurrent;
        state.isPlaying = state.isCurrent && playing;
        state.isMissing = records[i].isMissing;
        row->setState(std::move(state));
        ordered.append(row);
        byKey.insert(record.key, row);
    }

    const QSet<TrackRow*> kept(ordered.cbegin(), ordered.cend());
    for (auto* row : std::as_const(m_rows)) {
        if (!kept.contains(row)) {
            // Later: the row may be the sender of the change that removed it.
            row->hide();
            m_rowsLayout->removeWidget(row);
            row->deleteLater();
        }
    }
    for (auto* row : std::as_const(ordered)) {
        m_rowsLayout->removeWidget(row);
    }
    for (qsizetype i = 0; i < ordered.size(); ++i) {
        m_rowsLayout->insertWidget(static_cast<int>(i), ordered[i]);
        ordered[i]->show();
    }
    m_rows = ordered;
    m_rowsByKey = byKey;

    const bool empty = records.empty();
    m_count->setText(
        QStringLiteral("%1/%2").arg(records.size()).arg(PlaybackPositionStore::capacity));
    m_clearSeparator->setVisible(!empty);
    m_clearAction->setVisible(!empty);
    m_content->setCurrentIndex(empty ? 0 : 1);
}

void TrackListPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A file may have gone while the panel was hidden.
    refresh();
}

void TrackListPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
    }
}

void TrackListPanel::applyColors() {
    // A palette change may arrive while the constructor is still building the parts.
    if (!m_optionsButton || !m_divider) {
        return;
    }
    const auto& pal = palette();
    setTextColor(m_heading, Theme::foreground(pal, Theme::Foreground::secondary));
    setTextColor(m_count, Theme::foreground(pal, Theme::Foreground::tertiary));
    setTextColor(m_emptyText, Theme::foreground(pal, Theme::Foreground::secondary));
    auto dividerPalette = m_divider->palette();
    dividerPalette.setColor(QPalette::Window,
                            Theme::foreground(pal, Theme::Foreground::quaternary));
    m_divider->setPalette(dividerPalette);
    m_optionsButton->setIcon(Theme::icon(QStringLiteral("ellipsis.circle"), 18,
                                         Theme::foreground(pal, Theme::Foreground::secondary)));
}

void TrackListPanel::addTrack() {
    if (const auto url = AudioFileOpener::presentPanel(window())) {
        m_model.open(*url);
    }
}

void TrackListPanel::reveal(const RecentAudioFile& track) {
    // Where the file is now: a renamed file is found through its bookmark.
    FileManagerReveal::reveal(m_model.positionStore().resolve(track).value_or(track.url()));
}

} // namespace lentara
