// SPDX-License-Identifier: GPL-3.0-or-later
#include "metronome/MetronomeControl.h"

#include "ViewModelHarness.h"
#include "WidgetShots.h"
#include "metronome/MetronomeEngine.h"
#include "widgets/SwitchButton.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QStandardItemModel>
#include <QTest>

using namespace lentara;
using namespace lentara::testing_support;
using namespace std::chrono_literals;

namespace {

// Checks the metronome's window control and its popover against the engine they share. Changes are
// made through a widget, the engine or the model, and the tests read the result from the others,
// including the saved preferences. Time is simulated: scheduler.advance() moves the engine's
// clock, barPlayer->sampleTime places playback within the bar, and the size of
// barPlayer->scheduled shows whether audio was rendered again. Set sampleTime before advancing,
// because the engine works out the beat as the clock moves. pattern() dereferences its lookup
// unchecked, so it takes only ids that are in the catalogue.
MetronomePattern pattern(const char* id) {
    return *MetronomePattern::named(QString::fromLatin1(id));
}

} // namespace

// Each test function and each data row gets its own harness, so no tempo, pattern or preference
// carries over. Several tests rely on the starting state without setting it: the pattern "Click ·
// 4/4" with four beats, at 100 beats per minute and stopped.
class MetronomeControlTest : public QObject {
    Q_OBJECT

private slots:
    void init() { m_harness = std::make_unique<ViewModelHarness>(); }
    // Outside shots() the controls and popovers are locals of the test functions, so they are gone
    // before the engine they were built on.
    void cleanup() { m_harness.reset(); }

    // --- the window control ---

    void toolTipAndAccessibility_data() {
        QTest::addColumn<QString>("patternID");
        QTest::addColumn<int>("tempo");
        QTest::addColumn<bool>("running");
        // Follow Track on, and whether the track has a grid.
        QTest::addColumn<bool>("follow");
        QTest::addColumn<bool>("grid");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<QString>("value");
        // The second line of the tooltip is the same for every row; only the first line depends on
        // the state.
        const QString keys =
            QStringLiteral("\nM start/stop · = faster · - slower · Shift for steps of 5");
        QTest::newRow("rock, running")
            << "rock" << 120 << true << false << false
            << QStringLiteral("Metronome — Rock · 4/4, ♩ = 120, running.") + keys
            << QStringLiteral("Rock · 4/4, 120 beats per minute, running");
        QTest::newRow("click, stopped")
            << "click-4-4" << 100 << false << false << false
            << QStringLiteral("Metronome — Click · 4/4, ♩ = 100, stopped.") + keys
            << QStringLiteral("Click · 4/4, 100 beats per minute, stopped");
        // In 12/8 the beat is a dotted quarter, so the tooltip shows a dotted note. The spoken
        // value says "beats" and needs no note.
        QTest::newRow("compound time")
            << "shuffle" << 90 << false << false << false
            << QStringLiteral("Metronome — Shuffle · 12/8, ♩. = 90, stopped.") + keys
            << QStringLiteral("Shuffle · 12/8, 90 beats per minute, stopped");
        // On the track's beats the engine's own tempo does not apply, so 120 appears in neither
        // text.
        QTest::newRow("following the track's beats")
            << "rock" << 120 << true << true << true
            << QStringLiteral("Metronome — Rock · 4/4, on the track’s beats, running.") + keys
            << QStringLiteral("Rock · 4/4, on the track’s beats, running");
        // The wording depends on Follow Track and the grid, not on whether the metronome is
        // running.
        QTest::newRow("to follow, stopped")
            << "rock" << 120 << false << true << true
            << QStringLiteral("Metronome — Rock · 4/4, on the track’s beats, stopped.") + keys
            << QStringLiteral("Rock · 4/4, on the track’s beats, stopped");
        // Following takes both the setting and a grid. Without the grid the text goes back to the
        // tempo.
        QTest::newRow("follow, no grid: its own tempo")
            << "rock" << 120 << true << true << false
            << QStringLiteral("Metronome — Rock · 4/4, ♩ = 120, running.") + keys
            << QStringLiteral("Rock · 4/4, 120 beats per minute, running");
    }

