// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QVariantAnimation;

namespace lentara {

// The dashed accent outline shown while a drag of files hovers over the window; fades in and out
// and lets every event through.
class DropHighlight : public QWidget {
    Q_OBJECT

public:
    explicit DropHighlight(QWidget* parent = nullptr);

    void setShown(bool shown);
    bool isShown() const { return m_shown; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_shown = false;
    qreal m_opacity = 0;
    QVariantAnimation* m_fade;
};

} // namespace lentara
