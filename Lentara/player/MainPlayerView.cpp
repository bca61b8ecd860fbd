// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/MainPlayerView.h"

#include "AudioPlayerController.h"
#include "PlayerViewModel.h"
#include "commands/AudioFileOpener.h"
#include "focus/FocusControl.h"
#include "metronome/MetronomeControl.h"
#include "metronome/RecordingTempoReadout.h"
#include "notes/NotesPanel.h"
#include "player/JumpToField.h"
#include "player/LoopReadout.h"
#include "player/TransportControls.h"
#include "settings/AppPreferences.h"
#include "speed/PitchControl.h"
#include "speed/SpeedControl.h"
#include "tracklist/TrackListPanel.h"
#include "waveform/SeekSlider.h"
#include "widgets/Animation.h"
#include "widgets/Theme.h"

#include <QDragEnterEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMimeData>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace lentara {
namespace {

// Builds the content of the main window and keeps it in step with the view model and the player.
// The constructor creates a vertical splitter with the player and track list above and the notes
// below, lays the corner controls and drop highlight over it, connects the signals, then runs each
// update method once. Those methods take no state from the signals but read it again from the
// model, so they can run at any time after construction. The track list changes width inside the
// view, while the notes change the height of the window itself. Dropped files and the open panel
// both end in the model.
constexpr int kTrackListMs = 160;
// The handle between the player and the note view.
constexpr int kNotesHandle = 5;
// The note view's height is kept this long after the user last dragged it.
constexpr int kKeepHeightMs = 400;

} // namespace

MainPlayerView::MainPlayerView(PlayerViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_trackListAnimation(easeOut(this, kTrackListMs)) {
    setAcceptDrops(true);
    // Takes the window's first focus itself, so that the jump field (the only text input) does
    // not: with the field focused, the window's keys would type into it.
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    // These limits hold without the notes; updateNotes() widens them while the notes are shown and
    // restores them afterwards.
    setMinimumHeight(kMinimumHeight);
    setMaximumHeight(kMaximumHeight);

    // The player and the track list above, the note view below them when it is shown.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(QStringLiteral("notesSplitter"));
    // Dragging the handle stops at each pane's minimum height instead of collapsing the pane.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(kNotesHandle);
    column->addWidget(m_splitter);
    m_upper = new QWidget(m_splitter);
    // The upper pane keeps its own limits even when the whole view grows, so height beyond them
    // can only go to the notes.
    m_upper->setMinimumHeight(kMinimumHeight);
    m_upper->setMaximumHeight(kMaximumHeight);
    auto* row = new QHBoxLayout(m_upper);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_playerArea = new QStackedWidget(m_upper);
    m_playerArea->setMinimumWidth(kMinimumPlayerWidth);
    m_emptyState = new EmptyStateView([this] { openWithPanel(); }, m_playerArea);
    m_playerArea->addWidget(m_emptyState);
    m_loadedPlayer = buildLoadedPlayer();
    m_playerArea->addWidget(m_loadedPlayer);
    // The only stretching item in the row: it takes up whatever width the fixed track list area
    // leaves.
    row->addWidget(m_playerArea, 1);

    // The divider and the panel sit at fixed places inside an area whose width animates, so the
    // panel slides in from the trailing edge.
    m_trackListArea = new QWidget(m_upper);
    auto* divider = new QFrame(m_trackListArea);
    divider->setObjectName(QStringLiteral("trackListDivider"));
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    // No layout manages the divider and the panel. They get the greatest height the upper pane can
    // have, and the area clips what does not fit, so resizing needs no code here.
    divider->setGeometry(0, 0, 1, kMaximumHeight);
    Theme::setTextColor(divider, Theme::foreground(palette(), Theme::Foreground::quaternary));
    auto* panel = new TrackListPanel(m_model, m_trackListArea);
    // Starts at 1, right of the divider, which is why the full width of the area is kWidth + 1
    // elsewhere.
    panel->setGeometry(1, 0, TrackListPanel::kWidth, kMaximumHeight);
    m_trackListArea->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    row->addWidget(m_trackListArea);
    // Each step sets the real width, so the player area gives way gradually. A closing animation
    // ends at 0, which also hides the area.
    connect(m_trackListAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) {
                m_trackListArea->setFixedWidth(value.toInt());
                m_trackListArea->setVisible(value.toInt() > 0);
                placeOverlays();
            });

    m_notesPanel = new NotesPanel(m_model, m_splitter);
    m_notesPanel->setMinimumHeight(NotePreferences::kMinimumHeight);
    m_notesPanel->setMaximumHeight(NotePreferences::kMaximumHeight);
    // Matches the initial m_showsNotes of false, so the updateNotes() call at the end opens the
    // panel only if the preference asks for it.
    m_notesPanel->hide();
    // When the window is resized, the notes take the change in height first and the player keeps
    // its size.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_keepNotesHeight = new QTimer(this);
    m_keepNotesHeight->setSingleShot(true);
    m_keepNotesHeight->setInterval(kKeepHeightMs);
    // Every movement of the handle restarts the single-shot timer, so the height is stored once
    // the drag has rested, not at each pixel. A panel no longer on screen leaves the stored height
    // alone.
    connect(m_keepNotesHeight, &QTimer::timeout, this, [this] {
        if (m_notesPanel->isVisible())
            m_model.notePreferences().setNotesHeight(m_notesPanel->height());
    });
    connect(m_splitter, &QSplitter::splitterMoved, m_keepNotesHeight, qOverload<>(&QTimer::start));

    // These three are direct children of the view, outside its layout, and are positioned by
    // placeOverlays(). They must exist before the updates below, which show, hide and place them.
    m_cornerMetronome = new MetronomeControl(m_model, this);
    m_toggle = new TrackListToggle(this);
    connect(m_toggle, &QAbstractButton::clicked, this, [this] { m_model.toggleTrackList(); });
    m_dropHighlight = new DropHighlight(this);

    auto& player = m_model.player();
    connect(&player, &AudioPlayerController::trackChanged, this, &MainPlayerView::updateTrack);
    connect(&player, &AudioPlayerController::loadStateChanged, this, &MainPlayerView::updateStatus);
    connect(&player, &AudioPlayerController::transientMessageChanged, this,
            &MainPlayerView::updateStatus);
    connect(&m_model, &PlayerViewModel::jumpErrorChanged, this, &MainPlayerView::updateStatus);
    connect(&m_model, &PlayerViewModel::showsTrackListChanged, this,
            [this] { updateTrackList(true); });
    connect(&m_model.notePreferences(), &NotePreferences::showsNotesChanged, this,
            &MainPlayerView::updateNotes);

    // Brings the view to the current state, since signals sent before the connections were made
    // are not repeated. The track list is set without animation.
    updateTrack();
    updateStatus();
    updateTrackList(false);
    updateNotes();
}

