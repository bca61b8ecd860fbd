// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/Theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFontDatabase>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPalette>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace lentara::Theme {
namespace {

// Opacity of each graded style over the window background.
constexpr std::array<qreal, 5> kLightOpacity{0.88, 0.56, 0.36, 0.2, 0.08};
// These opacities are picked by the integer value of Foreground in foreground(), so their order
// and count must match that enum, as must the light ones. For example, secondary is index 1, which
// gives 0.56 on a light palette and 0.6 on a dark one.
constexpr std::array<qreal, 5> kDarkOpacity{0.92, 0.6, 0.4, 0.24, 0.11};

// Rounded faces tried in order for the "rounded" design.
const std::array kRoundedFamilies{QStringLiteral("Nunito"), QStringLiteral("Varela Round"),
                                  QStringLiteral("M PLUS Rounded 1c"),
                                  QStringLiteral("Arial Rounded MT Bold")};

QString roundedFamily() {
    // The installed families are searched once, on the first call, and the answer is kept until
    // the process ends, so a font added later is not noticed. The first match in kRoundedFamilies
    // wins. An empty string means none was found, and font() tests for that.
    static const QString family = [] {
        const auto families = QFontDatabase::families();
        for (const auto& candidate : kRoundedFamilies) {
            if (families.contains(candidate)) {
                return candidate;
            }
        }
        return QString();
    }();
    return family;
}

// Numbered skip symbols drawn here.
constexpr std::array kSkipNumbers{5, 10, 15, 30, 45, 60, 75, 90};

// Gives N for a name of the form "prefix.N" when N is one of kSkipNumbers. With the prefix
// "gobackward", "gobackward.15" gives 15, plain "gobackward" fails the test for the dot, and
// "gobackward.20" parses but is not in the list.
std::optional<int> skipNumber(const QString& name, const QString& prefix) {
    if (!name.startsWith(prefix + QLatin1Char('.'))) {
        return std::nullopt;
    }
    bool ok = false;
    // The offset skips the prefix and its dot: for "goforward.30" the prefix is 9 characters long,
    // so the text from index 10 on, "30", is parsed. Text that is empty or not a number clears
    // `ok`.
    const int number = name.mid(prefix.size() + 1).toInt(&ok);
    if (!ok || std::find(kSkipNumbers.begin(), kSkipNumbers.end(), number) == kSkipNumbers.end()) {
        return std::nullopt;
    }
    return number;
}

// Symbols are drawn in a unit box centred on the origin (−0.5…0.5), scaled to the em size.
QPen strokePen(const QColor& color, qreal em, qreal width = 0.085) {
    // The width is a fraction of the em size, so line weight scales with the symbol: at an em of
    // 20 the default 0.085 gives a pen 1.7 units wide.
    QPen pen(color, em * width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// The area a round-capped stroke of `width` along `path` covers.
QPainterPath outline(const QPainterPath& path, qreal width) {
    // Turns a line into an area, because united() and subtracted() work on filled areas and know
    // nothing of pens. Unlike in strokePen(), `width` is in painter units here, so callers
    // multiply by the em size themselves.
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path);
}

// Returns the bar and its dot as one path, so that callers can either fill it or cut it out of
// another shape. With a height h, the bar ends 0.12 h below the centre and the dot begins about
// 0.27 h below it, so the two never overlap.
QPainterPath exclamationMark(QPointF centre, qreal height) {
    QPainterPath mark;
    const qreal w = height * 0.2;
    mark.addRoundedRect(QRectF(centre.x() - w / 2, centre.y() - height / 2, w, height * 0.62),
                        w / 2, w / 2);
    mark.addEllipse(QPointF(centre.x(), centre.y() + height / 2 - w * 0.55), w * 0.62, w * 0.62);
    return mark;
}

// Points up, since y grows downwards: the tip is 0.42 em above the origin and the base 0.38 em
// below it. The corners are sharp here; callers round them with a stroke.
QPainterPath triangle(qreal em) {
    QPainterPath path;
    path.moveTo(0, -0.42 * em);
    path.lineTo(0.47 * em, 0.38 * em);
    path.lineTo(-0.47 * em, 0.38 * em);
    path.closeSubpath();
    return path;
}

// The filled play triangle pointing right: its back edge at `left`, its tip at `right`,
// `halfHeight` above and below the centre, all in em; stroked `strokeWidth` em for round corners.
void paintPlayTriangle(QPainter& p, qreal em, qreal left, qreal right, qreal halfHeight,
                       qreal strokeWidth, const QColor& color) {
    QPainterPath path;
    path.moveTo(left * em, -halfHeight * em);
    path.lineTo(right * em, 0);
    path.lineTo(left * em, halfHeight * em);
    path.closeSubpath();
    // The pen adds half its width around the path. For "play.fill", with the tip at 0.42 and a
    // stroke of 0.09, the ink therefore reaches 0.465 em to the right.
    p.setPen(strokePen(color, em, strokeWidth));
    p.setBrush(color);
    p.drawPath(path);
}

// Both directions come from one set of coordinates, those of the backward arrow; the forward arrow
// is its mirror image. An empty label leaves the circle empty.
void paintCircularArrow(QPainter& p, qreal em, bool forward, const QString& label,
                        const QColor& color) {
    const qreal r = 0.4 * em;
    // Arc from the gap beside the top round to the top, where the head points along it.
    QPainterPath arc;
    const QRectF circle(-r, -r, 2 * r, 2 * r);
    // Angles are in degrees, counter-clockwise from three o'clock. The arc starts at 150 and
    // sweeps 300, so it ends at 450, which is 90, the top; the gap is at the upper left. Without
    // arcMoveTo(), arcTo() would first draw a line from the origin to the start of the arc.
    arc.arcMoveTo(circle, 150);
    arc.arcTo(circle, 150, 300);
    // The mirroring is applied to the paths and not to the painter, so the label drawn at the end
    // still reads the right way round.
    QTransform mirror;
    if (forward) {
        mirror.scale(-1, 1);
    }
    p.setPen(strokePen(color, em, 0.08));
    p.setBrush(Qt::NoBrush);
    p.drawPath(mirror.map(arc));
    // The head is centred on the end of the arc at the top, with its tip to the left, into the
    // gap. The thin pen set below only rounds its corners.
    QPainterPath head;
    head.moveTo(-0.17 * em, -r);
    head.lineTo(0.03 * em, -r - 0.13 * em);
    head.lineTo(0.03 * em, -r + 0.13 * em);
    head.closeSubpath();
    p.setPen(strokePen(color, em, 0.04));
    p.setBrush(color);
    p.drawPath(mirror.map(head));
    if (!label.isEmpty()) {
        // A label of two digits gets a smaller size to fit in the circle. At an em of 24, "15"
        // asks for 7.92 pixels and "5" for 9.12, which font() rounds to 8 and 9.
        QFont f = font(em * (label.size() > 1 ? 0.33 : 0.38), QFont::DemiBold);
        p.setFont(f);
        p.setPen(color);
        // The box runs from 0.8 r above the centre to r below it, so the number sits 0.1 r lower
        // than the middle of the circle, away from the arrow head.
        p.drawText(QRectF(-r, -r * 0.8, 2 * r, 1.8 * r), Qt::AlignCenter, label);
    }
}

// Draws the body, then `waves` arcs on its right. `filled` affects only the body; the brush is
// cleared again before the arcs.
void paintSpeaker(QPainter& p, qreal em, int waves, bool filled, const QColor& color) {
    QPainterPath body;
    body.moveTo(-0.46 * em, -0.12 * em);
    body.lineTo(-0.3 * em, -0.12 * em);
    body.lineTo(-0.1 * em, -0.32 * em);
    body.lineTo(-0.1 * em, 0.32 * em);
    body.lineTo(-0.3 * em, 0.12 * em);
    body.lineTo(-0.46 * em, 0.12 * em);
    body.closeSubpath();
    p.setPen(strokePen(color, em, 0.07));
    p.setBrush(filled ? QBrush(color) : Qt::NoBrush);
    p.drawPath(body);
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < waves; ++i) {
        // The arcs are centred on the front edge of the body at -0.1 em. Three waves have radii of
        // 0.16, 0.29 and 0.42 em, so the outermost reaches 0.32 em to the right of the origin.
        const qreal r = (0.16 + 0.13 * i) * em;
        // drawArc() counts in sixteenths of a degree, unlike QPainterPath::arcTo(). This is a
        // quarter circle from -45 to 45 degrees, open towards the body.
        p.drawArc(QRectF(-0.1 * em - r, -r, 2 * r, 2 * r), -45 * 16, 90 * 16);
    }
}

// Keeps the symbol's name and draws it afresh for each size asked for, rather than scaling a
// bitmap. The colour is fixed on construction, so an icon does not follow a palette change; its
// owner has to create a new one.
class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(QString name, qreal pointSize, QColor color)
        : m_name(std::move(name))
        , m_pointSize(pointSize)
        , m_color(color) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor color = m_color;
        if (mode == QIcon::Disabled) {
            // The fade multiplies the colour's own opacity, so a translucent colour stays in
            // proportion: 0.56 becomes 0.224. The other modes and both states look the same.
            color.setAlphaF(color.alphaF() * 0.4);
        }
        // The symbol shrinks to fit a small rectangle but never grows past its point size: at 16
        // points, a 12 by 20 rectangle gives an em of 12 and a 40 by 40 one gives 16.
        const qreal em = std::min<qreal>(m_pointSize, std::min(rect.width(), rect.height()));
        paintSymbol(*painter, m_name, rect, em, color);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // `size` is in device-independent pixels, so the bitmap is made larger by the ratio and
        // then tagged with it, which lets paint() go on working in logical units. A 16 by 16
        // request at a ratio of 2 gives 32 by 32 real pixels. The transparent fill is needed
        // because a new QPixmap has undefined content.
        const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
        QPixmap pixmap(size * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    // QIcon calls this when it must detach from a shared copy, and it owns the engine returned.
    QIconEngine* clone() const override {
        return new SymbolIconEngine(m_name, m_pointSize, m_color);
    }

private:
    QString m_name;
    qreal m_pointSize;
    QColor m_color;
};

// The value and role are stored as dynamic properties on the widget itself. They are shared by
// setAccessibleValue(), accessibleValue(), the factory and ValueAccessible, and they vanish with
// the widget, so no table has to be cleaned up.
constexpr const char* kValueProperty = "lentaraAccessibleValue";
constexpr const char* kRoleProperty = "lentaraAccessibleRole";

// One element with a value text; the widget's children are not exposed.
class ValueAccessible final : public QAccessibleWidget {
public:
    // The role is handed to the base class once, here, whereas the value is read from the widget
    // at each query.
    ValueAccessible(QWidget* widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role) {}

