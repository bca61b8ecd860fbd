// SPDX-License-Identifier: GPL-3.0-or-later
// One file, as long as it is: every menu of the bar is built by PlayerCommands over one view model
// harness and main window, and the cases share its helpers for titles, keys and enabled states.
#include "commands/PlayerCommands.h"

#include "commands/BeatCommands.h"
#include "commands/LoopCommands.h"
#include "commands/MarkerCommands.h"
#include "loop/LoopController.h"

#include "MainWindow.h"
#include "ViewModelHarness.h"
#include "commands/ArrowKeyRouter.h"
#include "commands/AudioFileOpener.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace lentara;
using namespace lentara::testing_support;

namespace {

// A menu item's title as the menu shows it: "&&" is one "&", a single "&" marks a mnemonic and
// is not shown.
QString shownTitle(const QAction* item) {
    const QString text = item->text();
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            // Both characters of a pair are used up here, so "Tom && Jerry" gives "Tom & Jerry".
            // The length check comes first, as an "&" may be the last character.
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
                shown += QLatin1Char('&');
                ++i;
            }
            // A lone "&" is dropped: an unescaped "R&B" would come out as "RB", and the comparison
            // with the real name would fail.
            continue;
        }
        shown += text[i];
    }
    return shown;
}

// The tooltip set on an item; QAction gives its title when none is.
QString givenToolTip(const QAction* item) {
    // QAction strips mnemonic marks from the title it falls back on, so this comparison suits only
    // items whose text has no "&".
    return item->toolTip() == item->text() ? QString() : item->toolTip();
}

// Gives the raw text, with any "&&" still doubled; cases that want what the user sees use
// shownTitle instead.
QStringList titles(const QMenu* menu) {
    QStringList result;
    for (const auto* item : menu->actions()) {
        result << (item->isSeparator() ? QStringLiteral("---") : item->text());
    }
    return result;
}

} // namespace

// Every case gets a new harness, window and PlayerCommands, with the file panel replaced by a
// counter and a prepared answer. Cases drive the commands by key, by triggered action or by
// changing the model directly, then compare the model with the titles, check marks and enabled
// states, so the link is tested in both directions.
class PlayerCommandsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ViewModelHarness> h;
    std::unique_ptr<MainWindow> window;
    // Set by init and left alone by cleanup, so it is good only while a case runs.
    PlayerCommands* commands = nullptr;
    int panelCalls = 0;
    // What the replaced file panel returns. Empty stands for a panel closed without a choice.
    std::optional<QUrl> panelAnswer;

    // Returns null for an unknown name after logging it, so a mistyped name can be read in the
    // output even if the caller then fails on the pointer.
    QAction* action(const char* name) {
        auto* found = commands->action(QString::fromLatin1(name));
        if (!found) {
            qWarning("no action %s", name);
        }
        return found;
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Sent to the native window so that shortcuts are matched as for real typing; a key sent
        // straight to a widget could bypass them.
        QTest::keyClick(window->windowHandle(), key, modifiers);
    }

    // Puts files into the position store without opening them. The numbers are padded to two
    // digits, from "track 01.mp3" to "track 12.mp3", so each name is distinct.
    void remember(int count) {
        for (int i = 0; i < count; ++i) {
            h->positions.touch(
                h->makeFile(QStringLiteral("track %1.mp3").arg(i + 1, 2, 10, QLatin1Char('0'))),
                100);
        }
    }

