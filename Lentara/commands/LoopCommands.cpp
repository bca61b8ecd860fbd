// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/LoopCommands.h"

#include "PlayerViewModel.h"
#include "commands/PlayerCommands.h"
#include "loop/LoopController.h"
#include "loop/LoopRangeParser.h"
#include "speed/SpeedTrainerDialog.h"
#include "widgets/Menus.h"

#include <QAction>
#include <QActionGroup>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>

namespace lentara {

namespace {

// Small steps put a bound on a beat; 100 ms ones get there.
constexpr double kFineStep = 0.01;
constexpr double kCoarseStep = 0.1;

} // namespace

// Builds the whole menu once, then leaves its state to two methods: refresh() sets what is
// enabled, titled and checked, and rebuildSavedLoops() remakes the Saved Loops submenu. The items
// change nothing here themselves; they call the loop controller, whose signals bring the result
// back to those methods. The menu pointers must all be set before the first refresh() at the end,
// which uses them without null checks.
LoopCommands::LoopCommands(PlayerViewModel& model, QMenuBar& menuBar, QWidget* dialogParent,
                           QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_dialogParent(dialogParent) {
    m_menu = menuBar.addMenu(QStringLiteral("Loop"));
    m_menu->setObjectName(QStringLiteral("loopMenu"));
    auto& loop = m_model.loop();
    using C = PlayerCommands;

    // With a beat grid A and B land on the nearest beat; Alt (with the key, or held while the
    // item is chosen) sets the bound exactly where it is heard. The Alt keys are items of their
    // own, as Alt+Return is: a shortcut cannot tell which of its keys triggered it.
    auto* start = C::addCommand(m_menu, QStringLiteral("loopSetStart"),
                                QStringLiteral("Set Loop Start"), {QKeySequence(Qt::Key_A)});
    // The modifiers are read when the item is triggered, not when it is made. The controller is
    // the connection's context object, so the connection ends with it and the captured reference
    // is not used afterwards.
    connect(start, &QAction::triggered, &loop, [&loop] {
        if (QGuiApplication::keyboardModifiers() & Qt::AltModifier)
            loop.setStartHereExactly();
        else
            loop.setStartHere();
    });
    auto* end = C::addCommand(m_menu, QStringLiteral("loopSetEnd"), QStringLiteral("Set Loop End"),
                              {QKeySequence(Qt::Key_B)});
    connect(end, &QAction::triggered, &loop, [&loop] {
        if (QGuiApplication::keyboardModifiers() & Qt::AltModifier)
            loop.setEndHereExactly();
        else
            loop.setEndHere();
    });
    auto* startExactly = C::addCommand(m_menu, QStringLiteral("loopSetStartExactly"),
                                       QStringLiteral("Set Loop Start Exactly"),
                                       {QKeySequence(Qt::ALT | Qt::Key_A)});
    connect(startExactly, &QAction::triggered, &loop, &LoopController::setStartHereExactly);
    auto* endExactly =
        C::addCommand(m_menu, QStringLiteral("loopSetEndExactly"),
                      QStringLiteral("Set Loop End Exactly"), {QKeySequence(Qt::ALT | Qt::Key_B)});
    connect(endExactly, &QAction::triggered, &loop, &LoopController::setEndHereExactly);
    // This title is only the starting one: refresh() swaps it between on and off.
    m_toggle = C::addCommand(m_menu, QStringLiteral("loopToggle"), QStringLiteral("Turn Loop On"),
                             {QKeySequence(Qt::Key_L)});
    connect(m_toggle, &QAction::triggered, &loop, &LoopController::toggle);
    auto* clear = C::addCommand(m_menu, QStringLiteral("loopClear"), QStringLiteral("Clear Loop"),
                                {QKeySequence(Qt::SHIFT | Qt::Key_L)});
    connect(clear, &QAction::triggered, &loop, &LoopController::clear);

    m_moveMenu = m_menu->addMenu(QStringLiteral("Move Loop Bounds"));
    m_moveMenu->setObjectName(QStringLiteral("loopMoveMenu"));
    // One row for each item of the submenu. The sign of seconds gives the direction, negative
    // being earlier, and end picks which bound moves.
    struct Move {
        const char* name;
        const char* title;
        QKeySequence key;
        bool end;
        double seconds;
    };
    const Move moves[] = {
        {"loopStartEarlier", "Start 10 ms Earlier", QKeySequence(Qt::ALT | Qt::Key_Left), false,
         -kFineStep},
        {"loopStartLater", "Start 10 ms Later", QKeySequence(Qt::ALT | Qt::Key_Right), false,
         kFineStep},
        {"loopStartEarlierCoarse", "Start 100 ms Earlier",
         QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Left), false, -kCoarseStep},
        {"loopStartLaterCoarse", "Start 100 ms Later",
         QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Right), false, kCoarseStep},
        {"loopEndEarlier", "End 10 ms Earlier", QKeySequence(Qt::ALT | Qt::Key_Down), true,
         -kFineStep},
        {"loopEndLater", "End 10 ms Later", QKeySequence(Qt::ALT | Qt::Key_Up), true, kFineStep},
        {"loopEndEarlierCoarse", "End 100 ms Earlier",
         QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Down), true, -kCoarseStep},
        {"loopEndLaterCoarse", "End 100 ms Later", QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Up),
         true, kCoarseStep},
    };
    for (const Move& move : moves) {
        // Puts one separator between the start items and the end items. The first row also has
        // -0.01 but its end is false; the fifth, loopEndEarlier, is the first with both, and the
        // seventh has -0.1. Comparing doubles for equality works because both sides are the same
        // negated constant. The separator goes wherever that row stands, so a new end row placed
        // above it would land among the start items.
        if (move.seconds == -kFineStep && move.end)
            m_moveMenu->addSeparator();
        auto* item = C::addCommand(m_moveMenu, QString::fromLatin1(move.name),
                                   QString::fromUtf8(move.title), {move.key});
        // Plain copies for the lambda to capture by value: the moves table is local to the
        // constructor, while the lambda runs long after it has returned.
        const bool isEnd = move.end;
        const double seconds = move.seconds;
        connect(item, &QAction::triggered, this, [this, isEnd, seconds] {
            if (isEnd)
                m_model.loop().moveEnd(seconds);
            else
                m_model.loop().moveStart(seconds);
        });
    }
    m_menu->addSeparator();

    m_countInMenu = m_menu->addMenu(QStringLiteral("Count-in"));
    m_countInMenu->setObjectName(QStringLiteral("loopCountInMenu"));
    m_countInGroup = new QActionGroup(this);
    const std::pair<LoopController::CountIn, const char*> countIns[] = {
        {LoopController::CountIn::off, "Off"},
        {LoopController::CountIn::firstPass, "First Pass"},
        {LoopController::CountIn::everyPass, "Every Pass"},
    };
    for (const auto& [countIn, title] : countIns) {
        // The object name carries the raw value of the setting, and refresh() finds the item to
        // check by building the same name. The "countIn " prefix must therefore stay alike in both
        // places.
        auto* item = C::addCommand(m_countInMenu, QStringLiteral("countIn ") + rawValue(countIn),
                                   QString::fromLatin1(title));
        item->setCheckable(true);
        m_countInGroup->addAction(item);
        // Before C++20 a lambda cannot capture a structured binding, so the value is copied to an
        // ordinary variable first.
        const auto value = countIn;
        connect(item, &QAction::triggered, this,
                [this, value] { m_model.loop().setCountIn(value); });
    }
    auto* trainer =
        C::addCommand(m_menu, QStringLiteral("speedTrainer"), QStringLiteral("Speed Trainer\u2026"),
                      {QKeySequence(Qt::CTRL | Qt::Key_T)});
    connect(trainer, &QAction::triggered, this, &LoopCommands::showSpeedTrainer);
    m_menu->addSeparator();

    m_save = C::addCommand(m_menu, QStringLiteral("saveLoop"), QStringLiteral("Save Loop\u2026"),
                           {QKeySequence(Qt::CTRL | Qt::Key_L)});
    connect(m_save, &QAction::triggered, this, &LoopCommands::saveLoop);
    // Says why Save Loop… is off when the file keeps all the loops it can.
    m_menu->setToolTipsVisible(true);
    m_savedMenu = m_menu->addMenu(QStringLiteral("Saved Loops"));
    m_savedMenu->setObjectName(QStringLiteral("savedLoopsMenu"));
    // Each saved loop's bounds.
    m_savedMenu->setToolTipsVisible(true);

    connect(&m_model.player(), &AudioPlayerController::loadStateChanged, this,
            &LoopCommands::refresh);
    connect(&loop, &LoopController::loopChanged, this, &LoopCommands::refresh);
    connect(&loop, &LoopController::countInChanged, this, &LoopCommands::refresh);
    connect(&loop, &LoopController::savedLoopsChanged, this, &LoopCommands::rebuildSavedLoops);
    // A change in the saved loops needs refresh() as well as the rebuild, because saving or
    // deleting one can change isFull() and with it the state of Save Loop…
    connect(&loop, &LoopController::savedLoopsChanged, this, &LoopCommands::refresh);
    // No signal has arrived yet, so both methods are called once by hand to give the menu its
    // first contents and state.
    rebuildSavedLoops();
    refresh();
}

