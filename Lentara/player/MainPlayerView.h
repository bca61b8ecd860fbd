// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The parts, whose types the accessors below hand out.
#include "player/DropHighlight.h"
#include "player/EmptyStateView.h"
#include "player/StatusLine.h"
#include "player/TimeReadout.h"
#include "player/TrackListToggle.h"
#include "widgets/ElidedLabel.h"

#include <QWidget>

class QSplitter;
class QStackedWidget;
class QTimer;
class QVariantAnimation;

namespace lentara {

class FocusControl;
class JumpToField;
class LoopReadout;
class NotesPanel;
class PlayerViewModel;
class RecordingTempoReadout;
class SeekSlider;
class PitchControl;
class SpeedControl;
class TransportControls;

// The whole content of the main window: the empty state or the loaded player, the track list on
// the trailing side while it is shown, the note view below them while it is shown (as tall as the
// user drags it), the corner control, the drop target and its highlight.
// Keeps the window title and the window's file in step with the track. Main thread only.
class MainPlayerView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinimumPlayerWidth = 560;
    static constexpr int kIdealPlayerWidth = 600;
    static constexpr int kMinimumHeight = 240;
    static constexpr int kIdealHeight = 260;
    static constexpr int kMaximumHeight = 400;
    // Trailing padding of the corner control while the track list is shown.
    static constexpr int kCornerInsetWithList = 246;
    static constexpr int kCornerInset = 10;

    explicit MainPlayerView(PlayerViewModel& model, QWidget* parent = nullptr);

    bool isDropTargeted() const { return m_isDropTargeted; }
    // The title the window should show: the track's file name, else "Lentara".
    QString windowTitleText() const;
    // Whether the loaded player (not the empty state) is the face shown.
    bool showsLoadedPlayer() const;

    EmptyStateView* emptyState() const { return m_emptyState; }
    ElidedLabel* titleLabel() const { return m_title; }
    ElidedLabel* subtitleLabel() const { return m_subtitle; }
    SpeedControl* speedControl() const { return m_speed; }
    PitchControl* pitchControl() const { return m_pitch; }
    FocusControl* focusControl() const { return m_focus; }
    TimeReadout* timeReadout() const { return m_timeReadout; }
    SeekSlider* seekSlider() const { return m_seekSlider; }
    TransportControls* transportControls() const { return m_transport; }
    JumpToField* jumpToField() const { return m_jumpField; }
    LoopReadout* loopReadout() const { return m_loopReadout; }
    StatusLine* statusLine() const { return m_status; }
    TrackListToggle* trackListToggle() const { return m_toggle; }
    // The metronome control in the corner (no track) or in the header (a track).
    QWidget* cornerMetronome() const { return m_cornerMetronome; }
    QWidget* headerMetronome() const { return m_headerMetronome; }
    // The recording's tempo beside the header's metronome control.
    RecordingTempoReadout* recordingTempo() const { return m_recordingTempo; }
    // The divider and the track list panel; hidden while the list is off.
    QWidget* trackListArea() const { return m_trackListArea; }
    DropHighlight* dropHighlight() const { return m_dropHighlight; }
    // The note view below the player; hidden while the notes are off.
    NotesPanel* notesPanel() const { return m_notesPanel; }
    QSplitter* notesSplitter() const { return m_splitter; }

    // Opens the popover of the metronome control on screen (corner or header) for the keyboard.
    void showMetronomeControls();
    // Opens the focus readout's popover with the equaliser's first control focused, while a
    // track is open.
    void showEqualiser();

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool event(QEvent* event) override;

private:
    QWidget* buildLoadedPlayer();
    void setDropTargeted(bool targeted);
    void updateTrack();
    void updateWindowTitle();
    void updateStatus();
    void updateTrackList(bool animated);
    void updateNotes();
    void growForNotes();
    void placeOverlays();
    void openWithPanel();

    PlayerViewModel& m_model;
    bool m_isDropTargeted = false;

    QSplitter* m_splitter;
    // The player and the track list, above the note view.
    QWidget* m_upper;
    QStackedWidget* m_playerArea;
    EmptyStateView* m_emptyState;
    QWidget* m_loadedPlayer = nullptr;
    ElidedLabel* m_title = nullptr;
    ElidedLabel* m_subtitle = nullptr;
    SpeedControl* m_speed = nullptr;
    PitchControl* m_pitch = nullptr;
    FocusControl* m_focus = nullptr;
    QWidget* m_headerMetronome = nullptr;
    RecordingTempoReadout* m_recordingTempo = nullptr;
    TimeReadout* m_timeReadout = nullptr;
    SeekSlider* m_seekSlider = nullptr;
    TransportControls* m_transport = nullptr;
    JumpToField* m_jumpField = nullptr;
    LoopReadout* m_loopReadout = nullptr;
    StatusLine* m_status = nullptr;

    QWidget* m_trackListArea = nullptr;
    QVariantAnimation* m_trackListAnimation;
    QWidget* m_cornerMetronome;
    TrackListToggle* m_toggle;
    DropHighlight* m_dropHighlight;
    NotesPanel* m_notesPanel;
    QTimer* m_keepNotesHeight;
    bool m_showsNotes = false;
    bool m_grownForNotes = false;
};

} // namespace lentara
