#include "SeekSlider.h"

#include "TimeFormatting.h"
#include "ViewModelHarness.h"

#include <QAccessible>
#include <QLabel>
#include <QSlider>
#include <QTest>

#include <memory>

using namespace lentara;
using namespace lentara::testing_support;

class SeekSliderTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ViewModelHarness> h;
    std::unique_ptr<SeekSlider> slider;

    AudioPlayerController& player() { return h->model->player(); }

    void loadReady(double duration = 600) {
        h->model->open(h->makeFile(QStringLiteral("a.mp3")));
        QVERIFY(h->finishLoad(duration));
    }

    // A point on the groove at `fraction` of its length.
    QPoint grooveAt(double fraction) {
        auto* s = slider->slider();
        return QPoint(static_cast<int>(s->width() * fraction), s->height() / 2);
    }

private slots:
    void init() {
        h = std::make_unique<ViewModelHarness>();
        slider = std::make_unique<SeekSlider>(h->model->player());
        slider->resize(400, 40);
        slider->show();
        QVERIFY(QTest::qWaitForWindowExposed(slider.get()));
    }

    void cleanup() {
        slider.reset();
        h.reset();
    }

    void disabledUnlessReady_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty") << "empty" << false;
        QTest::newRow("loading") << "loading" << false;
        QTest::newRow("failed") << "failed" << false;
        QTest::newRow("ready") << "ready" << true;
    }

    void disabledUnlessReady() {
        QFETCH(QString, state);
        QFETCH(bool, enabled);
        if (state != QLatin1String("empty")) {
            h->model->open(h->makeFile(QStringLiteral("a.mp3")));
        }
        if (state == QLatin1String("failed")) {
            QVERIFY(h->failLoad());
        } else if (state == QLatin1String("ready")) {
            QVERIFY(h->finishLoad());
        }
        QCOMPARE(slider->slider()->isEnabled(), enabled);
        QCOMPARE(slider->slider()->accessibleName(), QStringLiteral("Playback position"));
    }

    // Assistive technology reads the position as a clock, not as the slider's millisecond steps.
    void accessibleValueIsTheClock_data() {
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("position");
        QTest::addColumn<QString>("value");
        QTest::newRow("minutes") << 600.0 << 65.0 << "1:05";
        QTest::newRow("start") << 600.0 << 0.0 << "0:00";
        QTest::newRow("an hour long") << 3600.0 << 65.0 << "0:01:05";
        QTest::newRow("unknown length") << 0.0 << 0.5 << "0:00";
    }

    void accessibleValueIsTheClock() {
        QFETCH(double, duration);
        QFETCH(double, position);
        QFETCH(QString, value);
        loadReady(duration);
        player().seek(position);
        h->player->completeAllSeeks();
        auto* element = QAccessible::queryAccessibleInterface(slider->slider());
        QVERIFY(element);
        QCOMPARE(element->role(), QAccessible::Slider);
        QCOMPARE(element->text(QAccessible::Name), QStringLiteral("Playback position"));
        QCOMPARE(element->text(QAccessible::Value), value);
        // While scrubbing it follows the thumb.
        slider->handleEditingChanged(true);
        slider->setScrubValue(duration > 0 ? duration / 2 : 0);
        QCOMPARE(element->text(QAccessible::Value),
                 TimeFormatting::clock(duration / 2, duration >= 3600));
        slider->handleEditingChanged(false);
    }

    void scrubbingWhilePlayingPausesAndResumesAtTheRelease() {
        loadReady();
        player().play();
        QVERIFY(player().isPlaying());

        slider->handleEditingChanged(true);
        QVERIFY(slider->isScrubbing());
        QVERIFY(!player().isPlaying());
        slider->setScrubValue(120);
        slider->setScrubValue(300);
        // The texts follow the thumb; nothing is sought yet.
        QCOMPARE(slider->positionLabel()->text(), QStringLiteral("5:00"));
        QCOMPARE(slider->remainingLabel()->text(), QStringLiteral("−5:00"));
        QVERIFY(h->player->seekTargets.empty());

        slider->handleEditingChanged(false);
        QVERIFY(!slider->isScrubbing());
        QCOMPARE(h->player->seekTargets.back(), 300.0);
        h->player->completeAllSeeks();
        QVERIFY(player().isPlaying());
    }

    void scrubbingWhilePausedStaysPaused() {
        loadReady();
        slider->handleEditingChanged(true);
        slider->setScrubValue(42);
        slider->handleEditingChanged(false);
        h->player->completeAllSeeks();
        QCOMPARE(h->player->seekTargets.back(), 42.0);
        QVERIFY(!player().isPlaying());
    }

    void dragWithTheMouseScrubs() {
        loadReady(100);
        player().play();
        auto* s = slider->slider();
        QTest::mousePress(s, Qt::LeftButton, {}, grooveAt(0.5));
        QVERIFY(slider->isScrubbing());
        QVERIFY(!player().isPlaying());
        QMouseEvent move(QEvent::MouseMove, grooveAt(0.75), s->mapToGlobal(grooveAt(0.75)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(s, &move);
        const double dragged = slider->displayedValue();
        QVERIFY2(dragged > 60 && dragged < 90, qPrintable(QString::number(dragged)));
        QTest::mouseRelease(s, Qt::LeftButton, {}, grooveAt(0.75));
        QVERIFY(!slider->isScrubbing());
        QCOMPARE(h->player->seekTargets.back(), dragged);
        h->player->completeAllSeeks();
        QVERIFY(player().isPlaying());
    }

    void unknownDurationKeepsTheValueInsideZeroToOne() {
        h->model->open(h->makeFile(QStringLiteral("a.mp3")));
        QVERIFY(h->finishLoad(0));
        QCOMPARE(slider->upperBound(), 1.0);
        slider->handleEditingChanged(true);
        slider->setScrubValue(5);
        QCOMPARE(slider->displayedValue(), 1.0);
        QCOMPARE(slider->slider()->maximum(), SeekSlider::kStepsPerSecond);
        QCOMPARE(slider->slider()->value(), SeekSlider::kStepsPerSecond);
    }

    void clockTextsUseHoursForLongTracks_data() {
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("position");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::newRow("short") << 600.0 << 65.0 << "1:05"
                               << "−8:55";
        QTest::newRow("long") << 3750.0 << 303.0 << "0:05:03"
                              << "−0:57:27";
    }

    void clockTextsUseHoursForLongTracks() {
        QFETCH(double, duration);
        QFETCH(double, position);
        QFETCH(QString, left);
        QFETCH(QString, right);
        loadReady(duration);
        slider->handleEditingChanged(true);
        slider->setScrubValue(position);
        QCOMPARE(slider->positionLabel()->text(), left);
        QCOMPARE(slider->remainingLabel()->text(), right);
    }
};

QTEST_MAIN(SeekSliderTest)
#include "SeekSliderTest.moc"
