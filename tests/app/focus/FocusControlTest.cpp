// SPDX-License-Identifier: GPL-3.0-or-later
#include "focus/FocusControl.h"

#include "ViewModelHarness.h"
#include "WidgetShots.h"
#include "focus/FocusChoice.h"
#include "widgets/SwitchButton.h"

#include <QAccessible>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace lentara;
using namespace lentara::testing_support;

// Drives the focus readout and its popover with mouse and key events and compares what they show
// with the state behind player(). Each test, and each data row, starts from a new harness with one
// loaded file and a new window, both made in init(). Changes go in through the widgets or through
// player() and are read back from the other side, while h->player reports channel content and
// counts equaliser writes. The metatype lets FocusMode be a test data column.
Q_DECLARE_METATYPE(lentara::FocusMode)

class FocusControlTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ViewModelHarness> h;
    // Declared after h, so that destruction in reverse order also takes the window before the
    // harness.
    std::unique_ptr<QWidget> window;
    // Owned by window as its Qt parent, so this pointer is valid only until window.reset() and
    // must not be deleted here.
    FocusControl* control = nullptr;

    AudioPlayerController& player() { return h->model->player(); }

    // Returns null if the popover does not appear before the wait times out, so callers check the
    // result with QVERIFY before using it.
    FocusPopover* openPopover() {
        QTest::mouseClick(control, Qt::LeftButton);
        // The single click waits out the double-click interval.
        if (!QTest::qWaitFor([this] { return control->popover() != nullptr; })) {
            return nullptr;
        }
        return control->popover();
    }

    // Finds the button by its mode, so the tests do not depend on the order of the buttons. It
    // returns null when no button has that mode; callers use the result unchecked, so ask only for
    // modes the popover offers.
    FocusButton* button(FocusPopover* popover, FocusMode mode) {
        for (auto* b : popover->focusButtons()) {
            if (b->mode() == mode) {
                return b;
            }
        }
        return nullptr;
    }

