// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

class QAction;
class QMenu;

namespace lentara {

class PlayerViewModel;

// The View menu's items for the note view: "Show Notes"/"Hide Notes" (Ctrl+Shift+N), "Show
// Written Notes" (a check item: the notes as the recording has them rather than as transposed),
// the "Key" submenu that sets the recording's key for the open file, and "Tune to A = 440". The
// key menu is built by one function for the menu bar and the note view's key button alike.
// Titles, checks and enabled states follow the model. Main thread only.
class NoteCommands : public QObject {
    Q_OBJECT

public:
    static inline const QString tuneTitle = QStringLiteral("Tune to A = 440");

    explicit NoteCommands(PlayerViewModel& model, QObject* parent = nullptr);

    // Adds the items at the end of `menu`.
    void addItems(QMenu* menu);
    QMenu* keyMenu() const { return m_keyMenu; }

    // Fills `menu` with "As Found" (the analysis's key) and the 24 keys, the key in use checked;
    // choosing one sets it for the open file. Enabled with a file open. Keeps itself in step with
    // the model for as long as `menu` lives.
    static void buildKeyMenu(QMenu* menu, PlayerViewModel& model);
    // "As Found — D major", or "As Found" while none is known.
    static QString asFoundTitle(PlayerViewModel& model);
    // The tooltip of Tune to A = 440, which sets the offset's cents to `cents`.
    static QString tuneToolTip(int cents);

private:
    void refresh();

    PlayerViewModel& m_model;
    QAction* m_toggle = nullptr;
    QAction* m_written = nullptr;
    QMenu* m_keyMenu = nullptr;
    QAction* m_tune = nullptr;
};

} // namespace lentara
