// SPDX-License-Identifier: GPL-3.0-or-later
#include "tracklist/TrackRow.h"

#include "time/TimeFormatting.h"
#include "tracklist/TrackListPanel.h"
#include "widgets/AccessibleElement.h"
#include "widgets/KeyText.h"
#include "widgets/Theme.h"

#include <QContextMenuEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace lentara {
namespace {

// Row metrics in points.
constexpr int kRowHorizontalPadding = 8;
constexpr int kRowVerticalPadding = 5;
constexpr int kGlyphWidth = 14;
constexpr int kRowSpacing = 8;
// Kept free between the text and the trailing accessory, and only when there is one.
constexpr int kMinimumGap = 4;
constexpr qreal kRowRadius = 6;
// Used for the row's own painting and for the dot, which is a separate widget that the row's
// painter does not reach.
constexpr qreal kMissingOpacity = 0.45;
constexpr qreal kCurrentFillOpacity = 0.16;
constexpr qreal kHoverFillScale = 0.5;

// The whole-number percentage of a progress fraction: two thirds give 66.
int percentage(double progress) {
    // Rounding down keeps 100 for a finished track: 0.999 still gives 99.
    return static_cast<int>(std::floor(progress * 100));
}

// A tooltip shown as written; a name that looks like markup is escaped rather than rendered.
QString tooltipText(const QString& plain) {
    if (!Qt::mightBeRichText(plain)) {
        return plain;
    }
    // Escaping comes first so that the line breaks put in afterwards remain markup. The pre style
    // keeps runs of spaces as they are in the name.
    return QStringLiteral("<p style=\"white-space:pre\">%1</p>")
        .arg(plain.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
}

QFont titleFont(bool current) {
    auto font = Theme::callout();
    font.setWeight(current ? QFont::DemiBold : QFont::Normal);
    return font;
}

QString artistOf(const RecentAudioFile& track) {
    return track.listSubtitle().value_or(QString());
}

} // namespace

// The dot is created before the body runs because setState() at the end already uses it. As a
// child widget it is deleted along with the row.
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
    // Goes through the same path as later updates, so the tooltip, the spoken label and the dot
    // agree with the default state from the start.
    setState(State{});
}

void TrackRow::setState(State state) {
    // Compared before m_state is overwritten. Only the presence of the artist line changes the
    // height: going from an artist to none needs a new layout, going from one artist to another
    // does not.
    const bool heightChanged = artistOf(state.track).isEmpty() != artistOf(m_state.track).isEmpty();
    m_state = std::move(state);
    setToolTip(tooltipText(helpText(m_state)));
    setAccessibleName(accessibilityLabel(m_state));
    AccessibleElement::setSelected(this, m_state.isCurrent);
    // The 0 for a track without progress is not seen, as accessoryFor() shows no dot in that case.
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
    // The digit keys have consecutive codes, so index 4 gives Ctrl+5. The check above keeps the
    // sum between Key_1 and Key_9.
    return keyText(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + index)));
}

QString TrackRow::helpText(const State& state) {
    const auto& track = state.track;
    // A missing file gets only its name and the notice, with neither the stop position nor the
    // shortcut.
    if (state.isMissing) {
        return track.displayName + QStringLiteral(" — can't be found");
    }
    QString text = track.displayName;
    if (const auto progress = track.progress()) {
        // The name is joined on rather than passed through arg(), so a percent sign in it cannot
        // be taken for a placeholder. The flag for clock() depends on the duration, not the
        // position, so it stays the same wherever a long track was stopped.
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
    // Tested before isCurrent because a playing row is current as well and would otherwise be
    // announced as paused.
    if (state.isPlaying) {
        parts << QStringLiteral("now playing");
    } else if (state.isCurrent) {
        parts << QStringLiteral("loaded, paused");
    }
    // Left out for the current row, which announces its playing state instead; the dot follows the
    // same rule. A progress of 0.4 on another row reads "40 percent played".
    if (const auto progress = track.progress(); progress && !state.isCurrent) {
        parts << QStringLiteral("%1 percent played").arg(percentage(*progress));
    }
    return parts.join(QStringLiteral(", "));
}

// The order of the tests is the priority. A missing file shows the warning even if it is current
// or playing, and playing comes before current because both flags are set on a playing row.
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

// Hovering over one of the first nine rows replaces the dot with the hint. From the tenth row on
// there is no hint, so the dot stays under the pointer.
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
    // Only Reveal is turned off for a missing file; Play and Remove stay available.
    reveal->setEnabled(!m_state.isMissing);
    menu->addSeparator();
    auto* remove = menu->addAction(QStringLiteral("Remove from List"));
    remove->setData(static_cast<int>(ContextAction::remove));
    return menu;
}

