// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>

namespace lentara {

// A text button on a faint rounded plate, like the header's readouts: its text in the secondary
// style (the accent colour when `accented`), a stronger plate under the pointer, the focus ring
// for the keyboard, faint when disabled. Main thread only.
class PlateButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit PlateButton(const QString& text, QWidget* parent = nullptr);

    void setAccented(bool accented);
    bool isAccented() const { return m_accented; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_accented = false;
    bool m_hovering = false;
};

} // namespace lentara
