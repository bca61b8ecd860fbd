// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

class QAction;
class QActionGroup;
class QMenu;

namespace lentara {

class PlayerViewModel;

// The Metronome menu's items for the recording's beats: Follow Track (Shift+M, a check item),
// Tap Tempo (T), Half Tempo, Double Tempo, Bar Starts Here and the Time Signature submenu (4/4,
// 3/4, 6/8). The corrections are enabled while the open track has a grid; for a file without a
// steady beat they and Follow Track are off, their tooltips saying why. Tap Tempo always works:
// without a grid to follow it sets the metronome's tempo. Checks follow the model. Main thread
// only.
class BeatCommands : public QObject {
    Q_OBJECT

public:
    // Why the beat items are off for the open file.
    static inline const QString noSteadyBeatReason = QStringLiteral("This file has no steady beat");

    explicit BeatCommands(PlayerViewModel& model, QObject* parent = nullptr);

    // Each adds its items at the end of `menu`, in the order the menu shows them.
    void addFollowTrack(QMenu* menu);
    void addTapTempo(QMenu* menu);
    void addCorrections(QMenu* menu);

    QMenu* timeSignatureMenu() const { return m_meterMenu; }

private:
    void refresh();

    PlayerViewModel& m_model;
    QAction* m_follow = nullptr;
    QList<QAction*> m_corrections;
    QMenu* m_meterMenu = nullptr;
    QActionGroup* m_meterGroup = nullptr;
};

} // namespace lentara