    void toolTipAndAccessibility() {
        QFETCH(QString, patternID);
        QFETCH(int, tempo);
        QFETCH(bool, running);
        QFETCH(bool, follow);
        QFETCH(bool, grid);
        QFETCH(QString, toolTip);
        QFETCH(QString, value);
        // Built before the engine is set up, so the texts have to follow the engine's changes and
        // not only its state at construction.
        MetronomeControl control(*m_harness->model);
        auto& engine = m_harness->model->metronome();
        engine.setPattern(*MetronomePattern::named(patternID));
        engine.setTempo(tempo);
        engine.setFollowTrack(follow);
        if (grid) {
            BeatGrid beats;
            // Beats half a second apart match the 120 below: 60 / 120 = 0.5.
            beats.beats = {0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0};
            beats.bpm = 120;
            beats.confidence = 1;
            engine.setTrackGrid(beats);
        }
        if (running) {
            engine.start();
        }
        QCOMPARE(control.toolTip(), toolTip);

        auto* element = QAccessible::queryAccessibleInterface(&control);
        QCOMPARE(element->text(QAccessible::Name), QStringLiteral("Metronome"));
        QCOMPARE(element->text(QAccessible::Description),
                 QStringLiteral("Opens the metronome controls"));
        QCOMPARE(element->text(QAccessible::Value), value);
        QCOMPARE(element->role(), QAccessible::Button);
        // Assistive technology meets one button, with no inner parts to step through.
        QCOMPARE(element->childCount(), 0);
    }

    void clickOpensThePopoverAndLeavesTheMetronome() {
        MetronomeControl control(*m_harness->model);
        control.show();
        QVERIFY(QTest::qWaitForWindowExposed(&control));
        QTest::mouseClick(&control, Qt::LeftButton);
        QVERIFY(control.isShowingPopover());
        QVERIFY(control.popover()->isVisible());
        // Opening the popover must not start the metronome, and closing it below must not either.
        QVERIFY(!m_harness->model->metronome().isRunning());
        control.togglePopover();
        // Closing may take a moment, so this polls, whereas opening is expected right after the
        // click.
        QTRY_VERIFY(!control.isShowingPopover());
        QVERIFY(!m_harness->model->metronome().isRunning());
    }

    void bouncesOnBeatsOnlyWhileRunning() {
        MetronomeControl control(*m_harness->model);
        auto& engine = m_harness->model->metronome();
        QVERIFY(!control.isBouncing());
        engine.start();
        // The engine has no current beat until its clock has moved by one interval, so start()
        // alone would not be enough here.
        m_harness->scheduler.advance(MetronomeEngine::kBeatInterval);
        QVERIFY(engine.currentBeat().has_value());
        QVERIFY(control.isBouncing());
        engine.stop();
        // The bounce may end a little after stop(). This polls in real time; the simulated clock
        // stays where it is.
        QTRY_VERIFY(!control.isBouncing());
        QVERIFY(!engine.currentBeat());
    }

    // --- the popover ---

    void switchStartsAndStops() {
        MetronomePopover popover(m_harness->model->metronome());
        auto* toggle = popover.runningSwitch();
        QCOMPARE(toggle->accessibleName(), QStringLiteral("Metronome on"));
        // The tooltip names what the next click will do, not the present state, so it reads
        // "Start" while stopped and "Stop" while running.
        QCOMPARE(toggle->toolTip(), QStringLiteral("Start  (M)"));
        toggle->click();
        QVERIFY(m_harness->model->metronome().isRunning());
        QVERIFY(toggle->isChecked());
        QCOMPARE(toggle->toolTip(), QStringLiteral("Stop  (M)"));
        toggle->click();
        QVERIFY(!m_harness->model->metronome().isRunning());
        // A start from the menu shows in the switch.
        m_harness->model->toggleMetronome();
        QVERIFY(toggle->isChecked());
    }

