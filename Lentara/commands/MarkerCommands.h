// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "markers/TrackMarkers.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;
class QWidget;

namespace lentara {

class PlayerViewModel;

// The Markers menu, after Loop: Add Marker (K; on the nearest beat with a beat grid, exactly with
// Alt), Next Marker (Page Down), Previous Marker (Page Up), Rename Marker… (F2: the marker just
// before the position heard, in place on the groove), Find Phrases (Shift+P), Import Markers…,
// Export Markers…, Clear Markers… (asks first), and the markers themselves ("0:42  Verse 2"),
// each jumping there. Also Loop This Section (S) in the Loop menu, and in the Playback menu the
// Phrase by Phrase submenu: Phrase by Phrase (P, a check item), Replay Phrase (R) and how many
// times each phrase plays. Items that need a track are enabled while one is ready. Main thread
// only.
class MarkerCommands : public QObject {
    Q_OBJECT

public:
    // A yes-or-no question or a choice, asked in a dialog; tests answer it themselves.
    enum class Answer { add, replace, cancel };
    using MergeQuestion = std::function<Answer(const QString& title, const QString& text)>;
    using Confirmation = std::function<bool(const QString& title, const QString& text)>;
    // Asks for a file to read (`save` false) or write; empty: cancelled.
    using FileQuestion =
        std::function<QString(bool save, const QString& title, const QString& suggested)>;

    // Adds the Markers menu to `menuBar` (at its end), Loop This Section to `loopMenu` and the
    // Phrase by Phrase submenu to `playbackMenu`; dialogs are parented to `dialogParent`.
    MarkerCommands(PlayerViewModel& model, QMenuBar& menuBar, QMenu* playbackMenu, QMenu* loopMenu,
                   QWidget* dialogParent, QObject* parent = nullptr);

    QMenu* menu() const { return m_menu; }
    QMenu* phraseMenu() const { return m_phraseMenu; }

    void importMarkers();
    void exportMarkers();
    void clearMarkers();
    void findPhrases();

    // For tests: the dialogs' stand-ins.
    void setDialogs(MergeQuestion merge, Confirmation confirm, FileQuestion file);

private:
    void refresh();
    void rebuildList();
    // Add or replace, asked only when the file has markers already; none: cancelled.
    std::optional<TrackMarkers::Merge> askMerge(const QString& title, const QString& text);
    QString suggestedFile() const;
    void refuse(const QString& why);

    PlayerViewModel& m_model;
    QWidget* m_dialogParent;
    QMenu* m_menu = nullptr;
    QMenu* m_phraseMenu = nullptr;
    QAction* m_listStart = nullptr;
    QList<QAction*> m_needTrack;
    QList<QAction*> m_needMarkers;
    QAction* m_findPhrases = nullptr;
    QAction* m_phraseByPhrase = nullptr;
    QActionGroup* m_repeatGroup = nullptr;
    QList<QAction*> m_listItems;
    MergeQuestion m_askMerge;
    Confirmation m_confirm;
    FileQuestion m_askFile;
};

} // namespace lentara
