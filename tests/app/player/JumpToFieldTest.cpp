// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/JumpToField.h"

#include "ViewModelHarness.h"
#include "loop/LoopController.h"

#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace lentara;
using namespace lentara::testing_support;

// Types into a jump field that stands in a bare window over a fake player, and checks both sides
// of the link: what the field shows (text, border, focus) and what the model holds (jump text,
// error, focus flag, loop). Text goes straight to the line edit, while single keys go through the
// window as real ones would. Seeks are recorded by the fake player and finish when a test says so,
// which is why playing is checked after completeAllSeeks.
class JumpToFieldTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ViewModelHarness> h;
    // Parent of the field, which is therefore deleted with it; the pointer below is set again by
    // init for the next test.
    std::unique_ptr<QWidget> window;
    JumpToField* field = nullptr;

    PlayerViewModel& model() { return *h->model; }

    // An hour long, so that the times typed in these tests, up to 17:42, lie inside the track.
    void loadReady() {
        model().open(h->makeFile(QStringLiteral("a.mp3")));
        QVERIFY(h->finishLoad(3600));
    }

    // Sends to the line edit itself, so the text arrives even when the field does not have the
    // focus.
    void type(const QString& text) { QTest::keyClicks(field->lineEdit(), text); }

    // Sends to the native window, so the key passes shortcuts and then goes to whatever has the
    // focus. A test that presses Return therefore needs the focus in the field first.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window->windowHandle(), key, modifiers);
    }