    void failedStartLeavesTheSwitchOffAndShowsWhy() {
        MetronomePopover popover(m_harness->model->metronome());
        // The popover is never shown in this test, so isVisible() would be false for every row.
        // isHidden() tells whether this row was hidden on its own account.
        QVERIFY(popover.failureRow()->isHidden());
        // Makes the next start fail with this reason, which has to reach the label word for word.
        m_harness->barPlayer->startError = QStringLiteral("no output device");
        popover.runningSwitch()->click();
        // The click itself turned the switch on, so it has to be set back once the start has
        // failed.
        QVERIFY(!popover.runningSwitch()->isChecked());
        QVERIFY(!popover.failureRow()->isHidden());
        QCOMPARE(popover.failureLabel()->text(),
                 QStringLiteral("Couldn’t start the metronome: no output device"));
        QCOMPARE(popover.failureLabel()->toolTip(), popover.failureLabel()->text());
        QVERIFY(popover.failureLabel()->wordWrap());
        // With the error gone the same click succeeds, and a successful start also has to take the
        // old message away.
        m_harness->barPlayer->startError.reset();
        popover.runningSwitch()->click();
        QVERIFY(popover.runningSwitch()->isChecked());
        QVERIFY(popover.failureRow()->isHidden());
    }

    void pickerGroupsPatternsByFamily() {
        MetronomePopover popover(m_harness->model->metronome());
        auto* picker = popover.patternPicker();
        QCOMPARE(picker->toolTip(),
                 QStringLiteral("Click, or a drum loop that keeps time the same way"));
        QStringList headings;
        QStringList items;
        const auto* model = qobject_cast<QStandardItemModel*>(picker->model());
        QVERIFY(model);
        for (int row = 0; row < model->rowCount(); ++row) {
            const auto* item = model->item(row);
            // Headings are disabled items, so they cannot be chosen. The enabled ones carry the
            // pattern's id in Qt::UserRole, next to the text on display.
            if (item->isEnabled()) {
                items << item->data(Qt::UserRole).toString();
            } else {
                headings << item->text();
            }
        }
        QCOMPARE(headings, (QStringList{QStringLiteral("Click"), QStringLiteral("Rock & Pop"),
                                        QStringLiteral("Swing & Shuffle"),
                                        QStringLiteral("Folk & Dance"), QStringLiteral("Latin")}));
        QStringList catalogue;
        for (const auto family : allFamilies) {
            for (const auto& p : MetronomePattern::patterns(family)) {
                catalogue << p.id;
            }
        }
        // Comparing whole lists catches a pattern that is absent, doubled or out of order. The
        // picker has to follow allFamilies and, within a family, the catalogue.
        QCOMPARE(items, catalogue);
        // The default pattern is selected, not the disabled heading "Click".
        QCOMPARE(picker->currentText(), QStringLiteral("Click · 4/4"));
    }

    void choosingAPatternChangesDotsReadoutAndHint_data() {
        QTest::addColumn<QString>("patternID");
        QTest::addColumn<int>("dots");
        QTest::addColumn<QString>("readout");
        QTest::addColumn<QString>("hint");
        // The rows set no tempo, so 100 is the engine's starting value. Choosing a pattern keeps
        // it and does not jump to a typical tempo.
        QTest::newRow("waltz: three dots")
            << "waltz" << 3 << QStringLiteral("♩ = 100")
            << QStringLiteral("100 quarter notes a minute · typical Waltz tempo 100–180");
        // A bar of 12/8 holds twelve eighths in groups of three, which makes four beats and so
        // four dots.
        QTest::newRow("shuffle: four dotted beats")
            << "shuffle" << 4 << QStringLiteral("♩. = 100")
            << QStringLiteral("100 dotted quarter notes a minute · typical Shuffle tempo 100–130");
        QTest::newRow("click: no typical tempo") << "click-3-4" << 3 << QStringLiteral("♩ = 100")
                                                 << QStringLiteral("100 quarter notes a minute");
    }

