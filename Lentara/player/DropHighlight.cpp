// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/DropHighlight.h"

#include "widgets/Animation.h"
#include "widgets/Theme.h"

#include <QPainter>
#include <QVariantAnimation>

namespace lentara {
namespace {

// Runs one animation whose value is the opacity and takes the widget's visibility from it, so the
// outline hides itself when a fade-out reaches zero. setShown only picks the target and starts the
// animation; each change of value then repaints.
constexpr int kDropMs = 120;

} // namespace

DropHighlight::DropHighlight(QWidget* parent)
    : QWidget(parent)
    , m_fade(easeOut(this, kDropMs)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_opacity = value.toReal();
        setVisible(m_opacity > 0);
        update();
    });
    hide();
}

void DropHighlight::setShown(bool shown) {
    if (shown == m_shown) {
        return;
    }
    m_shown = shown;
    m_fade->stop();
    // Starts from the opacity reached so far: turned back at 0.4 while fading in, the outline goes
    // from 0.4 to 0 without jumping to 1 first.
    m_fade->setStartValue(m_opacity);
    m_fade->setEndValue(shown ? 1.0 : 0.0);
    if (shown) {
        show();
        raise();
    }
    m_fade->start();
}

void DropHighlight::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    QPen pen(Theme::accent(palette()), 2);
    pen.setDashPattern({3.0, 2.0}); // 6 on, 4 off in units of the 2-point width
    pen.setDashOffset(0);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    // The pen is 2 wide and centred on the path, so an inset of 7 puts its outer edge at 6.
    painter.setBrush(Qt::NoBrush);
    // Stroked inside a rectangle inset 6 from the edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(7, 7, -7, -7), 9, 9);
}

} // namespace lentara
