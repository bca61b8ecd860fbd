// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/Popover.h"

#include "widgets/Theme.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>

namespace lentara {

// Shows a panel under an anchor widget, shaped as a rounded body with an arrow, and keeps the
// keyboard inside it. popUp() places the panel and sets m_arrowX, from which outline() makes the
// window mask and paintEvent() the border. showEvent() makes the popover an event filter on its
// buttons, which sends arrow keys to moveFocus(), while Tab goes through focusNextPrevChild();
// both choose from focusableControls(). Closing deletes the object, so a plain pointer to it
// dangles afterwards.
Popover::Popover(int width, int arrowHeight, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
    , m_arrowHeight(arrowHeight)
    , m_arrowX(width / 2) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(width);
}

QToolButton* Popover::captionButton(const QString& title, const QString& symbol, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(title);
    button->setFont(Theme::caption());
    button->setAutoRaise(true);
    // Tab reaches it; a click leaves Space to play and pause.
    button->setFocusPolicy(Qt::TabFocus);
    if (!symbol.isEmpty()) {
        // `parent` is dereferenced here, so a button with a symbol needs one; the colour is read
        // from its palette once, at creation.
        button->setIcon(Theme::icon(
            symbol, 10, Theme::foreground(parent->palette(), Theme::Foreground::primary)));
        button->setIconSize(QSize(10, 10));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    return button;
}

void Popover::popUp(QWidget* anchor) {
    m_anchor = anchor;
    adjustSize();
    const QPoint anchorBottom = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
    QPoint topLeft(anchorBottom.x() - width() / 2, anchorBottom.y());
    if (const auto* screen = anchor->screen()) {
        const QRect available = screen->availableGeometry();
        // On a screen from 0 to 1919, a panel 300 wide keeps its left edge between 4 and 1615. The
        // std::max covers a screen narrower than the panel, since std::clamp needs an upper bound
        // no lower than the lower one.
        topLeft.setX(std::clamp(topLeft.x(), available.left() + 4,
                                std::max(available.left() + 4, available.right() - width() - 4)));
    }
    // Keeps the arrow on the anchor after the panel was shifted: with the anchor's centre at 50
    // and the panel moved to 4, the arrow is at 46. The margin holds the tip off the corners and
    // needs a panel at least 40 wide.
    m_arrowX = std::clamp(anchorBottom.x() - topLeft.x(), 20, width() - 20);
    move(topLeft);
    show();
    // m_arrowX can change without a resize, so the mask from resizeEvent() may be missing or show
    // the old arrow.
    setMask(QRegion(outline().toFillPolygon().toPolygon()));
}

void Popover::focusFirstControl() {
    const auto controls = focusableControls();
    if (!controls.isEmpty()) {
        focusByKeyboard(controls.front(), Qt::TabFocusReason);
    }
}

void Popover::focusByKeyboard(QWidget* control, Qt::FocusReason reason) {
    // The styles draw a focus frame only once the focus has moved by keyboard; the toolkit marks
    // that during its own Tab handling, not when the popover moves the focus itself.
    setAttribute(Qt::WA_KeyboardFocusChange);
    control->setFocus(reason);
}

QList<QWidget*> Popover::focusableControls() const {
    QList<QWidget*> controls;
    // The focus chain is a ring, so the walk ends on returning to the popover. isVisibleTo() also
    // works before the popover is shown, and a control with a focus proxy is skipped because the
    // proxy would take the focus instead.
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus &&
            w->isVisibleTo(this) && w->isEnabled() && !w->focusProxy()) {
            controls.append(w);
        }
    }
    return controls;
}