    void choosingAPatternChangesDotsReadoutAndHint() {
        QFETCH(QString, patternID);
        QFETCH(int, dots);
        QFETCH(QString, readout);
        QFETCH(QString, hint);
        auto& engine = m_harness->model->metronome();
        MetronomePopover popover(engine);
        auto* picker = popover.patternPicker();
        // Looked up by id because headings take up rows too, so a row number is not a position in
        // the catalogue.
        const int index = picker->findData(patternID, Qt::UserRole);
        QVERIFY(index >= 0);
        picker->setCurrentIndex(index);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
        // user, so the test emits it as a click would.
        emit picker->activated(index);
        QCOMPARE(engine.pattern().id, patternID);
        // The choice is saved as well as applied.
        QCOMPARE(m_harness->preferences.metronomePatternID(), patternID);
        QCOMPARE(popover.beatDots()->beatCount(), dots);
        QCOMPARE(popover.tempoReadout()->text(), readout);
        QCOMPARE(popover.hintLabel()->accessibleName(), hint);
    }

    void hintText_data() {
        QTest::addColumn<QString>("patternID");
        QTest::addColumn<int>("tempo");
        QTest::addColumn<QString>("expected");
        QTest::newRow("rock") << "rock" << 120
                              << QStringLiteral(
                                     "120 quarter notes a minute · typical Rock tempo 100–130");
        // The typical range is given even when the tempo lies outside it, as 90 does here.
        QTest::newRow("jig") << "jig" << 90
                             << QStringLiteral("90 dotted quarter notes a minute · typical Irish "
                                               "Jig tempo 110–125");
        QTest::newRow("click") << "click-4-4" << 100
                               << QStringLiteral("100 quarter notes a minute");
    }

    void hintText() {
        QFETCH(QString, patternID);
        QFETCH(int, tempo);
        QFETCH(QString, expected);
        // A static function of tempo and pattern, so it can be checked without an engine or a
        // popover.
        QCOMPARE(MetronomePopover::hintText(tempo, *MetronomePattern::named(patternID)), expected);
        // The en dash, not a hyphen.
        QVERIFY(!expected.contains(QStringLiteral("typical")) || expected.contains(QChar(0x2013)));
    }

    void nudgeButtonTexts() {
        MetronomePopover popover(m_harness->model->metronome());
        QStringList labels;
        QStringList tips;
        QStringList names;
        for (const auto* button : popover.nudgeButtons()) {
            labels << button->text();
            tips << button->toolTip();
            names << button->accessibleName();
        }
        // The order matters beyond the layout: nudges() picks a button by its index here, from 0
        // for −5 to 3 for +5. The labels use the minus sign U+2212, while the tooltips name the
        // key with a plain hyphen.
        QCOMPARE(labels, (QStringList{QStringLiteral("\u22125"), QStringLiteral("\u2212"),
                                      QStringLiteral("+"), QStringLiteral("+5")}));
        QCOMPARE(tips, (QStringList{QStringLiteral("Slower by 5  (Shift+-)"),
                                    QStringLiteral("Slower by 1  (-)"),
                                    QStringLiteral("Faster by 1  (=)"),
                                    QStringLiteral("Faster by 5  (Shift+=)")}));
        QCOMPARE(names,
                 (QStringList{QStringLiteral("Slower by 5"), QStringLiteral("Slower by 1"),
                              QStringLiteral("Faster by 1"), QStringLiteral("Faster by 5")}));
    }

    void nudges_data() {
        QTest::addColumn<int>("tempo");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("expected");
        // 42 − 5 would be 37, so the tempo stops at the lower limit, 40.
        QTest::newRow("−5 at 42 stops at 40") << 42 << 0 << 40;
        QTest::newRow("−5 at 40 does nothing") << 40 << 0 << 40;
        QTest::newRow("− at 100") << 100 << 1 << 99;
        // 240 is the upper limit, so a step up leaves the tempo unchanged.
        QTest::newRow("+ at 240 does nothing") << 240 << 2 << 240;
        QTest::newRow("+5 at 100") << 100 << 3 << 105;
    }

