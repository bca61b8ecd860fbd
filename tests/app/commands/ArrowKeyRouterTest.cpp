// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/ArrowKeyRouter.h"

#include "MainWindow.h"
#include "ViewModelHarness.h"
#include "commands/AudioFileOpener.h"
#include "commands/PlayerCommands.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace lentara;
using namespace lentara::testing_support;

namespace {

// A text input that is none of Qt's text widgets and knows nothing of shortcuts: it only takes
// input methods and keeps the keys it was given.
class CustomTextInput : public QWidget {
public:
    CustomTextInput() {
        setFocusPolicy(Qt::StrongFocus);
        // This attribute is the only sign that the widget takes text, so the router has to
        // recognise it by that and not by its class.
        setAttribute(Qt::WA_InputMethodEnabled);
    }
    QList<int> keys;

protected:
    // Neither ignores the event nor passes it to the base class, so a key that gets here goes no
    // further. Shift+Left leaves just Key_Left in the list.
    void keyPressEvent(QKeyEvent* event) override {
        // The modifier keys arrive on their own before the key they modify.
        if (event->key() != Qt::Key_Shift && event->key() != Qt::Key_Alt &&
            event->key() != Qt::Key_Control) {
            keys.append(event->key());
        }
    }
};

} // namespace

// Each test gets a new harness, window and installed router, with a track at 100 s. Keys go in
// through the window, and the tests then look at where they ended up: in the focused widget's text
// or key list, or in the model as a seek, a speed, a pitch or the metronome. Seeks stay pending
// until completeAllSeeks() lands them.
class ArrowKeyRouterTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ViewModelHarness> h;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<ArrowKeyRouter> router;
    // The widgets belong to the window through its content widget. These pointers are valid only
    // between init() and cleanup().
    QLineEdit* field = nullptr;
    QPushButton* button = nullptr;
    QPlainTextEdit* readOnlyText = nullptr;
    QSpinBox* spin = nullptr;
    CustomTextInput* custom = nullptr;
    // How often the Open command asked for its file panel; init() sets it back to 0.
    int panelCalls = 0;

    // Sent to the native window and not to a widget, so that the key passes shortcut handling
    // before it reaches whatever has the focus, as a real one does.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window->windowHandle(), key, modifiers);
    }
    void type(const char* text) {
        for (const char* c = text; *c; ++c) {
            QTest::keyClick(window->windowHandle(), *c);
        }
    }
    // Focus may arrive late, so this waits; a key pressed too early would go to the previous
    // widget.
    void focus(QWidget* widget) {
        widget->setFocus();
        QTRY_VERIFY(widget->hasFocus());
    }
    // Opens a ready track with the position at 100 s and the seeks landed.
    void readyAt100() {
        h->model->open(h->makeFile(QStringLiteral("a.mp3")));
        QVERIFY(h->finishLoad(600));
        h->model->player().seek(100);
        // Lands the seek to 100, and the next line forgets it. Otherwise 100 would stand first in
        // every list of seek targets checked later.
        h->player->completeAllSeeks();
        h->player->seekTargets.clear();
    }