// Builds the page shown while a track is open and fills in the member pointers to its parts.
// Called once by the constructor, before the first updateTrack(), which writes to the labels
// created here. The page is owned by m_playerArea.
QWidget* MainPlayerView::buildLoadedPlayer() {
    auto& player = m_model.player();
    auto& preferences = m_model.preferences();
    auto* loaded = new QWidget(m_playerArea);
    auto* column = new QVBoxLayout(loaded);
    column->setContentsMargins(20, 12, 20, 10);
    column->setSpacing(8);

    // Header: title and artist, then the speed and metronome controls.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    m_title = new ElidedLabel(Qt::ElideMiddle, loaded);
    m_title->setFont(Theme::headline());
    m_subtitle = new ElidedLabel(Qt::ElideMiddle, loaded);
    m_subtitle->setFont(Theme::caption());
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    // The titles get all spare width and elide in the middle when the controls need it.
    header->addLayout(titles, 1);
    header->addSpacing(8);
    // Left of the pitch, shown only while the focus or the equaliser is on.
    m_focus = new FocusControl(player, loaded);
    header->addWidget(m_focus, 0, Qt::AlignTop);
    // Left of the speed: its width follows the offset, and nothing to its right moves.
    m_pitch = new PitchControl(player, loaded);
    header->addWidget(m_pitch, 0, Qt::AlignTop);
    m_speed = new SpeedControl(player, preferences.speedStep(), loaded);
    connect(&preferences, &AppPreferences::speedStepChanged, m_speed, &SpeedControl::setStep);
    header->addWidget(m_speed, 0, Qt::AlignTop);
    m_headerMetronome = new MetronomeControl(m_model, loaded);
    // The recording's tempo next to the metronome's, on the same line.
    m_recordingTempo = new RecordingTempoReadout(m_model, loaded);
    m_recordingTempo->setFixedHeight(m_headerMetronome->sizeHint().height());
    header->addWidget(m_recordingTempo, 0, Qt::AlignTop);
    header->addWidget(m_headerMetronome, 0, Qt::AlignTop);
    // Keeps the last control clear of the toggle in the corner.
    header->addSpacing(20);
    column->addLayout(header);

    // This spacer and the one below the slider share the spare height, so the slider block floats
    // between the header and the transport.
    column->addSpacerItem(new QSpacerItem(0, 2, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto* position = new QVBoxLayout;
    position->setSpacing(3);
    m_timeReadout = new TimeReadout(loaded);
    m_timeReadout->setShowsRemaining(preferences.showsRemainingTime());
    // A click changes only the preference; the readout follows through the preference's signal, so
    // the setting and the display cannot drift apart.
    connect(m_timeReadout, &TimeReadout::toggleRequested, this, [this] {
        auto& prefs = m_model.preferences();
        prefs.setShowsRemainingTime(!prefs.showsRemainingTime());
    });
    connect(&preferences, &AppPreferences::showsRemainingTimeChanged, m_timeReadout,
            &TimeReadout::setShowsRemaining);
    // Sets both times whichever of them changed, and is run once below because no signal may have
    // come yet.
    auto updateTimes = [this] {
        m_timeReadout->setTimes(m_model.player().currentTime(), m_model.player().duration());
    };
    connect(&player, &AudioPlayerController::currentTimeChanged, m_timeReadout, updateTimes);
    connect(&player, &AudioPlayerController::durationChanged, m_timeReadout, updateTimes);
    updateTimes();
    position->addWidget(m_timeReadout);
    m_seekSlider = new SeekSlider(player, loaded);
    m_seekSlider->setWaveform(m_model.waveform());
    m_seekSlider->setGrid(m_model.grid());
    position->addWidget(m_seekSlider);
    column->addLayout(position);

    column->addSpacerItem(new QSpacerItem(0, 4, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // Layers in one cell: the transport in the middle, the loop at the leading edge, the jump
    // field at the trailing edge.
    auto* controls = new QGridLayout;
    controls->setContentsMargins(0, 0, 0, 0);
    m_transport = new TransportControls(
        player, m_model.skipInterval(), [this] { m_model.skipBackward(); },
        [this] { m_model.skipForward(); }, loaded);
    connect(&m_model, &PlayerViewModel::skipIntervalChanged, m_transport,
            &TransportControls::setInterval);
    m_jumpField = new JumpToField(m_model, loaded);
    m_loopReadout = new LoopReadout(m_model.loop(), player, loaded);
    // Widgets in one grid cell are not kept apart by the layout, so the readout limits its own
    // width by the transport's position.
    m_loopReadout->keepClearOf(m_transport);
    m_seekSlider->setLoop(m_model.loop());
    m_seekSlider->setMarkers(m_model.markers());
    m_loopReadout->setMarkers(m_model.markers());
    // The range being dragged goes straight from the slider to the readout's title.
    connect(m_seekSlider, &SeekSlider::loopPreviewChanged, m_loopReadout, &LoopReadout::setPreview);
    controls->addWidget(m_transport, 0, 0, Qt::AlignCenter);
    controls->addWidget(m_loopReadout, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    controls->addWidget(m_jumpField, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    column->addLayout(controls);

    m_status = new StatusLine(loaded);
    column->addWidget(m_status);
    return loaded;
}

QSize MainPlayerView::sizeHint() const {
    // The extra 1 is the divider. With notes of height 200 the hint is 260 + 5 + 200 = 465 high.
    const int list = m_model.showsTrackList() ? TrackListPanel::kWidth + 1 : 0;
    const int notes = m_model.notePreferences().showsNotes()
                          ? kNotesHandle + m_model.notePreferences().notesHeight()
                          : 0;
    return QSize(kIdealPlayerWidth + list, kIdealHeight + notes);
}

// A window first shown with the note view gets room for the view's kept height.
void MainPlayerView::growForNotes() {
    QWidget* top = window();
    // Runs at most once, and not while the view is itself the window, since window() then returns
    // the view.
    if (!m_showsNotes || m_grownForNotes || !top || top == this)
        return;
    m_grownForNotes = true;
    // With an upper pane of 260 and notes of 200, 465 is wanted; if the view has 400, the window
    // grows by 65. Working with the difference leaves room for whatever else the window holds.
    const int wanted = std::max(m_upper->height(), kIdealHeight) + kNotesHandle +
                       m_model.notePreferences().notesHeight();
    if (height() < wanted)
        top->resize(top->width(), top->height() + wanted - height());
    // Done after the resize, so that the splitter has the height to divide.
    m_splitter->setSizes(
        {std::max(m_upper->height(), kIdealHeight), m_model.notePreferences().notesHeight()});
}

// Shown, the note view adds its height to the window's, so that the player keeps its size; its
// bounds add to the window's bounds.
void MainPlayerView::updateNotes() {
    const bool shows = m_model.notePreferences().showsNotes();
    // Without this a repeated signal would add or remove the height a second time.
    if (shows == m_showsNotes)
        return;
    m_showsNotes = shows;
    const int notesHeight = m_model.notePreferences().notesHeight();
    const int added = kNotesHandle + notesHeight;
    QWidget* top = window();
    // A window not yet on screen is left alone; growForNotes() makes the room when it is shown.
    const bool resizeWindow = top && top != this && top->isVisible();
    // Once the notes were switched in a visible window, a later show event must not grow it again.
    m_grownForNotes = m_grownForNotes || resizeWindow;
    if (shows) {
        // Raised before the window grows, as the old maximum would keep the view from taking the
        // new height.
        setMaximumHeight(kMaximumHeight + kNotesHandle + NotePreferences::kMaximumHeight);
        // Read before the resize and the new pane, either of which may change it, so that the
        // player can be given the same height back.
        const int upper = m_upper->height();
        if (resizeWindow)
            top->resize(top->width(), top->height() + added);
        m_notesPanel->show();
        // Raised only now that the window has had its chance to grow.
        setMinimumHeight(kMinimumHeight + kNotesHandle + NotePreferences::kMinimumHeight);
        m_splitter->setSizes({std::clamp(upper, kMinimumHeight, kMaximumHeight), notesHeight});
    } else {
        // The height is stored right below, so a pending save is not needed.
        m_keepNotesHeight->stop();
        if (m_notesPanel->isVisible())
            m_model.notePreferences().setNotesHeight(m_notesPanel->height());
        // Uses the panel's actual height, read before hiding, so that a dragged height is removed
        // in full: a panel of 200 takes 205 off, and a window of 700 becomes 495.
        const int removed = kNotesHandle + m_notesPanel->height();
        m_notesPanel->hide();
        // The minimum is lowered before the window shrinks and the maximum only after, the reverse
        // of showing.
        setMinimumHeight(kMinimumHeight);
        if (resizeWindow)
            top->resize(top->width(), std::max(top->minimumHeight(), top->height() - removed));
        setMaximumHeight(kMaximumHeight);
    }
}

void MainPlayerView::showMetronomeControls() {
    // Both members are declared as QWidget pointers but are created as MetronomeControl, which the
    // cast relies on. If either is ever created as another type, this must change too.
    auto* control = static_cast<MetronomeControl*>(m_model.player().track() ? m_headerMetronome
                                                                            : m_cornerMetronome);
    control->openPopoverWithFocus();
}

void MainPlayerView::showEqualiser() {
    // Without a track the page that holds the readout is not the one shown, so there is nothing to
    // anchor a popover to.
    if (m_model.player().track()) {
        m_focus->openEqualiserWithFocus();
    }
}

bool MainPlayerView::showsLoadedPlayer() const {
    return m_playerArea->currentWidget() == m_loadedPlayer;
}

QString MainPlayerView::windowTitleText() const {
    const auto& track = m_model.player().track();
    return track ? track->fileName : QStringLiteral("Lentara");
}

void MainPlayerView::updateTrack() {
    const auto& track = m_model.player().track();
    m_playerArea->setCurrentWidget(track ? m_loadedPlayer : static_cast<QWidget*>(m_emptyState));
    m_title->setText(track ? track->primaryLabel() : QString());
    // The path is empty for a URL that is not a local file, which leaves the label without a
    // tooltip.
    m_title->setToolTip(track ? track->url.toLocalFile() : QString());
    const auto secondary = track ? track->secondaryLabel() : std::nullopt;
    // A single space keeps the line's height.
    m_subtitle->setText(secondary.value_or(QStringLiteral(" ")));
    m_subtitle->setColor(Theme::foreground(palette(), Theme::Foreground::secondary));
    // The corner metronome and the toggle share one spot in placeOverlays(), so only one of them
    // may be visible: the metronome without a track, the toggle with one.
    m_cornerMetronome->setVisible(!track);
    m_toggle->setVisible(track.has_value());
    updateWindowTitle();
    placeOverlays();
}

void MainPlayerView::updateWindowTitle() {
    auto* top = window();
    // Until the view sits inside another window there is no title to set; event() calls this again
    // on a parent change and on show.
    if (!top || top == this) {
        return;
    }
    const auto& track = m_model.player().track();
    top->setWindowTitle(windowTitleText());
    // An empty path clears the window's file, for no track as well as for a URL that is not local.
    top->setWindowFilePath(track && track->url.isLocalFile() ? track->url.toLocalFile()
                                                             : QString());
}

void MainPlayerView::updateStatus() {
    const auto& player = m_model.player();
    // One line serves three sources, in this order: load failure, jump error, passing message. As
    // the choice is made afresh each time, clearing a jump error brings back a message that is
    // still set.
    if (player.loadState().isFailed()) {
        m_status->setContent(StatusLine::Kind::failure, player.loadState().message());
    } else if (const auto& error = m_model.jumpError()) {
        m_status->setContent(StatusLine::Kind::jumpError, *error);
    } else if (const auto& message = player.transientMessage()) {
        m_status->setContent(StatusLine::Kind::notice, *message);
    } else {
        m_status->setContent(StatusLine::Kind::none, QString());
    }
}

void MainPlayerView::updateTrackList(bool animated) {
    const bool shows = m_model.showsTrackList();
    m_toggle->setShowing(shows);
    const int target = shows ? TrackListPanel::kWidth + 1 : 0;
    // A running animation would otherwise go on overwriting the width set below.
    m_trackListAnimation->stop();
    if (animated && isVisible()) {
        // Starts from the present width, so toggling halfway turns the slide around without a
        // jump: closing at a width of 100 begins at 100. A hidden area counts as 0, whatever width
        // it still has.
        m_trackListAnimation->setStartValue(m_trackListArea->isVisible() ? m_trackListArea->width()
                                                                         : 0);
        m_trackListArea->setVisible(true);
        m_trackListAnimation->setEndValue(target);
        m_trackListAnimation->start();
    } else {
        // Before the view is on screen the final state is set at once.
        m_trackListArea->setFixedWidth(target);
        m_trackListArea->setVisible(shows);
    }
    placeOverlays();
}

void MainPlayerView::placeOverlays() {
    // The inset follows the model's state and not the animated width, so the corner control moves
    // in one step.
    const int trailing = m_model.showsTrackList() ? kCornerInsetWithList : kCornerInset;
    for (QWidget* corner : {m_cornerMetronome, static_cast<QWidget*>(m_toggle)}) {
        const QSize size = corner->sizeHint().expandedTo(corner->minimumSize());
        // In a view 600 wide without the list, a control 24 wide lands at 600 - 10 - 24 = 566.
        corner->setGeometry(width() - trailing - size.width(), 10, size.width(), size.height());
        corner->raise();
    }
    // Covers the whole view and is raised last, so that it lies above the corner controls too.
    m_dropHighlight->setGeometry(rect());
    m_dropHighlight->raise();
}

void MainPlayerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlays();
}

bool MainPlayerView::event(QEvent* event) {
    const bool result = QWidget::event(event);
    // Both events can change which window the view belongs to or is first seen in, so the title is
    // written again. Room for the notes is made on show only.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        updateWindowTitle();
        if (event->type() == QEvent::Show)
            growForNotes();
    } else if (event->type() == QEvent::PaletteChange && m_subtitle && m_trackListArea) {
        // (A palette change can arrive while the constructor is still building the parts.)
        m_subtitle->setColor(Theme::foreground(palette(), Theme::Foreground::secondary));
        if (auto* divider =
                m_trackListArea->findChild<QFrame*>(QStringLiteral("trackListDivider"))) {
            Theme::setTextColor(divider,
                                Theme::foreground(palette(), Theme::Foreground::quaternary));
        }
    }
    return result;
}

void MainPlayerView::setDropTargeted(bool targeted) {
    // Enter, leave and drop all come through here; only a real change reaches the two indicators.
    if (targeted == m_isDropTargeted) {
        return;
    }
    m_isDropTargeted = targeted;
    m_emptyState->setDropTargeted(targeted);
    m_dropHighlight->setShown(targeted);
}

void MainPlayerView::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags that carry at least one file.
    const auto urls = event->mimeData()->urls();
    // A mixed drag is accepted if one URL is local. An empty list makes none_of true and is
    // refused.
    if (std::none_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); })) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setDropTargeted(true);
}

void MainPlayerView::dragMoveEvent(QDragMoveEvent* event) {
    // Needs no check of its own: Qt sends moves only after the enter event was accepted.
    event->acceptProposedAction();
}

void MainPlayerView::dragLeaveEvent(QDragLeaveEvent* event) {
    QWidget::dragLeaveEvent(event);
    setDropTargeted(false);
}

void MainPlayerView::dropEvent(QDropEvent* event) {
    // A drop is not followed by a leave event, so the highlight has to be removed here, before the
    // files are handled.
    setDropTargeted(false);
    const QList<QUrl> urls = event->mimeData()->urls();
    // The model decides whether the URLs are usable, and its answer is what the drag source is
    // told.
    if (m_model.handleDrop(urls)) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void MainPlayerView::openWithPanel() {
    // When the panel returns no URL, the current track stays as it is.
    if (const auto url = AudioFileOpener::presentPanel(window())) {
        m_model.open(*url);
    }
}

} // namespace lentara
