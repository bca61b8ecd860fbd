// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLabel;
class QMenu;

namespace lentara {

class ElidedLabel;
class NoteKeyboardView;
class PlateButton;
class PlayerViewModel;
struct MusicalKey;
struct PitchOffset;

// The note view, the strip below the transport: a header with the notes at the position heard
// ("D4 · F♯4 · A4", or "A4 +3¢" for one tone), the recording's key ("Key: D major", with the key
// heard when transposed: "Key: D♭ major → E♭ major at +2"; a click opens the menu of keys), its
// tuning ("A = 432 Hz · −32¢") and "Tune to A = 440"; below it the keyboard with the spectrum
// (NoteKeyboardView). The line of notes is the panel's accessible description.
//
// Being shown is what makes the model compute: the panel tells the model's notes when it is
// shown and hidden. Main thread only.
class NotesPanel : public QWidget {
    Q_OBJECT

public:
    explicit NotesPanel(PlayerViewModel& model, QWidget* parent = nullptr);

    ElidedLabel* notesLine() const { return m_notesLine; }
    PlateButton* keyButton() const { return m_keyButton; }
    QLabel* tuningLabel() const { return m_tuning; }
    PlateButton* tuneButton() const { return m_tune; }
    PlateButton* writtenButton() const { return m_written; }
    NoteKeyboardView* keyboard() const { return m_keyboard; }
    QMenu* keyMenu() const { return m_keyMenu; }

    // "Key: D♭ major", "Key: D♭ major → E♭ major at +2" (the key heard, shifted by the pitch
    // offset `pitch`), "Key: …" while it is being found, "Key: —" when none stands out.
    static QString keyText(const std::optional<MusicalKey>& key,
                           const std::optional<MusicalKey>& heard, const PitchOffset& pitch,
                           bool finding);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refreshHeader();
    void refreshNotes();
    void recolour();

    PlayerViewModel& m_model;
    ElidedLabel* m_notesLine;
    PlateButton* m_written;
    PlateButton* m_keyButton;
    QMenu* m_keyMenu;
    QLabel* m_tuning;
    PlateButton* m_tune;
    NoteKeyboardView* m_keyboard;
};

} // namespace lentara
