// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/PlayerCommands.h"

#include "PlayerViewModel.h"
#include "commands/AudioFileOpener.h"
#include "commands/BeatCommands.h"
#include "commands/FocusCommands.h"
#include "commands/LoopCommands.h"
#include "commands/MarkerCommands.h"
#include "commands/NoteCommands.h"
#include "metronome/MetronomePattern.h"
#include "recents/PlaybackPositionStore.h"
#include "settings/AppPreferences.h"
#include "time/PlaybackSpeed.h"
#include "widgets/Menus.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include <cmath>

namespace lentara {
namespace {

// Builds the program's menus and ties them to the model in both directions. A chosen item calls
// the model or the player, or emits a signal for a window to act on; the model's own signals then
// run the refresh methods, which write titles, enabled states and check marks. The constructor
// builds the menus in order, connects those signals and finally runs the refreshes once, since
// some items are created without a title. The two recent-file lists are emptied and refilled as a
// whole whenever the recents change.
constexpr int kTrackShortcutCount = 9;

// Makes an item owned by its menu. The object name is what PlayerCommands::action searches for, so
// a new item needs a name no other item has if it is to be found that way.
QAction* addAction(QMenu* menu, const QString& objectName, const QString& title,
                   const QList<QKeySequence>& keys = {}) {
    auto* action = menu->addAction(title);
    action->setObjectName(objectName);
    action->setShortcuts(keys);
    // The keys work in every window of the program: in the settings window and while a popover
    // holds the keyboard, too. The key router leaves a focused control the keys it works with,
    // and keeps the typing keys (A, M, = …) to the main window and its popovers.
    action->setShortcutContext(Qt::ApplicationShortcut);
    return action;
}

// A popover holds the keyboard and the pointer: it closes before a window opens over it.
void closePopups() {
    // Popups can be stacked, so closing one may bring up another as the active one; it is asked
    // for afresh on each turn. The limit of 8 ends the loop if a popup refuses to close.
    for (int guard = 0; guard < 8; ++guard) {
        auto* popup = QApplication::activePopupWidget();
        if (!popup) {
            return;
        }
        popup->close();
    }
}

} // namespace

PlayerCommands::PlayerCommands(PlayerViewModel& model, QMenuBar& menuBar, QWidget* dialogParent,
                               QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_menuBar(menuBar)
    , m_dialogParent(dialogParent) {
    // The menu bar shows menus in the order they are added, so the order of these calls is the
    // order on screen. It also matters for the pointers: MarkerCommands is handed the Playback
    // menu and the Loop menu, so both must exist before it is made.
    buildFileMenu();
    buildViewMenu();
    buildPlaybackMenu();
    m_loopCommands = new LoopCommands(m_model, m_menuBar, m_dialogParent, this);
    m_markerCommands = new MarkerCommands(m_model, m_menuBar, m_playbackMenu,
                                          m_loopCommands->menu(), m_dialogParent, this);
    buildMetronomeMenu();
    m_helpMenu = m_menuBar.addMenu(QStringLiteral("Help"));
    m_helpMenu->setObjectName(QStringLiteral("helpMenu"));

    auto& player = m_model.player();
    connect(&player, &AudioPlayerController::loadStateChanged, this,
            &PlayerCommands::refreshLoadState);
    // refreshLoadState reads the track as well as the load state, because Close File depends on
    // the track; either change has to run it.
    connect(&player, &AudioPlayerController::trackChanged, this, &PlayerCommands::refreshLoadState);
    connect(&player, &AudioPlayerController::isPlayingChanged, this,
            &PlayerCommands::refreshPlayPause);
    connect(&player, &AudioPlayerController::speedChanged, this,
            &PlayerCommands::refreshSpeedChecks);
    connect(&m_model, &PlayerViewModel::recentsChanged, this, &PlayerCommands::rebuildRecentMenus);
    connect(&m_model, &PlayerViewModel::skipIntervalChanged, this,
            &PlayerCommands::refreshSkipTitles);
    connect(&m_model, &PlayerViewModel::showsTrackListChanged, this,
            &PlayerCommands::refreshTrackListTitle);
    auto& metronome = m_model.metronome();
    connect(&metronome, &MetronomeEngine::isRunningChanged, this,
            &PlayerCommands::refreshMetronomeTitle);
    connect(&metronome, &MetronomeEngine::patternChanged, this,
            &PlayerCommands::refreshPatternChecks);

    // The signals report only later changes, so the present state is read once here. The skip
    // items and the track list item have no title until then. The pitch items and the note items
    // have already done this for themselves while being built.
    rebuildRecentMenus();
    refreshLoadState();
    refreshPlayPause();
    refreshSkipTitles();
    refreshTrackListTitle();
    refreshSpeedChecks();
    refreshMetronomeTitle();
    refreshPatternChecks();
}

// The command objects and action groups are children of this object and are deleted with it, while
// the menus and their items belong to the menu bar. If the menu bar lives longer, its items stay
// but their connections to this object are gone.
PlayerCommands::~PlayerCommands() = default;

// The search goes through submenus too, since findChildren is recursive, and it also finds a
// submenu's own entry, such as "openRecent". The first match wins: for a name several items share,
// like "openRecentItem", only one of them is returned.
QAction* PlayerCommands::action(const QString& objectName) const {
    for (auto* menu : m_menuBar.findChildren<QMenu*>()) {
        for (auto* candidate : menu->actions()) {
            if (candidate->objectName() == objectName) {
                return candidate;
            }
        }
    }
    return nullptr;
}

QString PlayerCommands::skipTitle(bool forward, double seconds) {
    // Converting NaN or infinity to an integer is undefined, so such a value is shown as 0. An
    // interval of 7.9 gives "Skip Forward 7 Seconds".
    const auto whole = std::isfinite(seconds) ? static_cast<qint64>(std::trunc(seconds)) : 0;
    return (forward ? QStringLiteral("Skip Forward %1 Seconds")
                    : QStringLiteral("Skip Backward %1 Seconds"))
        .arg(whole);
}

// Gives other command classes the same helper, so their items get the same application-wide
// shortcut context as the ones built here.
QAction* PlayerCommands::addCommand(QMenu* menu, const QString& objectName, const QString& title,
                                    const QList<QKeySequence>& keys) {
    return addAction(menu, objectName, title, keys);
}

void PlayerCommands::closePopovers() {
    closePopups();
}

// "Rock & Roll" becomes "Rock && Roll", which Qt draws with a single "&". The text is copied first
// because replace works in place. Pass each text through here only once, or the signs double
// again.
QString PlayerCommands::menuTitle(const QString& text) {
    return QString(text).replace(QLatin1Char('&'), QLatin1String("&&"));
}

QString PlayerCommands::tempoTitle(bool up, int step) {
    return (up ? QStringLiteral("Tempo Up by %1") : QStringLiteral("Tempo Down by %1")).arg(step);
}

void PlayerCommands::buildFileMenu() {
    m_fileMenu = m_menuBar.addMenu(QStringLiteral("File"));
    m_fileMenu->setObjectName(QStringLiteral("fileMenu"));
    auto* open = addAction(m_fileMenu, QStringLiteral("open"), QStringLiteral("Open…"),
                           {QKeySequence(Qt::CTRL | Qt::Key_O)});
    connect(open, &QAction::triggered, this, &PlayerCommands::openFromPanel);
    m_openRecentMenu = m_fileMenu->addMenu(QStringLiteral("Open Recent"));
    m_openRecentMenu->setObjectName(QStringLiteral("openRecentMenu"));
    // The submenu's entry in the File menu is an action separate from the menu itself; naming it
    // lets action("openRecent") find it.
    m_openRecentMenu->menuAction()->setObjectName(QStringLiteral("openRecent"));
    m_fileMenu->addSeparator();
    m_closeFile = addAction(m_fileMenu, QStringLiteral("closeFile"), QStringLiteral("Close File"));
    connect(m_closeFile, &QAction::triggered, this, [this] { m_model.player().closeFile(); });
    m_fileMenu->addSeparator();
    auto* settings = addAction(m_fileMenu, QStringLiteral("settings"), QStringLiteral("Settings…"),
                               {QKeySequence(Qt::CTRL | Qt::Key_Comma)});
    // With an explicit role, macOS moves the item to the application menu without Qt having to
    // guess from its title. Quit is treated the same way.
    settings->setMenuRole(QAction::PreferencesRole);
    connect(settings, &QAction::triggered, this, [this] {
        // Comes before the signal because a receiver connected directly may open the settings
        // window during the emit.
        closePopups();
        emit settingsRequested();
    });
    m_fileMenu->addSeparator();
    auto* quit = addAction(m_fileMenu, QStringLiteral("quit"), QStringLiteral("Quit"),
                           {QKeySequence(Qt::CTRL | Qt::Key_Q)});
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, &PlayerCommands::quitRequested);
}

void PlayerCommands::buildViewMenu() {
    m_viewMenu = m_menuBar.addMenu(QStringLiteral("View"));
    m_viewMenu->setObjectName(QStringLiteral("viewMenu"));
    // Has no title yet: refreshTrackListTitle sets it to Show or Hide at the end of the
    // constructor.
    m_toggleTrackList = addAction(m_viewMenu, QStringLiteral("toggleTrackList"), QString(),
                                  {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S)});
    connect(m_toggleTrackList, &QAction::triggered, this, [this] { m_model.toggleTrackList(); });
    m_viewMenu->addSeparator();
    m_noteCommands = new NoteCommands(m_model, this);
    m_noteCommands->addItems(m_viewMenu);
}

