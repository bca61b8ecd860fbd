#pragma once

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

namespace lentara {

// A floating panel below the control that opened it, with an arrow pointing at the control. It
// closes on a click elsewhere; a click on the opening control only closes it (the control
// would otherwise open it again at once). Subclasses lay out their content below the arrow.
class Popover : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kRadius = 10;

    // `width` is fixed; `arrowHeight` is the band above the content that the arrow takes.
    Popover(int width, int arrowHeight, QWidget* parent = nullptr);

    // Shows it below `anchor`, its arrow on the anchor's bottom centre, kept on the screen.
    void popUp(QWidget* anchor);

    int arrowHeight() const { return m_arrowHeight; }

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPainterPath outline() const;

    int m_arrowHeight;
    int m_arrowX;
    QPointer<QWidget> m_anchor;
};

} // namespace lentara
