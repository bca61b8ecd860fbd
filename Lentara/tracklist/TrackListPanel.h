// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "recents/RecentAudioFile.h"

#include <QAbstractButton>
#include <QHash>
#include <QWidget>

#include <memory>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace lentara {

class PlayerViewModel;

// The progress ring of a remembered file: a faint full circle with an arc from 12 o'clock
// clockwise over the played fraction, never shorter than 5 % so that a barely started file
// still shows a mark. Hidden from accessibility.
class ResumeDot : public QWidget {
    Q_OBJECT

public:
    // Points.
    static constexpr int kSize = 11;
    static constexpr double kMinimumArc = 0.05;

    explicit ResumeDot(QWidget* parent = nullptr);

    // 0…1.
    double progress() const { return m_progress; }
    void setProgress(double progress);
    // The drawn fraction of the circle: max(progress, 5 %).
    static double arcFraction(double progress);

    void setOpacity(qreal opacity);

    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_progress = 0;
    qreal m_opacity = 1;
};

// One remembered file in the list: glyph by state, title and artist, and the resume ring, or the
// Ctrl+digit hint while the pointer is over one of the first nine rows. A click asks to open
// the file; the context menu offers Play, Reveal in Finder and Remove from List.
class TrackRow : public QAbstractButton {
    Q_OBJECT

public:
    // What the row shows.
    struct State {
        RecentAudioFile track;
        // Position in the list, from 0.
        int index = 0;
        bool isCurrent = false;
        bool isPlaying = false;
        bool isMissing = false;
    };

    enum class Glyph { missing, playing, current, number };
    enum class Accessory { none, shortcutHint, resumeDot };
    enum class ContextAction { play, reveal, remove };

    explicit TrackRow(QWidget* parent = nullptr);

    const State& state() const { return m_state; }
    void setState(State state);

    bool isHovering() const { return m_isHovering; }
    Glyph glyph() const { return glyphFor(m_state); }
    Accessory accessory() const { return accessoryFor(m_state, m_isHovering); }
    ResumeDot* resumeDot() const { return m_dot; }

    // "Ctrl+1" … "Ctrl+9" for the first nine rows; none from the tenth on.
    static std::optional<QString> shortcutHint(int index);
    // The tooltip.
    static QString helpText(const State& state);
    // The spoken description; parts joined with ", ".
    static QString accessibilityLabel(const State& state);
    static Glyph glyphFor(const State& state);
    static Accessory accessoryFor(const State& state, bool isHovering);

    // The row's context menu, not yet shown; each action carries its ContextAction.
    std::unique_ptr<QMenu> makeContextMenu();
    // Carries out a chosen action of makeContextMenu(). Runs after the menu has closed, so the
    // row may be removed by what it does.
    void activateContextAction(const QAction* action);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void openRequested(const lentara::RecentAudioFile& track);
    void removeRequested(const lentara::RecentAudioFile& track);
    void revealRequested(const lentara::RecentAudioFile& track);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setHovering(bool hovering);
    void updateAccessory();

    State m_state;
    bool m_isHovering = false;
    ResumeDot* m_dot;
};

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