void PlayerCommands::buildPlaybackMenu() {
    m_playbackMenu = m_menuBar.addMenu(QStringLiteral("Playback"));
    m_playbackMenu->setObjectName(QStringLiteral("playbackMenu"));
    auto* menu = m_playbackMenu;

    m_playPause = addAction(menu, QStringLiteral("playPause"), QStringLiteral("Play"),
                            {QKeySequence(Qt::Key_Space)});
    connect(m_playPause, &QAction::triggered, this, [this] { m_model.player().togglePlayPause(); });
    menu->addSeparator();

    // The two small skips get their titles from refreshSkipTitles, as their interval can change.
    // The large ones further down use a constant and are titled once, here.
    m_skipBackward =
        addAction(menu, QStringLiteral("skipBackward"), QString(), {QKeySequence(Qt::Key_Left)});
    connect(m_skipBackward, &QAction::triggered, this, [this] { m_model.skipBackward(); });
    m_skipForward =
        addAction(menu, QStringLiteral("skipForward"), QString(), {QKeySequence(Qt::Key_Right)});
    connect(m_skipForward, &QAction::triggered, this, [this] { m_model.skipForward(); });
    m_skipBackwardLarge = addAction(menu, QStringLiteral("skipBackwardLarge"),
                                    skipTitle(false, AppPreferences::largeSkipInterval),
                                    {QKeySequence(Qt::SHIFT | Qt::Key_Left)});
    connect(m_skipBackwardLarge, &QAction::triggered, this,
            [this] { m_model.skipBackwardLarge(); });
    m_skipForwardLarge = addAction(menu, QStringLiteral("skipForwardLarge"),
                                   skipTitle(true, AppPreferences::largeSkipInterval),
                                   {QKeySequence(Qt::SHIFT | Qt::Key_Right)});
    connect(m_skipForwardLarge, &QAction::triggered, this, [this] { m_model.skipForwardLarge(); });
    menu->addSeparator();

    auto* jump =
        addAction(menu, QStringLiteral("jumpToTimestamp"), QStringLiteral("Jump to Timestamp…"),
                  {QKeySequence(Qt::CTRL | Qt::Key_J)});
    connect(jump, &QAction::triggered, this, [this] { m_model.requestJumpFieldFocus(); });
    // Return on the main keyboard and Enter on the keypad, both with Alt.
    m_jumpWithoutPlaying = addAction(
        menu, QStringLiteral("jumpWithoutPlaying"), QStringLiteral("Jump Without Playing"),
        {QKeySequence(Qt::ALT | Qt::Key_Return), QKeySequence(Qt::ALT | Qt::Key_Enter)});
    connect(m_jumpWithoutPlaying, &QAction::triggered, this, [this] { m_model.submitJump(false); });
    menu->addSeparator();

    // The three speed items are not among those refreshLoadState disables, so they stay enabled
    // with no track ready.
    auto* slower = addAction(menu, QStringLiteral("slower"), QStringLiteral("Slower"),
                             {QKeySequence(Qt::Key_BracketLeft)});
    connect(slower, &QAction::triggered, this, [this] { m_model.slower(); });
    auto* faster = addAction(menu, QStringLiteral("faster"), QStringLiteral("Faster"),
                             {QKeySequence(Qt::Key_BracketRight)});
    connect(faster, &QAction::triggered, this, [this] { m_model.faster(); });
    auto* normal = addAction(menu, QStringLiteral("normalSpeed"), QStringLiteral("Normal Speed"),
                             {QKeySequence(Qt::Key_Backslash)});
    connect(normal, &QAction::triggered, this, [this] { m_model.resetSpeed(); });
    menu->addSeparator();
    buildPitchItems(menu);
    menu->addSeparator();
    m_focusCommands = new FocusCommands(m_model, this);
    m_focusCommands->addTo(menu);
    menu->addSeparator();

    // Stays empty here; rebuildRecentMenus fills it, first at the end of the constructor and then
    // on each change of the recents.
    m_tracksMenu = menu->addMenu(QStringLiteral("Tracks"));
    m_tracksMenu->setObjectName(QStringLiteral("tracksMenu"));
    m_speedMenu = menu->addMenu(QStringLiteral("Playback Speed"));
    m_speedMenu->setObjectName(QStringLiteral("playbackSpeedMenu"));
    m_speedGroup = new QActionGroup(this);
    // Allows no mark at all, which is right for a speed that is not a preset. The policy also lets
    // a click on the marked item take its mark away, which the handler below has to undo.
    m_speedGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const double value : PlaybackSpeed::presets) {
        // The name always has two decimals, so 0.5 gives "speed 0.50"; a lookup by name must use
        // the same form.
        auto* item = addAction(m_speedMenu, QStringLiteral("speed %1").arg(value, 0, 'f', 2),
                               PlaybackSpeed::format(value));
        item->setCheckable(true);
        // Kept as the very double that is passed to setSpeed, since refreshSpeedChecks compares
        // the two exactly.
        item->setData(value);
        m_speedGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, value] {
            m_model.player().setSpeed(value);
            // A value the player keeps unchanged sends no signal: put the marks back anyway.
            refreshSpeedChecks();
        });
    }
}

