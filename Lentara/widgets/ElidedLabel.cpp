// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/ElidedLabel.h"

#include "widgets/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace lentara {

// Paints one line of text cut to the width it is given. The size hint asks for the full text, but
// the Ignored policy and the zero minimum width let a layout choose less, and paintEvent() elides
// afresh each time, so text() stays whole.
ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent)
    : QWidget(parent)
    , m_mode(mode) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    if (text == m_text) {
        return;
    }
    m_text = text;
    // The hint depends on the text; update() alone would repaint without telling the layout.
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor& color) {
    m_color = color;
    update();
}

QSize ElidedLabel::sizeHint() const {
    // Rounded up: 80.3 cut to 80 would elide a text that got its full hint.
    const QFontMetricsF metrics(font());
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(m_text))),
                 static_cast<int>(std::ceil(metrics.height())));
}

QSize ElidedLabel::minimumSizeHint() const {
    return QSize(0, sizeHint().height());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_color.isValid() ? m_color
                                     : Theme::foreground(palette(), Theme::Foreground::primary));
    const QFontMetricsF metrics(font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(m_text, m_mode, width()));
}

} // namespace lentara
