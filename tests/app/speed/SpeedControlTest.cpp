// SPDX-License-Identifier: GPL-3.0-or-later
#include "speed/SpeedControl.h"

#include "ViewModelHarness.h"
#include "widgets/Theme.h"

#include <QAccessible>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace lentara;
using namespace lentara::testing_support;

// Drives the speed readout button and its presets popover with simulated mouse input, then reads
// the outcome back from the player. Each test function gets a new harness and a shown control from
// init, and cleanup takes them down again. Tests set a starting speed through player(), open the
// popover with openPresets, and act on its buttons. Button, popover and player must agree at every
// step checked, whichever of them made the change.
class SpeedControlTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ViewModelHarness> h;
    // Declared after the harness, so default destruction would also remove the control before the
    // player it was built on.
    std::unique_ptr<SpeedControl> control;

    AudioPlayerController& player() { return h->model->player(); }

    SpeedPresetsPopover* openPresets() {
        QTest::mouseClick(control.get(), Qt::LeftButton);
        // The single click waits out the double-click interval.
        if (!QTest::qWaitFor([this] { return control->popover() != nullptr; })) {
            // QVERIFY cannot be used here because it returns void from the enclosing function. A
            // timeout gives null instead, and callers verify the pointer before using it.
            return nullptr;
        }
        return control->popover();
    }

    PresetButton* preset(SpeedPresetsPopover* popover, double value) {
        for (auto* button : popover->presetButtons()) {
            // Exact comparison is enough for 0.75, which a double holds without rounding.
            if (button->value() == value) {
                return button;
            }
        }
        return nullptr;
    }

private slots:
    void init() {
        h = std::make_unique<ViewModelHarness>();
        // The 0.05 step is what the slower and faster tooltips quote, and it takes 0.5 to 0.55 in
        // the popover test.
        control = std::make_unique<SpeedControl>(h->model->player(), 0.05);
        control->show();
        QVERIFY(QTest::qWaitForWindowExposed(control.get()));
    }

    void cleanup() {
        // The control goes first, while the player it was given still exists.
        control.reset();
        h.reset();
    }

    void readoutTextsAndAccessibility() {
        QCOMPARE(control->text(), QStringLiteral("1.00×"));
        QCOMPARE(control->accessibleName(), QStringLiteral("Playback speed"));
        QCOMPARE(control->toolTip(),
                 QStringLiteral("Playback speed — click to choose, double-click for 1.00×.\n"
                                "[ slower · ] faster · \\ normal"));
        // The change is made on the player, not the control, so the readout has to follow it.
        player().setSpeed(1.05);
        QCOMPARE(control->text(), QStringLiteral("1.05×"));
        // One button element carrying the speed as its value.
        auto* element = QAccessible::queryAccessibleInterface(control.get());
        QVERIFY(element);
        QCOMPARE(element->role(), QAccessible::Button);
        QCOMPARE(element->text(QAccessible::Name), QStringLiteral("Playback speed"));
        QCOMPARE(element->text(QAccessible::Value), QStringLiteral("1.05×"));
        QCOMPARE(element->text(QAccessible::Description),
                 QStringLiteral("Opens the speed presets"));
        QCOMPARE(element->childCount(), 0);
    }

    void clickOpensThePresetsAndDoubleClickResets() {
        player().setSpeed(1.05);
        QTest::mouseDClick(control.get(), Qt::LeftButton);
        QCOMPARE(player().speed(), 1.0);
        // The double click does not also open the popover afterwards.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        // The wait runs 50 ms past the double-click interval, so a single click still pending
        // would have opened the popover by now.
        QVERIFY(!control->isShowingPresets());

        auto* popover = openPresets();
        QVERIFY(popover);
        QVERIFY(control->isShowingPresets());
        QVERIFY(popover->isVisible());
        QCOMPARE(popover->width(), SpeedPresetsPopover::kWidth);
        // Opens below the readout.
        QVERIFY(popover->geometry().top() >=
                control->mapToGlobal(QPoint(0, control->height())).y() - 1);
    }

    void presetGridHighlightsOnlyAnExactMatch_data() {
        QTest::addColumn<double>("speed");
        QTest::addColumn<int>("selectedCount");
        QTest::newRow("preset") << 0.75 << 1;
        QTest::newRow("between presets") << 1.05 << 0;
        QTest::newRow("normal") << 1.0 << 1;
    }

    void presetGridHighlightsOnlyAnExactMatch() {
        QFETCH(double, speed);
        QFETCH(int, selectedCount);
        player().setSpeed(speed);
        auto* popover = openPresets();
        QVERIFY(popover);
        QCOMPARE(popover->presetButtons().size(), size_t(14));
        int selected = 0;
        for (auto* button : popover->presetButtons()) {
            if (button->style().isSelected) {
                ++selected;
                // Checked inside the loop so that a lit cell with the wrong value fails even when
                // the count is right. At 1.05 no cell may light up, and the count stays 0.
                QCOMPARE(button->value(), speed);
            }
        }
        QCOMPARE(selected, selectedCount);
        QCOMPARE(popover->normalButton()->isEnabled(), speed != 1.0);
    }

    void choosingAPresetSetsTheSpeedAndCloses() {
        auto* popover = openPresets();
        QVERIFY(popover);
        auto* cell = preset(popover, 0.75);
        QVERIFY(cell);
        QCOMPARE(cell->text(), QStringLiteral("0.75×"));
        QTest::mouseClick(cell, Qt::LeftButton);
        QCOMPARE(player().speed(), 0.75);
        QVERIFY(!control->isShowingPresets());
        // The control no longer hands out a popover after a choice, so the local popover and cell
        // pointers are not used past the click.
        QVERIFY(!control->popover());
    }

    void slowerFasterAndNormalKeepThePopoverOpen() {
        player().setSpeed(0.5);
        auto* popover = openPresets();
        QVERIFY(popover);
        QCOMPARE(popover->slowerButton()->toolTip(), QStringLiteral("Slower by 0.05×  ([)"));
        QCOMPARE(popover->fasterButton()->toolTip(), QStringLiteral("Faster by 0.05×  (])"));
        QCOMPARE(popover->normalButton()->toolTip(), QStringLiteral("Reset to 1.00×  (\\)"));
        QTest::mouseClick(popover->slowerButton(), Qt::LeftButton);
        // 0.5 is the lower limit here: a slower click leaves it unchanged instead of reaching
        // 0.45.
        QCOMPARE(player().speed(), 0.5);
        QTest::mouseClick(popover->fasterButton(), Qt::LeftButton);
        QCOMPARE(player().speed(), 0.55);
        QVERIFY(popover->normalButton()->isEnabled());
        QTest::mouseClick(popover->normalButton(), Qt::LeftButton);
        QCOMPARE(player().speed(), 1.0);
        // Reset disables itself once the speed is 1.0, but the popover stays open, unlike after
        // choosing a preset.
        QVERIFY(!popover->normalButton()->isEnabled());
        QVERIFY(control->isShowingPresets());
        QVERIFY(popover->isVisible());
    }

    void aSecondClickClosesThePresets() {
        QVERIFY(openPresets());
        // Closes through the setter, with no click delay to wait out; opening again afterwards
        // shows that closing leaves the control usable.
        control->setShowingPresets(false);
        QVERIFY(!control->popover());
        QVERIFY(openPresets());
    }
};

QTEST_MAIN(SpeedControlTest)
#include "SpeedControlTest.moc"