void TrackRow::activateContextAction(const QAction* action) {
    // exec() gives null when the menu is dismissed without a choice. The data check matters
    // because an empty value would convert to 0, which is ContextAction::play.
    if (!action || !action->isEnabled() || !action->data().isValid()) {
        return;
    }
    // The signals pass a reference, and a receiver may set a new state on this row while it is
    // still being read, so they get a copy.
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
    // Must live until the end of the handler: the chosen action belongs to the menu and is still
    // read by activateContextAction().
    const auto menu = makeContextMenu();
    // Acted on only after the menu's own event loop has ended: the action may remove this row,
    // and its deletion must not run inside that loop while this handler is still on the stack.
    const auto* chosen = menu->exec(event->globalPos());
    activateContextAction(chosen);
}

// Measured with the heavier title font whatever the state, so a row keeps its height when it
// becomes current. That is why setState() looks only at the artist line.
QSize TrackRow::sizeHint() const {
    const QFontMetrics title(titleFont(true));
    int height = title.height();
    if (!artistOf(m_state.track).isEmpty()) {
        // The extra 1 is the gap between the two lines, the same as in paintEvent().
        height += 1 + QFontMetrics(Theme::caption2()).height();
    }
    // The 12 stands for the 6 point margins on both sides of the panel's row layout, which leaves
    // 236 - 12 = 224.
    return {TrackListPanel::kWidth - 12, height + 2 * kRowVerticalPadding};
}

QSize TrackRow::minimumSizeHint() const {
    return {kRowHorizontalPadding * 2 + kGlyphWidth + kRowSpacing + 40, sizeHint().height()};
}

// Limits clicks to the rounded shape that the background fill uses, so the cut-off corners do not
// react.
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

// The accessory takes two steps: the dot is a child widget shown or hidden by updateAccessory(),
// while the hint and the hover fill appear through the repaint.
void TrackRow::setHovering(bool hovering) {
    if (m_isHovering == hovering) {
        return;
    }
    m_isHovering = hovering;
    updateAccessory();
    update();
}

// The dot is not in a layout, so each new size has to place it again.
void TrackRow::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    updateAccessory();
}

void TrackRow::updateAccessory() {
    const bool showsDot = accessory() == Accessory::resumeDot;
    // In a row 224 wide the dot's left edge is at 224 - 8 - 11 = 205, in line with the space
    // paintEvent() keeps free for it.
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
        // Scales the alpha the colour already has instead of replacing it: 0.2 would become 0.1.
        fill.setAlphaF(fill.alphaF() * kHoverFillScale);
        Theme::fillPlate(p, bounds, kRowRadius, fill);
    }
    // Applies to everything painted from here on. The dot gets the same value in setState().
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
        // The hint has a value here, because accessoryFor() chooses shortcutHint only if
        // shortcutHint() returned one for the same index.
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
    // In a row 224 wide the text starts at 8 + 14 + 8 = 30. With the dot it ends at 224 - 8 - 15 =
    // 201, without an accessory at 216.
    const qreal textRight =
        width() - kRowHorizontalPadding - (accessoryWidth > 0 ? accessoryWidth + kMinimumGap : 0);
    // A row too narrow for any text gives 0 rather than a negative width.
    const qreal textWidth = std::max<qreal>(0, textRight - textLeft);
    const auto title = titleFont(m_state.isCurrent);
    const QFontMetricsF titleMetrics(title);
    const auto artist = artistOf(m_state.track);
    const QFontMetricsF artistMetrics(Theme::caption2());
    const qreal blockHeight =
        titleMetrics.height() + (artist.isEmpty() ? 0 : 1 + artistMetrics.height());
    // Title and artist are centred as one block, so a title without an artist sits in the middle
    // of the row.
    qreal y = (height() - blockHeight) / 2;
    p.setFont(title);
    p.setPen(Theme::foreground(pal, Theme::Foreground::primary));
    // Shortening in the middle keeps both the beginning and the end of a long title readable; the
    // artist below loses its end instead.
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

} // namespace lentara