void PlayerCommands::buildPitchItems(QMenu* menu) {
    struct Item {
        const char* name;
        const char* title;
        QKeySequence key;
        // A pointer to the model's method, so that one loop can build and connect all the rows.
        void (PlayerViewModel::*step)();
    };
    const Item items[] = {
        {"pitchUpSemitone", "Pitch Up a Semitone", QKeySequence(Qt::CTRL | Qt::Key_Up),
         &PlayerViewModel::pitchUpSemitone},
        {"pitchDownSemitone", "Pitch Down a Semitone", QKeySequence(Qt::CTRL | Qt::Key_Down),
         &PlayerViewModel::pitchDownSemitone},
        {"pitchUpCents", "Pitch Up 5 Cents", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Up),
         &PlayerViewModel::pitchUpCents},
        {"pitchDownCents", "Pitch Down 5 Cents", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Down),
         &PlayerViewModel::pitchDownCents},
        {"normalPitch", "Normal Pitch", QKeySequence(Qt::CTRL | Qt::Key_Backslash),
         &PlayerViewModel::resetPitch},
    };
    for (const auto& item : items) {
        auto* action = addAction(menu, QString::fromLatin1(item.name),
                                 QString::fromUtf8(item.title), {item.key});
        // Copies the method pointer out of the row: the table is local and gone by the time the
        // item is chosen.
        connect(action, &QAction::triggered, this, [this, step = item.step] { (m_model.*step)(); });
        m_pitchItems << action;
    }
    auto& player = m_model.player();
    connect(&player, &AudioPlayerController::loadStateChanged, this,
            &PlayerCommands::refreshPitchItems);
    // Sets the first state right away; the constructor's round of refreshes does not include the
    // pitch items.
    refreshPitchItems();
}