    void nudges() {
        QFETCH(int, tempo);
        QFETCH(int, button);
        QFETCH(int, expected);
        auto& engine = m_harness->model->metronome();
        engine.setTempo(tempo);
        MetronomePopover popover(engine);
        popover.nudgeButtons()[button]->click();
        QCOMPARE(engine.tempo(), expected);
        QCOMPARE(popover.tempoReadout()->text(), QStringLiteral("♩ = %1").arg(expected));
        // The slider counts in fractions of a beat per minute, so a tempo is multiplied by
        // kTempoSliderScale to give its position. The nudge has to move the slider as well as the
        // readout.
        QCOMPARE(popover.tempoSlider()->value(), expected * MetronomePopover::kTempoSliderScale);
    }

    void tempoFromSlider_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("expected");
        // Halves go up: 120.5 becomes 121, while 120.49 in the next row becomes 120.
        QTest::newRow("half rounds up") << 120.5 << 121;
        QTest::newRow("below half rounds down") << 120.49 << 120;
        QTest::newRow("whole") << 40.0 << 40;
    }

    void tempoFromSlider() {
        QFETCH(double, value);
        QFETCH(int, expected);
        QCOMPARE(MetronomePopover::tempoFromSlider(value), expected);
        auto& engine = m_harness->model->metronome();
        MetronomePopover popover(engine);
        // The slider holds whole numbers, so the value is scaled and rounded first. The scale has
        // to be fine enough to keep 120.49 apart from 120.5: with a scale of 10, 1204.9 would
        // round to 1205 and come back as 121.
        popover.tempoSlider()->setValue(
            static_cast<int>(std::lround(value * MetronomePopover::kTempoSliderScale)));
        QCOMPARE(engine.tempo(), expected);
        // The hint starts with the tempo, so its first word is enough to show that the hint
        // followed the slider.
        QCOMPARE(popover.hintLabel()->accessibleName().section(QLatin1Char(' '), 0, 0),
                 QString::number(expected));
    }

    void sliderChangesWhileRunningReRenderOnceTheyPause() {
        auto& engine = m_harness->model->metronome();
        engine.start();
        // Counted after start(), whose own rendering must not be mistaken for one caused by the
        // slider.
        const auto rendered = m_harness->barPlayer->scheduled.size();
        MetronomePopover popover(engine);
        // Forty changes, 10 ms apart on the simulated clock, stand for a drag. The first, 101,
        // already differs from the starting tempo of 100.
        for (int bpm = 101; bpm <= 140; ++bpm) {
            popover.tempoSlider()->setValue(bpm * MetronomePopover::kTempoSliderScale);
            m_harness->scheduler.advance(10ms);
        }
        QCOMPARE(engine.tempo(), 140);
        // The tempo has reached 140, but the audio has not been rendered again while the slider
        // kept moving.
        QCOMPARE(m_harness->barPlayer->scheduled.size(), rendered);
        m_harness->scheduler.advance(MetronomeEngine::kRerenderDelay);
        // After the pause one rendering covers all forty changes.
        QCOMPARE(m_harness->barPlayer->scheduled.size(), rendered + 1);
    }

    void beatDotsFollowTheBeat() {
        auto& engine = m_harness->model->metronome();
        MetronomePopover popover(engine);
        auto* dots = popover.beatDots();
        auto* element = QAccessible::queryAccessibleInterface(dots);
        QCOMPARE(element->text(QAccessible::Name), QStringLiteral("Beat"));
        QCOMPARE(element->text(QAccessible::Value), QStringLiteral("stopped"));
        QCOMPARE(dots->beatCount(), 4);
        // The dot for the first beat of the bar is larger than the one for the second.
        QCOMPARE(BeatDots::dotSize(0), 11);
        QCOMPARE(BeatDots::dotSize(1), 8);
        engine.start();
        // Into the third beat of the bar.
        m_harness->barPlayer->sampleTime = engine.barFrames() * 5 / 8;
        m_harness->scheduler.advance(MetronomeEngine::kBeatInterval);
        QCOMPARE(engine.currentBeat(), std::optional<int>(2));
        QCOMPARE(dots->litBeat(), std::optional<int>(2));
        // Beats are counted from zero in the code and from one when spoken, so index 2 is read out
        // as "3 of 4".
        QCOMPARE(element->text(QAccessible::Value), QStringLiteral("3 of 4"));
        engine.stop();
        // The dot goes out as soon as the engine stops, without the clock moving.
        QVERIFY(!dots->litBeat());
        QCOMPARE(element->text(QAccessible::Value), QStringLiteral("stopped"));
    }

    void volumeSlider() {
        auto& engine = m_harness->model->metronome();
        MetronomePopover popover(engine);
        QCOMPARE(popover.volumeRow()->toolTip(),
                 QStringLiteral("How loud the metronome is against the track"));
        QCOMPARE(popover.volumeSlider()->accessibleName(), QStringLiteral("Metronome volume"));
        // A quarter of the slider's range has to give exactly 0.25, in the engine and in the
        // preferences.
        popover.volumeSlider()->setValue(popover.volumeSlider()->maximum() / 4);
        QCOMPARE(engine.volume(), 0.25);
        QCOMPARE(m_harness->preferences.metronomeVolume(), 0.25);
        // Now the other way round: a volume set on the engine has to move the slider.
        engine.setVolume(0.6);
        QCOMPARE(popover.volumeSlider()->value(), popover.volumeSlider()->maximum() * 6 / 10);
    }

    void readoutAccessibility() {
        auto& engine = m_harness->model->metronome();
        // Set before the popover is built, so the readout has to take its first value from the
        // engine.
        engine.setTempo(132);
        MetronomePopover popover(engine);
        auto* element = QAccessible::queryAccessibleInterface(popover.tempoReadout());
        QCOMPARE(element->text(QAccessible::Name), QStringLiteral("Tempo"));
        QCOMPARE(element->text(QAccessible::Value), QStringLiteral("132 beats per minute"));
        QCOMPARE(popover.tempoSlider()->accessibleName(), QStringLiteral("Tempo"));
    }

    void shots() {
        if (!wantsShots()) {
            QSKIP("LENTARA_SCREENSHOT_DIR not set");
        }
        auto& engine = m_harness->model->metronome();
        engine.setPattern(pattern("rock"));
        engine.setTempo(120);
        // Started before the shots are taken, so the widgets are built while the metronome is
        // already running.
        engine.start();
        // 3/8 of a bar in 4/4 is 1.5 beats in, so the pictures show the second beat lit.
        m_harness->barPlayer->sampleTime = engine.barFrames() * 3 / 8;
        m_harness->scheduler.advance(MetronomeEngine::kBeatInterval);
        saveShots(QStringLiteral("metronome-popover-running"), [this] {
            auto* popover = new MetronomePopover(m_harness->model->metronome());
            popover->adjustSize();
            return popover;
        });
        saveShots(QStringLiteral("metronome-control-running"), [this] {
            auto* frame = new QWidget;
            auto* control = new MetronomeControl(*m_harness->model, frame);
            control->move(10, 10);
            // Leaves a margin of 10 pixels on every side: the control sits at (10, 10) and the
            // frame is 20 larger each way.
            frame->resize(control->sizeHint() + QSize(20, 20));
            return frame;
        });
        // Stopped first, so that the next start() runs into the error set below and the popover
        // shows its message.
        engine.stop();
        m_harness->barPlayer->startError =
            QStringLiteral("the output device reports an unusable sample rate (0.0 Hz)");
        engine.start();
        saveShots(QStringLiteral("metronome-popover-failed"), [this] {
            auto* popover = new MetronomePopover(m_harness->model->metronome());
            popover->adjustSize();
            return popover;
        });
        // The failed start has left the metronome stopped, so this shot needs no stop() of its
        // own.
        saveShots(QStringLiteral("metronome-control-stopped"), [this] {
            auto* frame = new QWidget;
            auto* control = new MetronomeControl(*m_harness->model, frame);
            control->move(10, 10);
            frame->resize(control->sizeHint() + QSize(20, 20));
            return frame;
        });
    }

private:
    // Null between cleanup() and the next init(), so it can be used only inside a test function.
    std::unique_ptr<ViewModelHarness> m_harness;
};

QTEST_MAIN(MetronomeControlTest)
#include "MetronomeControlTest.moc"
