// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "recents/RecentAudioFile.h"
#include "tracklist/ResumeDot.h"

#include <QAbstractButton>

#include <memory>
#include <optional>

class QAction;
class QMenu;

namespace lentara {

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

} // namespace lentara
