// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

class QToolButton;

namespace lentara {

// A floating panel below the control that opened it, with an arrow pointing at the control. It
// closes on a click elsewhere and on Escape; a click on the opening control only closes it (the
// control would otherwise open it again at once). Subclasses lay out their content below the
// arrow.
//
// Keyboard: its controls take the focus from Tab, never from a click, so that after a click
// Space and the arrows still reach the window's commands. Tab and Shift+Tab cycle through the
// controls without leaving the popover; on a focused button the arrows move to the nearest
// control in that direction and Return or Enter presses it, as Space does.
class Popover : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kRadius = 10;

    // `width` is fixed; `arrowHeight` is the band above the content that the arrow takes.
    Popover(int width, int arrowHeight, QWidget* parent = nullptr);

    // Shows it below `anchor`, its arrow on the anchor's bottom centre, kept on the screen.
    void popUp(QWidget* anchor);
    // Gives the keyboard focus to its first control (opened from the keyboard).
    void focusFirstControl();

    int arrowHeight() const { return m_arrowHeight; }
    // The controls that Tab reaches, in tab order.
    QList<QWidget*> focusableControls() const;

signals:
    void closed();

protected:
    // A flat caption-sized button with an optional symbol before its title, which Tab reaches.
    static QToolButton* captionButton(const QString& title, const QString& symbol, QWidget* parent);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPainterPath outline() const;
    void focusByKeyboard(QWidget* control, Qt::FocusReason reason);
    // Moves the focus from `from` to the nearest control in the arrow's direction.
    bool moveFocus(QWidget* from, int arrowKey);

    int m_arrowHeight;
    int m_arrowX;
    QPointer<QWidget> m_anchor;
};

} // namespace lentara
