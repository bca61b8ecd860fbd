// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/TransportControls.h"

#include "ViewModelHarness.h"

#include <QTest>

#include <memory>

using namespace lentara;
using namespace lentara::testing_support;

// Checks the skip and play/pause buttons of TransportControls against a player that the test
// harness steps through its loading states. Each test calls make() to build the controls on the
// harness's player, and most then call loadReady(), since the buttons are disabled until a load
// has finished. Clicks either reach the player itself or run the two callbacks, which count into
// backwardCalls and forwardCalls. The symbol lookup is static state shared by all tests, so init()
// and cleanup() both put it back to an empty function.
class TransportControlsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ViewModelHarness> h;
    // Declared after the harness, and reset before it in cleanup(), because the controls are built
    // on a player that belongs to the harness's model.
    std::unique_ptr<TransportControls> controls;
    int backwardCalls = 0;
    int forwardCalls = 0;

    // The callbacks capture this and not a local, so the counters they raise outlive any controls
    // built here. Calling it again replaces the earlier controls.
    void make(double interval) {
        controls = std::make_unique<TransportControls>(
            h->model->player(), interval, [this] { ++backwardCalls; }, [this] { ++forwardCalls; });
        // Showing the widget makes its layout run, which gives the buttons the real geometry that
        // position-dependent clicks need.
        controls->show();
    }

    // open() only starts a load; the player stays in its loading state until finishLoad()
    // completes it. Tests that click buttons need both steps, since a disabled button ignores
    // clicks.
    void loadReady() {
        h->model->open(h->makeFile(QStringLiteral("a.mp3")));
        QVERIFY(h->finishLoad());
    }

