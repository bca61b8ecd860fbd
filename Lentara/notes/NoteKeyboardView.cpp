// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/NoteKeyboardView.h"

#include "notes/NoteNames.h"
#include "widgets/Theme.h"

#include <QEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace lentara {

namespace {

// The spectrum's share of the height; the keys take the rest.
constexpr double kBandShare = 0.42;
// Pixels between the band and the keys that belong to neither rectangle; the window's colour shows
// there.
constexpr double kBandGap = 3;
// Levels this far below the reference are dark; the reference falls this much a frame after a
// loud moment, and never below kQuietest.
constexpr float kBrightRange = 48;
constexpr float kReferenceFall = 0.4f;
constexpr float kQuietest = -60;
// A wheel's notch scrolls this many white keys; with Ctrl it zooms by this factor.
constexpr double kScrollPerNotch = 2;
constexpr double kZoomPerNotch = 1.15;

// Blends alpha as well as the colour channels. `t` is clamped, so 0 or less gives `a` and 1 or
// more gives `b`.
QColor mix(const QColor& a, const QColor& b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

struct KeyColours {
    QColor white;
    QColor black;
    QColor edge;
    QColor label;
};

// Keys look like keys in either palette; on a dark one the white keys are dimmed so that they
// do not glare.
KeyColours keyColours(const QPalette& palette) {
    if (Theme::isDark(palette))
        return {QColor(200, 200, 205), QColor(24, 24, 26), QColor(0, 0, 0, 140),
                QColor(70, 70, 76)};
    return {QColor(252, 252, 252), QColor(40, 40, 44), QColor(0, 0, 0, 70), QColor(120, 120, 126)};
}

} // namespace

NoteKeyboardView::NoteKeyboardView(QWidget* parent)
    : QWidget(parent) {
    // Qt no longer clears the widget before a paint, so paintEvent() has to cover the whole dirty
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setToolTip(QStringLiteral("Scroll to move along the keyboard, Ctrl+scroll to zoom; "
                              "double-click for the whole keyboard"));
    m_layout.fit(std::nullopt);
}

void NoteKeyboardView::setContent(std::span<const float> levels, double shift,
                                  std::vector<SoundingNote> notes, std::optional<MusicalKey> key) {
    // The keys change only with the notes lit; at most frames only the spectrum above them does,
    // and only its strip is painted again.
    auto keysOf = [](const std::vector<SoundingNote>& lit) {
        std::vector<long> keys;
        for (const SoundingNote& note : lit)
            keys.push_back(std::lround(note.pitch));
        return keys;
    };
    // Compared by nearest key, before m_notes is replaced: a pitch drifting from 60.2 to 60.4
    // stays on key 60 and costs no full repaint. Its name then stays where it was last drawn. The
    // musical key counts because it can change how a note is spelled.
    const bool keysChanged =
        keysOf(notes) != keysOf(m_notes) || key != m_key || (notes.empty() != m_notes.empty());
    m_levels.assign(levels.begin(), levels.end());
    m_shift = shift;
    m_notes = std::move(notes);
    m_key = key;
    float loudest = kQuietest;
    for (const float level : m_levels)
        loudest = std::max(loudest, level);
    // Rises at once with a louder frame but sinks slowly, so a short pause does not blow faint
    // noise up to full brightness. From −20, about 100 silent frames bring it down to −60, where
    // `loudest` holds it.
    m_reference = std::max(loudest, m_reference - kReferenceFall);
    if (keysChanged) {
        // Only the names are cached with the notes; lit keys are drawn afresh in each paint that
        // touches the keys, so m_keys stays valid.
        m_names = QPixmap();
        update();
    } else {
        update(bandRect().toAlignedRect());
    }
}

void NoteKeyboardView::setFittedNotes(std::optional<std::pair<double, double>> notes) {
    if (notes == m_fitted)
        return;
    // Remembered even while the user's own view is kept, so that a later fit() uses the newest
    // range.
    m_fitted = notes;
    if (!m_moved)
        fit();
}

void NoteKeyboardView::fit() {
    // Hands the view back to setFittedNotes(), which refits it only while this flag is false.
    m_moved = false;
    m_layout.fit(m_fitted);
    invalidateKeys();
}

void NoteKeyboardView::showWhole() {
    m_moved = true;
    m_layout.showWhole();
    invalidateKeys();
}

// Linear from white-key units to widget pixels. With units 28 to 42 in view over 700 pixels, pitch
// 60 has its centre at 35.5 and lands at (35.5 − 28) / 14 × 700 = 375. Pitches beyond the keyboard
// are held at its ends by unitsOf().
double NoteKeyboardView::xOf(double pitch) const {
    const QRectF keys = keysRect();
    return keys.left() +
           (KeyboardLayout::unitsOf(pitch) - m_layout.from()) / m_layout.span() * keys.width();
}

QRectF NoteKeyboardView::bandRect() const {
    // Rounded exactly as in keysRect(), so the two stay in step: at height 100 the band covers 0
    // to 39 and the keys 42 to 100.
    const double band = std::round(height() * kBandShare);
    return QRectF(0, 0, width(), band - kBandGap);
}

QRectF NoteKeyboardView::keysRect() const {
    const double band = std::round(height() * kBandShare);
    return QRectF(0, band, width(), height() - band);
}

// Must follow a change of view, size, palette or font, since the pixmaps have all of these painted
// in. The bin edges go too: paintSpectrum() checks them only against the number of levels and the
// shift, and would not notice a new view or width.
void NoteKeyboardView::invalidateKeys() {
    m_keys = QPixmap();
    m_names = QPixmap();
    m_binEdges.clear();
    update();
}

void NoteKeyboardView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    invalidateKeys();
}