// Sets the state of the fixed items from the player and the loop controller. It can run at any
// time after construction and as often as needed, since it adds and removes nothing.
void LoopCommands::refresh() {
    const bool ready = m_model.player().loadState().isReady();
    // The list is read from the menu on each call, so items that others insert, such as Loop This
    // Section, are switched here too. For a submenu it holds just the action that opens it, which
    // is why the items of the move and count-in submenus get loops of their own.
    for (auto* item : m_menu->actions())
        item->setEnabled(ready);
    for (auto* item : m_moveMenu->actions())
        item->setEnabled(ready);
    for (auto* item : m_countInMenu->actions())
        item->setEnabled(ready);
    const auto& loop = m_model.loop();
    m_toggle->setText(loop.isEnabled() ? QStringLiteral("Turn Loop Off")
                                       : QStringLiteral("Turn Loop On"));
    const bool full = isFull();
    // This has to come after the loop over the menu's actions, which has just enabled Save Loop…
    // along with the rest. With a ready track and a full file the item is on for a moment and ends
    // up off; in the other order it would stay on.
    m_save->setEnabled(ready && !full);
    m_save->setToolTip(full ? QStringLiteral("A file keeps at most %1 saved loops \u2014 delete "
                                             "one to save another")
                                  .arg(SavedLoop::maximumPerFile)
                            : QString());
    const QString current = rawValue(loop.countIn());
    // Each item is set, not just the new choice, so a count-in changed from elsewhere moves the
    // mark as well.
    for (auto* item : m_countInGroup->actions())
        item->setChecked(item->objectName() == QStringLiteral("countIn ") + current);
}

