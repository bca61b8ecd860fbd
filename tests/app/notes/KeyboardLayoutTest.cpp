// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/KeyboardLayout.h"

#include <QTest>

using namespace lentara;

// Checks the fixed geometry of the piano keyboard first, then the visible range of one layout as
// it is fitted, zoomed and scrolled. Positions are counted in white-key widths, so a span of 52 is
// the whole keyboard. The tests share no state: the two that need a layout make their own.
class KeyboardLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void theWholeKeyboardIsFiftyTwoWhiteKeysFromA0ToC8() {
        int whites = 0;
        for (int midi = KeyboardLayout::kLowest; midi <= KeyboardLayout::kHighest; ++midi)
            whites += !KeyboardLayout::isBlack(midi);
        QCOMPARE(whites, 52);
        QCOMPARE(KeyboardLayout::wholeTo() - KeyboardLayout::wholeFrom(), 52.0);
    }

    void keysLieInOrderAndBlackKeysBetweenTheirWhites() {
        // Stops one key short of the top because the body looks at midi + 1. midi - 1 stays in
        // range too, since the lowest key, A0, is white.
        for (int midi = KeyboardLayout::kLowest; midi < KeyboardLayout::kHighest; ++midi) {
            QVERIFY(KeyboardLayout::centreOf(midi) < KeyboardLayout::centreOf(midi + 1));
            if (KeyboardLayout::isBlack(midi)) {
                QVERIFY(KeyboardLayout::leftOf(midi) > KeyboardLayout::centreOf(midi - 1));
                QVERIFY(KeyboardLayout::rightOf(midi) < KeyboardLayout::centreOf(midi + 1));
            }
        }
        // Middle C's key: the 24th white key from A0's.
        QCOMPARE(KeyboardLayout::leftOf(60) - KeyboardLayout::wholeFrom(), 23.0);
    }

    void pitchesBetweenKeysLieBetweenTheirCentresAndMapBack() {
        // Quarter steps are exact in binary, so the loop does reach 108. The tolerance is for
        // rounding on the way to units and back.
        for (double pitch = 21; pitch <= 108; pitch += 0.25) {
            const double units = KeyboardLayout::unitsOf(pitch);
            QVERIFY(qAbs(KeyboardLayout::pitchAt(units) - pitch) < 1e-9);
        }
        QCOMPARE(KeyboardLayout::unitsOf(60), KeyboardLayout::centreOf(60));
        QVERIFY(KeyboardLayout::unitsOf(60.5) > KeyboardLayout::centreOf(60));
        QVERIFY(KeyboardLayout::unitsOf(60.5) < KeyboardLayout::centreOf(61));
    }

    void fittingTakesTheNotesWithRoomAndAtLeastTwoOctavesAndAHalf() {
        KeyboardLayout layout;
        layout.fit(std::pair{40.0, 88.0});
        QVERIFY(layout.from() <= KeyboardLayout::leftOf(39));
        QVERIFY(layout.to() >= KeyboardLayout::rightOf(89));
        // C4 to E4 covers three white keys, far below the least fitted span, so the range is
        // widened to 18 around them.
        layout.fit(std::pair{60.0, 64.0});
        QCOMPARE(layout.span(), 18.0);
        QVERIFY(layout.from() < KeyboardLayout::leftOf(60) &&
                layout.to() > KeyboardLayout::rightOf(64));
        // Past the ends of the keyboard: kept on it.
        layout.fit(std::pair{21.0, 24.0});
        QCOMPARE(layout.from(), KeyboardLayout::wholeFrom());
    }

    void zoomAndScrollStayOnTheKeyboard() {
        KeyboardLayout layout;
        layout.showWhole();
        // A factor below 1 widens the view, which already shows everything, so the span must stay
        // at 52.
        layout.zoom(0.5, 40);
        QCOMPARE(layout.span(), 52.0);
        // 1.5 to the power of 40 is over ten million, so it is the minimum span that ends the
        // zoom.
        for (int i = 0; i < 40; ++i)
            layout.zoom(1.5, 38);
        QCOMPARE(layout.span(), KeyboardLayout::kMinimumSpan);
        QVERIFY(layout.from() <= 38 && layout.to() >= 38);
        // 100 units is more than the keyboard's width, so both scrolls run into an end; the span
        // must survive that.
        layout.scroll(-100);
        QCOMPARE(layout.from(), KeyboardLayout::wholeFrom());
        layout.scroll(100);
        QCOMPARE(layout.to(), KeyboardLayout::wholeTo());
        QCOMPARE(layout.span(), KeyboardLayout::kMinimumSpan);
    }
};

QTEST_MAIN(KeyboardLayoutTest)
#include "KeyboardLayoutTest.moc"