void NoteKeyboardView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        invalidateKeys();
}

// Paints in layers: window colour, cached keys, spectrum, lit keys, cached names. The names come
// last so that the spectrum, redrawn in each paint, does not cover them.
void NoteKeyboardView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const auto picture = [this](QPixmap& pixmap, auto paint) {
        if (pixmap.isNull()) {
            // Held in device pixels, so that the keys and names stay sharp on a scaled screen.
            pixmap = QPixmap(size() * devicePixelRatioF());
            pixmap.setDevicePixelRatio(devicePixelRatioF());
            pixmap.fill(Qt::transparent);
            QPainter into(&pixmap);
            paint(into);
        }
    };
    picture(m_keys, [this](QPainter& into) { paintKeys(into); });
    picture(m_names, [this](QPainter& into) { paintNames(into); });
    const QRect dirty = event->rect();
    painter.fillRect(dirty, palette().color(QPalette::Window));
    // The source rectangle is in the pixmap's device pixels: at ratio 2, a dirty area of 100 × 40
    // at (10, 0) is read as 200 × 80 at (20, 0).
    painter.drawPixmap(dirty, m_keys,
                       QRectF(QPointF(dirty.topLeft()) * devicePixelRatioF(),
                              QSizeF(dirty.size()) * devicePixelRatioF()));
    paintSpectrum(painter);
    if (dirty.intersects(keysRect().toAlignedRect()))
        paintLitKeys(painter);
    painter.drawPixmap(dirty, m_names,
                       QRectF(QPointF(dirty.topLeft()) * devicePixelRatioF(),
                              QSizeF(dirty.size()) * devicePixelRatioF()));
}

