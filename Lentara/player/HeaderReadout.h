// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace lentara {

class Popover;

// A readout of the header on a faint plate ("1.00×", "+2"). A click opens its popover once the
// double-click interval has passed without a second click; a double click resets the value
// instead. Main thread only.
class HeaderReadout : public QWidget {
    Q_OBJECT

public:
    virtual QString text() const = 0;

    bool isShowingPopover() const { return m_isShowingPopover; }
    void setShowingPopover(bool showing);

    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    explicit HeaderReadout(QWidget* parent = nullptr);

    static QFont readoutFont();
    // The plate around a text `textWidth` wide.
    static QSize plateSize(qreal textWidth);

    // The open popover, or null.
    Popover* shownPopover() const { return m_popover; }

    virtual QColor textColor() const = 0;
    virtual Popover* makePopover() = 0;
    // What a double click does.
    virtual void reset() = 0;

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool m_isShowingPopover = false;
    bool m_pressInside = false;
    QTimer m_singleClick;
    QPointer<Popover> m_popover;
};

} // namespace lentara