void PlayerCommands::refreshPitchItems() {
    const bool ready = m_model.player().loadState().isReady();
    for (auto* item : m_pitchItems) {
        item->setEnabled(ready);
    }
}

void PlayerCommands::buildMetronomeMenu() {
    m_metronomeMenu = m_menuBar.addMenu(QStringLiteral("Metronome"));
    m_metronomeMenu->setObjectName(QStringLiteral("metronomeMenu"));
    auto* menu = m_metronomeMenu;

    m_toggleMetronome = addAction(menu, QStringLiteral("toggleMetronome"),
                                  QStringLiteral("Start Metronome"), {QKeySequence(Qt::Key_M)});
    connect(m_toggleMetronome, &QAction::triggered, this, [this] { m_model.toggleMetronome(); });
    // One object adds its items in three separate calls, so that they land between the items built
    // here. Moving a call moves its items in the menu.
    m_beatCommands = new BeatCommands(m_model, this);
    m_beatCommands->addFollowTrack(menu);
    menu->addSeparator();

    struct Nudge {
        const char* name;
        // A QString rather than a literal as in the pitch table, because the coarse titles are put
        // together from the step size at run time.
        QString title;
        QKeySequence key;
        // The sign gives the direction: the down rows pass the negated step to the same
        // nudgeTempo.
        int delta;
    };
    const Nudge nudges[] = {
        {"tempoUp", QStringLiteral("Tempo Up"), QKeySequence(Qt::Key_Equal),
         MetronomeTempo::fineStep},
        {"tempoDown", QStringLiteral("Tempo Down"), QKeySequence(Qt::Key_Minus),
         -MetronomeTempo::fineStep},
        {"tempoUpCoarse", tempoTitle(true, MetronomeTempo::coarseStep),
         QKeySequence(Qt::SHIFT | Qt::Key_Equal), MetronomeTempo::coarseStep},
        {"tempoDownCoarse", tempoTitle(false, MetronomeTempo::coarseStep),
         QKeySequence(Qt::SHIFT | Qt::Key_Minus), -MetronomeTempo::coarseStep},
    };
    for (const auto& nudge : nudges) {
        auto* item = addAction(menu, QString::fromLatin1(nudge.name), nudge.title, {nudge.key});
        const int delta = nudge.delta;
        connect(item, &QAction::triggered, this,
                [this, delta] { m_model.metronome().nudgeTempo(delta); });
    }
    m_beatCommands->addTapTempo(menu);
    menu->addSeparator();
    m_beatCommands->addCorrections(menu);
    menu->addSeparator();

    m_patternMenu = menu->addMenu(QStringLiteral("Pattern"));
    m_patternMenu->setObjectName(QStringLiteral("patternMenu"));
    m_patternGroup = new QActionGroup(this);
    // As with the speeds, no item is marked when the pattern in use has an id that is not in the
    // menu.
    m_patternGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const auto family : allFamilies) {
        m_patternMenu->addSection(displayName(family));
        for (const auto& pattern : MetronomePattern::patterns(family)) {
            auto* item = addAction(m_patternMenu, QStringLiteral("pattern ") + pattern.id,
                                   pattern.displayName());
            item->setCheckable(true);
            item->setData(pattern.id);
            m_patternGroup->addAction(item);
            // The pattern is captured by value, because the loop's reference does not last until
            // the item is chosen.
            connect(item, &QAction::triggered, this, [this, pattern] {
                m_model.metronome().setPattern(pattern);
                // Choosing the pattern already in use would clear its mark under the optional
                // policy; this puts it back without relying on patternChanged being sent.
                refreshPatternChecks();
            });
        }
    }

    // The volume lives only in the popover: this opens it from the keyboard, its first control
    // focused.
    menu->addSeparator();
    auto* controls =
        addAction(menu, QStringLiteral("metronomeControls"), QStringLiteral("Metronome Controls…"),
                  {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M)});
    connect(controls, &QAction::triggered, this, &PlayerCommands::metronomeControlsRequested);
}