bool Popover::focusNextPrevChild(bool next) {
    // Tab stays inside: the window below is not part of the popover.
    const auto controls = focusableControls();
    if (controls.isEmpty()) {
        return false;
    }
    const auto count = controls.size();
    const auto at = controls.indexOf(focusWidget());
    // Adding count - 1 steps back without going negative: of 4 controls, Shift+Tab from 0 gives 3
    // % 4 = 3, and Tab from 3 gives 4 % 4 = 0. With the focus on none of them, Tab starts at the
    // first and Shift+Tab at the last.
    const auto to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    focusByKeyboard(controls[to], next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool Popover::moveFocus(QWidget* from, int arrowKey) {
    const QPoint origin = from->mapTo(this, from->rect().center());
    QWidget* best = nullptr;
    int bestScore = 0;
    for (QWidget* candidate : focusableControls()) {
        if (candidate == from) {
            continue;
        }
        const QPoint d = candidate->mapTo(this, candidate->rect().center()) - origin;
        const bool horizontal = arrowKey == Qt::Key_Left || arrowKey == Qt::Key_Right;
        const int along = horizontal ? (arrowKey == Qt::Key_Right ? d.x() : -d.x())
                                     : (arrowKey == Qt::Key_Down ? d.y() : -d.y());
        const int across = std::abs(horizontal ? d.y() : d.x());
        // Drops controls level with or behind the start, so the arrows do not wrap round.
        if (along <= 0) {
            continue;
        }
        // Straight on first: a control in the same row (or column) beats a nearer one beside it.
        const int score = along + 4 * across;
        // For the right arrow, a control 100 to the right in the same row scores 100, and one 40
        // right and 20 down scores 40 + 80 = 120, so the first wins. On a tie the earlier in tab
        // order stays.
        if (!best || score < bestScore) {
            best = candidate;
            bestScore = score;
        }
    }
    if (!best) {
        return false;
    }
    focusByKeyboard(best, Qt::TabFocusReason);
    return true;
}

bool Popover::eventFilter(QObject* watched, QEvent* event) {
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (event->type() != QEvent::KeyPress || !button || !button->hasFocus()) {
        return QWidget::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag is let through because keypad Enter carries it, as do arrow keys on macOS.
    if (key->modifiers() & ~Qt::KeypadModifier) {
        return false;
    }
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        button->animateClick();
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        moveFocus(button, key->key());
        // Consumed even if no control was found, so QAbstractButton's own arrow handling does not
        // run.
        return true;
    default:
        return false;
    }
}

void Popover::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs at show time to include the buttons a subclass made in its constructor; one added later
    // gets no filter until another show.
    for (auto* button : findChildren<QAbstractButton*>()) {
        button->removeEventFilter(this);
        button->installEventFilter(this);
    }
}

void Popover::mousePressEvent(QMouseEvent* event) {
    // A popup also receives presses outside its rectangle, and the base handler closes it on them.
    // Qt may then replay the press to the widget below, so the attribute must be set before that
    // call.
    if (!rect().contains(event->position().toPoint()) && m_anchor &&
        m_anchor->rect().contains(m_anchor->mapFromGlobal(event->globalPosition().toPoint()))) {
        setAttribute(Qt::WA_NoMouseReplay);
    }
    QWidget::mousePressEvent(event);
}

QPainterPath Popover::outline() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(0, m_arrowHeight, width(), height() - m_arrowHeight), kRadius,
                        kRadius);
    QPainterPath arrow;
    // The arrow's base reaches one pixel into the body so that the union leaves no gap. With a
    // height of 8 and m_arrowX at 150 it runs from (140, 9) over (150, 0) to (160, 9).
    arrow.moveTo(m_arrowX - m_arrowHeight - 2, m_arrowHeight + 1);
    arrow.lineTo(m_arrowX, 0);
    arrow.lineTo(m_arrowX + m_arrowHeight + 2, m_arrowHeight + 1);
    arrow.closeSubpath();
    return path.united(arrow);
}

void Popover::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    setMask(QRegion(outline().toFillPolygon().toPolygon()));
}

void Popover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor window = palette().color(QPalette::Window);
    // Fills the whole rectangle; the mask cuts it to the outline.
    painter.fillRect(rect(), Theme::isDark(palette()) ? window.lighter(125) : window.lighter(104));
    painter.setPen(QPen(Theme::foreground(palette(), Theme::Foreground::tertiary), 1));
    painter.setBrush(Qt::NoBrush);
    // Half a pixel in, so that the one-pixel line lies inside the mask.
    const QRectF body =
        QRectF(0, m_arrowHeight, width(), height() - m_arrowHeight).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath edge;
    edge.addRoundedRect(body, kRadius - 0.5, kRadius - 0.5);
    QPainterPath arrow;
    arrow.moveTo(m_arrowX - m_arrowHeight - 2, m_arrowHeight + 1);
    arrow.lineTo(m_arrowX, 0.5);
    arrow.lineTo(m_arrowX + m_arrowHeight + 2, m_arrowHeight + 1);
    arrow.closeSubpath();
    painter.drawPath(edge.united(arrow));
}

void Popover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Tied to hiding, so it does not depend on what dismissed the panel.
    emit closed();
}

} // namespace lentara