// Remakes the submenu from nothing instead of patching it, because the items hold indices into
// savedLoops(). If loops 0, 1 and 2 are there and 1 is deleted, the old 2 becomes 1, and an item
// kept from before would play or delete the wrong loop.
void LoopCommands::rebuildSavedLoops() {
    clearMenu(m_savedMenu);
    const auto& saved = m_model.loop().savedLoops();
    if (saved.empty()) {
        // An empty list gets a disabled line in place of a blank submenu, and the early return
        // leaves out the Delete submenu, which would have nothing in it.
        auto* none = m_savedMenu->addAction(QStringLiteral("No Saved Loops"));
        none->setEnabled(false);
        return;
    }
    for (int i = 0; i < static_cast<int>(saved.size()); ++i) {
        const SavedLoop& loop = saved[static_cast<size_t>(i)];
        auto* item = PlayerCommands::addCommand(m_savedMenu, QStringLiteral("savedLoop %1").arg(i),
                                                PlayerCommands::menuTitle(loop.name));
        item->setToolTip(LoopRangeParser::name(loop.range));
        // The index is captured by value and is valid for the list as it stood at this rebuild.
        // savedLoopsChanged has to be emitted after each change for it to stay so.
        connect(item, &QAction::triggered, this, [this, i] { m_model.loop().playSaved(i); });
    }
    m_savedMenu->addSeparator();
    auto* remove = m_savedMenu->addMenu(QStringLiteral("Delete"));
    remove->setObjectName(QStringLiteral("deleteSavedLoopMenu"));
    // Uses the same order and the same indices as the first loop, so item i in Delete is the loop
    // that item i above it plays.
    for (int i = 0; i < static_cast<int>(saved.size()); ++i) {
        auto* item = PlayerCommands::addCommand(
            remove, QStringLiteral("deleteSavedLoop %1").arg(i),
            PlayerCommands::menuTitle(saved[static_cast<size_t>(i)].name));
        connect(item, &QAction::triggered, this, [this, i] { m_model.loop().deleteSaved(i); });
    }
}

bool LoopCommands::isFull() const {
    // The limit itself already counts as full: at maximumPerFile loops there is no room, at one
    // fewer there is room for one. The cast keeps the comparison between unsigned values.
    return m_model.loop().savedLoops().size() >= static_cast<size_t>(SavedLoop::maximumPerFile);
}

void LoopCommands::saveLoop() {
    auto& loop = m_model.loop();
    // Checked here although refresh() disables the item when the file is full: the method is
    // public and can be called without the menu, and the item stays enabled for a ready track that
    // has no loop. The check also guards the dereference of loop.loop() below.
    if (!loop.loop() || isFull()) {
        loop.saveCurrent(QString()); // refused before asking for a name: the alert
        return;
    }
    PlayerCommands::closePopovers();
    bool ok = false;
    // The dialog is modal and offers the loop's range as the name to start from. Cancelling leaves
    // ok false and saves nothing; accepting passes on the text as it was typed, and it is not
    // checked here.
    const QString name =
        QInputDialog::getText(m_dialogParent, QStringLiteral("Save Loop"), QStringLiteral("Name:"),
                              QLineEdit::Normal, LoopRangeParser::name(*loop.loop()), &ok);
    if (ok)
        loop.saveCurrent(name);
}

void LoopCommands::showSpeedTrainer() {
    auto& loop = m_model.loop();
    PlayerCommands::closePopovers();
    // The dialog opens with the controller's present plan and with whether training is under way.
    // It lives on the stack, so plan() can still be read after exec() returns.
    SpeedTrainerDialog dialog(loop.trainer(), loop.isTraining(), m_dialogParent);
    const int choice = dialog.exec();
    // Only the two named results act. Closing the dialog in another way gives neither, and a
    // running trainer carries on unchanged.
    if (choice == SpeedTrainerDialog::start)
        loop.startTrainer(dialog.plan());
    else if (choice == SpeedTrainerDialog::stop)
        loop.stopTrainer();
}

} // namespace lentara