    // Only the value is answered from the property. Name, description and the rest come from the
    // base class, which reads them from the widget.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            return widget()->property(kValueProperty).toString();
        }
        return QAccessibleWidget::text(t);
    }
    // This and the next two overrides must agree: no children, hence no child at any index and no
    // index for any child.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

QAccessibleInterface* valueAccessibleFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    // Qt offers this factory other objects too. Null means "not mine" and lets Qt use its usual
    // interface, so only widgets that went through setAccessibleValue(), which sets the role
    // property, get the special one.
    if (!widget || !widget->property(kRoleProperty).isValid()) {
        return nullptr;
    }
    return new ValueAccessible(
        widget, static_cast<QAccessible::Role>(widget->property(kRoleProperty).toInt()));
}

} // namespace

void setAccessibleValue(QWidget* widget, int role, const QString& value) {
    // The static makes the factory register once, on the first call, however many widgets use this
    // function.
    static const bool installed = [] {
        QAccessible::installFactory(valueAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Compared before the property is written, since afterwards the two would be equal. An unset
    // property reads as empty text, so a first call with an empty value counts as no change, and
    // neither does a new role alone.
    const bool changed = widget->property(kValueProperty).toString() != value;
    widget->setProperty(kRoleProperty, role);
    widget->setProperty(kValueProperty, value);
    // Sent after both properties are set, because a listener may ask for the value while the event
    // is being handled.
    if (changed && QAccessible::isActive()) {
        QAccessibleEvent event(widget, QAccessible::ValueChanged);
        QAccessible::updateAccessibility(&event);
    }
}

QString accessibleValue(const QWidget* widget) {
    return widget->property(kValueProperty).toString();
}

QColor foreground(const QPalette& palette, Foreground level) {
    QColor color = palette.color(QPalette::WindowText);
    const auto& opacities = isDark(palette) ? kDarkOpacity : kLightOpacity;
    // This replaces the opacity of the palette's colour instead of multiplying it. `level` is used
    // as an index without a check, so it must be a real enumerator.
    color.setAlphaF(opacities[static_cast<size_t>(level)]);
    return color;
}

QColor accent(const QPalette& palette) {
    return palette.color(QPalette::Highlight);
}

QColor red(const QPalette& palette) {
    return isDark(palette) ? QColor(255, 99, 88) : QColor(218, 40, 32);
}

QColor orange(const QPalette& palette) {
    return isDark(palette) ? QColor(255, 164, 38) : QColor(214, 112, 0);
}

// Judged from the window colour of the palette passed in, not from a system setting, so a widget
// with its own palette is judged by that one. Lightness runs from 0 to 255: a window of (40, 40,
// 40) has 40 and is dark, one of exactly 128 is light.
bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

QFont font(qreal pixelSize, QFont::Weight weight, bool rounded) {
    QFont result = QApplication::font();
    if (rounded && !roundedFamily().isEmpty()) {
        result.setFamily(roundedFamily());
    }
    // Qt takes whole pixels, so the size is rounded to the nearest: 7.92 becomes 8. Setting a
    // pixel size replaces the point size that the application font may carry.
    result.setPixelSize(static_cast<int>(std::lround(pixelSize)));
    result.setWeight(weight);
    return result;
}

// The text styles all go through font(), so they share the application's family and differ only in
// size and weight.
QFont headline() {
    return font(13, QFont::DemiBold);
}

QFont body() {
    return font(13);
}

QFont callout() {
    return font(12);
}

QFont caption() {
    return font(11);
}

QFont caption2() {
    return font(10);
}

// Qt limits the radius to half of each side, so a large radius gives a capsule rather than a
// broken outline.
QPainterPath plate(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void fillPlate(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill) {
    if (fill.alpha() == 0) {
        return;
    }
    // Saving and restoring leaves the caller's pen, brush and antialiasing setting as they were.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(plate(rect, radius));
    painter.restore();
}

QColor focusRingColor(const QPalette& palette) {
    QColor color = accent(palette);
    color.setAlphaF(0.75);
    return color;
}

void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color) {
    constexpr qreal kWidth = 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, kWidth));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the path is moved in by half the pen width to keep the ring
    // within `rect`. For a rectangle from 0 to 100 the path runs from 1 to 99 and the ink from 0
    // to 100. The radius shrinks by the same amount, so the outer edge keeps the plate's curve;
    // max() keeps it from going negative.
    const QRectF inner = rect.adjusted(kWidth / 2, kWidth / 2, -kWidth / 2, -kWidth / 2);
    painter.drawPath(plate(inner, std::max<qreal>(0, radius - kWidth / 2)));
    painter.restore();
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    // Without a colour group, setColor() changes the active, inactive and disabled groups alike,
    // so a disabled widget shows this colour too. Later calls of foreground() with this widget's
    // palette start from it.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

bool hasSymbol(const QString& name) {
    // This list and the branches of paintSymbol() have to be kept in step by hand: a new symbol
    // needs an entry in both. The numbered skip symbols are not listed, as skipNumber() recognises
    // them.
    static const QStringList known{
        QStringLiteral("waveform"),
        QStringLiteral("play.fill"),
        QStringLiteral("pause.fill"),
        QStringLiteral("gobackward"),
        QStringLiteral("goforward"),
        QStringLiteral("sidebar.trailing"),
        QStringLiteral("exclamationmark.triangle.fill"),
        QStringLiteral("exclamationmark.triangle"),
        QStringLiteral("exclamationmark.circle.fill"),
        QStringLiteral("info.circle"),
        QStringLiteral("minus"),
        QStringLiteral("plus"),
        QStringLiteral("metronome"),
        QStringLiteral("metronome.fill"),
        QStringLiteral("music.note.list"),
        QStringLiteral("ellipsis.circle"),
        QStringLiteral("speaker.wave.1"),
        QStringLiteral("speaker.wave.2.fill"),
        QStringLiteral("speaker.wave.3"),
        QStringLiteral("checkmark"),
        QStringLiteral("xmark"),
        QStringLiteral("xmark.circle.fill"),
        QStringLiteral("folder"),
        QStringLiteral("trash"),
        QStringLiteral("play.circle"),
    };
    return known.contains(name) || skipNumber(name, QStringLiteral("gobackward")) ||
           skipNumber(name, QStringLiteral("goforward"));
}

void paintSymbol(QPainter& p, const QString& name, const QRectF& rect, qreal em,
                 const QColor& color) {
    // The painter's state is saved first because the branches change pen, brush and origin freely.
    // None of them returns early, so the restore at the end is always reached.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.translate(rect.center());
    // The default pen and empty brush serve the branches that set none of their own, such as
    // "minus", "plus" and "xmark".
    p.setPen(strokePen(color, em));
    p.setBrush(Qt::NoBrush);

    if (name == QLatin1String("waveform")) {
        static constexpr std::array<qreal, 9> heights{0.18, 0.42, 0.72, 0.5, 0.9,
                                                      0.6,  0.34, 0.56, 0.22};
        p.setPen(strokePen(color, em, 0.075));
        // Nine bars 0.11 em apart run from -0.44 to 0.44, so the fifth stands at the centre. The
        // table holds full heights; half goes above the middle and half below, so 0.9 spans -0.45
        // to 0.45 em.
        for (size_t i = 0; i < heights.size(); ++i) {
            const qreal x = (-0.44 + 0.11 * static_cast<qreal>(i)) * em;
            const qreal h = heights[i] * em / 2;
            p.drawLine(QPointF(x, -h), QPointF(x, h));
        }
    } else if (name == QLatin1String("play.fill")) {
        paintPlayTriangle(p, em, -0.28, 0.42, 0.4, 0.09, color);
    } else if (name == QLatin1String("pause.fill")) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // Each bar is 0.22 em wide: one from -0.3 to -0.08, the other from 0.08 to 0.3,
        // symmetrical around a gap of 0.16 em.
        const qreal w = 0.22 * em;
        const qreal r = 0.06 * em;
        p.drawRoundedRect(QRectF(-0.3 * em, -0.42 * em, w, 0.84 * em), r, r);
        p.drawRoundedRect(QRectF(0.08 * em, -0.42 * em, w, 0.84 * em), r, r);
    } else if (name.startsWith(QLatin1String("gobackward")) ||
               name.startsWith(QLatin1String("goforward"))) {
        // The prefix settles the direction and skipNumber() the label: "goforward.30" gives a
        // forward arrow around "30", plain "goforward" one with no label.
        const bool forward = name.startsWith(QLatin1String("goforward"));
        const auto number =
            skipNumber(name, forward ? QStringLiteral("goforward") : QStringLiteral("gobackward"));
        paintCircularArrow(p, em, forward, number ? QString::number(*number) : QString(), color);
    } else if (name == QLatin1String("sidebar.trailing")) {
        p.setPen(strokePen(color, em, 0.075));
        p.drawRoundedRect(QRectF(-0.46 * em, -0.36 * em, 0.92 * em, 0.72 * em), 0.12 * em,
                          0.12 * em);
        // The divider leaves a panel 0.3 em wide on the right, and the three short lines below lie
        // inside it.
        p.drawLine(QPointF(0.16 * em, -0.36 * em), QPointF(0.16 * em, 0.36 * em));
        p.setPen(strokePen(color, em, 0.06));
        for (const qreal y : {-0.18, -0.04, 0.1}) {
            p.drawLine(QPointF(0.26 * em, y * em), QPointF(0.36 * em, y * em));
        }
    } else if (name == QLatin1String("exclamationmark.triangle.fill")) {
        // Joining the triangle with its own outline widens it by 0.06 em all round and rounds its
        // corners. This is done on the path, not with a pen, because the mark has to be cut from
        // the final shape.
        const auto shape = triangle(em).united(outline(triangle(em), em * 0.12));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // The mark is a real hole, so whatever lies behind the symbol shows through it and no
        // second colour is needed.
        p.drawPath(shape.subtracted(exclamationMark(QPointF(0, 0.06 * em), 0.5 * em)));
    } else if (name == QLatin1String("exclamationmark.triangle")) {
        p.drawPath(triangle(em));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(exclamationMark(QPointF(0, 0.06 * em), 0.44 * em));
    } else if (name == QLatin1String("exclamationmark.circle.fill")) {
        QPainterPath disc;
        disc.addEllipse(QPointF(0, 0), 0.46 * em, 0.46 * em);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(disc.subtracted(exclamationMark(QPointF(0, 0), 0.52 * em)));
    } else if (name == QLatin1String("info.circle")) {
        p.setPen(strokePen(color, em, 0.07));
        p.drawEllipse(QPointF(0, 0), 0.42 * em, 0.42 * em);
        p.setPen(strokePen(color, em, 0.09));
        // The stem's round cap reaches up to -0.065 em and the dot ends at -0.13 em, which leaves
        // a clear gap between them.
        p.drawLine(QPointF(0, -0.02 * em), QPointF(0, 0.22 * em));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(0, -0.19 * em), 0.06 * em, 0.06 * em);
    } else if (name == QLatin1String("minus")) {
        p.drawLine(QPointF(-0.34 * em, 0), QPointF(0.34 * em, 0));
    } else if (name == QLatin1String("plus")) {
        p.drawLine(QPointF(-0.34 * em, 0), QPointF(0.34 * em, 0));
        p.drawLine(QPointF(0, -0.34 * em), QPointF(0, 0.34 * em));
    } else if (name == QLatin1String("metronome") || name == QLatin1String("metronome.fill")) {
        const bool filled = name.endsWith(QLatin1String(".fill"));
        QPainterPath body;
        body.moveTo(-0.12 * em, -0.44 * em);
        body.lineTo(0.12 * em, -0.44 * em);
        body.lineTo(0.36 * em, 0.42 * em);
        body.lineTo(-0.36 * em, 0.42 * em);
        body.closeSubpath();
        QPainterPath arm;
        // Two separate strokes in one path: the swinging arm and the horizontal bar. The second
        // moveTo() keeps them from being joined.
        arm.moveTo(0, 0.24 * em);
        arm.lineTo(0.22 * em, -0.3 * em);
        arm.moveTo(-0.24 * em, 0.24 * em);
        arm.lineTo(0.24 * em, 0.24 * em);
        if (filled) {
            // The outline has the same width as the pen of the unfilled form, so both forms have
            // the same outer size. The arm is then cut out instead of drawn.
            const auto shape = body.united(outline(body, em * 0.075));
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawPath(shape.subtracted(outline(arm, em * 0.075)));
        } else {
            p.setPen(strokePen(color, em, 0.075));
            p.drawPath(body);
            p.drawPath(arm);
        }
    } else if (name == QLatin1String("music.note.list")) {
        p.setPen(strokePen(color, em, 0.075));
        // The three list lines get shorter downwards, ending at 0.1, 0 and -0.12 em, while the
        // note's head begins at 0.1 em on the right.
        p.drawLine(QPointF(-0.44 * em, -0.3 * em), QPointF(0.1 * em, -0.3 * em));
        p.drawLine(QPointF(-0.44 * em, -0.08 * em), QPointF(0.0 * em, -0.08 * em));
        p.drawLine(QPointF(-0.44 * em, 0.14 * em), QPointF(-0.12 * em, 0.14 * em));
        p.drawLine(QPointF(0.36 * em, 0.3 * em), QPointF(0.36 * em, -0.4 * em));
        p.drawLine(QPointF(0.36 * em, -0.4 * em), QPointF(0.48 * em, -0.3 * em));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(0.24 * em, 0.3 * em), 0.14 * em, 0.11 * em);
    } else if (name == QLatin1String("ellipsis.circle")) {
        p.setPen(strokePen(color, em, 0.07));
        p.drawEllipse(QPointF(0, 0), 0.42 * em, 0.42 * em);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (const qreal x : {-0.2, 0.0, 0.2}) {
            p.drawEllipse(QPointF(x * em, 0), 0.055 * em, 0.055 * em);
        }
    } else if (name == QLatin1String("speaker.wave.1")) {
        paintSpeaker(p, em, 1, false, color);
    } else if (name == QLatin1String("speaker.wave.2.fill")) {
        paintSpeaker(p, em, 2, true, color);
    } else if (name == QLatin1String("speaker.wave.3")) {
        paintSpeaker(p, em, 3, false, color);
    } else if (name == QLatin1String("checkmark")) {
        QPainterPath path;
        // One path rather than two lines, so the corner is a single round join and a translucent
        // colour is not laid on twice there.
        path.moveTo(-0.36 * em, 0.02 * em);
        path.lineTo(-0.1 * em, 0.3 * em);
        path.lineTo(0.38 * em, -0.32 * em);
        p.setPen(strokePen(color, em, 0.1));
        p.drawPath(path);
    } else if (name == QLatin1String("xmark")) {
        p.drawLine(QPointF(-0.3 * em, -0.3 * em), QPointF(0.3 * em, 0.3 * em));
        p.drawLine(QPointF(0.3 * em, -0.3 * em), QPointF(-0.3 * em, 0.3 * em));
    } else if (name == QLatin1String("xmark.circle.fill")) {
        QPainterPath disc;
        disc.addEllipse(QPointF(0, 0), 0.46 * em, 0.46 * em);
        QPainterPath cross;
        cross.moveTo(-0.16 * em, -0.16 * em);
        cross.lineTo(0.16 * em, 0.16 * em);
        cross.moveTo(0.16 * em, -0.16 * em);
        cross.lineTo(-0.16 * em, 0.16 * em);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(disc.subtracted(outline(cross, em * 0.09)));
    } else if (name == QLatin1String("folder")) {
        QPainterPath path;
        path.moveTo(-0.46 * em, 0.34 * em);
        path.lineTo(-0.46 * em, -0.32 * em);
        path.lineTo(-0.14 * em, -0.32 * em);
        path.lineTo(-0.04 * em, -0.2 * em);
        path.lineTo(0.46 * em, -0.2 * em);
        path.lineTo(0.46 * em, 0.34 * em);
        path.closeSubpath();
        p.setPen(strokePen(color, em, 0.075));
        p.drawPath(path);
    } else if (name == QLatin1String("trash")) {
        p.setPen(strokePen(color, em, 0.075));
        p.drawLine(QPointF(-0.4 * em, -0.3 * em), QPointF(0.4 * em, -0.3 * em));
        p.drawLine(QPointF(-0.12 * em, -0.42 * em), QPointF(0.12 * em, -0.42 * em));
        QPainterPath can;
        // The can is left open at the top, because the lid line already runs across it at -0.3 em.
        can.moveTo(-0.3 * em, -0.3 * em);
        can.lineTo(-0.24 * em, 0.44 * em);
        can.lineTo(0.24 * em, 0.44 * em);
        can.lineTo(0.3 * em, -0.3 * em);
        p.drawPath(can);
    } else if (name == QLatin1String("play.circle")) {
        p.setPen(strokePen(color, em, 0.07));
        p.drawEllipse(QPointF(0, 0), 0.44 * em, 0.44 * em);
        // With the back edge at -0.1 and the tip at 0.2, the triangle's centre of gravity falls on
        // the centre of the circle: (-0.1 - 0.1 + 0.2) / 3 = 0.
        paintPlayTriangle(p, em, -0.1, 0.2, 0.18, 0.05, color);
    }
    p.restore();
}

QIcon icon(const QString& name, qreal pointSize, const QColor& color) {
    // The QIcon takes ownership of the engine.
    return QIcon(new SymbolIconEngine(name, pointSize, color));
}

} // namespace lentara::Theme