void NoteKeyboardView::paintKeys(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const KeyColours colours = keyColours(palette());
    const QRectF keys = keysRect();
    const double unit = keys.width() / m_layout.span();
    auto keyRect = [&](int midi) {
        const double left = keys.left() + (KeyboardLayout::leftOf(midi) - m_layout.from()) * unit;
        const double right = keys.left() + (KeyboardLayout::rightOf(midi) - m_layout.from()) * unit;
        // Black keys end at 62% of the height; paintLitKeys() uses the same share and must change
        // with it.
        const double bottom =
            KeyboardLayout::isBlack(midi) ? keys.top() + keys.height() * 0.62 : keys.bottom();
        return QRectF(left, keys.top(), right - left, bottom - keys.top());
    };
    // The band's ground, a shade off the window's.
    Theme::fillPlate(painter, bandRect(), 4,
                     Theme::foreground(palette(), Theme::Foreground::quinary));

    painter.setFont(Theme::caption2());
    for (int midi = KeyboardLayout::kLowest; midi <= KeyboardLayout::kHighest; ++midi) {
        if (KeyboardLayout::isBlack(midi))
            continue;
        // Half a pixel off each side lets the one-pixel outlines of neighbouring keys meet without
        // overlapping.
        const QRectF r = keyRect(midi).adjusted(0.5, 0, -0.5, -0.5);
        if (r.right() < 0 || r.left() > width())
            continue;
        QPainterPath path;
        path.addRoundedRect(r, 2.5, 2.5);
        painter.fillPath(path, colours.white);
        painter.setPen(QPen(colours.edge, 1));
        painter.drawPath(path);
        // The Cs are named, so that the octave can be found.
        if (midi % 12 == 0 && r.width() >= 14) {
            painter.setPen(colours.label);
            painter.drawText(r.adjusted(0, 0, 0, -3), Qt::AlignHCenter | Qt::AlignBottom,
                             NoteNames::noteName(midi, std::nullopt));
        }
    }
    // A second pass, because black keys lie over the white ones on both sides.
    for (int midi = KeyboardLayout::kLowest; midi <= KeyboardLayout::kHighest; ++midi) {
        if (!KeyboardLayout::isBlack(midi))
            continue;
        const QRectF r = keyRect(midi);
        if (r.right() < 0 || r.left() > width())
            continue;
        QPainterPath path;
        // The rounded top is pushed 2 pixels up into the gap, which is 3 high, so it does not
        // reach the band.
        path.addRoundedRect(r.adjusted(0, -2, 0, 0), 2, 2);
        painter.fillPath(path, colours.black);
    }
}

void NoteKeyboardView::paintSpectrum(QPainter& painter) {
    if (m_levels.empty())
        return;
    if (m_binEdges.size() != m_levels.size() + 1 || m_binEdgesShift != m_shift) {
        m_binEdges.resize(m_levels.size() + 1);
        // Bin k fills the space between edges k and k + 1, which lie half a bin either side of its
        // centre; hence one edge more than there are levels.
        for (size_t k = 0; k <= m_levels.size(); ++k)
            m_binEdges[k] = xOf(NoteSpectrum::pitchOfBin(double(k) - 0.5) + m_shift);
        m_binEdgesShift = m_shift;
    }
    const QRectF band = bandRect().adjusted(0, 2, 0, -2);
    // The band's plate as painted over the window.
    const QColor plate = Theme::foreground(palette(), Theme::Foreground::quinary);
    // The plate's colour is translucent. Blending its opaque form over the window by its alpha
    // gives the colour seen on screen, so faint bins fade into the plate without a visible step.
    QColor ink = plate;
    ink.setAlpha(255);
    const QColor ground = mix(palette().color(QPalette::Window), ink, plate.alphaF());
    const QColor bright = Theme::accent(palette());
    // The brightest bins whiten a little, like a lit screen.
    const QColor hottest =
        mix(bright, Theme::isDark(palette()) ? QColor(Qt::white) : bright.darker(140), 0.45);
    for (size_t k = 0; k < m_levels.size(); ++k) {
        const double pitch = NoteSpectrum::pitchOfBin(double(k)) + m_shift;
        const double left = m_binEdges[k];
        const double right = m_binEdges[k + 1];
        // Tested by pitch as well as by place: xOf() holds outlying pitches at the keyboard's
        // ends, where such bins would otherwise pile up in a one-pixel column.
        if (right < 0 || left > width() || pitch < KeyboardLayout::kLowest - 0.5 ||
            pitch > KeyboardLayout::kHighest + 0.5)
            continue;
        // With the reference at −20, a level of −32 gives (−32 + 68) / 48 = 0.75. Squared below,
        // that is 0.56, about 80% of the way from ground to accent.
        const double v =
            std::clamp((m_levels[k] - (m_reference - kBrightRange)) / kBrightRange, 0.0f, 1.0f);
        if (v <= 0.02)
            continue;
        // Brightness grows faster than the level at the top, so that the notes stand out.
        const double t = v * v;
        // The step beyond the accent begins at v of about 0.84, so only levels within some 8 of
        // the reference reach it.
        const QColor colour =
            t < 0.7 ? mix(ground, bright, t / 0.7) : mix(bright, hottest, (t - 0.7) / 0.3);
        // At least one pixel wide, so that narrow bins do not vanish when the whole keyboard is in
        // view.
        painter.fillRect(QRectF(left, band.top(), std::max(1.0, right - left), band.height()),
                         colour);
    }
}