private slots:
    void init() {
        h = std::make_unique<ViewModelHarness>();
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        // As in the main window, the content and not the field takes the first focus.
        auto* content = new QWidget(window.get());
        // Without a widget that accepts the focus ahead of the field, the field could get it on
        // showing, and the check at the end of init would fail.
        content->setFocusPolicy(Qt::StrongFocus);
        column->addWidget(content);
        field = new JumpToField(*h->model, window.get());
        column->addWidget(field);
        window->show();
        window->activateWindow();
        // Focus counts in an active window, so this has to come before any question about
        // hasFocus.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QVERIFY(!field->lineEdit()->hasFocus());
    }

    // The window goes first, because its field works on the harness's model.
    void cleanup() {
        window.reset();
        h.reset();
    }

    void textsAndHelp() {
        auto* edit = field->lineEdit();
        QCOMPARE(edit->placeholderText(), QStringLiteral("17:42"));
        QCOMPARE(edit->width(), JumpToField::kFieldWidth);
        QCOMPARE(edit->accessibleName(), QStringLiteral("Jump to timestamp"));
        QCOMPARE(field->goButton()->text(), QStringLiteral("Go"));
        // A line break in the tooltip shows that it holds more than one line of help.
        QVERIFY(edit->toolTip().contains(QLatin1Char('\n')));
    }

    void goNeedsTextAndAReadyTrack_data() {
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        // Plain literals are fine in a QString column: QtTest stores them as QString. The rows are
        // the four combinations, and the button is enabled in the last alone.
        QTest::newRow("no file, no text") << false << "" << false;
        QTest::newRow("no file, text") << false << "1:00" << false;
        QTest::newRow("ready, no text") << true << "" << false;
        QTest::newRow("ready, text") << true << "1:00" << true;
    }

    void goNeedsTextAndAReadyTrack() {
        QFETCH(bool, ready);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        if (ready) {
            loadReady();
        }
        // Asked for in all four rows, with or without a file; here the field is always on screen.
        model().requestJumpFieldFocus();
        type(text);
        QCOMPARE(model().jumpText(), text);
        QCOMPARE(field->goButton()->isEnabled(), enabled);
    }

    // Go is disabled while the field is empty, but Return still submits and has to explain itself.
    void returnInAnEmptyFieldShowsTheErrorBorder() {
        loadReady();
        model().requestJumpFieldFocus();
        QVERIFY(!field->showsErrorBorder());
        press(Qt::Key_Return);
        // value_or turns a missing error into an empty string, so the comparison fails with a
        // readable message instead of reading an empty optional.
        QCOMPARE(model().jumpError().value_or(QString()), QStringLiteral("Enter a time"));
        QVERIFY(field->showsErrorBorder());
    }

    // The text is a valid time, so the message must come from the missing file and not from the
    // parser.
    void returnWithoutAFileAsksToOpenOne() {
        model().requestJumpFieldFocus();
        type(QStringLiteral("1:00"));
        press(Qt::Key_Return);
        QCOMPARE(model().jumpError().value_or(QString()), PlayerViewModel::openFileFirstMessage);
        QVERIFY(field->showsErrorBorder());
    }

    void returnJumpsAndPlaysAndLeavesTheField() {
        loadReady();
        model().requestJumpFieldFocus();
        QVERIFY(field->lineEdit()->hasFocus());
        QVERIFY(model().isJumpFieldFocused());
        type(QStringLiteral("17:42"));
        press(Qt::Key_Return);
        // 17 × 60 + 42 = 1062 seconds. Read before the seek is completed, so this is the request
        // itself.
        QCOMPARE(h->player->seekTargets.back(), 1062.0);
        h->player->completeAllSeeks();
        QVERIFY(model().player().isPlaying());
        // Widget and model must agree that the field was left; the model's flag is checked apart
        // from the real focus.
        QVERIFY(!field->lineEdit()->hasFocus());
        QVERIFY(!model().isJumpFieldFocused());
    }

    void altReturnIsNotAPlainSubmit() {
        loadReady();
        model().requestJumpFieldFocus();
        type(QStringLiteral("1:00"));
        // Without the menu's shortcut nothing handles it; above all it must not jump and play.
        press(Qt::Key_Return, Qt::AltModifier);
        // Loading alone makes no seek, so an empty list means that the key did nothing.
        QVERIFY(h->player->seekTargets.empty());
        QVERIFY(!model().player().isPlaying());
    }

    void goClickSubmits() {
        loadReady();
        model().requestJumpFieldFocus();
        type(QStringLiteral("90"));
        QTest::mouseClick(field->goButton(), Qt::LeftButton);
        // A bare number is read as seconds.
        QCOMPARE(h->player->seekTargets.back(), 90.0);
    }

    // An error stays while the text is still wrong, and goes as soon as the text is empty or can
    // be read, without another submit.
    void typingRemovesTheBorderOnlyOnceTheTextIsEmptyOrValid() {
        loadReady();
        model().requestJumpFieldFocus();
        type(QStringLiteral("abc"));
        press(Qt::Key_Return);
        QVERIFY(field->showsErrorBorder());
        press(Qt::Key_Backspace);
        QVERIFY2(field->showsErrorBorder(), "\"ab\" is still invalid");
        // Two more steps back take "ab" to the empty text.
        press(Qt::Key_Backspace);
        press(Qt::Key_Backspace);
        QVERIFY(!field->showsErrorBorder());
        type(QStringLiteral("x"));
        press(Qt::Key_Return);
        QVERIFY(field->showsErrorBorder());
        // Typing replaces the selected "x". The border is looked at once the whole time is in, not
        // after each character.
        field->lineEdit()->selectAll();
        type(QStringLiteral("1:30"));
        QVERIFY(!field->showsErrorBorder());
    }

    // Escape drops the error and the focus but not the text, so the user can come back and correct
    // it.
    void escapeClearsTheErrorAndLeavesTheFieldKeepingTheText() {
        loadReady();
        model().requestJumpFieldFocus();
        type(QStringLiteral("zz"));
        press(Qt::Key_Return);
        QVERIFY(field->showsErrorBorder());
        press(Qt::Key_Escape);
        QVERIFY(!model().jumpError());
        QVERIFY(!field->showsErrorBorder());
        QVERIFY(!field->lineEdit()->hasFocus());
        QVERIFY(!model().isJumpFieldFocused());
        QCOMPARE(field->lineEdit()->text(), QStringLiteral("zz"));
    }

    // Whether or not the field had the focus, a request selects what it holds, so that what is
    // typed next replaces the earlier entry instead of running on from it.
    void everyFocusRequestSelectsAll_data() {
        QTest::addColumn<bool>("focusedBefore");
        QTest::newRow("first request") << false;
        QTest::newRow("second request") << true;
    }

    void everyFocusRequestSelectsAll() {
        QFETCH(bool, focusedBefore);
        loadReady();
        // Set on the model, not typed: the field has to follow without getting the focus.
        model().setJumpText(QStringLiteral("0:10-0:14"));
        QCOMPARE(field->lineEdit()->text(), QStringLiteral("0:10-0:14"));
        if (focusedBefore) {
            model().requestJumpFieldFocus();
            // Undoes the selection made by the first request and puts the cursor at the end.
            // Otherwise the old selection would still be there and the second request would prove
            // nothing.
            field->lineEdit()->deselect();
            field->lineEdit()->end(false);
        }
        // Makes sure that each row really starts from the state it names.
        QCOMPARE(field->lineEdit()->hasFocus(), focusedBefore);
        model().requestJumpFieldFocus();
        QVERIFY(field->lineEdit()->hasFocus());
        QCOMPARE(field->lineEdit()->selectedText(), QStringLiteral("0:10-0:14"));
        type(QStringLiteral("0:30"));
        // Had the text not been selected, this would read on as "0:10-0:140:30".
        QCOMPARE(model().jumpText(), QStringLiteral("0:30"));
        press(Qt::Key_Return);
        QVERIFY(!model().jumpError());
        QCOMPARE(h->player->seekTargets.back(), 30.0);
    }

    // A range makes the loop and plays it; like a jump it then leaves the field, so that the
    // window's keys (A, B, L, M) act again instead of typing into it.
    void submittingLeavesTheField_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("seek");
        QTest::addColumn<std::optional<LoopRange>>("loop");
        // A jump leaves no loop behind; a range seeks to its start, 10, and sets the loop on.
        QTest::newRow("jump") << QStringLiteral("17:42") << 1062.0 << std::optional<LoopRange>();
        QTest::newRow("range") << QStringLiteral("0:10-0:14") << 10.0
                               << std::optional<LoopRange>(LoopRange{10, 14});
    }

    void submittingLeavesTheField() {
        QFETCH(QString, text);
        QFETCH(double, seek);
        QFETCH(std::optional<LoopRange>, loop);
        loadReady();
        model().requestJumpFieldFocus();
        type(text);
        press(Qt::Key_Return);
        QVERIFY(!model().jumpError());
        QCOMPARE(h->player->seekTargets.back(), seek);
        QCOMPARE(model().loop().loop(), loop);
        QCOMPARE(model().loop().isEnabled(), loop.has_value());
        h->player->completeAllSeeks();
        QVERIFY(model().player().isPlaying());
        QVERIFY(!field->lineEdit()->hasFocus());
        QVERIFY(!model().isJumpFieldFocused());
        // Leaving the field does not empty it: the entry stays to be seen and used again.
        QCOMPARE(field->lineEdit()->text(), text);
    }

    // Bars typed in the field are read on the loop's beat grid: a range loops and plays them, one
    // bar is a jump; without a grid the field says so.
    void typedBarsOnTheGrid_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("withGrid");
        QTest::addColumn<std::optional<double>>("seek");
        QTest::addColumn<std::optional<LoopRange>>("loop");
        QTest::addColumn<QString>("error");
        // 120 bpm in 4/4 from 0 s: bar n starts at 2 (n − 1) s.
        QTest::newRow("bars") << QStringLiteral("bars 2-3") << true << std::optional(2.0)
                              << std::optional(LoopRange{2, 6}) << QString();
        QTest::newRow("one bar") << QStringLiteral("bar 2") << true << std::optional(2.0)
                                 << std::optional<LoopRange>() << QString();
        // The same text as in the first row, so the missing grid is the one difference.
        QTest::newRow("no grid") << QStringLiteral("bars 2-3") << false << std::optional<double>()
                                 << std::optional<LoopRange>()
                                 << QStringLiteral("This file has no beat grid");
    }

    void typedBarsOnTheGrid() {
        QFETCH(QString, text);
        QFETCH(bool, withGrid);
        QFETCH(std::optional<double>, seek);
        QFETCH(std::optional<LoopRange>, loop);
        QFETCH(QString, error);
        loadReady();
        if (withGrid) {
            BeatGrid grid;
            // 400 beats half a second apart reach 199.5 s, well past the bars asked for.
            for (int i = 0; i < 400; ++i)
                grid.beats.push_back(0.5 * i);
            grid.bpm = 120;
            grid.confidence = 0.9;
            model().loop().setBeatGrid(grid);
        }
        model().requestJumpFieldFocus();
        type(text);
        press(Qt::Key_Return);
        QCOMPARE(model().jumpError().value_or(QString()), error);
        QCOMPARE(field->showsErrorBorder(), !error.isEmpty());
        QCOMPARE(model().loop().loop(), loop);
        QCOMPARE(model().loop().isEnabled(), loop.has_value());
        if (seek) {
            QCOMPARE(h->player->seekTargets.back(), *seek);
            h->player->completeAllSeeks();
            QVERIFY(model().player().isPlaying());
            QVERIFY(!field->lineEdit()->hasFocus());
        } else {
            // A refused entry moves nothing and keeps the focus, so the text can be corrected at
            // once.
            QVERIFY(h->player->seekTargets.empty());
            QVERIFY(field->lineEdit()->hasFocus());
        }
    }

    void theModelCanWithdrawTheFocus() {
        model().requestJumpFieldFocus();
        QVERIFY(field->lineEdit()->hasFocus());
        // The model's flag works one way on the widget: false takes the focus away, but giving it
        // is left to requestJumpFieldFocus.
        model().setIsJumpFieldFocused(false);
        QVERIFY(!field->lineEdit()->hasFocus());
        // A change to true does not take the focus.
        model().setIsJumpFieldFocused(true);
        QVERIFY(!field->lineEdit()->hasFocus());
    }
};

QTEST_MAIN(JumpToFieldTest)
#include "JumpToFieldTest.moc"
