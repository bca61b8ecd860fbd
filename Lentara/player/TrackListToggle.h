// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>

namespace lentara {

// The small button at the window's top corner that shows or hides the track list.
class TrackListToggle : public QAbstractButton {
    Q_OBJECT

public:
    explicit TrackListToggle(QWidget* parent = nullptr);

    void setShowing(bool showing);
    bool isShowing() const { return m_isShowing; }
    bool isHovering() const { return m_isHovering; }

    QSize sizeHint() const override { return {22, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_isShowing = false;
    bool m_isHovering = false;
};

} // namespace lentara