private slots:
    void init() {
        h = std::make_unique<ViewModelHarness>();
        // The load is finished here, so a test starts with the file open. If this fails, Qt Test
        // does not run the test function.
        h->model->open(h->makeFile(QStringLiteral("song.mp3")));
        QVERIFY(h->finishLoad(300));
        // In a window, as in the header: the readout comes and goes, the window stays.
        window = std::make_unique<QWidget>();
        control = new FocusControl(player(), window.get());
        // A child reports isVisible() only while its window is shown too, so the visibility checks
        // below depend on this.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // The control was built on player(), which belongs to the harness, so the widgets have to go
    // first.
    void cleanup() {
        window.reset();
        h.reset();
    }

    void texts_data() {
        QTest::addColumn<FocusMode>("mode");
        QTest::addColumn<bool>("equaliser");
        QTest::addColumn<QString>("readout");
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<bool>("shown");
        // The text is expected even though nothing is shown: the hidden readout still carries its
        // words.
        QTest::newRow("full mix") << FocusMode::fullMix << false << QStringLiteral("Full Mix")
                                  << QStringLiteral("Full mix") << false;
        QTest::newRow("bass") << FocusMode::bass << false << QStringLiteral("Bass")
                              << QStringLiteral("Bass") << true;
        QTest::newRow("without centre with the equaliser")
            << FocusMode::withoutCentre << true << QStringLiteral("No Centre · EQ")
            << QStringLiteral("Without centre, equaliser on") << true;
        // The readout drops the mode and says only "EQ", while the spoken value still names the
        // full mix.
        QTest::newRow("the equaliser alone") << FocusMode::fullMix << true << QStringLiteral("EQ")
                                             << QStringLiteral("Full mix, equaliser on") << true;
    }

    // The readout, its tooltip and its accessible value say the focus in words; nothing is shown
    // for the full mix with the equaliser off.
    void texts() {
        QFETCH(FocusMode, mode);
        QFETCH(bool, equaliser);
        QFETCH(QString, readout);
        QFETCH(QString, spoken);
        QFETCH(bool, shown);
        player().setFocus(mode);
        if (equaliser) {
            // One band off zero is enough for the equaliser to count as on. With flat gains the
            // readout leaves it out.
            player().setEqualiserGain(2, 4);
        }
        QCOMPARE(control->text(), readout);
        QCOMPARE(control->isVisible(), shown);
        // The phrase stands inside a sentence in the tooltip, so its first letter is lowered:
        // "Bass" is looked for as "bass".
        QVERIFY2(control->toolTip().contains(spoken.front().toLower() + spoken.mid(1)),
                 qPrintable(control->toolTip()));
        auto* element = QAccessible::queryAccessibleInterface(control);
        QVERIFY(element);
        QCOMPARE(element->role(), QAccessible::Button);
        QCOMPARE(element->text(QAccessible::Name), QStringLiteral("Focus"));
        QCOMPARE(element->text(QAccessible::Value), spoken);
    }

    void tooltipNamesTheKeys() {
        player().setFocus(FocusMode::bass);
        QCOMPARE(control->toolTip(),
                 QStringLiteral("Focus: bass — only the bass, below about 250 Hz. Click for the "
                                "focus and the equaliser, double-click for the full mix.\nF next "
                                "focus · Shift+F full mix · Ctrl+Shift+E equaliser"));
    }

    void clickOpensThePopoverAndDoubleClickReturnsToTheFullMix() {
        player().setFocus(FocusMode::centre);
        QTest::mouseDClick(control, Qt::LeftButton);
        QCOMPARE(player().focus(), FocusMode::fullMix);
        // A single click still pending would open the popover once the interval has passed.
        // Checking earlier would miss it.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QVERIFY(!control->isShowingPopover());
        QVERIFY(!control->isVisible());

        // "Equaliser…" shows the readout to open the popover under it, its switch focused.
        control->openEqualiserWithFocus();
        QVERIFY(control->isVisible());
        auto* popover = control->popover();
        QVERIFY(popover);
        QCOMPARE(popover->width(), FocusPopover::kWidth);
        // Keyboard focus may arrive only after events have been handled, so this polls.
        QTRY_VERIFY(popover->equaliserSwitch()->hasFocus());
        control->setShowingPopover(false);
        // With the full mix and a flat equaliser, only the open popover kept the readout visible.
        QTRY_VERIFY(!control->isVisible());
    }

    // The modes in the popover choose the focus and follow it; for a file whose channels are
    // alike the centre and the sides are off, and a line says why.
    void thePopoverChoosesTheFocus() {
        // A focus other than the full mix keeps the readout visible for openPopover() to click.
        player().setFocus(FocusMode::bass);
        auto* popover = openPopover();
        QVERIFY(popover);
        QVERIFY(button(popover, FocusMode::bass)->isSelected());
        QTest::mouseClick(button(popover, FocusMode::sides), Qt::LeftButton);
        QCOMPARE(player().focus(), FocusMode::sides);
        QVERIFY(button(popover, FocusMode::sides)->isSelected());
        QVERIFY(!button(popover, FocusMode::bass)->isSelected());
        QVERIFY(popover->isVisible());
        // isHidden() asks about the label itself, whether or not its parents are shown.
        QVERIFY(popover->unavailableLabel()->isHidden());

        // The sides are chosen at this moment, so learning that the file is mono also has to move
        // the focus back to the full mix.
        h->player->findChannels(ChannelContent::mono);
        QCOMPARE(player().focus(), FocusMode::fullMix);
        for (const FocusMode mode :
             {FocusMode::centre, FocusMode::withoutCentre, FocusMode::sides}) {
            QVERIFY(!button(popover, mode)->isEnabled());
            QCOMPARE(button(popover, mode)->toolTip(),
                     FocusChoice::unavailableReason(ChannelContent::mono));
        }
        QVERIFY(button(popover, FocusMode::bass)->isEnabled());
        QVERIFY(!popover->unavailableLabel()->isHidden());
        QCOMPARE(popover->unavailableLabel()->text(),
                 QStringLiteral("This file is mono: it has no centre or sides to pick out."));
    }

    // The equaliser from the keyboard: Tab from the switch to the first band, the arrows half a
    // decibel, Page Up three; Space on the switch bypasses it; Reset makes it flat and on.
    void theEqualiserWorksFromTheKeyboard() {
        control->openEqualiserWithFocus();
        auto* popover = control->popover();
        QVERIFY(popover);
        QTRY_VERIFY(popover->equaliserSwitch()->hasFocus());
        // The switch means "not bypassed", so it is on even with flat gains, when there is nothing
        // to reset.
        QVERIFY(popover->equaliserSwitch()->isChecked());
        QVERIFY(!popover->resetButton()->isEnabled());
        // Keys go to whichever widget has the focus, so the Tab order is tested along with the
        // keys.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), popover->bandSliders()[0]);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp);
        // Right adds 0.5 and Page Up adds 3: 0 + 0.5 + 3 = 3.5.
        QCOMPARE(player().equaliser().gains[0], 3.5);
        QCOMPARE(popover->gainLabels()[0]->text(), QStringLiteral("+3.5 dB"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
        QCOMPARE(player().equaliser().gains[1], -3.0);
        QCOMPARE(popover->gainLabels()[1]->text(), QStringLiteral("−3 dB"));
        QCOMPARE(control->text(), QStringLiteral("EQ"));

        popover->focusEqualiser();
        QTest::keyClick(popover->equaliserSwitch(), Qt::Key_Space);
        QVERIFY(player().equaliser().bypassed);
        // Bypassing keeps the gains, which is why Reset stays enabled.
        QCOMPARE(player().equaliser().gains[0], 3.5);
        QVERIFY(!popover->equaliserSwitch()->isChecked());
        QVERIFY(popover->resetButton()->isEnabled());
        QTest::mouseClick(popover->resetButton(), Qt::LeftButton);
        QCOMPARE(player().equaliser(), EqualiserSettings{});
        QVERIFY(popover->equaliserSwitch()->isChecked());
        QCOMPARE(popover->bandSliders()[0]->value(), 0);
        QVERIFY(popover->isVisible());
    }

    // Dragging a band applies its gain as it goes, but not on every pixel: each change remakes
    // the audio queued ahead. Where the slider is let go always applies.
    void draggingABandIsThrottled() {
        auto* popover = openPopover();
        QVERIFY(popover);
        auto* slider = popover->bandSliders()[3];
        // Only writes made after this point count, whatever opening the popover caused.
        const auto writes = h->player->equaliserWrites.size();
        // Marks the slider as held, so the values set below count as a drag.
        slider->setSliderDown(true);
        for (int steps = 1; steps <= 20; ++steps) {
            // One step is half a decibel, so 20 steps end at +10 dB. The loop does not return to
            // the event loop, so no timer can fire between the steps.
            slider->setValue(steps);
        }
        QCOMPARE(popover->gainLabels()[3]->text(), QStringLiteral("+10 dB"));
        // The label follows at once, but nothing has been written yet.
        QCOMPARE(h->player->equaliserWrites.size(), writes);
        // The delayed write carries the latest value, 10 dB, while the slider is still held.
        QTRY_COMPARE(player().equaliser().gains[3], 10.0);
        slider->setValue(21);
        slider->setSliderDown(false);
        // Letting go applies step 21, 10.5 dB, immediately, so this compares without polling.
        QCOMPARE(player().equaliser().gains[3], 10.5);
        // At most one throttled write and one on release, for 21 changes of value.
        QVERIFY(h->player->equaliserWrites.size() <= writes + 2);
    }

    void gainAndFrequencyTexts() {
        QCOMPARE(FocusPopover::gainText(0), QStringLiteral("0 dB"));
        QCOMPARE(FocusPopover::gainText(12), QStringLiteral("+12 dB"));
        // The sign is a true minus, not a hyphen, and whole numbers have no decimals.
        QCOMPARE(FocusPopover::gainText(-4.5), QStringLiteral("−4.5 dB"));
        QCOMPARE(FocusPopover::frequencyText(100), QStringLiteral("100 Hz"));
        QCOMPARE(FocusPopover::frequencyText(1500), QStringLiteral("1.5 kHz"));
        QCOMPARE(FocusPopover::frequencyText(8000), QStringLiteral("8 kHz"));
    }

    // Not a check: pictures of the popover and the readout (scripts/widget-shots.sh).
    void shots() {
        if (!wantsShots()) {
            QSKIP("LENTARA_SCREENSHOT_DIR is not set");
        }
        player().setFocus(FocusMode::withoutCentre);
        EqualiserSettings equaliser;
        equaliser.gains = {-6, 0, 3.5, 1.5, -12};
        player().setEqualiser(equaliser);
        saveShots(QStringLiteral("focus-popover"), [this] { return new FocusPopover(player()); });
        saveShots(QStringLiteral("focus-readout"), [this] { return new FocusControl(player()); });
        // Reported before the last popover is built, so that shot shows it for a file whose
        // channels are alike.
        h->player->findChannels(ChannelContent::identical);
        saveShots(QStringLiteral("focus-popover-alike"),
                  [this] { return new FocusPopover(player()); });
    }
};

// The class is declared in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(FocusControlTest)
#include "FocusControlTest.moc"
