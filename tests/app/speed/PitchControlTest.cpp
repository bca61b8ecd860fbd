// SPDX-License-Identifier: GPL-3.0-or-later
#include "speed/PitchControl.h"

#include "ViewModelHarness.h"
#include "widgets/Theme.h"

#include <QAccessible>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace lentara;
using namespace lentara::testing_support;

// Exercises the pitch readout and its popover against a loaded track, from the displayed texts to
// the values that reach the player. Registering PitchOffset as a metatype lets it serve as a
// column in the test data. init() loads a track and shows the control before each test, and
// openPopover() clicks it and waits for the popover. Changes come from the mouse, the popover, the
// model's key actions or setPitch(), and the readout, popover and player must agree afterwards.
Q_DECLARE_METATYPE(lentara::PitchOffset)

class PitchControlTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ViewModelHarness> h;
    // Reset before the harness in cleanup(), because the control is built on the controller that
    // the harness's model provides.
    std::unique_ptr<PitchControl> control;

    // This is the model's controller, which holds the offset as semitones and cents. h->player is
    // a different object, further down: it takes the pitch as a single number and records the
    // writes.
    AudioPlayerController& player() { return h->model->player(); }

    // Returns null if no popover appears before the wait times out, so callers check the result
    // before using it.
    PitchPopover* openPopover() {
        QTest::mouseClick(control.get(), Qt::LeftButton);
        // The single click waits out the double-click interval.
        if (!QTest::qWaitFor([this] { return control->popover() != nullptr; })) {
            return nullptr;
        }
        return control->popover();
    }

