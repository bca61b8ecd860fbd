// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "widgets/Theme.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

namespace lentara {

// A symbol of Theme centred in a fixed square box, in one colour: a colour set once, or one read
// from the palette at every paint so that it follows a change between light and dark. Until told
// otherwise it is in the secondary foreground style.
class SymbolView : public QWidget {
    Q_OBJECT

public:
    // The colour to paint with under a palette.
    using ColorRole = std::function<QColor(const QPalette&)>;

    // `size` is the symbol's em size; the box's side is `boxScale` times it, rounded up (the
    // places that show symbols leave them different margins).
    SymbolView(const QString& name, qreal size, qreal boxScale, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    void setForeground(Theme::Foreground style);
    void setColorRole(ColorRole role);
    // The colour it paints with now.
    QColor color() const;
    // Line weight relative to the regular symbol.
    void setWeight(qreal weight);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    qreal m_size;
    int m_side;
    qreal m_weight = 1;
    // Wins over m_color while set.
    ColorRole m_role;
    QColor m_color;
};

} // namespace lentara