private slots:
    void init() {
        h = std::make_unique<ViewModelHarness>();
        window = std::make_unique<MainWindow>();
        commands = new PlayerCommands(*h->model, *window->menuBar(), window.get(), window.get());
        // QTest runs all cases on one object, so plain members keep the values of the case before
        // unless they are reset here.
        panelCalls = 0;
        panelAnswer.reset();
        // The presenter is static and captures this object, so cleanup has to take it out again.
        // No real file dialog opens, which would block the run.
        AudioFileOpener::setPresenter([this](QWidget*) {
            ++panelCalls;
            return panelAnswer;
        });
        window->show();
        window->activateWindow();
        // Until the window is active its shortcuts do not fire, and key cases would fail for no
        // reason of their own.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    void cleanup() {
        // The presenter would outlive the case otherwise, since it belongs to the class and not to
        // the window.
        AudioFileOpener::setPresenter({});
        // The window first, then the harness: the commands were built on a reference to the model
        // the harness holds.
        window.reset();
        h.reset();
    }

    void menusInOrder() {
        QStringList top;
        for (const auto* item : window->menuBar()->actions()) {
            top << item->text();
        }
        // Only the titles of the bar are compared here; the contents of each menu follow below.
        QCOMPARE(top,
                 (QStringList{"File", "View", "Playback", "Loop", "Markers", "Metronome", "Help"}));
        auto* loop = commands->loopCommands();
        QCOMPARE(titles(loop->menu()),
                 (QStringList{"Set Loop Start", "Set Loop End", "Set Loop Start Exactly",
                              "Set Loop End Exactly", "Turn Loop On", "Clear Loop",
                              "Loop This Section", "Move Loop Bounds", "---", "Count-in",
                              "Speed Trainer…", "---", "Save Loop…", "Saved Loops"}));
        QCOMPARE(titles(loop->countInMenu()), (QStringList{"Off", "First Pass", "Every Pass"}));
        QCOMPARE(titles(commands->playbackMenu()),
                 (QStringList{"Play", "---", "Skip Backward 15 Seconds", "Skip Forward 15 Seconds",
                              "Skip Backward 60 Seconds", "Skip Forward 60 Seconds", "---",
                              "Jump to Timestamp…", "Jump Without Playing", "---",
                              "Phrase by Phrase", "---", "Slower", "Faster", "Normal Speed", "---",
                              "Pitch Up a Semitone", "Pitch Down a Semitone", "Pitch Up 5 Cents",
                              "Pitch Down 5 Cents", "Normal Pitch", "---", "Focus", "Equaliser…",
                              "---", "Tracks", "Playback Speed"}));
        QCOMPARE(titles(commands->metronomeMenu()),
                 (QStringList{"Start Metronome", "Follow Track", "---", "Tempo Up", "Tempo Down",
                              "Tempo Up by 5", "Tempo Down by 5", "Tap Tempo", "---", "Half Tempo",
                              "Double Tempo", "Bar Starts Here", "Time Signature", "---", "Pattern",
                              "---", "Metronome Controls…"}));
        auto* markers = commands->markerCommands();
        QCOMPARE(titles(markers->menu()),
                 (QStringList{"Add Marker", "Add Marker Exactly", "Next Marker", "Previous Marker",
                              "Rename Marker…", "---", "Find Phrases", "---", "Import Markers…",
                              "Export Markers…", "Clear Markers…", "---", "No Markers"}));
        QCOMPARE(titles(markers->phraseMenu()),
                 (QStringList{"Phrase by Phrase", "Replay Phrase", "---", "1 time", "2 times",
                              "3 times", "4 times", "5 times"}));
        QCOMPARE(titles(commands->beatCommands()->timeSignatureMenu()),
                 (QStringList{"4/4", "3/4", "6/8"}));
        QCOMPARE(titles(commands->fileMenu()),
                 (QStringList{"Open…", "Open Recent", "---", "Close File", "---", "Settings…",
                              "---", "Quit"}));
        // The Help menu has its place in the bar, but PlayerCommands puts no items in it.
        QCOMPARE(commands->helpMenu()->actions().size(), 0);
    }

    void keys_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QKeySequence>("key");
        const std::pair<const char*, QKeySequence> table[] = {
            {"open", QKeySequence(Qt::CTRL | Qt::Key_O)},
            {"toggleTrackList", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S)},
            {"playPause", QKeySequence(Qt::Key_Space)},
            {"skipBackward", QKeySequence(Qt::Key_Left)},
            {"skipForward", QKeySequence(Qt::Key_Right)},
            {"skipBackwardLarge", QKeySequence(Qt::SHIFT | Qt::Key_Left)},
            {"skipForwardLarge", QKeySequence(Qt::SHIFT | Qt::Key_Right)},
            {"jumpToTimestamp", QKeySequence(Qt::CTRL | Qt::Key_J)},
            {"jumpWithoutPlaying", QKeySequence(Qt::ALT | Qt::Key_Return)},
            {"slower", QKeySequence(Qt::Key_BracketLeft)},
            {"faster", QKeySequence(Qt::Key_BracketRight)},
            {"normalSpeed", QKeySequence(Qt::Key_Backslash)},
            {"pitchUpSemitone", QKeySequence(Qt::CTRL | Qt::Key_Up)},
            {"pitchDownSemitone", QKeySequence(Qt::CTRL | Qt::Key_Down)},
            {"pitchUpCents", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Up)},
            {"pitchDownCents", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Down)},
            {"normalPitch", QKeySequence(Qt::CTRL | Qt::Key_Backslash)},
            {"toggleMetronome", QKeySequence(Qt::Key_M)},
            {"tempoUp", QKeySequence(Qt::Key_Equal)},
            {"tempoDown", QKeySequence(Qt::Key_Minus)},
            {"tempoUpCoarse", QKeySequence(Qt::SHIFT | Qt::Key_Equal)},
            {"tempoDownCoarse", QKeySequence(Qt::SHIFT | Qt::Key_Minus)},
            {"settings", QKeySequence(Qt::CTRL | Qt::Key_Comma)},
            {"quit", QKeySequence(Qt::CTRL | Qt::Key_Q)},
            {"metronomeControls", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M)},
            {"followTrack", QKeySequence(Qt::SHIFT | Qt::Key_M)},
            {"tapTempo", QKeySequence(Qt::Key_T)},
            {"loopSetStart", QKeySequence(Qt::Key_A)},
            {"loopSetEnd", QKeySequence(Qt::Key_B)},
            {"loopSetStartExactly", QKeySequence(Qt::ALT | Qt::Key_A)},
            {"loopSetEndExactly", QKeySequence(Qt::ALT | Qt::Key_B)},
            {"loopToggle", QKeySequence(Qt::Key_L)},
            {"loopClear", QKeySequence(Qt::SHIFT | Qt::Key_L)},
            {"loopStartEarlier", QKeySequence(Qt::ALT | Qt::Key_Left)},
            {"loopStartLater", QKeySequence(Qt::ALT | Qt::Key_Right)},
            {"loopStartEarlierCoarse", QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Left)},
            {"loopStartLaterCoarse", QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Right)},
            {"loopEndEarlier", QKeySequence(Qt::ALT | Qt::Key_Down)},
            {"loopEndLater", QKeySequence(Qt::ALT | Qt::Key_Up)},
            {"loopEndEarlierCoarse", QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Down)},
            {"loopEndLaterCoarse", QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Up)},
            {"speedTrainer", QKeySequence(Qt::CTRL | Qt::Key_T)},
            {"saveLoop", QKeySequence(Qt::CTRL | Qt::Key_L)},
            {"addMarker", QKeySequence(Qt::Key_K)},
            {"addMarkerExactly", QKeySequence(Qt::ALT | Qt::Key_K)},
            {"nextMarker", QKeySequence(Qt::Key_PageDown)},
            {"previousMarker", QKeySequence(Qt::Key_PageUp)},
            {"renameMarker", QKeySequence(Qt::Key_F2)},
            {"findPhrases", QKeySequence(Qt::SHIFT | Qt::Key_P)},
            {"loopThisSection", QKeySequence(Qt::Key_S)},
            {"phraseByPhrase", QKeySequence(Qt::Key_P)},
            {"replayPhrase", QKeySequence(Qt::Key_R)},
        };
        for (const auto& [name, key] : table) {
            // The action's name is also the row's name, so a failed row says which key is wrong.
            QTest::newRow(name) << QString::fromLatin1(name) << key;
        }
    }

    void keys() {
        QFETCH(QString, name);
        QFETCH(QKeySequence, key);
        auto* item = commands->action(name);
        // Checked before use, so that a name with no action fails its row instead of crashing the
        // run.
        QVERIFY(item);
        QCOMPARE(item->shortcut(), key);
    }

    // The beat items act on the open track's grid: off without one, and for a file without a
    // steady beat Follow Track is off too, the tooltips saying why. Tap Tempo always works.
    void beatItemsFollowTheGrid_data() {
        QTest::addColumn<QString>("analysis");
        QTest::addColumn<bool>("follow");
        QTest::addColumn<bool>("corrections");
        QTest::addColumn<QString>("tip");
        QTest::newRow("no analysis") << "none" << true << false << QString();
        // A running analysis counts like none at all: Follow Track stays on, and only the
        // corrections wait for a grid.
        QTest::newRow("analysing") << "analysing" << true << false << QString();
        QTest::newRow("no steady beat")
            << "unsteady" << false << false << QStringLiteral("This file has no steady beat");
        QTest::newRow("steady") << "steady" << true << true << QString();
    }

    void beatItemsFollowTheGrid() {
        QFETCH(QString, analysis);
        QFETCH(bool, follow);
        QFETCH(bool, corrections);
        QFETCH(QString, tip);
        h->model->open(h->makeFile(QStringLiteral("a.mp3")));
        QVERIFY(h->finishLoad(60));
        BeatGrid grid;
        // Beats half a second apart, from 0 to 15.5, in keeping with 120 beats a minute (60 / 120
        // = 0.5).
        for (int i = 0; i < 32; ++i)
            grid.beats.push_back(0.5 * i);
        grid.bpm = 120;
        // The unsteady grid has the same beats as the steady one; only its low confidence makes
        // the difference.
        grid.confidence = analysis == QLatin1String("unsteady") ? 0.1 : 0.9;
        // An analysis still running is a missing grid with the flag set. For "none" setDetected is
        // not called at all.
        if (analysis == QLatin1String("analysing"))
            h->model->grid().setDetected(std::nullopt, true);
        else if (analysis != QLatin1String("none"))
            h->model->grid().setDetected(grid, false);

        QCOMPARE(action("followTrack")->isEnabled(), follow);
        QCOMPARE(givenToolTip(action("followTrack")), tip);
        QVERIFY(action("tapTempo")->isEnabled());
        for (const char* name : {"halfTempo", "doubleTempo", "barStartsHere", "timeSignature 4/4",
                                 "timeSignature 3/4", "timeSignature 6/8"}) {
            // One tooltip is expected on the corrections and on Follow Track alike, and none while
            // the analysis is missing or running.
            QCOMPARE(action(name)->isEnabled(), corrections);
            QCOMPARE(givenToolTip(action(name)), tip);
        }
        // The submenu's own entry has an enabled state apart from its items, so it is checked as
        // well.
        QCOMPARE(commands->beatCommands()->timeSignatureMenu()->menuAction()->isEnabled(),
                 corrections);
        // QMenu shows the tooltips of its items only with this set; without it the reasons would
        // never be seen.
        QVERIFY(commands->metronomeMenu()->toolTipsVisible());
    }

    // Shift+M turns following on and off; T taps the tempo (taps this quick are as fast as the
    // metronome goes); the time signature is a choice of one.
    void beatKeysAndChoices() {
        h->model->open(h->makeFile(QStringLiteral("a.mp3")));
        QVERIFY(h->finishLoad(60));
        BeatGrid grid;
        for (int i = 0; i < 32; ++i)
            grid.beats.push_back(0.5 * i);
        grid.bpm = 120;
        grid.confidence = 0.9;
        // A detected grid is needed before the keys below: without one the time signature and the
        // half and double items are off.
        h->model->grid().setDetected(grid, false);

        press(Qt::Key_M, Qt::ShiftModifier);
        QVERIFY(h->model->followsTrack());
        QVERIFY(action("followTrack")->isChecked());
        press(Qt::Key_M, Qt::ShiftModifier);
        QVERIFY(!h->model->followsTrack());
        QVERIFY(!action("followTrack")->isChecked());

        for (int i = 0; i < 4; ++i)
            press(Qt::Key_T);
        // Four taps sent at once are far closer together than any tempo allowed, so the result is
        // held at the maximum.
        QCOMPARE(h->model->metronome().tempo(), MetronomeTempo::maximum);

        QVERIFY(action("timeSignature 4/4")->isChecked());
        action("timeSignature 6/8")->trigger();
        // 6/8 is counted as two beats to the bar, not six.
        QCOMPARE(h->model->grid().grid()->beatsPerBar, 2);
        QVERIFY(action("timeSignature 6/8")->isChecked());
        QVERIFY(!action("timeSignature 4/4")->isChecked());
        action("halfTempo")->trigger();
        // Halving keeps every second beat: 32 become 16.
        QCOMPARE(h->model->grid().grid()->beats.size(), std::size_t{16});
        action("doubleTempo")->trigger();
        action("doubleTempo")->trigger();
        // The first doubling undoes the halving and gives back the 32 detected beats. The second
        // puts one between each pair of neighbours: 32 + 31 = 63. Working on from the 16 halved
        // beats instead would give 31 and then 61.
        QCOMPARE(h->model->grid().grid()->beats.size(), std::size_t{63});
    }

    void enabledStates_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("closable");
        QTest::newRow("no file") << "empty" << false << false;
        QTest::newRow("loading") << "loading" << false << true;
        // A file that failed to load can still be closed, just like one that is loading.
        QTest::newRow("failed") << "failed" << false << true;
        QTest::newRow("ready") << "ready" << true << true;
    }

    void enabledStates() {
        QFETCH(QString, state);
        QFETCH(bool, ready);
        QFETCH(bool, closable);
        // For "loading" nothing more is done: the file is opened and its load is left unanswered.
        if (state != QLatin1String("empty")) {
            h->model->open(h->makeFile(QStringLiteral("a.mp3")));
        }
        if (state == QLatin1String("failed")) {
            QVERIFY(h->failLoad());
        } else if (state == QLatin1String("ready")) {
            QVERIFY(h->finishLoad());
        }
        // These act on the open track, so they are on only when it is ready, not while it loads or
        // after it has failed.
        for (const char* name :
             {"playPause", "skipBackward", "skipForward", "skipBackwardLarge", "skipForwardLarge",
              "jumpWithoutPlaying", "pitchUpSemitone", "pitchDownSemitone", "pitchUpCents",
              "pitchDownCents", "normalPitch", "loopSetStart", "loopSetEnd",
              "loopSetStartExactly", "loopSetEndExactly", "loopToggle", "loopClear",
              "loopStartEarlier", "loopEndLaterCoarse", "countIn off", "speedTrainer",
              "saveLoop"}) {
            QVERIFY2(action(name)->isEnabled() == ready, name);
        }
        QCOMPARE(action("closeFile")->isEnabled(), closable);
        // These work in every state. The speed and the metronome in particular do not depend on a
        // track.
        for (const char* name : {"open", "jumpToTimestamp", "slower", "faster", "normalSpeed",
                                 "toggleTrackList", "toggleMetronome", "tempoUp", "tempoDown",
                                 "tempoUpCoarse", "tempoDownCoarse", "settings", "quit"}) {
            QVERIFY2(action(name)->isEnabled(), name);
        }
        // The entries that open the submenus stay on too, also with no file.
        QVERIFY(commands->tracksMenu()->menuAction()->isEnabled());
        QVERIFY(commands->playbackSpeedMenu()->menuAction()->isEnabled());
        QVERIFY(commands->patternMenu()->menuAction()->isEnabled());
    }

    // A, B, L and Shift+L from the keyboard, the title and the saved loops following.
    void theLoopKeysAndTheSavedLoops() {
        h->model->open(h->makeFile(QStringLiteral("a.mp3")));
        QVERIFY(h->finishLoad());
        auto& loop = h->model->loop();
        // The tick moves the player's position, and A takes its bound from there. No beat grid is
        // set, so 10 and 12.5 are kept as they are.
        h->player->tick(10);
        press(Qt::Key_A);
        h->player->tick(12.5);
        press(Qt::Key_B);
        QCOMPARE(loop.loop(), (LoopRange{10, 12.5}));
        // Setting the second bound has turned the loop on, so the title now offers the opposite.
        QCOMPARE(action("loopToggle")->text(), QStringLiteral("Turn Loop Off"));
        press(Qt::Key_Down, Qt::AltModifier);
        // One fine step moves the end by a hundredth of a second: 12.5 becomes 12.49.
        QCOMPARE(loop.loop()->end, 12.49);
        press(Qt::Key_L);
        // L only turns the loop off; its bounds remain, which the save below needs.
        QVERIFY(!loop.isEnabled());
        QCOMPARE(action("loopToggle")->text(), QStringLiteral("Turn Loop On"));
        QCOMPARE(titles(commands->loopCommands()->savedLoopsMenu()), QStringList{"No Saved Loops"});
        // Saved under the plain name. The "&" is doubled only for the menu, where a single one
        // would mark a mnemonic.
        QVERIFY(loop.saveCurrent(QStringLiteral("Tom & Jerry")));
        QCOMPARE(titles(commands->loopCommands()->savedLoopsMenu()),
                 (QStringList{"Tom && Jerry", "---", "Delete"}));
        // Choosing a saved loop also turns looping back on after the L above. The number in the
        // action's name counts from 0.
        action("savedLoop 0")->trigger();
        QVERIFY(loop.isEnabled());
        action("deleteSavedLoop 0")->trigger();
        QVERIFY(loop.savedLoops().empty());
        press(Qt::Key_L, Qt::ShiftModifier);
        // Shift+L removes the range itself, where L keeps it.
        QVERIFY(!loop.loop());
        action("countIn everyPass")->trigger();
        QCOMPARE(loop.countIn(), LoopController::CountIn::everyPass);
        QVERIFY(action("countIn everyPass")->isChecked());
    }

    // With a beat grid A and B land on the nearest beat, Alt+A and Alt+B where the position is
    // heard, also while a text field has the focus; without a grid both are exact.
    void theLoopKeysOnTheBeatGrid_data() {
        QTest::addColumn<bool>("withGrid");
        // Carried as a plain int and turned back into modifiers in the case.
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("inAField");
        QTest::addColumn<LoopRange>("loop");
        const int none = Qt::NoModifier;
        const int alt = Qt::AltModifier;
        // Beats lie every half second, so 10.2 goes to 10 (0.2 away, against 0.3 to 10.5) and 12.4
        // goes to 12.5.
        QTest::newRow("A, B on the grid") << true << none << false << LoopRange{10, 12.5};
        QTest::newRow("Alt+A, Alt+B on the grid") << true << alt << false << LoopRange{10.2, 12.4};
        QTest::newRow("Alt+A, Alt+B in a field") << true << alt << true << LoopRange{10.2, 12.4};
        QTest::newRow("A, B without a grid") << false << none << false << LoopRange{10.2, 12.4};
        QTest::newRow("Alt+A, Alt+B without a grid")
            << false << alt << false << LoopRange{10.2, 12.4};
    }

    void theLoopKeysOnTheBeatGrid() {
        QFETCH(bool, withGrid);
        QFETCH(int, modifiers);
        QFETCH(bool, inAField);
        QFETCH(LoopRange, loop);
        auto* field = new QLineEdit;
        window->setContentWidget(field);
        h->model->open(h->makeFile(QStringLiteral("a.mp3")));
        QVERIFY(h->finishLoad());
        if (withGrid) {
            BeatGrid grid;
            // 200 beats reach up to 99.5, so both positions used below lie well inside the grid.
            for (int i = 0; i < 200; ++i)
                grid.beats.push_back(0.5 * i);
            grid.confidence = 0.9;
            // Given straight to the loop controller, so no analysis has to be played through
            // first.
            h->model->loop().setBeatGrid(grid);
        }
        // Local to the case, so it is gone before cleanup takes the window down.
        ArrowKeyRouter router;
        router.install();
        if (inAField) {
            field->setFocus();
            // Focus may arrive only after events have been handled, so this waits instead of
            // checking once.
            QTRY_VERIFY(field->hasFocus());
        }
        const auto keys = Qt::KeyboardModifiers(modifiers);
        // Each position is set just before its key, as a bound is taken where the player stands at
        // that moment.
        h->player->tick(10.2);
        press(Qt::Key_A, keys);
        h->player->tick(12.4);
        press(Qt::Key_B, keys);
        QCOMPARE(h->model->loop().loop(), std::optional(loop));
        // The shortcut has to take the key whole: no letter may end up in the field as well.
        QCOMPARE(field->text(), QString());
    }

    // Alt held while Set Loop Start is chosen from the menu sets it exactly too.
    void altWhileChoosingTheItemSetsTheBoundExactly_data() {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<double>("start");
        QTest::newRow("plain") << int(Qt::NoModifier) << 10.0;
        // The position is 10.2 in both rows; the nearest beat is at 10, and with Alt the bound
        // stays where it was heard.
        QTest::newRow("Alt") << int(Qt::AltModifier) << 10.2;
    }

    void altWhileChoosingTheItemSetsTheBoundExactly() {
        QFETCH(int, modifiers);
        QFETCH(double, start);
        h->model->open(h->makeFile(QStringLiteral("a.mp3")));
        QVERIFY(h->finishLoad());
        BeatGrid grid;
        for (int i = 0; i < 200; ++i)
            grid.beats.push_back(0.5 * i);
        grid.confidence = 0.9;
        h->model->loop().setBeatGrid(grid);
        h->player->tick(10.2);
        QMenu* menu = commands->loopCommands()->menu();
        // Unlike exec, popup returns at once, so the case can go on and click in the open menu.
        menu->popup(window->geometry().center());
        // A click sent before the menu is up could miss the item.
        QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(menu));
        const QPoint at = menu->actionGeometry(action("loopSetStart")).center();
        // The modifier travels with the click itself, which is how a held Alt arrives when an item
        // is chosen by mouse.
        QTest::mouseClick(menu, Qt::LeftButton, Qt::KeyboardModifiers(modifiers), at);
        // The start alone is enough for a loop to exist. Waiting for it also makes the dereference
        // below valid.
        QTRY_VERIFY(h->model->loop().loop());
        QCOMPARE(h->model->loop().loop()->start, start);
    }

    // At the most a file keeps, Save Loop… is off and says why, instead of a name dialog that
    // ends in a bare beep; deleting one turns it on again.
    void saveLoopAtTheLimit_data() {
        QTest::addColumn<int>("saved");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("one short of the limit") << 19 << true;
        QTest::newRow("at the limit") << 20 << false;
    }

    void saveLoopAtTheLimit() {
        QFETCH(int, saved);
        QFETCH(bool, enabled);
        h->model->open(h->makeFile(QStringLiteral("a.mp3")));
        QVERIFY(h->finishLoad());
        auto& loop = h->model->loop();
        // The range is set directly, as saving needs a current loop but no keys.
        loop.setRange({10, 20});
        for (int i = 0; i < saved; ++i) {
            // Each loop gets a name of its own, from "0" upwards, and each save must succeed, up
            // to the twentieth.
            QVERIFY(loop.saveCurrent(QString::number(i)));
        }
        auto* save = action("saveLoop");
        QCOMPARE(save->isEnabled(), enabled);
        // Compared with the opposite of enabled, so the reason has to be there at the limit and
        // absent below it.
        QCOMPARE(save->toolTip().contains(QStringLiteral("at most 20 saved loops \u2014 delete")),
                 !enabled);
        QVERIFY(commands->loopCommands()->menu()->toolTipsVisible());
        action("deleteSavedLoop 0")->trigger();
        // Holds in both rows: 20 go down to 19, and 19 to 18, each below the limit.
        QVERIFY(save->isEnabled());
    }

    void spaceTogglesAndTheTitleFollows() {
        h->model->open(h->makeFile(QStringLiteral("a.mp3")));
        QVERIFY(h->finishLoad());
        press(Qt::Key_Space);
        QVERIFY(h->model->player().isPlaying());
        QCOMPARE(action("playPause")->text(), QStringLiteral("Pause"));
        press(Qt::Key_Space);
        QVERIFY(!h->model->player().isPlaying());
        QCOMPARE(action("playPause")->text(), QStringLiteral("Play"));
    }

    void keysDoNothingWhileNotReady() {
        press(Qt::Key_Space);
        press(Qt::Key_Right);
        QVERIFY(!h->model->player().isPlaying());
        // The player records every seek, so an empty list shows that the arrow key did not get
        // through.
        QVERIFY(h->player->seekTargets.empty());
    }

    void emptyRecentLists() {
        QVERIFY(!commands->openRecentMenu()->menuAction()->isEnabled());
        // With nothing remembered the item does not exist at all, so the lookup gives null and its
        // logged warning is expected here.
        QVERIFY(!action("clearRecents"));
        QCOMPARE(titles(commands->tracksMenu()), QStringList{"No tracks yet"});
        // The placeholder is a real item in the menu, so it has to be off to keep it from being
        // chosen.
        QVERIFY(!commands->tracksMenu()->actions().front()->isEnabled());
        press(Qt::Key_1, Qt::ControlModifier);
        // Opening a file begins with a probe, so a count of zero means that Ctrl+1 opened nothing.
        QCOMPARE(h->probe->requestCount(), 0u);
    }

    void twelveRememberedFiles() {
        remember(12);
        const auto recents = h->model->recents();
        QCOMPARE(recents.size(), 12u);
        QVERIFY(commands->openRecentMenu()->menuAction()->isEnabled());
        const auto recent = titles(commands->openRecentMenu());
        // Twelve files, a separator and Clear Menu make 14.
        QCOMPARE(recent.size(), 14);
        for (int i = 0; i < 12; ++i) {
            QCOMPARE(recent[i], recents[std::size_t(i)].displayName);
        }
        QCOMPARE(recent[12], QStringLiteral("---"));
        QCOMPARE(recent[13], QStringLiteral("Clear Menu"));

        const auto tracks = commands->tracksMenu()->actions();
        // Tracks stops at nine of the twelve, one for each of the keys 1 to 9.
        QCOMPARE(tracks.size(), 9);
        for (int i = 0; i < 9; ++i) {
            QCOMPARE(tracks[i]->text(), recents[std::size_t(i)].listTitle());
            // The digit is the place in the list: index 0 has Ctrl+1 and index 8 has Ctrl+9.
            QCOMPARE(tracks[i]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)));
        }
        press(Qt::Key_3, Qt::ControlModifier);
        // Ctrl+3 opens the third file, index 2.
        QCOMPARE(h->lastProbedPath(), recents[2].path);
    }

    // File names and titles are the user's text: an "&" in them is shown as it is.
    void ampersandsInNamesAreShown_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("one") << QStringLiteral("Tom & Jerry");
        QTest::newRow("doubled") << QStringLiteral("A && B");
        QTest::newRow("at the end") << QStringLiteral("Rock&");
        QTest::newRow("before a letter") << QStringLiteral("R&B");
    }

    void ampersandsInNamesAreShown() {
        QFETCH(QString, name);
        h->positions.touch(h->makeFile(name + QStringLiteral(".mp3")), 100);
        const auto* recent = commands->openRecentMenu()->actions().front();
        const auto* track = commands->tracksMenu()->actions().front();
        // Open Recent shows the file name with its ending, Tracks the name without it.
        QCOMPARE(shownTitle(recent), name + QStringLiteral(".mp3"));
        QCOMPARE(shownTitle(track), name);
        for (const auto* item : {recent, track}) {
            // An unescaped "R&B" would make Alt+B a mnemonic; doubled, the "&" leaves none.
            QVERIFY(QKeySequence::mnemonic(item->text()).isEmpty());
        }
        // A title from the file's tags likewise.
        h->model->open(h->makeFile(QStringLiteral("tagged.mp3")));
        auto result = ViewModelHarness::playable(600);
        // The title comes with the load result, so it takes the place of the file name once the
        // load is done.
        result.title = name;
        QVERIFY(h->probe->finishLast(result));
        QCOMPARE(shownTitle(commands->tracksMenu()->actions().front()), name);
    }

    void choosingARecentItemOpensIt() {
        remember(2);
        const auto recents = h->model->recents();
        // The second item, not the first, so that a menu which opens the newest file whatever is
        // chosen would fail.
        commands->openRecentMenu()->actions().at(1)->trigger();
        QCOMPARE(h->lastProbedPath(), recents[1].path);
    }

    void clearMenuEmptiesBothLists() {
        remember(3);
        action("clearRecents")->trigger();
        QCOMPARE(h->positions.count(), 0);
        QVERIFY(!commands->openRecentMenu()->menuAction()->isEnabled());
        // The separator and Clear Menu go along with the files, so the list is quite empty and not
        // just short.
        QCOMPARE(titles(commands->openRecentMenu()), QStringList{});
        QCOMPARE(titles(commands->tracksMenu()), QStringList{"No tracks yet"});
    }

    void skipTitlesFollowTheInterval() {
        h->preferences.setSkipInterval(5);
        QCOMPARE(action("skipBackward")->text(), QStringLiteral("Skip Backward 5 Seconds"));
        QCOMPARE(action("skipForward")->text(), QStringLiteral("Skip Forward 5 Seconds"));
        // 60 is also the length of the large skip. The small titles take it on, and the large ones
        // stay as they were.
        h->preferences.setSkipInterval(60);
        QCOMPARE(action("skipForward")->text(), QStringLiteral("Skip Forward 60 Seconds"));
        QCOMPARE(action("skipBackwardLarge")->text(), QStringLiteral("Skip Backward 60 Seconds"));
        QCOMPARE(action("skipForwardLarge")->text(), QStringLiteral("Skip Forward 60 Seconds"));
        // Part seconds are cut off, not rounded: 7.9 shows as 7.
        QCOMPARE(PlayerCommands::skipTitle(false, 7.9), QStringLiteral("Skip Backward 7 Seconds"));
    }

    void speedCheckMarks() {
        // Collects every checked title, so two marks at once would show up as a longer list.
        auto checked = [this] {
            QStringList result;
            for (const auto* item : commands->playbackSpeedMenu()->actions()) {
                if (item->isChecked()) {
                    result << item->text();
                }
            }
            return result;
        };
        QCOMPARE(commands->playbackSpeedMenu()->actions().size(),
                 int(PlaybackSpeed::presets.size()));
        QCOMPARE(checked(), QStringList{"1.00×"});
        press(Qt::Key_BracketRight);
        QCOMPARE(h->model->player().speed(), 1.05);
        // One step up from 1.00 is 1.05, which is not among the presets, so no item is checked.
        QCOMPARE(checked(), QStringList{});
        commands->action(QStringLiteral("speed 1.00"))->trigger();
        QCOMPARE(h->model->player().speed(), 1.0);
        QCOMPARE(checked(), QStringList{"1.00×"});
        commands->action(QStringLiteral("speed 0.65"))->trigger();
        QCOMPARE(checked(), QStringList{"0.65×"});
        // Choosing the checked item again keeps it checked.
        commands->action(QStringLiteral("speed 0.65"))->trigger();
        QCOMPARE(checked(), QStringList{"0.65×"});
    }

    // The keys transpose the open track; at a limit they do nothing, and nothing says so.
    void pitchKeys() {
        h->model->open(h->makeFile(QStringLiteral("a.mp3")));
        QVERIFY(h->finishLoad());
        auto& player = h->model->player();
        press(Qt::Key_Down, Qt::ControlModifier);
        press(Qt::Key_Down, Qt::ControlModifier);
        for (int i = 0; i < 3; ++i) {
            press(Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
        }
        // Semitones and cents are kept apart: two steps down give -2, and three steps of 5 cents
        // give 15.
        QCOMPARE(player.pitch(), (PitchOffset{-2, 15}));
        press(Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(player.pitch(), (PitchOffset{-2, 10}));
        // The player gets both as one number in semitones: -2 + 10 / 100 = -1.9.
        QCOMPARE(h->player->pitch(), -1.9);
        // The speed stays where it was.
        QCOMPARE(player.speed(), 1.0);
        press(Qt::Key_Backslash, Qt::ControlModifier);
        QCOMPARE(player.pitch(), PitchOffset{});
        QCOMPARE(player.speed(), 1.0);

        // Twelve semitones up is the limit. It is set before the spies are made, so this change is
        // not counted.
        player.setPitch(PitchOffset{12, 0});
        QSignalSpy changes(&player, &AudioPlayerController::pitchChanged);
        QSignalSpy messages(&player, &AudioPlayerController::transientMessageChanged);
        QSignalSpy alerts(h->model.get(), &PlayerViewModel::alertSoundRequested);
        press(Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(messages.count(), 0);
        QCOMPARE(alerts.count(), 0);
        // At the limit the item stays on, although choosing it changes nothing.
        QVERIFY(action("pitchUpSemitone")->isEnabled());
    }

    void trackListTitleToggles() {
        QCOMPARE(action("toggleTrackList")->text(), QStringLiteral("Hide Track List"));
        press(Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(!h->preferences.showsTrackList());
        QCOMPARE(action("toggleTrackList")->text(), QStringLiteral("Show Track List"));
    }

    void metronomeTitleFollowsTheEngine() {
        // Started on the metronome itself, past the menu, to show that the title follows its state
        // and not the item.
        h->model->metronome().start();
        QCOMPARE(action("toggleMetronome")->text(), QStringLiteral("Stop Metronome"));
        press(Qt::Key_M);
        QVERIFY(!h->model->metronome().isRunning());
        QCOMPARE(action("toggleMetronome")->text(), QStringLiteral("Start Metronome"));
    }

    void tempoKeys() {
        // The starting tempo is read, not assumed, so a different default does not break the case.
        const int start = h->model->metronome().tempo();
        press(Qt::Key_Equal);
        press(Qt::Key_Equal, Qt::ShiftModifier);
        press(Qt::Key_Minus);
        // One up, five up and one down: 1 + 5 - 1 = 5.
        QCOMPARE(h->model->metronome().tempo(), start + 5);
        press(Qt::Key_Minus, Qt::ShiftModifier);
        QCOMPARE(h->model->metronome().tempo(), start);
    }

    void patternSectionsAndCheckMark() {
        // The same action pointers are looked at again after a pattern is chosen, so the menu has
        // to keep its items and only move the mark.
        const auto items = commands->patternMenu()->actions();
        QStringList sections;
        int patterns = 0;
        for (const auto* item : items) {
            if (item->isSeparator()) {
                // The headings are separators that carry text, which is why they are told apart by
                // kind and not by title.
                sections << item->text();
            } else {
                ++patterns;
            }
        }
        QCOMPARE(sections,
                 (QStringList{"Click", "Rock & Pop", "Swing & Shuffle", "Folk & Dance", "Latin"}));
        QCOMPARE(patterns, int(MetronomePattern::all().size()));
        // Taken from the end of the list, so the case needs no pattern by name and the choice
        // moves the mark a long way.
        const auto& other = MetronomePattern::all().back();
        commands->action(QStringLiteral("pattern ") + other.id)->trigger();
        QCOMPARE(h->model->metronome().pattern().id, other.id);
        int checkedCount = 0;
        for (const auto* item : items) {
            if (item->isChecked()) {
                ++checkedCount;
                QCOMPARE(item->text(), other.displayName());
            }
        }
        // Counted as well as compared, so that a mark left on the old pattern fails.
        QCOMPARE(checkedCount, 1);
    }

    void openShowsThePanelAndOpensItsFile() {
        press(Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(panelCalls, 1);
        // The answer is still empty, as after a cancelled panel, so the panel was shown but no
        // file was probed.
        QCOMPARE(h->probe->requestCount(), 0u);
        // The panel hands back whatever this holds when it is called, so setting it between the
        // two presses is enough.
        panelAnswer = h->makeFile(QStringLiteral("chosen.flac"));
        press(Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(panelCalls, 2);
        QCOMPARE(h->lastProbedPath(), panelAnswer->toLocalFile());
    }

    void closeFileEmptiesThePlayer() {
        h->model->open(h->makeFile(QStringLiteral("a.mp3")));
        QVERIFY(h->finishLoad());
        action("closeFile")->trigger();
        // Closing takes the track away altogether, and with it the reason for Close File to be on.
        QVERIFY(!h->model->player().track());
        QVERIFY(!action("closeFile")->isEnabled());
    }

    void settingsAndQuitAreSignalled() {
        // Both commands only send a signal and leave the rest to whoever listens, so quitting can
        // be tested without ending the run.
        QSignalSpy settings(commands, &PlayerCommands::settingsRequested);
        QSignalSpy quit(commands, &PlayerCommands::quitRequested);
        press(Qt::Key_Comma, Qt::ControlModifier);
        press(Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(settings.count(), 1);
        QCOMPARE(quit.count(), 1);
    }
};

QTEST_MAIN(PlayerCommandsTest)
#include "PlayerCommandsTest.moc"
