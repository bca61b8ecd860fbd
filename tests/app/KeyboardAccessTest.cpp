// SPDX-License-Identifier: GPL-3.0-or-later
// The program's keys from every window, and the keyboard inside the popovers and the settings
// window: the window as the application builds it (view, menus, settings, key routing), over
// fake media services.

#include "MainWindow.h"
#include "ViewModelHarness.h"
#include "commands/ArrowKeyRouter.h"
#include "commands/AudioFileOpener.h"
#include "commands/FocusCommands.h"
#include "commands/PlayerCommands.h"
#include "focus/FocusControl.h"
#include "loop/LoopController.h"
#include "metronome/MetronomeControl.h"
#include "metronome/MetronomeEngine.h"
#include "player/JumpToField.h"
#include "player/MainPlayerView.h"
#include "settings/AppPreferences.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindow.h"
#include "speed/PitchControl.h"
#include "speed/SpeedControl.h"
#include "time/PlaybackSpeed.h"
#include "widgets/SwitchButton.h"

#include <QComboBox>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace lentara;
using namespace lentara::testing_support;

// Every test runs on a freshly built program: init makes the model, the windows, the menus and the
// key router, and cleanup takes them down. Tests send keys through press, which goes to whichever
// window has the focus, and then read the effect from the model, the fake player in h or the
// focused widget.
class KeyboardAccessTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ViewModelHarness> h;
    // The windows and the router work on the model inside h, which is declared before them and so
    // is also destroyed after them.
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<SettingsWindow> settings;
    std::unique_ptr<ArrowKeyRouter> router;
    // view and commands are borrowed. Nothing here deletes them, and they are valid only between
    // init and cleanup.
    MainPlayerView* view = nullptr;
    PlayerCommands* commands = nullptr;
    // Counts how often the file panel was asked for; init sets it back to 0.
    int panelCalls = 0;

    PlayerViewModel& model() { return *h->model; }
    MetronomeEngine& metronome() { return h->model->metronome(); }

    // As the desktop delivers keys: to the window that has the keyboard focus.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWindow* target = QGuiApplication::focusWindow();
        // A failed QVERIFY leaves only this helper. The test is marked as failed but runs on in
        // its caller.
        QVERIFY(target);
        QTest::keyClick(target, key, modifiers);
    }

    void typeText(const char* text) {
        for (const char* c = text; *c; ++c) {
            // Looked up again for each character, since a key may move the focus to another
            // window.
            QWindow* target = QGuiApplication::focusWindow();
            QVERIFY(target);
            QTest::keyClick(target, *c);
        }
    }

    void readyTrack() {
        model().open(h->makeFile(QStringLiteral("a.mp3")));
        QVERIFY(h->finishLoad(600));
    }

    // The click goes to the header's control when a track is loaded and to the corner's when none
    // is, so call readyTrack first if the test needs a track.
    MetronomePopover* openMetronomePopover() {
        auto* control = static_cast<MetronomeControl*>(
            model().player().track() ? view->headerMetronome() : view->cornerMetronome());
        QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
        // The popup opens through the event loop. A null result after the wait lets the calling
        // test stop at its own QVERIFY.
        if (!QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; })) {
            return nullptr;
        }
        return control->popover();
    }

    SpeedPresetsPopover* openSpeedPopover() {
        auto* control = view->speedControl();
        QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
        // Waits for the popover to exist and then for a popup to be active, so that the pointer
        // returned is set and keys sent next arrive in it.
        if (!QTest::qWaitFor([control] { return control->popover() != nullptr; }) ||
            !QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; })) {
            return nullptr;
        }
        return control->popover();
    }

    PitchPopover* openPitchPopover() {
        auto* control = view->pitchControl();
        QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
        if (!QTest::qWaitFor([control] { return control->popover() != nullptr; }) ||
            !QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; })) {
            return nullptr;
        }
        return control->popover();
    }

    // Asks the router itself who would get a key. With no control focused that is the popover or
    // the window's content widget, which is what several tests compare with.
    static QWidget* focused() { return ArrowKeyRouter::keyReceiver(); }

