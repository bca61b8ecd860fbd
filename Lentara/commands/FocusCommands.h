// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QAction;
class QActionGroup;
class QMenu;

namespace lentara {

class PlayerViewModel;

// The Playback menu's items for what is heard of the track: the Focus submenu (one radio item a
// mode, Full Mix on Shift+F, then Next Focus on F, which goes round the modes the file allows)
// and "Equaliser…" (Ctrl+Shift+E), which opens the equaliser with its first control focused. The
// items act on a ready track; for a mono file or one whose channels are alike the centre and
// side items are off, their tooltips saying why. Checks follow the controller. Main thread only.
class FocusCommands : public QObject {
    Q_OBJECT

public:
    explicit FocusCommands(PlayerViewModel& model, QObject* parent = nullptr);

    // Adds the Focus submenu and "Equaliser…" at the end of `menu`.
    void addTo(QMenu* menu);
    QMenu* focusMenu() const { return m_menu; }

signals:
    // "Equaliser…" was chosen.
    void equaliserRequested();

private:
    void refresh();

    PlayerViewModel& m_model;
    QMenu* m_menu = nullptr;
    QActionGroup* m_group = nullptr;
    QAction* m_next = nullptr;
    QAction* m_equaliser = nullptr;
};

} // namespace lentara