private slots:
    void init() {
        h = std::make_unique<ViewModelHarness>();
        h->model->open(h->makeFile(QStringLiteral("song.mp3")));
        QVERIFY(h->finishLoad(300));
        control = std::make_unique<PitchControl>(player());
        control->show();
        // The popover's position is compared with the control's place on the screen, so the
        // control's window has to be exposed first.
        QVERIFY(QTest::qWaitForWindowExposed(control.get()));
    }

    void cleanup() {
        control.reset();
        h.reset();
    }

    // A part that is zero is left out, unless both are, which reads "±0". Cents carry the ¢ sign
    // and semitones stand bare. The minus is the typographic "−", not a hyphen, and one unit is
    // spoken in the singular.
    void texts_data() {
        QTest::addColumn<PitchOffset>("pitch");
        QTest::addColumn<QString>("readout");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("none") << PitchOffset{0, 0} << QStringLiteral("±0")
                              << QStringLiteral("Normal pitch");
        QTest::newRow("semitones up")
            << PitchOffset{2, 0} << QStringLiteral("+2") << QStringLiteral("2 semitones up");
        QTest::newRow("one semitone down")
            << PitchOffset{-1, 0} << QStringLiteral("−1") << QStringLiteral("1 semitone down");
        QTest::newRow("cents only")
            << PitchOffset{0, 15} << QStringLiteral("+15¢") << QStringLiteral("15 cents up");
        QTest::newRow("one cent down")
            << PitchOffset{0, -1} << QStringLiteral("−1¢") << QStringLiteral("1 cent down");
        QTest::newRow("both") << PitchOffset{-1, 15} << QStringLiteral("−1 · +15¢")
                              << QStringLiteral("1 semitone down, 15 cents up");
        QTest::newRow("both up") << PitchOffset{2, 15} << QStringLiteral("+2 · +15¢")
                                 << QStringLiteral("2 semitones up, 15 cents up");
        QTest::newRow("lowest") << PitchOffset{-12, -50} << QStringLiteral("−12 · −50¢")
                                << QStringLiteral("12 semitones down, 50 cents down");
    }

    // The readout, its tooltip and its accessible value follow the offset.
    void texts() {
        QFETCH(PitchOffset, pitch);
        QFETCH(QString, readout);
        QFETCH(QString, spoken);
        QCOMPARE(PitchControl::readoutText(pitch), readout);
        QCOMPARE(PitchControl::spokenText(pitch), spoken);

        player().setPitch(pitch);
        QCOMPARE(control->text(), readout);
        // The tooltip uses the spoken text in mid-sentence, so its first letter is lowered:
        // "Normal pitch" is looked for as "normal pitch". Texts that begin with a digit are
        // unaffected.
        QVERIFY2(control->toolTip().contains(spoken.front().toLower() + spoken.mid(1)),
                 qPrintable(control->toolTip()));
        auto* element = QAccessible::queryAccessibleInterface(control.get());
        QVERIFY(element);
        QCOMPARE(element->role(), QAccessible::Button);
        QCOMPARE(element->text(QAccessible::Name), QStringLiteral("Pitch"));
        QCOMPARE(element->text(QAccessible::Value), spoken);
        // Assistive tools should meet a single button with a name and a value, not separate parts
        // inside it.
        QCOMPARE(element->childCount(), 0);
    }

    void tooltipNamesTheKeys() {
        QCOMPARE(control->toolTip(),
                 QStringLiteral("Pitch: normal pitch — click to transpose, double-click for "
                                "normal pitch.\nCtrl+Up / Ctrl+Down semitone · Ctrl+Shift+Up / "
                                "Ctrl+Shift+Down 5 cents · Ctrl+\\ normal"));
    }

    // The common offsets do not change the readout's width, so the header stays put.
    void widthHoldsForOneAndTwoDigits() {
        // Measured at "±0" through the size hint, since that is what a layout goes by when it
        // shares out space.
        const int width = control->sizeHint().width();
        for (const PitchOffset pitch :
             {PitchOffset{1, 0}, PitchOffset{-12, 0}, PitchOffset{7, 0}}) {
            player().setPitch(pitch);
            QCOMPARE(control->sizeHint().width(), width);
        }
        // With both parts present the text is "−12 · −50¢", which is allowed to need more room.
        player().setPitch(PitchOffset{-12, -50});
        QVERIFY(control->sizeHint().width() > width);
    }

    // A double click starts with an ordinary click, which on its own would open the popover, so
    // the reset must also cancel that pending opening.
    void clickOpensThePopoverAndDoubleClickResets() {
        player().setPitch(PitchOffset{3, 20});
        QTest::mouseDClick(control.get(), Qt::LeftButton);
        QCOMPARE(player().pitch(), PitchOffset{});
        // Waits 50 ms beyond the double-click interval, so that an opening that had not been
        // cancelled would have happened by the next check.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QVERIFY(!control->isShowingPopover());

        auto* popover = openPopover();
        QVERIFY(popover);
        QVERIFY(popover->isVisible());
        QCOMPARE(popover->width(), PitchPopover::kWidth);
        // The popover must hang below the control: its top may be no higher than the control's
        // bottom edge, with one pixel of tolerance.
        QVERIFY(popover->geometry().top() >=
                control->mapToGlobal(QPoint(0, control->height())).y() - 1);
        control->setShowingPopover(false);
        QVERIFY(!control->popover());
    }

    // Every control of the popover acts on the player and leaves the popover open; each shows
    // the offset and is disabled where it cannot act.
    void thePopoverTransposesAndFollowsTheOffset() {
        auto* popover = openPopover();
        QVERIFY(popover);
        QCOMPARE(popover->semitonesLabel()->text(), QStringLiteral("±0"));
        QCOMPARE(popover->centsLabel()->text(), QStringLiteral("±0¢"));
        QVERIFY(!popover->normalButton()->isEnabled());

        QTest::mouseClick(popover->downButton(), Qt::LeftButton);
        QTest::mouseClick(popover->downButton(), Qt::LeftButton);
        QCOMPARE(player().pitch(), (PitchOffset{-2, 0}));
        QCOMPARE(popover->semitonesLabel()->text(), QStringLiteral("−2"));
        // The slider is not held down here, so the value applies at once, without the delay used
        // while dragging.
        popover->centsSlider()->setValue(15);
        QCOMPARE(player().pitch(), (PitchOffset{-2, 15}));
        QCOMPARE(popover->centsLabel()->text(), QStringLiteral("+15¢"));
        // The player receives one figure in semitones: -2 + 15/100 = -1.85.
        QCOMPARE(h->player->pitch(), -1.85);

        // From the keys: the slider follows.
        h->model->pitchUpCents();
        // One key step is 5 cents, so 15 becomes 20, and the semitones stay as they were.
        QCOMPARE(popover->centsSlider()->value(), 20);
        h->model->pitchUpSemitone();
        QCOMPARE(popover->semitonesLabel()->text(), QStringLiteral("−1"));

        // 12 semitones is the upper end, so only the way back down remains enabled.
        player().setPitch(PitchOffset{12, 0});
        QVERIFY(!popover->upButton()->isEnabled());
        QVERIFY(popover->downButton()->isEnabled());
        QTest::mouseClick(popover->normalButton(), Qt::LeftButton);
        QCOMPARE(player().pitch(), PitchOffset{});
        QVERIFY(!popover->normalButton()->isEnabled());
        QVERIFY(popover->isVisible());
    }

    // Dragging transposes as it goes, but not on every pixel: each change remakes the audio
    // queued ahead. Where the slider is let go always applies.
    void draggingTheSliderIsThrottled() {
        auto* popover = openPopover();
        QVERIFY(popover);
        auto* slider = popover->centsSlider();
        // Opening the popover or loading the track may already have written a pitch, so writes are
        // counted from here.
        const auto writes = h->player->pitchWrites.size();
        // Marks the slider as held without any mouse events, so the value changes that follow
        // count as a drag.
        slider->setSliderDown(true);
        for (int cents = 1; cents <= 30; ++cents) {
            slider->setValue(cents);
        }
        QCOMPARE(popover->centsLabel()->text(), QStringLiteral("+30¢"));
        // No events are processed during the loop, so a delayed write cannot have happened yet,
        // while the label has already followed all 30 steps.
        QCOMPARE(h->player->pitchWrites.size(), writes);
        // Runs the event loop until the delayed write arrives. It carries the latest value, 30,
        // and not the ones passed on the way.
        QTRY_COMPARE(player().pitch(), (PitchOffset{0, 30}));
        slider->setValue(31);
        // Letting go applies 31 immediately; the next line checks it without waiting.
        slider->setSliderDown(false);
        QCOMPARE(player().pitch(), (PitchOffset{0, 31}));
        // At most two writes, one for 30 and one for 31, although the slider changed 31 times.
        QVERIFY(h->player->pitchWrites.size() <= writes + 2);
    }
};

QTEST_MAIN(PitchControlTest)
#include "PitchControlTest.moc"
