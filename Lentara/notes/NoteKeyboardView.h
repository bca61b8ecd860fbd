// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/MusicalKey.h"
#include "notes/KeyboardLayout.h"
#include "notes/NoteSpectrum.h"

#include <QPixmap>
#include <QWidget>

#include <optional>
#include <span>
#include <vector>

namespace lentara {

// A piano keyboard with the constant-Q spectrum above it as brightness, and the notes that sound
// lit on their keys and named above them. Shows part of A0–C8 (KeyboardLayout): fitted to the
// recording's notes unless the user scrolled (the wheel) or zoomed (Ctrl and the wheel);
// double-click toggles the whole keyboard and the fitted part.
//
// Painting costs little at 30 frames a second: the keys are drawn once into a picture for each
// size, view and palette, and each frame adds the spectrum and the few lit keys. Main thread only.
class NoteKeyboardView : public QWidget {
    Q_OBJECT

public:
    explicit NoteKeyboardView(QWidget* parent = nullptr);

    // What to show: the spectrum's levels as recorded (NoteSpectrum's bins, empty for none)
    // moved by `shift` semitones, and the notes to light, at the pitches shown, spelled in `key`.
    void setContent(std::span<const float> levels, double shift, std::vector<SoundingNote> notes,
                    std::optional<MusicalKey> key);
    // The notes most of the recording lies between, as shown; the view fits them until the user
    // moves it.
    void setFittedNotes(std::optional<std::pair<double, double>> notes);

    const KeyboardLayout& layout() const { return m_layout; }
    // Whether the user has moved the view off the fitted part.
    bool isMovedByUser() const { return m_moved; }
    void fit();
    void showWhole();

    // The x of a pitch at this size and view.
    double xOf(double pitch) const;

    QSize sizeHint() const override { return {600, 110}; }
    QSize minimumSizeHint() const override { return {240, 60}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QRectF bandRect() const;
    QRectF keysRect() const;
    void paintKeys(QPainter& painter) const;
    void paintSpectrum(QPainter& painter);
    void paintLitKeys(QPainter& painter) const;
    void paintNames(QPainter& painter) const;
    void invalidateKeys();

    KeyboardLayout m_layout;
    std::optional<std::pair<double, double>> m_fitted;
    bool m_moved = false;

    std::vector<float> m_levels;
    double m_shift = 0;
    std::vector<SoundingNote> m_notes;
    std::optional<MusicalKey> m_key;
    // The level full brightness stands for: the loudest bin, falling slowly after a loud moment.
    float m_reference = -40;

    // Drawn once for each size, view and palette: the keys; for each set of notes lit: their
    // names. The x of each bin's edges, for each size, view and shift.
    QPixmap m_keys;
    QPixmap m_names;
    std::vector<double> m_binEdges;
    double m_binEdgesShift = 0;
};

} // namespace lentara