void PlayerCommands::openFromPanel() {
    closePopups();
    // An empty result, as when the dialog is cancelled, leaves the model as it was.
    if (const auto url = AudioFileOpener::presentPanel(m_dialogParent)) {
        m_model.open(*url);
    }
}

void PlayerCommands::rebuildRecentMenus() {
    // A copy, so the list stays the same while both menus are rebuilt from it.
    const auto recents = m_model.recents();

    clearMenu(m_openRecentMenu);
    for (const auto& record : recents) {
        auto* item = m_openRecentMenu->addAction(menuTitle(record.displayName));
        item->setObjectName(QStringLiteral("openRecentItem"));
        // Holds a copy of the record, so the item opens this file whatever its place in the list
        // is later. The Tracks items below go by position instead.
        connect(item, &QAction::triggered, this, [this, record] { m_model.openRecent(record); });
    }
    if (!recents.empty()) {
        m_openRecentMenu->addSeparator();
        auto* clear = addAction(m_openRecentMenu, QStringLiteral("clearRecents"),
                                QStringLiteral("Clear Menu"));
        connect(clear, &QAction::triggered, this, [this] { m_model.positionStore().clear(); });
    }
    // With no recents the whole submenu is greyed out in the File menu, so it needs no placeholder
    // item as the Tracks menu does.
    m_openRecentMenu->menuAction()->setEnabled(!recents.empty());

    clearMenu(m_tracksMenu);
    // The Tracks menu can always be opened, so a disabled line explains why it has no entries.
    if (recents.empty()) {
        auto* none = m_tracksMenu->addAction(QStringLiteral("No tracks yet"));
        none->setObjectName(QStringLiteral("noTracks"));
        none->setEnabled(false);
        return;
    }
    // With 12 recents the menu gets 9 items, with 4 it gets 4. The template argument is needed
    // because the constant is an int and the size is not.
    const auto count = std::min<std::size_t>(kTrackShortcutCount, recents.size());
    for (std::size_t i = 0; i < count; ++i) {
        const int index = static_cast<int>(i);
        // Names and keys count from 1 while the index counts from 0: index 0 is "track 1" with
        // Ctrl+1, index 8 is "track 9" with Ctrl+9. The sum relies on the digit keys having
        // consecutive codes and would leave the digits past 9, so kTrackShortcutCount must not
        // grow beyond that.
        auto* item = addAction(m_tracksMenu, QStringLiteral("track %1").arg(index + 1),
                               menuTitle(recents[i].listTitle()),
                               {QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + index))});
        connect(item, &QAction::triggered, this, [this, index] { m_model.openRecent(index); });
    }
}

