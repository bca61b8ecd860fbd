// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPainterPath>
#include <QString>

class QPainter;
class QPalette;
class QRectF;
class QWidget;

namespace lentara {

// The shared look of the window's widgets: colours by role taken from the palette (so light and
// dark palettes both read well), the text styles as fonts, the rounded plates behind controls and
// the symbols, drawn in code so that no control depends on an installed icon theme. Sizes are
// device-independent pixels. Main thread only.
namespace Theme {

// Graded foreground styles: the palette's window text at decreasing opacities.
enum class Foreground { primary, secondary, tertiary, quaternary, quinary };

QColor foreground(const QPalette& palette, Foreground level);
// The palette's accent (Qt 6.6+) or highlight colour.
QColor accent(const QPalette& palette);
// Errors; slightly lighter on a dark palette.
QColor red(const QPalette& palette);
// A missing file.
QColor orange(const QPalette& palette);
bool isDark(const QPalette& palette);

// The system font at `pixelSize` with `weight`. `rounded` picks a rounded sans face when one is
// installed, else the system face. Digits of the faces used are tabular.
QFont font(qreal pixelSize, QFont::Weight weight = QFont::Normal, bool rounded = false);
// Text styles.
QFont headline(); // 13, semibold
QFont body();     // 13
QFont callout();  // 12
QFont caption();  // 11
QFont caption2(); // 10

// A rounded rectangle; `radius` in pixels. The same path serves as hit shape.
QPainterPath plate(const QRectF& rect, qreal radius);
void fillPlate(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill);
// The keyboard focus ring of a custom-drawn control: a two-pixel outline just inside `rect`,
// rounded like its plate. `color` is focusRingColor() unless the plate is itself accent-filled.
QColor focusRingColor(const QPalette& palette);
void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color);

// Colours the text of a standard widget (a label, the line of a frame) in one of the colours
// above: sets each role such widgets draw their text or line with.
void setTextColor(QWidget* widget, const QColor& color);

// Symbols by name: "waveform", "play.fill", "pause.fill", "gobackward", "goforward" and the
// numbered "gobackward.N"/"goforward.N" (see hasSymbol), "sidebar.trailing",
// "exclamationmark.triangle.fill", "exclamationmark.triangle", "exclamationmark.circle.fill",
// "info.circle", "minus", "plus", "metronome", "metronome.fill", "music.note.list",
// "ellipsis.circle", "speaker.wave.1", "speaker.wave.2.fill", "speaker.wave.3", "checkmark",
// "xmark", "xmark.circle.fill", "folder", "trash", "play.circle".
bool hasSymbol(const QString& name);
// Paints the symbol centred in `rect` at `pointSize` (the em size of the symbol, like a font size)
// in `color`. An unknown name paints nothing.
void paintSymbol(QPainter& painter, const QString& name, const QRectF& rect, qreal pointSize,
                 const QColor& color);
// The symbol as an icon of `pointSize` in `color`, for buttons and menus; sharp at any device
// pixel ratio.
QIcon icon(const QString& name, qreal pointSize, const QColor& color);

// Assistive technology: makes `widget` one element (its children hidden) of `role` whose value
// text is `value`; its name and description stay the widget's accessible name and description.
// `role` is a QAccessible::Role.
void setAccessibleValue(QWidget* widget, int role, const QString& value);
// The value set by setAccessibleValue, empty when none.
QString accessibleValue(const QWidget* widget);

} // namespace Theme

} // namespace lentara