private slots:
    void init() {
        h = std::make_unique<ViewModelHarness>();
        window = std::make_unique<MainWindow>();
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        field = new QLineEdit;
        button = new QPushButton(QStringLiteral("Button"));
        // A text widget that takes the focus and can select by keyboard but cannot be edited. It
        // must not count as text input, although it has a use for arrows itself.
        readOnlyText = new QPlainTextEdit(QStringLiteral("read only text"));
        readOnlyText->setReadOnly(true);
        readOnlyText->setTextInteractionFlags(Qt::TextSelectableByKeyboard |
                                              Qt::TextSelectableByMouse);
        spin = new QSpinBox;
        spin->setRange(0, 1000);
        custom = new CustomTextInput;
        for (auto* widget :
             std::initializer_list<QWidget*>{field, button, readOnlyText, spin, custom}) {
            layout->addWidget(widget);
        }
        window->setContentWidget(content);
        // Adds the commands whose shortcuts compete with the focused widget for the keys. They
        // work on the harness's model, so the harness has to exist first.
        new PlayerCommands(*h->model, *window->menuBar(), window.get(), window.get());
        router = std::make_unique<ArrowKeyRouter>();
        router->install();
        panelCalls = 0;
        // Stands in for the file dialog, which would otherwise block the test. The empty result
        // acts as a cancelled panel.
        AudioFileOpener::setPresenter([this](QWidget*) {
            ++panelCalls;
            return std::optional<QUrl>();
        });
        window->show();
        window->activateWindow();
        // Widgets only get the keyboard focus in an active window, so focus() and press() depend
        // on this.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        readyAt100();
    }

    void cleanup() {
        // The presenter is static and captures this fixture, so it must not outlive the test.
        AudioFileOpener::setPresenter({});
        // Taken down in reverse order: the router goes first, then the window with its commands,
        // and last the harness whose model they use.
        router.reset();
        window.reset();
        h.reset();
    }

    void typingIntoTheFieldFiresNothing() {
        focus(field);
        // Read beforehand, so the check does not depend on the default tempo.
        const int tempo = h->model->metronome().tempo();
        // Outside a text field these characters are commands: M starts the metronome and [ lowers
        // the speed. Here each one must end up as text.
        type("m[= ");
        type("-]\\");
        QCOMPARE(field->text(), QStringLiteral("m[= -]\\"));
        QVERIFY(!h->model->metronome().isRunning());
        QCOMPARE(h->model->metronome().tempo(), tempo);
        QCOMPARE(h->model->player().speed(), 1.0);
        QVERIFY(!h->model->player().isPlaying());
    }

    void ctrlAndAltCombinationsStillReachTheMenus() {
        focus(field);
        press(Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(panelCalls, 1);
        int focusRequests = h->model->focusJumpToken();
        press(Qt::Key_J, Qt::ControlModifier);
        QCOMPARE(h->model->focusJumpToken(), focusRequests + 1);
        field->setText(QStringLiteral("0:30"));
        // This field is a plain one and not tied to the model, so its text is passed on by hand.
        // Alt+Return then jumps to 0:30, a seek to 30 s.
        h->model->setJumpText(field->text());
        press(Qt::Key_Return, Qt::AltModifier);
        QCOMPARE(h->player->seekTargets, (std::vector<double>{30}));
        QVERIFY(!h->model->player().isPlaying());
    }

    // Ctrl with Up and Down is no caret movement in a single-line field: the transposition keys
    // act while the jump field has the focus, and the field keeps its text and caret.
    void ctrlArrowsTransposeFromTheField() {
        focus(field);
        field->setText(QStringLiteral("1:23"));
        field->setCursorPosition(2);
        press(Qt::Key_Up, Qt::ControlModifier);
        press(Qt::Key_Up, Qt::ControlModifier);
        press(Qt::Key_Down, Qt::ControlModifier);
        press(Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
        press(Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
        press(Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
        // Ctrl alone moves the first part by 1: up, up, down gives 1. With Shift the second part
        // moves by 5: up, down, down gives 5 - 10 = -5.
        QCOMPARE(h->model->player().pitch(), (PitchOffset{1, -5}));
        // Resets both parts at once.
        press(Qt::Key_Backslash, Qt::ControlModifier);
        QCOMPARE(h->model->player().pitch(), PitchOffset{});
        QCOMPARE(field->text(), QStringLiteral("1:23"));
        QCOMPARE(field->cursorPosition(), 2);
        QVERIFY(field->hasFocus());
    }

    void arrowsMoveTheCaretInsteadOfSkipping() {
        focus(field);
        field->setText(QStringLiteral("12:34"));
        field->setCursorPosition(5);
        press(Qt::Key_Left);
        QCOMPARE(field->cursorPosition(), 4);
        // The caret is before the last character of 12:34, so extending by one selects "4".
        // Shift+Left below takes the selection back again.
        press(Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(field->selectedText(), QStringLiteral("4"));
        press(Qt::Key_Left, Qt::ShiftModifier);
        press(Qt::Key_Right, Qt::AltModifier);
        QVERIFY(h->player->seekTargets.empty());
        QCOMPARE(h->model->player().currentTime(), 100.0);
    }

    // Each of these keys would act as a command if no text input had the focus.
    void arrowsAndTypingGoToAnyEditableInput_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Left") << int(Qt::Key_Left) << int(Qt::NoModifier);
        QTest::newRow("Right") << int(Qt::Key_Right) << int(Qt::NoModifier);
        QTest::newRow("Shift+Left") << int(Qt::Key_Left) << int(Qt::ShiftModifier);
        QTest::newRow("Shift+Right") << int(Qt::Key_Right) << int(Qt::ShiftModifier);
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
        QTest::newRow("M") << int(Qt::Key_M) << int(Qt::NoModifier);
        QTest::newRow("[") << int(Qt::Key_BracketLeft) << int(Qt::NoModifier);
        QTest::newRow("=") << int(Qt::Key_Equal) << int(Qt::NoModifier);
    }

    void arrowsAndTypingGoToAnyEditableInput() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        focus(custom);
        press(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Exactly one entry: the key is neither lost to a command nor delivered twice.
        QCOMPARE(custom->keys, QList<int>{key});
        QVERIFY(h->player->seekTargets.empty());
        QVERIFY(!h->model->player().isPlaying());
        QVERIFY(!h->model->metronome().isRunning());
        QCOMPARE(h->model->player().speed(), 1.0);
    }

    void withoutTextFocusTheArrowsSkip_data() {
        QTest::addColumn<QString>("focused");
        QTest::newRow("button") << "button";
        QTest::newRow("read-only text") << "readOnly";
    }

    void withoutTextFocusTheArrowsSkip() {
        QFETCH(QString, focused);
        focus(focused == QLatin1String("button") ? static_cast<QWidget*>(button) : readOnlyText);
        QVERIFY(!ArrowKeyRouter::focusedTextResponder());
        press(Qt::Key_Left);
        // The seek to 85 must land before the next key, as the second skip starts from there.
        h->player->completeAllSeeks();
        press(Qt::Key_Right, Qt::ShiftModifier);
        h->player->completeAllSeeks();
        // Left goes back 15 s, from 100 to 85; Shift+Right goes forward 60 s, from 85 to 145.
        QCOMPARE(h->player->seekTargets, (std::vector<double>{85, 145}));
    }

    void spinBoxTakesTheArrowsAndDigits() {
        focus(spin);
        // The spin box itself is expected here, not the line edit inside it.
        QCOMPARE(ArrowKeyRouter::focusedTextResponder(), static_cast<QWidget*>(spin));
        press(Qt::Key_Left);
        QVERIFY(h->player->seekTargets.empty());
    }

    // The last column says whether the key counts as text input. Left and Right do even with Alt
    // or Ctrl, whereas Up, Down, Escape and the other Ctrl and Alt combinations are left to the
    // rest of the window.
    void upAndDownAreNeverTaken_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("taken");
        QTest::newRow("Up") << int(Qt::Key_Up) << int(Qt::NoModifier) << false;
        QTest::newRow("Down") << int(Qt::Key_Down) << int(Qt::NoModifier) << false;
        QTest::newRow("Shift+Up") << int(Qt::Key_Up) << int(Qt::ShiftModifier) << false;
        QTest::newRow("Ctrl+O") << int(Qt::Key_O) << int(Qt::ControlModifier) << false;
        QTest::newRow("Alt+Return") << int(Qt::Key_Return) << int(Qt::AltModifier) << false;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << false;
        QTest::newRow("Alt+Left") << int(Qt::Key_Left) << int(Qt::AltModifier) << true;
        QTest::newRow("Ctrl+Right") << int(Qt::Key_Right) << int(Qt::ControlModifier) << true;
        QTest::newRow("Shift+=") << int(Qt::Key_Plus) << int(Qt::ShiftModifier) << true;
    }

    void upAndDownAreNeverTaken() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, taken);
        QString text;
        // Only this row types a character. Shift and = arrive as Key_Plus with the text "+", and
        // the event has to carry that text as a real one would.
        if (key == Qt::Key_Plus) {
            text = QStringLiteral("+");
        }
        // Qt sends this event type to the focused widget before it looks for a shortcut; accepting
        // it claims the key.
        const QKeyEvent event(QEvent::ShortcutOverride, key, Qt::KeyboardModifiers(modifiers),
                              text);
        QCOMPARE(ArrowKeyRouter::isTextInputKey(event), taken);
    }

    // A field on a hidden page can hold the focus (a focus request made while it was hidden);
    // it must not take the window's keys then.
    void aHiddenTextInputTakesNoKeys() {
        auto* page = new QWidget(window->contentWidget());
        auto* hidden = new QLineEdit(page);
        window->contentWidget()->layout()->addWidget(page);
        page->hide();
        hidden->setFocus();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(hidden));
        QVERIFY(!ArrowKeyRouter::focusedTextResponder());
        // M starts the metronome and [ takes the speed from 1.0 to 0.95. The x, like the others,
        // must not turn up in the hidden field's text.
        type("m[x");
        press(Qt::Key_Left);
        h->player->completeAllSeeks();
        QVERIFY(h->model->metronome().isRunning());
        QCOMPARE(h->model->player().speed(), 0.95);
        QCOMPARE(h->player->seekTargets, (std::vector<double>{85}));
        QCOMPARE(hidden->text(), QString());
    }

    // Which keys a focused control takes before the commands.
    void controlsTakeTheKeysTheyWorkWith_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("taken");
        const int none = Qt::NoModifier;
        QTest::newRow("slider Left") << "slider" << int(Qt::Key_Left) << none << true;
        QTest::newRow("slider Up") << "slider" << int(Qt::Key_Up) << none << true;
        QTest::newRow("slider PageDown") << "slider" << int(Qt::Key_PageDown) << none << true;
        QTest::newRow("slider End") << "slider" << int(Qt::Key_End) << none << true;
        // A slider only takes the plain arrows; with Shift the key stays the long skip.
        QTest::newRow("slider Shift+Left")
            << "slider" << int(Qt::Key_Left) << int(Qt::ShiftModifier) << false;
        QTest::newRow("slider Space") << "slider" << int(Qt::Key_Space) << none << false;
        QTest::newRow("slider M") << "slider" << int(Qt::Key_M) << none << false;
        QTest::newRow("picker Down") << "picker" << int(Qt::Key_Down) << none << true;
        QTest::newRow("picker Space") << "picker" << int(Qt::Key_Space) << none << true;
        QTest::newRow("picker Left") << "picker" << int(Qt::Key_Left) << none << false;
        QTest::newRow("picker M") << "picker" << int(Qt::Key_M) << none << false;
        QTest::newRow("button Space") << "button" << int(Qt::Key_Space) << none << true;
        // Outside a popover the arrows on a button stay the skips.
        QTest::newRow("button Left") << "button" << int(Qt::Key_Left) << none << false;
        QTest::newRow("button M") << "button" << int(Qt::Key_M) << none << false;
        // A disabled button cannot be pressed, so Space stays with the commands.
        QTest::newRow("disabled button Space")
            << "disabled button" << int(Qt::Key_Space) << none << false;
        QTest::newRow("read-only text Space")
            << "read-only text" << int(Qt::Key_Space) << none << false;
    }

    void controlsTakeTheKeysTheyWorkWith() {
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, taken);
        QSlider slider(Qt::Horizontal, window->contentWidget());
        QComboBox picker(window->contentWidget());
        // Children added to a window that is already visible stay hidden until they are shown, and
        // hidden controls should not take keys.
        slider.show();
        picker.show();
        // Handed straight to takesKey(), so nothing needs the real focus. Both button rows end up
        // with the same widget, and the next statement sets whether it is enabled.
        QWidget* focus = control == QLatin1String("slider")   ? static_cast<QWidget*>(&slider)
                         : control == QLatin1String("picker") ? static_cast<QWidget*>(&picker)
                         : control.endsWith(QLatin1String("button")) ? static_cast<QWidget*>(button)
                                                                     : readOnlyText;
        button->setEnabled(control != QLatin1String("disabled button"));
        const QString text = key == Qt::Key_Space ? QStringLiteral(" ")
                             : key == Qt::Key_M   ? QStringLiteral("m")
                                                  : QString();
        const QKeyEvent event(QEvent::ShortcutOverride, key, Qt::KeyboardModifiers(modifiers),
                              text);
        QCOMPARE(ArrowKeyRouter::takesKey(focus, event), taken);
    }

    // A menu or a picker's list that is open keeps every key, as it did before the commands
    // became application-wide.
    void anOpenMenuKeepsTheKeys() {
        QMenu menu(window.get());
        menu.addAction(QStringLiteral("Item"));
        // popup() returns at once, unlike exec(), which would block before the keys could be sent.
        menu.popup(window->geometry().center());
        QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(&menu));
        QTest::keyClick(&menu, Qt::Key_M);
        QTest::keyClick(&menu, Qt::Key_Space);
        QVERIFY(!h->model->metronome().isRunning());
        QVERIFY(!h->model->player().isPlaying());
        menu.close();
    }

    void installIsIdempotentAndUninstallRestoresTheShortcuts() {
        // init() has already installed the router. One uninstall() must still remove it
        // completely, so calls are not counted, and a second uninstall() has no effect.
        router->install();
        QVERIFY(router->isInstalled());
        router->uninstall();
        QVERIFY(!router->isInstalled());
        router->uninstall();
        QVERIFY(!router->isInstalled());
        // Without the router a text input that does not claim the keys loses Left to the menu.
        focus(custom);
        press(Qt::Key_Left);
        h->player->completeAllSeeks();
        // The menu's skip fires, from 100 to 85, and the widget sees nothing. This shows that the
        // earlier tests pass because of the router.
        QCOMPARE(h->player->seekTargets, (std::vector<double>{85}));
        QVERIFY(custom->keys.isEmpty());
        router->install();
        router->install();
        press(Qt::Key_Left);
        // One key in the list after two installs: the router does not handle an event twice. The
        // seek count stays at the 1 from before.
        QCOMPARE(custom->keys, QList<int>{Qt::Key_Left});
        QCOMPARE(h->player->seekTargets.size(), 1u);
    }
};

QTEST_MAIN(ArrowKeyRouterTest)
#include "ArrowKeyRouterTest.moc"
