// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "recents/RecentAudioFile.h"
#include "tracklist/TrackRow.h"

#include <QHash>
#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace lentara {

class PlayerViewModel;

// The narrow column of remembered files on the trailing side of the main window: a header with
// the count and the options menu, then one row per record of the model's recents, or a hint while
// the list is empty. Follows every change of the position store and of the player. Main thread
// only.
class TrackListPanel : public QWidget {
    Q_OBJECT

public:
    // Points; fixed.
    static constexpr int kWidth = 236;

    explicit TrackListPanel(PlayerViewModel& model, QWidget* parent = nullptr);

    // "3/25".
    QString countText() const;
    // The rows in list order.
    QList<TrackRow*> rows() const;
    bool isShowingEmptyState() const;
    // The header's options menu ("Add Track…", and "Clear List" while the list is not empty).
    QMenu* optionsMenu() const { return m_optionsMenu; }
    QToolButton* optionsButton() const { return m_optionsButton; }

    // Rebuilds from the model; rows of records still listed keep their widgets, so a row keeps
    // its hover state while the list around it changes.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void addTrack();
    void reveal(const RecentAudioFile& track);
    void applyColors();

    PlayerViewModel& m_model;
    QLabel* m_heading = nullptr;
    QLabel* m_count = nullptr;
    QWidget* m_divider = nullptr;
    QLabel* m_emptyText = nullptr;
    QToolButton* m_optionsButton = nullptr;
    QMenu* m_optionsMenu = nullptr;
    QAction* m_clearSeparator = nullptr;
    QAction* m_clearAction = nullptr;
    QStackedWidget* m_content = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_rowsHost = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QHash<QString, TrackRow*> m_rowsByKey;
    QList<TrackRow*> m_rows;
};

} // namespace lentara