void NoteKeyboardView::paintLitKeys(QPainter& painter) const {
    if (m_notes.empty())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF keys = keysRect();
    const double unit = keys.width() / m_layout.span();
    const QColor accent = Theme::accent(palette());
    for (const SoundingNote& note : m_notes) {
        const auto midi = static_cast<int>(std::lround(note.pitch));
        // Notes off the keyboard have no key to light. Keys on it but out of view need no test, as
        // the painter clips them.
        if (midi < KeyboardLayout::kLowest || midi > KeyboardLayout::kHighest)
            continue;
        const bool black = KeyboardLayout::isBlack(midi);
        const double left = keys.left() + (KeyboardLayout::leftOf(midi) - m_layout.from()) * unit;
        const double right = keys.left() + (KeyboardLayout::rightOf(midi) - m_layout.from()) * unit;
        const double blackBottom = keys.top() + keys.height() * 0.62;
        // A white key is lit below the black keys, where it shows whole.
        const QRectF lit =
            black ? QRectF(left + 1, keys.top() + 1, right - left - 2, blackBottom - keys.top() - 2)
                  : QRectF(left + 1.5, blackBottom + 1, right - left - 3,
                           keys.bottom() - blackBottom - 3);
        QPainterPath path;
        path.addRoundedRect(lit, 2, 2);
        painter.fillPath(path, black ? accent.darker(115) : accent);
    }
}

// Each note's name above it in the band, where it does not run into the one before.
void NoteKeyboardView::paintNames(QPainter& painter) const {
    const QRectF band = bandRect();
    if (m_notes.empty() || band.height() < 14)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(Theme::caption2());
    const QColor accent = Theme::accent(palette());
    double lastRight = -1e9;
    for (const SoundingNote& note : m_notes) {
        const auto midi = static_cast<int>(std::lround(note.pitch));
        if (midi < KeyboardLayout::kLowest || midi > KeyboardLayout::kHighest)
            continue;
        const QString name = NoteNames::noteName(midi, m_key);
        // Placed at the exact pitch, though named after the nearest key: a note at 60.4 carries
        // the name of 60 but sits to the right of that key's centre.
        const double x = xOf(note.pitch);
        const double w = painter.fontMetrics().horizontalAdvance(name) + 6;
        // Tests only the last name drawn: of two notes too close together, the earlier in m_notes
        // keeps its name, and a note to the left of a drawn name gets none.
        if (x - w / 2 <= lastRight)
            continue;
        const QRectF label(x - w / 2, band.top() + 2, w, painter.fontMetrics().height() + 2);
        Theme::fillPlate(painter, label, 3, palette().color(QPalette::Window));
        painter.setPen(accent);
        painter.drawText(label, Qt::AlignCenter, name);
        lastRight = label.right() + 2;
    }
}

void NoteKeyboardView::wheelEvent(QWheelEvent* event) {
    const QPoint angle = event->angleDelta();
    // A notch is 120 units, and finer devices send fractions of it. Sideways movement counts only
    // without vertical movement, and is negated so that a positive x moves up the keyboard after
    // the second negation in scroll().
    const double notches = (angle.y() != 0 ? angle.y() : -angle.x()) / 120.0;
    if (notches == 0) {
        event->ignore();
        return;
    }
    const QRectF keys = keysRect();
    if (event->modifiers() & Qt::ControlModifier) {
        // The inverse of xOf(), in white-key units: the place under the pointer, which the zoom
        // keeps still.
        const double around = m_layout.from() + (event->position().x() - keys.left()) /
                                                    keys.width() * m_layout.span();
        // As a power, fractions add up: two half notches zoom exactly as far as one whole notch,
        // and a notch back undoes it unless a limit was met.
        m_layout.zoom(std::pow(kZoomPerNotch, notches), around);
    } else {
        m_layout.scroll(-notches * kScrollPerNotch);
    }
    // From here new note ranges no longer move the view, until fit() is called.
    m_moved = true;
    invalidateKeys();
    event->accept();
}

void NoteKeyboardView::mouseDoubleClickEvent(QMouseEvent*) {
    // A scratch layout gives the whole view to compare with, so the double-click toggles between
    // it and the fitted notes, however the whole view was reached.
    KeyboardLayout whole;
    whole.showWhole();
    if (m_layout == whole)
        fit();
    else
        showWhole();
}

} // namespace lentara