private slots:
    void init() {
        h = std::make_unique<ViewModelHarness>();
        window = std::make_unique<MainWindow>();
        view = new MainPlayerView(*h->model);
        window->setContentWidget(view);
        commands = new PlayerCommands(*h->model, *window->menuBar(), window.get(), window.get());
        settings = std::make_unique<SettingsWindow>(*h->model);
        // The commands only emit requests. Without these connections Ctrl+comma, Ctrl+Shift+M and
        // Ctrl+Shift+E would open nothing in the tests.
        connect(commands, &PlayerCommands::settingsRequested, settings.get(),
                &SettingsWindow::present);
        connect(commands, &PlayerCommands::metronomeControlsRequested, view,
                &MainPlayerView::showMetronomeControls);
        connect(commands->focusCommands(), &FocusCommands::equaliserRequested, view,
                &MainPlayerView::showEqualiser);
        router = std::make_unique<ArrowKeyRouter>();
        router->install();
        panelCalls = 0;
        // Stands in for the file dialog, which would block the test. It counts the call and
        // returns no file, as a cancelled dialog would.
        AudioFileOpener::setPresenter([this](QWidget*) {
            ++panelCalls;
            return std::optional<QUrl>();
        });
        window->show();
        window->activateWindow();
        // Keys are sent to the focus window, so no test may start before this one is active.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    void cleanup() {
        // A popup left open by a failed test would take the next test's keys. The loop closes
        // nested ones too.
        while (auto* popup = QApplication::activePopupWidget()) {
            popup->close();
        }
        // The presenter is set for the whole process and captures this, so it is taken out before
        // the next init.
        AudioFileOpener::setPresenter({});
        // The order matters: the router goes first, so that it handles no keys during the
        // teardown, and h goes last, because the windows refer to its model.
        router.reset();
        settings.reset();
        window.reset();
        h.reset();
    }

    // --- the menu's keys outside the main window ---

    void commandKeysActWhileTheMetronomePopoverIsOpen() {
        readyTrack();
        auto* popover = openMetronomePopover();
        QVERIFY(popover);
        const int tempo = metronome().tempo();

        press(Qt::Key_M);
        QVERIFY(metronome().isRunning());
        QVERIFY(popover->runningSwitch()->isChecked());
        press(Qt::Key_Equal);
        press(Qt::Key_Equal, Qt::ShiftModifier);
        press(Qt::Key_Minus);
        // The single steps of Equal and Minus cancel out, which leaves the 5 of Shift+Equal.
        // Shift+Minus then takes the tempo back to where it began.
        QCOMPARE(metronome().tempo(), tempo + 5);
        QVERIFY(popover->tempoReadout()->text().endsWith(QString::number(tempo + 5)));
        press(Qt::Key_Minus, Qt::ShiftModifier);
        QCOMPARE(metronome().tempo(), tempo);
        press(Qt::Key_Space);
        QVERIFY(model().player().isPlaying());
        press(Qt::Key_Right);
        // One skip of 15 seconds from the start of the track. The arrow stays a skip because no
        // control in the popover has the focus.
        QCOMPARE(h->player->seekTargets, (std::vector<double>{15}));
        // The popover stays open through all of it.
        QCOMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(popover));
    }

    void commandKeysActWhileTheSpeedPopoverIsOpen() {
        readyTrack();
        auto* popover = openSpeedPopover();
        QVERIFY(popover);
        // The values of the presets drawn as selected. A list rather than one value, so that none
        // or several selected would show.
        const auto selected = [popover] {
            QList<double> values;
            for (auto* button : popover->presetButtons()) {
                if (button->style().isSelected) {
                    values << button->value();
                }
            }
            return values;
        };
        press(Qt::Key_BracketLeft);
        QCOMPARE(model().player().speed(), 0.95);
        // One step down from 1.0 is 0.95, which is no preset, so none is selected.
        QCOMPARE(selected(), QList<double>{});
        QVERIFY(popover->normalButton()->isEnabled());
        press(Qt::Key_Backslash);
        QCOMPARE(model().player().speed(), 1.0);
        QCOMPARE(selected(), QList<double>{1.0});
        press(Qt::Key_Space);
        QVERIFY(model().player().isPlaying());
        press(Qt::Key_M);
        QVERIFY(metronome().isRunning());
        QCOMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(popover));
    }

    void commandsThatOpenAWindowCloseThePopoverFirst() {
        // No track is loaded here, so this is the popover of the corner's control.
        QVERIFY(openMetronomePopover());
        press(Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(panelCalls, 1);
        // The panel was asked for at once, while the popover may need the event loop to go away.
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }

    void commandKeysActInTheSettingsWindow() {
        readyTrack();
        // The spy only records the request; nothing in this test acts on it, so the test program
        // keeps running.
        QSignalSpy quit(commands, &PlayerCommands::quitRequested);
        press(Qt::Key_Comma, Qt::ControlModifier);
        QVERIFY(QTest::qWaitForWindowActive(settings.get()));
        // The window opens without a focused control, so Space is still play and pause.
        QCOMPARE(focused(), static_cast<QWidget*>(settings->contentWidget()));

        press(Qt::Key_Space);
        QVERIFY(model().player().isPlaying());
        press(Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(panelCalls, 1);
        press(Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(quit.count(), 1);
    }

    // The letters and the other typing keys are the main window's: in the settings window they
    // set no loop bound, start no metronome, change no tempo or speed and follow no track,
    // whether a picker has the focus or nothing has. Back in the main window the same key acts.
    void typingKeysActInTheMainWindowOnly_data() {
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<bool>("pickerFocused");
        const QKeySequence keys[] = {
            QKeySequence(Qt::Key_A),           QKeySequence(Qt::Key_B),
            QKeySequence(Qt::Key_L),           QKeySequence(Qt::SHIFT | Qt::Key_L),
            QKeySequence(Qt::Key_M),           QKeySequence(Qt::Key_Equal),
            QKeySequence(Qt::Key_Minus),       QKeySequence(Qt::SHIFT | Qt::Key_Equal),
            QKeySequence(Qt::Key_BracketLeft), QKeySequence(Qt::Key_BracketRight),
            QKeySequence(Qt::Key_Backslash),   QKeySequence(Qt::SHIFT | Qt::Key_M),
        };
        for (const auto& key : keys) {
            // Twelve keys, each with and without a focused picker, make 24 rows.
            for (const bool picker : {false, true}) {
                QTest::addRow("%s, %s", qPrintable(key.toString()),
                              picker ? "picker focused" : "nothing focused")
                    << key << picker;
            }
        }
    }

    void typingKeysActInTheMainWindowOnly() {
        QFETCH(QKeySequence, key);
        QFETCH(bool, pickerFocused);
        readyTrack();
        // A position outside the loop of 20 to 40 set below, so that setting a bound from here
        // would change something.
        model().player().seek(100);
        h->player->completeAllSeeks();
        // A loop that is off and a speed off normal, so that each key has something to change.
        model().loop().setRange(LoopRange{20, 40});
        model().player().setSpeed(0.9);
        // The spies are made after the loop and the speed are set up, so that these changes do not
        // count as the key's doing.
        QSignalSpy loopChanges(&model().loop(), &LoopController::loopChanged);
        QSignalSpy refusals(&model().loop(), &LoopController::refused);
        const int tempo = metronome().tempo();
        const double speed = model().player().speed();
        const auto acted = [&] {
            // A refusal counts as acting too, since it shows that the key got through to the loop.
            // Tempo and speed are compared with the values from before the key.
            return !loopChanges.isEmpty() || !refusals.isEmpty() || metronome().isRunning() ||
                   metronome().tempo() != tempo || model().player().speed() != speed ||
                   model().followsTrack();
        };

        press(Qt::Key_Comma, Qt::ControlModifier);
        QVERIFY(QTest::qWaitForWindowActive(settings.get()));
        auto* form = qobject_cast<SettingsView*>(settings->contentWidget());
        QVERIFY(form);
        if (pickerFocused) {
            press(Qt::Key_Tab);
            // The skip interval is the first stop for Tab in the settings window.
            QCOMPARE(focused(), static_cast<QWidget*>(form->skipIntervalPicker()));
        }
        const double interval = h->preferences.skipInterval();
        // The sequences hold one key each, so key[0] is the whole shortcut with its modifiers.
        press(key[0].key(), key[0].keyboardModifiers());
        QVERIFY(!acted());
        // No skip interval starts with any of these keys: the picker's type-ahead finds none.
        QCOMPARE(h->preferences.skipInterval(), interval);

        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // The counter-check: the same key must act here, or its silence in the settings window
        // would prove nothing.
        press(key[0].key(), key[0].keyboardModifiers());
        QVERIFY(acted());
    }

    void aLetterInASettingsPickerIsTypeAhead() {
        readyTrack();
        press(Qt::Key_Comma, Qt::ControlModifier);
        QVERIFY(QTest::qWaitForWindowActive(settings.get()));
        auto* form = qobject_cast<SettingsView*>(settings->contentWidget());
        QVERIFY(form);
        auto* picker = form->pitchAlgorithmPicker();
        // The pitch algorithm is the third stop for Tab, so a control added before it changes this
        // count.
        press(Qt::Key_Tab);
        press(Qt::Key_Tab);
        press(Qt::Key_Tab);
        QCOMPARE(focused(), static_cast<QWidget*>(picker));
        QCOMPARE(picker->currentText(), QStringLiteral("Voice (recommended)"));

        // M is "Music" here, not the metronome.
        press(Qt::Key_M);
        QCOMPARE(picker->currentText(), QStringLiteral("Music"));
        QCOMPARE(h->preferences.pitchAlgorithm(), PitchAlgorithmPreference::music);
        QVERIFY(!metronome().isRunning());
    }

    void theSettingsWindowClosesWithItsKeys_data() {
        QTest::addColumn<QKeySequence>("key");
        // The standard key is looked up for the platform, so its actual keys are not fixed by the
        // test.
        QTest::newRow("close") << QKeySequence(QKeySequence::Close);
        QTest::newRow("Escape") << QKeySequence(Qt::Key_Escape);
    }

    void theSettingsWindowClosesWithItsKeys() {
        QFETCH(QKeySequence, key);
        settings->present();
        QVERIFY(QTest::qWaitForWindowActive(settings.get()));
        press(key[0].key(), key[0].keyboardModifiers());
        QVERIFY(!settings->isVisible());
        // Closing the settings must not take the main window with it.
        QVERIFY(window->isVisible());
    }

    // --- the jump field ---

    // A range typed after Ctrl+J makes the loop and, as a jump does, leaves the field: L and M
    // are the window's keys again rather than letters in the field. The next Ctrl+J selects the
    // range, so that a time typed then replaces it.
    void aTypedRangeLeavesTheFieldAndCtrlJReplacesIt() {
        readyTrack();
        auto* edit = view->jumpToField()->lineEdit();
        press(Qt::Key_J, Qt::ControlModifier);
        QVERIFY(edit->hasFocus());
        // Minutes and seconds, so the loop expected below runs from second 10 to second 14.
        typeText("0:10-0:14");
        press(Qt::Key_Return);
        QCOMPARE(model().loop().loop(), std::optional<LoopRange>(LoopRange{10, 14}));
        QVERIFY(model().loop().isEnabled());
        // The playback expected next is checked only after the seek to the loop has been completed
        // in the fake player.
        h->player->completeAllSeeks();
        QVERIFY(model().player().isPlaying());
        QVERIFY(!edit->hasFocus());

        press(Qt::Key_L);
        // Return had switched the loop on, so L as a command switches it off. The unchanged text
        // further down shows that neither letter was typed into the field.
        QVERIFY(!model().loop().isEnabled());
        press(Qt::Key_M);
        QVERIFY(metronome().isRunning());
        QCOMPARE(edit->text(), QStringLiteral("0:10-0:14"));

        press(Qt::Key_J, Qt::ControlModifier);
        QVERIFY(edit->hasFocus());
        // Typing replaces a selection. Without one, 0:30 would be added to the old range and the
        // field would hold no single time.
        QCOMPARE(edit->selectedText(), QStringLiteral("0:10-0:14"));
        typeText("0:30");
        press(Qt::Key_Return);
        QVERIFY(!model().jumpError());
        QCOMPARE(h->player->seekTargets.back(), 30.0);
        QVERIFY(!edit->hasFocus());
    }

    // --- the keyboard inside the popovers ---

    void tabCyclesThroughTheMetronomePopoverOnly() {
        auto* popover = openMetronomePopover();
        QVERIFY(popover);
        // A click opens it without a focused control: Space and the arrows stay commands.
        QCOMPARE(focused(), static_cast<QWidget*>(popover));
        // The same list gives the Tab order, which the loop below walks through one key at a time.
        const auto controls = popover->focusableControls();
        QList<QWidget*> expected{popover->runningSwitch(), popover->patternPicker()};
        for (auto* nudge : popover->nudgeButtons()) {
            expected << nudge;
        }
        expected << popover->tempoSlider() << popover->volumeSlider();
        QCOMPARE(controls, expected);
        for (auto* control : expected) {
            press(Qt::Key_Tab);
            QCOMPARE(focused(), control);
        }
        // One Tab past the volume slider comes round to the switch instead of leaving the popover,
        // and Shift+Tab goes back across the same seam.
        press(Qt::Key_Tab);
        QCOMPARE(focused(), expected.front());
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focused(), expected.back());
    }

    void theMetronomeIsSetFromTheKeyboardAlone() {
        readyTrack();
        press(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(QApplication::activePopupWidget());
        auto* popover = qobject_cast<MetronomePopover*>(QApplication::activePopupWidget());
        QVERIFY(popover);
        // Opened from the keyboard, the popover starts with its first control focused, unlike
        // after a click.
        QCOMPARE(focused(), static_cast<QWidget*>(popover->runningSwitch()));

        // Space on the focused switch starts the metronome instead of playing the track.
        press(Qt::Key_Space);
        QVERIFY(metronome().isRunning());
        QVERIFY(!model().player().isPlaying());

        // The pattern picker: Down picks the next pattern.
        const auto before = metronome().pattern().id;
        press(Qt::Key_Tab);
        QCOMPARE(focused(), static_cast<QWidget*>(popover->patternPicker()));
        press(Qt::Key_Down);
        // The model and the picker are both checked, since the key has to change the pattern and
        // not just the text shown.
        QVERIFY(metronome().pattern().id != before);
        QCOMPARE(popover->patternPicker()->currentData().toString(), metronome().pattern().id);

        // The nudge buttons: the arrows move between them, Return presses one.
        press(Qt::Key_Tab);
        QCOMPARE(focused(), static_cast<QWidget*>(popover->nudgeButtons().at(0)));
        press(Qt::Key_Right);
        press(Qt::Key_Right);
        // Two arrows lead from button 0 to button 2, which raises the tempo by 1.
        QCOMPARE(focused(), static_cast<QWidget*>(popover->nudgeButtons().at(2)));
        const int tempo = metronome().tempo();
        press(Qt::Key_Return);
        QTRY_COMPARE(metronome().tempo(), tempo + 1);

        // The tempo slider takes the arrows instead of the skip commands.
        press(Qt::Key_Down);
        QCOMPARE(focused(), static_cast<QWidget*>(popover->tempoSlider()));
        press(Qt::Key_Left);
        // One step down from tempo + 1 is the tempo noted before the nudge.
        QCOMPARE(metronome().tempo(), tempo);

        // The volume slider: 5 % an arrow, 10 % a page.
        press(Qt::Key_Tab);
        QCOMPARE(focused(), static_cast<QWidget*>(popover->volumeSlider()));
        const double volume = metronome().volume();
        press(Qt::Key_Left);
        QCOMPARE(metronome().volume(), volume - 0.05);
        press(Qt::Key_PageDown);
        // 0.05 for the arrow and 0.10 for the page add up to 0.15 below the volume noted above.
        QCOMPARE(metronome().volume(), volume - 0.15);
        // None of the plain arrows so far may have reached the skip commands.
        QVERIFY(h->player->seekTargets.empty());

        // Shift+arrows stay the minute skips; Escape closes the popover.
        press(Qt::Key_Right, Qt::ShiftModifier);
        // From the start of the track, a minute ahead is second 60, and it is the first seek of
        // the test.
        QCOMPARE(h->player->seekTargets, (std::vector<double>{60}));
        press(Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        // Closing the popover leaves the metronome running.
        QVERIFY(metronome().isRunning());
    }

    void arrowsMoveThroughThePresetGrid() {
        readyTrack();
        auto* popover = openSpeedPopover();
        QVERIFY(popover);
        const auto& presets = popover->presetButtons();
        press(Qt::Key_Tab);
        QCOMPARE(focused(), static_cast<QWidget*>(presets.at(0)));
        press(Qt::Key_Right);
        QCOMPARE(focused(), static_cast<QWidget*>(presets.at(1)));
        // Down goes to the cell below, not to the next one.
        press(Qt::Key_Down);
        // From index 1 to index 6 is one row of five presets, so this number depends on the grid's
        // width.
        QCOMPARE(focused(), static_cast<QWidget*>(presets.at(6)));
        press(Qt::Key_Up);
        QCOMPARE(focused(), static_cast<QWidget*>(presets.at(1)));
        press(Qt::Key_Left);
        QCOMPARE(focused(), static_cast<QWidget*>(presets.at(0)));
        QVERIFY(h->player->seekTargets.empty());
        // Return chooses the preset, which closes the popover.
        const double first = presets.at(0)->value();
        press(Qt::Key_Return);
        // The value was read before Return, since choosing closes the popover that holds the
        // buttons.
        QTRY_COMPARE(model().player().speed(), first);
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }

    void theSlowerButtonIsReachedFromTheGrid() {
        readyTrack();
        auto* popover = openSpeedPopover();
        QVERIFY(popover);
        // Going backwards from the popover itself starts at the last control that can take the
        // focus.
        press(Qt::Key_Tab, Qt::ShiftModifier);
        // "Normal" is disabled at 1.00×: Shift+Tab lands on "Faster".
        QCOMPARE(focused(), static_cast<QWidget*>(popover->fasterButton()));
        press(Qt::Key_Left);
        QCOMPARE(focused(), static_cast<QWidget*>(popover->slowerButton()));
        press(Qt::Key_Space);
        // Space presses the focused button, one step of 0.05 down, and does not start the track.
        // Unlike a preset, it leaves the popover open.
        QTRY_COMPARE(model().player().speed(), 0.95);
        QVERIFY(!model().player().isPlaying());
        QCOMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(popover));
    }

    // Tab reaches every control of the pitch popover; the arrows move between the buttons and
    // tune the focused cents slider, while Ctrl with the arrows stays the transposition keys.
    void thePitchIsSetFromTheKeyboardInsideItsPopover() {
        readyTrack();
        // Starts at −2 so that the two presses of the up button below, one by Return and one by
        // Space, end exactly at 0.
        model().player().setPitch(PitchOffset{-2, 0});
        auto* popover = openPitchPopover();
        QVERIFY(popover);
        QCOMPARE(focused(), static_cast<QWidget*>(popover));
        const QList<QWidget*> expected{popover->downButton(), popover->upButton(),
                                       popover->centsSlider(), popover->normalButton()};
        QCOMPARE(popover->focusableControls(), expected);
        press(Qt::Key_Tab);
        QCOMPARE(focused(), static_cast<QWidget*>(popover->downButton()));
        press(Qt::Key_Right);
        QCOMPARE(focused(), static_cast<QWidget*>(popover->upButton()));
        press(Qt::Key_Return);
        QTRY_COMPARE(model().player().pitch(), (PitchOffset{-1, 0}));
        press(Qt::Key_Space);
        QTRY_COMPARE(model().player().pitch(), (PitchOffset{0, 0}));
        QVERIFY(!model().player().isPlaying());

        press(Qt::Key_Tab);
        QCOMPARE(focused(), static_cast<QWidget*>(popover->centsSlider()));
        press(Qt::Key_Right);
        press(Qt::Key_Right);
        QCOMPARE(model().player().pitch(), (PitchOffset{0, 2}));
        press(Qt::Key_PageUp);
        // Two arrows gave 2 cents and the page adds 5.
        QCOMPARE(model().player().pitch(), (PitchOffset{0, 7}));
        QVERIFY(h->player->seekTargets.empty());
        press(Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(model().player().pitch(), (PitchOffset{1, 7}));
        press(Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
        // Ctrl+Up raised the first number by 1 and left the cents alone; with Shift added it moves
        // the cents by 5, from 7 to 12. The slider has to follow a change that it did not make
        // itself.
        QCOMPARE(model().player().pitch(), (PitchOffset{1, 12}));
        QCOMPARE(popover->centsSlider()->value(), 12);

        press(Qt::Key_Tab);
        QCOMPARE(focused(), static_cast<QWidget*>(popover->normalButton()));
        press(Qt::Key_Return);
        // The button clears the transposition and the cents together.
        QTRY_COMPARE(model().player().pitch(), PitchOffset{});
        press(Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }

    // "Equaliser…" opens the focus popover with the equaliser's switch focused; Tab goes on to
    // the bands, whose arrows move the gain, and round to the modes, between which the arrows
    // move; Return chooses one; F and Shift+F still act while it is open; Escape closes it.
    void theFocusAndTheEqualiserAreSetFromTheKeyboard() {
        readyTrack();
        press(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(QApplication::activePopupWidget());
        auto* popover = view->focusControl()->popover();
        QVERIFY(popover);
        QTRY_COMPARE(focused(), static_cast<QWidget*>(popover->equaliserSwitch()));
        press(Qt::Key_Space);
        // The switch shows the opposite of bypassed, so the first Space turns the equaliser off
        // and the second turns it on again for the band test.
        QTRY_VERIFY(model().player().equaliser().bypassed);
        press(Qt::Key_Space);
        QTRY_VERIFY(!model().player().equaliser().bypassed);
        press(Qt::Key_Tab);
        QCOMPARE(focused(), static_cast<QWidget*>(popover->bandSliders()[0]));
        press(Qt::Key_Right);
        press(Qt::Key_PageDown);
        // The net effect of one arrow up and one page down on the first band.
        QCOMPARE(model().player().equaliser().gains[0], -2.5);
        QVERIFY(h->player->seekTargets.empty());

        // Round past the last band and the reset to the modes.
        while (focused() != popover->focusButtons().front()) {
            // The number of stops is not counted here, so the test holds when the number of bands
            // changes.
            press(Qt::Key_Tab);
        }
        press(Qt::Key_Right);
        QCOMPARE(focused(), static_cast<QWidget*>(popover->focusButtons()[1]));
        // The arrow moved only the focus; the mode changes with Return.
        press(Qt::Key_Return);
        QTRY_COMPARE(model().player().focus(), FocusMode::bass);
        press(Qt::Key_F);
        QTRY_COMPARE(model().player().focus(), FocusMode::centre);
        press(Qt::Key_F, Qt::ShiftModifier);
        // From centre this leads to the full mix and not back to bass, the mode before.
        QTRY_COMPARE(model().player().focus(), FocusMode::fullMix);
        QVERIFY(popover->isVisible());
        press(Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }

    // --- the settings window ---

    void theSettingsAreSetFromTheKeyboard() {
        settings->present();
        QVERIFY(QTest::qWaitForWindowActive(settings.get()));
        auto* form = qobject_cast<SettingsView*>(settings->contentWidget());
        QVERIFY(form);
        press(Qt::Key_Tab);
        QCOMPARE(focused(), static_cast<QWidget*>(form->skipIntervalPicker()));
        const double interval = h->preferences.skipInterval();
        press(Qt::Key_Down);
        // Down picks the next entry, and the intervals are listed from short to long.
        QVERIFY(h->preferences.skipInterval() > interval);
        press(Qt::Key_Tab);
        press(Qt::Key_Tab);
        press(Qt::Key_Tab);
        // The fourth stop for Tab, three after the skip interval.
        QCOMPARE(focused(), static_cast<QWidget*>(form->restorePositionSwitch()));
        const bool restore = h->preferences.restorePlaybackPosition();
        press(Qt::Key_Space);
        // Compared with the opposite of the value read before, so the test does not depend on the
        // default.
        QCOMPARE(h->preferences.restorePlaybackPosition(), !restore);
    }

    void aClickDoesNotFocusAControl() {
        settings->present();
        QVERIFY(QTest::qWaitForWindowActive(settings.get()));
        auto* form = qobject_cast<SettingsView*>(settings->contentWidget());
        auto* toggle = form->restorePositionSwitch();
        QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
        QVERIFY(!toggle->hasFocus());
        // The track is loaded only now, while the settings window is still the one with the
        // keyboard.
        readyTrack();
        press(Qt::Key_Space);
        // Had the click focused the switch, Space would have toggled it instead of starting the
        // track.
        QVERIFY(model().player().isPlaying());
    }
};

QTEST_MAIN(KeyboardAccessTest)
#include "KeyboardAccessTest.moc"