private slots:
    void init() {
        TransportControls::setSymbolLookup({});
        h = std::make_unique<ViewModelHarness>();
        // QtTest uses one object for all test functions and data rows, so counts would otherwise
        // carry over from one test to the next.
        backwardCalls = forwardCalls = 0;
    }

    void cleanup() {
        controls.reset();
        h.reset();
        TransportControls::setSymbolLookup({});
    }

    // Only the ready row expects enabled buttons; a failed load must leave them as disabled as no
    // load at all.
    void enabledOnlyWhileReady_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty") << "empty" << false;
        QTest::newRow("loading") << "loading" << false;
        QTest::newRow("failed") << "failed" << false;
        QTest::newRow("ready") << "ready" << true;
    }

    void enabledOnlyWhileReady() {
        QFETCH(QString, state);
        QFETCH(bool, enabled);
        make(15);
        // The loading row takes this branch but neither of the next two, so its load is still
        // pending when the buttons are checked.
        if (state != QLatin1String("empty")) {
            h->model->open(h->makeFile(QStringLiteral("a.mp3")));
        }
        if (state == QLatin1String("failed")) {
            QVERIFY(h->failLoad());
        } else if (state == QLatin1String("ready")) {
            QVERIFY(h->finishLoad());
        }
        for (auto* button :
             {controls->backwardButton(), controls->playPauseButton(), controls->forwardButton()}) {
            QCOMPARE(button->isEnabled(), enabled);
        }
        // Disabled buttons show no plate; the prominent play button shows one when enabled.
        const auto expected =
            enabled ? TransportButtonStyle::Fill::quinary : TransportButtonStyle::Fill::clear;
        QCOMPARE(controls->playPauseButton()->currentFill(), expected);
        // The skip buttons have no plate at rest even when enabled, so this holds for all four
        // rows.
        QCOMPARE(controls->backwardButton()->currentFill(), TransportButtonStyle::Fill::clear);
    }

    void skipTextsFollowTheInterval_data() {
        QTest::addColumn<double>("interval");
        QTest::addColumn<QString>("backSymbol");
        QTest::addColumn<QString>("backLabel");
        QTest::addColumn<QString>("backTip");
        QTest::addColumn<QString>("forwardSymbol");
        QTest::addColumn<QString>("forwardTip");
        QTest::newRow("15") << 15.0 << "gobackward.15"
                            << "Skip backward 15 seconds"
                            << "Back 15s  (←)"
                            << "goforward.15"
                            << "Forward 15s  (→)";
        QTest::newRow("60") << 60.0 << "gobackward.60"
                            << "Skip backward 60 seconds"
                            << "Back 60s  (←)"
                            << "goforward.60"
                            << "Forward 60s  (→)";
        // The fraction is dropped, not rounded; 7 has no numbered symbol.
        QTest::newRow("7.9") << 7.9 << "gobackward"
                             << "Skip backward 7 seconds"
                             << "Back 7s  (←)"
                             << "goforward"
                             << "Forward 7s  (→)";
    }

    void skipTextsFollowTheInterval() {
        QFETCH(double, interval);
        QFETCH(QString, backSymbol);
        QFETCH(QString, backLabel);
        QFETCH(QString, backTip);
        QFETCH(QString, forwardSymbol);
        QFETCH(QString, forwardTip);
        // Starts from an interval that no row uses, so every row's texts must come from
        // setInterval() and not from the constructor.
        make(5);
        controls->setInterval(interval);
        QCOMPARE(controls->backwardButton()->symbol(), backSymbol);
        QCOMPARE(controls->backwardButton()->accessibleName(), backLabel);
        QCOMPARE(controls->backwardButton()->toolTip(), backTip);
        QCOMPARE(controls->forwardButton()->symbol(), forwardSymbol);
        QCOMPARE(controls->forwardButton()->toolTip(), forwardTip);
    }

    // Refusals are remembered like hits: "gobackward.15" is turned down once, and the second
    // request for it falls back to "gobackward" without asking again.
    void skipSymbolLooksEachCandidateUpOnce() {
        QStringList asked;
        // The lambda refers to a local list, so this lookup must not be called once the test
        // returns; cleanup() replaces it before another test runs.
        TransportControls::setSymbolLookup([&asked](const QString& name) {
            asked << name;
            return name == QLatin1String("goforward.15");
        });
        QCOMPARE(TransportControls::skipSymbol(QStringLiteral("goforward"), 15),
                 QStringLiteral("goforward.15"));
        QCOMPARE(TransportControls::skipSymbol(QStringLiteral("gobackward"), 15),
                 QStringLiteral("gobackward"));
        // 15.5 is cut to 15, which gives the candidate already answered by the first call, so
        // nothing new is asked.
        QCOMPARE(TransportControls::skipSymbol(QStringLiteral("goforward"), 15.5),
                 QStringLiteral("goforward.15"));
        QCOMPARE(TransportControls::skipSymbol(QStringLiteral("gobackward"), 15),
                 QStringLiteral("gobackward"));
        // Four calls, but two distinct candidates, listed in the order they were first needed. An
        // answer kept from an earlier test's lookup would leave this list short.
        QCOMPARE(asked,
                 QStringList({QStringLiteral("goforward.15"), QStringLiteral("gobackward.15")}));
    }

    // Symbol, name and tooltip describe what the next click will do, not the current state: a
    // stopped player shows "Play", a running one "Pause".
    void playPauseFollowsThePlayer() {
        make(15);
        loadReady();
        auto* button = controls->playPauseButton();
        QCOMPARE(button->symbol(), QStringLiteral("play.fill"));
        QCOMPARE(button->accessibleName(), QStringLiteral("Play"));
        QCOMPARE(button->toolTip(), QStringLiteral("Play  (Space)"));
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(h->model->player().isPlaying());
        QCOMPARE(button->symbol(), QStringLiteral("pause.fill"));
        QCOMPARE(button->accessibleName(), QStringLiteral("Pause"));
        QCOMPARE(button->toolTip(), QStringLiteral("Pause  (Space)"));
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!h->model->player().isPlaying());
        QCOMPARE(button->symbol(), QStringLiteral("play.fill"));
    }

    void pressedButtonShowsTheStrongerPlate() {
        make(15);
        loadReady();
        auto* button = controls->playPauseButton();
        QTest::mousePress(button, Qt::LeftButton);
        QCOMPARE(button->currentFill(), TransportButtonStyle::Fill::quaternary);
        // Press and release together make a click, so playback starts here too; the resting plate
        // is the same for play and pause.
        QTest::mouseRelease(button, Qt::LeftButton);
        QCOMPARE(button->currentFill(), TransportButtonStyle::Fill::quinary);
    }

    // One click against two makes the counts unequal, so callbacks wired to the wrong buttons
    // would show up as 2 and 1.
    void skipButtonsRunTheirActions() {
        make(15);
        loadReady();
        QTest::mouseClick(controls->backwardButton(), Qt::LeftButton);
        QTest::mouseClick(controls->forwardButton(), Qt::LeftButton);
        QTest::mouseClick(controls->forwardButton(), Qt::LeftButton);
        QCOMPARE(backwardCalls, 1);
        QCOMPARE(forwardCalls, 2);
    }

    void cornersOfTheFrameAreOutsideThePlate() {
        make(15);
        loadReady();
        auto* button = controls->backwardButton();
        // (0, 0) would mean the centre to QTest.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(1, 1));
        QCOMPARE(backwardCalls, 0);
        // The same button accepts a click at its centre, which shows that the zero above came from
        // the position and not from a button that was disabled or unconnected.
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        QCOMPARE(backwardCalls, 1);
    }
};

QTEST_MAIN(TransportControlsTest)
#include "TransportControlsTest.moc"
