// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/SymbolView.h"

#include <QPainter>

#include <cmath>

namespace lentara {

SymbolView::SymbolView(const QString& name, qreal size, qreal boxScale, QWidget* parent)
    : QWidget(parent)
    , m_name(name)
    , m_size(size)
    , m_side(static_cast<int>(std::ceil(size * boxScale))) {
    setFixedSize(m_side, m_side);
    setForeground(Theme::Foreground::secondary);
}

void SymbolView::setColor(const QColor& color) {
    if (!m_role && color == m_color) {
        return;
    }
    m_role = nullptr;
    m_color = color;
    update();
}

void SymbolView::setForeground(Theme::Foreground style) {
    setColorRole([style](const QPalette& palette) { return Theme::foreground(palette, style); });
}

void SymbolView::setColorRole(ColorRole role) {
    m_role = std::move(role);
    update();
}

QColor SymbolView::color() const {
    return m_role ? m_role(palette()) : m_color;
}

void SymbolView::setWeight(qreal weight) {
    m_weight = weight;
    update();
}

QSize SymbolView::sizeHint() const {
    return QSize(m_side, m_side);
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_weight != 1) {
        // A lighter weight draws the same shape at a slightly smaller size with thinner lines:
        // the symbols scale their strokes with the size, so scale up the box and down the
        // painter.
        painter.translate(rect().center());
        painter.scale(m_weight, m_weight);
        painter.translate(-rect().center());
    }
    Theme::paintSymbol(painter, m_name, rect(), m_size / m_weight, color());
}

} // namespace lentara
