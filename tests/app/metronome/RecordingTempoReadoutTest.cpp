// SPDX-License-Identifier: GPL-3.0-or-later
#include "metronome/RecordingTempoReadout.h"

#include "ViewModelHarness.h"
#include "widgets/AccessibleElement.h"

#include <QTest>

#include <memory>

using namespace lentara;
using namespace lentara::testing_support;

// Shows a recording tempo readout in a real window, feeds the harness model a made-up beat grid
// and checks what the widget displays and what it tells assistive technology. Before a test
// function, init opens a 60 second file, and the tests then replace the detected grid through
// setDetected. The readout has to react to the model by itself, since no test asks it to refresh.
class RecordingTempoReadoutTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ViewModelHarness> h;
    // The window is the readout's parent and deletes it, so the plain pointer below is valid only
    // between init and cleanup.
    std::unique_ptr<QWidget> window;
    RecordingTempoReadout* readout = nullptr;

    // 96 bpm, steady.
    static BeatGrid grid(BeatGrid::Meter meter = BeatGrid::Meter::fourFour) {
        // The spacing carries the tempo: 60 / 96 = 0.625 s. The last of the 64 beats falls at 0.5
        // + 63 * 0.625 = 39.875 s, inside the 60 s file.
        BeatGrid g;
        for (int i = 0; i < 64; ++i)
            g.beats.push_back(0.5 + i * 0.625);
        g.meter = meter;
        g.beatsPerBar = BeatGrid::beatsPerBarOf(meter);
        g.bpm = 96;
        g.confidence = 0.9;
        return g;
    }

private slots:
    void init() {
        h = std::make_unique<ViewModelHarness>();
        window = std::make_unique<QWidget>();
        readout = new RecordingTempoReadout(*h->model, window.get());
        // A child widget counts as visible only while its window is shown; without this the
        // isVisible checks would fail whatever the readout does.
        window->show();
        h->model->open(h->makeFile(QStringLiteral("a.mp3")));
        QVERIFY(h->finishLoad(60));
    }

    void cleanup() {
        // The window goes first because its readout was built on the harness's model.
        window.reset();
        h.reset();
    }

    void text_data() {
        QTest::addColumn<int>("meter");
        QTest::addColumn<double>("speed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("normal speed") << int(BeatGrid::Meter::fourFour) << 1.0
                                      << QString::fromUtf8("♩ 96") << "96 beats per minute";
        // The second number is bpm times speed: 96 * 0.75 = 72. In the next row 96 * 1.1 = 105.6
        // is rounded to 106.
        QTest::newRow("slower") << int(BeatGrid::Meter::fourFour) << 0.75
                                << QString::fromUtf8("♩ 96 · 72 at 0.75×")
                                << QString::fromUtf8("96 beats per minute, 72 at 0.75×");
        QTest::newRow("faster, rounded")
            << int(BeatGrid::Meter::threeFour) << 1.1 << QString::fromUtf8("♩ 96 · 106 at 1.10×")
            << QString::fromUtf8("96 beats per minute, 106 at 1.10×");
        QTest::newRow("six eight") << int(BeatGrid::Meter::sixEight) << 1.0
                                   << QString::fromUtf8("♩. 96") << "96 beats per minute";
    }

    void text() {
        QFETCH(int, meter);
        QFETCH(double, speed);
        QFETCH(QString, text);
        QFETCH(QString, spoken);
        h->model->player().setSpeed(speed);
        h->model->grid().setDetected(grid(BeatGrid::Meter(meter)), false);
        QCOMPARE(readout->text(), text);
        QVERIFY(readout->isVisible());
        QCOMPARE(readout->accessibleName(), QStringLiteral("Recording tempo"));
        QCOMPARE(AccessibleElement::value(readout), spoken);
    }

    // Nothing while the beats are being found or the analysis failed; a file without a steady
    // beat says so.
    void noSteadyBeat() {
        h->model->grid().setDetected(std::nullopt, true);
        QVERIFY(!readout->isVisible());
        BeatGrid unsteady = grid();
        // The beats stay perfectly even; the low confidence alone makes the grid count as
        // unsteady.
        unsteady.confidence = 0.1;
        h->model->grid().setDetected(unsteady, false);
        QCOMPARE(readout->text(), QStringLiteral("No steady beat"));
        QVERIFY(readout->isVisible());
        QCOMPARE(AccessibleElement::value(readout), QStringLiteral("No steady beat"));
        h->model->grid().setDetected(std::nullopt, false);
        QVERIFY(!readout->isVisible());
    }

    // The corrected grid's tempo: Double Tempo doubles it.
    void followsTheCorrections() {
        h->model->grid().setDetected(grid(), false);
        h->model->grid().doubleTempo();
        QCOMPARE(readout->text(), QString::fromUtf8("♩ 192"));
    }
};

QTEST_MAIN(RecordingTempoReadoutTest)
#include "RecordingTempoReadoutTest.moc"