void PlayerCommands::refreshLoadState() {
    const auto& player = m_model.player();
    const bool ready = player.loadState().isReady();
    for (auto* item : {m_playPause, m_skipBackward, m_skipForward, m_skipBackwardLarge,
                       m_skipForwardLarge, m_jumpWithoutPlaying}) {
        // A disabled action ignores its shortcut too, so Space and the arrow keys do nothing
        // through these items until a track is ready.
        item->setEnabled(ready);
    }
    // Goes by whether there is a track, not by whether it is ready, so it can be enabled while the
    // items above are not.
    m_closeFile->setEnabled(player.track().has_value());
}

void PlayerCommands::refreshPlayPause() {
    m_playPause->setText(m_model.player().isPlaying() ? QStringLiteral("Pause")
                                                      : QStringLiteral("Play"));
}

void PlayerCommands::refreshSkipTitles() {
    const double interval = m_model.skipInterval();
    m_skipBackward->setText(skipTitle(false, interval));
    m_skipForward->setText(skipTitle(true, interval));
}

void PlayerCommands::refreshTrackListTitle() {
    m_toggleTrackList->setText(m_model.showsTrackList() ? QStringLiteral("Hide Track List")
                                                        : QStringLiteral("Show Track List"));
}

// The comparison is exact, so a speed between two presets clears all the marks. Setting marks does
// not emit triggered, so this cannot call setSpeed in turn.
void PlayerCommands::refreshSpeedChecks() {
    const double speed = m_model.player().speed();
    for (auto* item : m_speedGroup->actions()) {
        item->setChecked(item->data().toDouble() == speed);
    }
}

// Follows the engine's state, so the title is also right when the metronome is started or stopped
// by something other than this item.
void PlayerCommands::refreshMetronomeTitle() {
    m_toggleMetronome->setText(m_model.metronome().isRunning() ? QStringLiteral("Stop Metronome")
                                                               : QStringLiteral("Start Metronome"));
}

// Matches by the id stored with each item when the menu was built, not by the displayed name.
void PlayerCommands::refreshPatternChecks() {
    const auto& current = m_model.metronome().pattern().id;
    for (auto* item : m_patternGroup->actions()) {
        item->setChecked(item->data().toString() == current);
    }
}

} // namespace lentara
