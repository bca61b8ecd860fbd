// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/StatusLine.h"

#include "widgets/Animation.h"
#include "widgets/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace lentara {
namespace {

constexpr int kStatusMs = 150;

} // namespace

StatusLine::StatusLine(QWidget* parent)
    : QWidget(parent)
    , m_fade(easeOut(this, kStatusMs)) {
    setFont(Theme::caption());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_opacity = value.toReal();
        update();
    });
}

void StatusLine::setContent(Kind kind, const QString& text) {
    if (kind == m_kind && text == m_text) {
        return;
    }
    m_kind = kind;
    m_text = kind == Kind::none ? QString() : text;
    setAccessibleName(m_text);
    m_fade->stop();
    if (isVisible()) {
        m_fade->setStartValue(0.0);
        m_fade->setEndValue(1.0);
        m_fade->start();
    } else {
        m_opacity = 1;
    }
    update();
}

QString StatusLine::symbol() const {
    switch (m_kind) {
    case Kind::failure:
        return QStringLiteral("exclamationmark.triangle.fill");
    case Kind::jumpError:
        return QStringLiteral("exclamationmark.circle.fill");
    case Kind::notice:
        return QStringLiteral("info.circle");
    case Kind::none:
        break;
    }
    return QString();
}

QSize StatusLine::sizeHint() const {
    const QFontMetricsF metrics(font());
    return QSize(200, std::max(15, static_cast<int>(std::ceil(metrics.height()))));
}

QSize StatusLine::minimumSizeHint() const {
    return QSize(0, sizeHint().height());
}

void StatusLine::paintEvent(QPaintEvent*) {
    if (m_kind == Kind::none) {
        return;
    }
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    const QColor color = m_kind == Kind::notice
                             ? Theme::foreground(palette(), Theme::Foreground::secondary)
                             : Theme::red(palette());
    const QFontMetricsF metrics(font());
    const qreal iconSize = std::round(metrics.height() * 0.85);
    Theme::paintSymbol(painter, symbol(), QRectF(0, (height() - iconSize) / 2, iconSize, iconSize),
                       iconSize, color);
    const qreal textX = iconSize + 5;
    painter.setFont(font());
    painter.setPen(color);
    painter.drawText(QRectF(textX, 0, width() - textX, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(m_text, Qt::ElideRight, width() - textX));
}

} // namespace lentara
