/*
 * Drives a SeekSlider with scrubs, mouse drags, hovers and accessibility queries, and checks both
 * what it displays and what it asks of the player. Each test runs against a new harness: the model
 * supplies the controller and waveform that the widget is built on, while the harness's own player
 * and waveform source let the test decide when a load ends, a seek completes, time advances or
 * peaks arrive. Outcomes are read from the widget's labels, slider and pixels, or from the seek
 * targets the harness player has recorded. Since seeks stay pending until the test completes them,
 * resumed playback is checked only after that step.
 */
#include "SeekSlider.h"

#include "Theme.h"
#include "TimeFormatting.h"
#include "ViewModelHarness.h"
#include "WaveformSlider.h"
#include "WidgetShots.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QToolTip>

#include <memory>

using namespace lentara;
using namespace lentara::testing_support;

class SeekSliderTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ViewModelHarness> h;
    // Declared after the harness so that implicit destruction also removes the widget first; it is
    // constructed on the controller that belongs to the harness's model.
    std::unique_ptr<SeekSlider> slider;

    // The controller the widget talks to, not to be confused with h->player, the harness side that
    // records seek targets and is ticked by hand.
    AudioPlayerController& player() { return h->model->player(); }

    // Takes a track from opened to loaded. A failing QVERIFY returns from this helper only, so the
    // calling test carries on with its next line. A duration of 0 stands for an unknown length.
    void loadReady(double duration = 600) {
        h->model->open(h->makeFile(QStringLiteral("a.mp3")));
        QVERIFY(h->finishLoad(duration));
    }

    // A point on the groove at `fraction` of its length.
    QPoint grooveAt(double fraction) {
        auto* s = slider->slider();
        return QPoint(static_cast<int>(s->width() * fraction), s->height() / 2);
    }

    // A track of `duration` seconds whose waveform is being computed: `exactSeconds` of exact
    // music-like peaks from the start, coarse points over the rest.
    void loadWithWaveform(double duration, double exactSeconds) {
        slider->setWaveform(h->model->waveform());
        loadReady(duration);
        // Checked before delivering, because the deliveries below need an outstanding request to
        // answer.
        QCOMPARE(h->waveform->requestCount(), std::size_t{1});
        std::vector<CoarsePoint> coarse;
        // Levels swing between 0.10 and 0.60, as the two sines scale 0.25 around 0.35. The step
        // follows the duration: 100 seconds gives a point each 0.5 s, 3600 seconds one each 18 s.
        for (double t = 1; t < duration; t += duration / 200) {
            coarse.push_back(
                {t, toPeakLevel(static_cast<float>(0.35 + 0.25 * std::sin(t / duration * 19) *
                                                              std::sin(t / duration * 5)))});
        }
        QVERIFY(h->waveform->deliverLast(FakeWaveformSource::coarse(coarse)));
        auto bins = FakeWaveformSource::musicBins(duration);
        // Cuts the full-length bins down to the exact part, rounding down to whole bins. With 300
        // of 3600 seconds, the first twelfth is exact and the rest keeps its coarse points.
        bins.resize(static_cast<size_t>(exactSeconds / FakeWaveformSource::kGrid.binSeconds()));
        QVERIFY(h->waveform->deliverLast(FakeWaveformSource::exact(0, bins)));
    }

    // A frame like the window's position section, for pictures.
    QWidget* framed(double duration, double position, double exactSeconds, bool failed) {
        auto* frame = new QWidget;
        frame->resize(600, 62);
        auto* inner = new SeekSlider(h->model->player(), frame);
        inner->setGeometry(20, 10, 560, inner->sizeHint().height());
        inner->setWaveform(h->model->waveform());
        // A repeated call on the same harness finds the duration already set and reuses the loaded
        // track and its waveform, building new widgets only. The exactSeconds and failed arguments
        // therefore matter just on the call that loads.
        if (h->model->player().duration() != duration) {
            loadReady(duration);
            if (failed) {
                h->waveform->deliverLast(FakeWaveformSource::failed());
            } else {
                std::vector<CoarsePoint> coarse;
                for (double t = 1; t < duration; t += duration / 300)
                    coarse.push_back({t, toPeakLevel(0.5f)});
                h->waveform->deliverLast(FakeWaveformSource::coarse(coarse));
                auto bins = FakeWaveformSource::musicBins(duration);
                bins.resize(
                    static_cast<size_t>(exactSeconds / FakeWaveformSource::kGrid.binSeconds()));
                h->waveform->deliverLast(FakeWaveformSource::exact(0, bins));
            }
        }
        h->player->tick(position);
        return frame;
    }

private slots:
    // Qt Test calls this before each test function, and again for each data row, so no track, seek
    // or waveform carries over.
    void init() {
        h = std::make_unique<ViewModelHarness>();
        slider = std::make_unique<SeekSlider>(h->model->player());
        slider->resize(400, 40);
        slider->show();
        // Mouse events and grabs need a window that is really on screen with its final geometry.
        QVERIFY(QTest::qWaitForWindowExposed(slider.get()));
    }

    void cleanup() {
        // The widget goes before the harness because it was built on a controller that lives in
        // there.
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
        // "loading" matches neither branch: the file has been opened and its load is left pending.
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
        // The track length picks the format, not the position: 65 seconds reads "1:05" in a 600
        // second track but "0:01:05" once the length reaches 3600.
        QTest::newRow("an hour long") << 3600.0 << 65.0 << "0:01:05";
        QTest::newRow("unknown length") << 0.0 << 0.5 << "0:00";
    }

    void accessibleValueIsTheClock() {
        QFETCH(double, duration);
        QFETCH(double, position);
        QFETCH(QString, value);
        loadReady(duration);
        player().seek(position);
        // Finishes the pending seek so that the position read below is the one asked for.
        h->player->completeAllSeeks();
        auto* element = QAccessible::queryAccessibleInterface(slider->slider());
        QVERIFY(element);
        QCOMPARE(element->role(), QAccessible::Slider);
        QCOMPARE(element->text(QAccessible::Name), QStringLiteral("Playback position"));
        QCOMPARE(element->text(QAccessible::Value), value);
        // While scrubbing it follows the thumb.
        slider->handleEditingChanged(true);
        // Half of 600 seconds should read as 5:00, half of 3600 as 0:30:00. The same accessible
        // element is read again, so its value has to follow the scrub without a new query.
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
        // 600 − 300 leaves 300 seconds. The sign is the typographic minus, not an ASCII hyphen, so
        // the expected text must keep that character.
        QCOMPARE(slider->remainingLabel()->text(), QStringLiteral("−5:00"));
        QVERIFY(h->player->seekTargets.empty());

        slider->handleEditingChanged(false);
        QVERIFY(!slider->isScrubbing());
        // Releasing seeks to the last scrub value, 300; the intermediate 120 was never sent.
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
        // Completing the seek must not start playback, since the track was not playing when the
        // scrub began.
        QVERIFY(!player().isPlaying());
    }

    void dragWithTheMouseScrubs() {
        loadReady(100);
        player().play();
        auto* s = slider->slider();
        QTest::mousePress(s, Qt::LeftButton, {}, grooveAt(0.5));
        QVERIFY(slider->isScrubbing());
        QVERIFY(!player().isPlaying());
        // A move event reports no newly changed button, but lists the left one as held; that is
        // what makes it a drag rather than a hover.
        QMouseEvent move(QEvent::MouseMove, grooveAt(0.75), s->mapToGlobal(grooveAt(0.75)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(s, &move);
        const double dragged = slider->displayedValue();
        // Three quarters of 100 seconds is 75, but the groove's mapping from pixels to values
        // depends on the handle and style, hence the wide range.
        QVERIFY2(dragged > 60 && dragged < 90, qPrintable(QString::number(dragged)));
        QTest::mouseRelease(s, Qt::LeftButton, {}, grooveAt(0.75));
        QVERIFY(!slider->isScrubbing());
        // The release happens at the point of the last move, so the seek must equal the value
        // displayed during the drag.
        QCOMPARE(h->player->seekTargets.back(), dragged);
        h->player->completeAllSeeks();
        QVERIFY(player().isPlaying());
    }

    void unknownDurationKeepsTheValueInsideZeroToOne() {
        h->model->open(h->makeFile(QStringLiteral("a.mp3")));
        QVERIFY(h->finishLoad(0));
        // With no known length the range falls back to one second. The scrub to 5 is thus clamped
        // to 1.0, which is exactly kStepsPerSecond on the inner slider.
        QCOMPARE(slider->upperBound(), 1.0);
        slider->handleEditingChanged(true);
        slider->setScrubValue(5);
        QCOMPARE(slider->displayedValue(), 1.0);
        QCOMPARE(slider->slider()->maximum(), SeekSlider::kStepsPerSecond);
        QCOMPARE(slider->slider()->value(), SeekSlider::kStepsPerSecond);
    }

    void waveformShowsOnceSomethingIsKnownAndThePlainGrooveWithout() {
        slider->setWaveform(h->model->waveform());
        auto* waveform = slider->waveformSlider();
        QVERIFY(!waveform->showsWaveform());
        loadReady(600);
        QVERIFY(!waveform->showsWaveform()); // computing, nothing known yet
        // A single coarse point, at 300 seconds, is enough to switch from the groove to the
        // waveform.
        QVERIFY(h->waveform->deliverLast(FakeWaveformSource::coarse({{300, 20000}})));
        QVERIFY(waveform->showsWaveform());
        QVERIFY(h->waveform->deliverLast(FakeWaveformSource::failed()));
        QVERIFY(!waveform->showsWaveform()); // unreadable for peaks: the plain groove
    }

    void playedPartIsAccentColouredAndMirrored() {
        slider->resize(600, slider->sizeHint().height());
        loadWithWaveform(100, 100);
        // Puts the playhead halfway through the 100 seconds, so the samples at 20 and 80 seconds
        // fall on either side of it.
        h->player->tick(50);
        QApplication::processEvents();
        const QImage image = slider->slider()->grab().toImage();
        // In logical pixels, whatever the scale factor.
        const qreal ratio = image.devicePixelRatio();
        auto pixel = [&](qreal x, qreal y) {
            return image.pixelColor(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
        };
        auto* waveform = slider->waveformSlider();
        const QRectF area = waveform->waveformRect();
        const int middle = qRound(area.center().y());
        const QColor accent = Theme::accent(slider->palette());
        auto isAccent = [&](int x, int y) {
            const QColor c = pixel(x, y);
            return std::abs(c.red() - accent.red()) < 12 &&
                   std::abs(c.green() - accent.green()) < 12 &&
                   std::abs(c.blue() - accent.blue()) < 12;
        };
        const int played = qRound(waveform->xAt(20));
        const int unplayed = qRound(waveform->xAt(80));
        QVERIFY(isAccent(played, middle - 2));
        QVERIFY(isAccent(played, middle + 2));
        QVERIFY(!isAccent(unplayed, middle - 2));
        // Mirrored about the centre line: the same colours at the same distance above and below
        // (away from the knob).
        const qreal centre = area.center().y() * ratio;
        for (int x = qRound(area.left()) + 2; x < area.right() - 2; x += 7) {
            if (std::abs(x - waveform->xAt(50)) < 12)
                continue;
            // Here d counts device pixels. With the centre at 20.0, d = 1.5 compares rows 18 and
            // 21, whose middles are both 1.5 away from it.
            for (qreal d = 1.5; d < area.height() / 2 * ratio; d += 2) {
                const auto column = static_cast<int>(x * ratio);
                const QColor above =
                    image.pixelColor(column, static_cast<int>(std::floor(centre - d)));
                const QColor below =
                    image.pixelColor(column, static_cast<int>(std::floor(centre + d)));
                QVERIFY2(std::abs(above.red() - below.red()) < 8 &&
                             std::abs(above.green() - below.green()) < 8 &&
                             std::abs(above.blue() - below.blue()) < 8,
                         qPrintable(QStringLiteral("x %1, %2 from the centre").arg(x).arg(d)));
            }
        }
    }

    void hoverShowsTheTimeThatAClickJumpsTo_data() {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << 0.0 << "0:00:00";
        QTest::newRow("a third") << 1.0 / 3 << "0:20:00";
        QTest::newRow("end") << 1.0 << "1:00:00";
    }

    void hoverShowsTheTimeThatAClickJumpsTo() {
        QFETCH(double, fraction);
        QFETCH(QString, text);
        slider->resize(601, slider->sizeHint().height());
        loadWithWaveform(3600, 300);
        auto* waveform = slider->waveformSlider();
        const QRectF area = waveform->waveformRect();
        // Seconds covered by one pixel, used as the tolerance below; an area 600 pixels wide would
        // give 6.
        const double pixel = 3600 / area.width();
        // At fraction 1 the plain sum lands on the right edge, just past the last pixel; the half
        // pixel taken off keeps the point inside the area.
        const QPoint at(
            static_cast<int>(std::min(area.left() + fraction * area.width(), area.right() - 0.5)),
            static_cast<int>(area.center().y()));
        QHelpEvent help(QEvent::ToolTip, at, waveform->mapToGlobal(at));
        QApplication::sendEvent(waveform, &help);
        const QString shown = QToolTip::text();
        QCOMPARE(shown, waveform->timeTextAt(at.x()));
        // The half pixel samples the middle of the hovered pixel, whereas at.x() is its left edge.
        const double seconds = waveform->secondsAt(at.x() + 0.5);
        QVERIFY2(std::abs(seconds - fraction * 3600) <= pixel, qPrintable(shown));
        // Only the ends are compared as text. A third of the way along, the nearest whole pixel
        // can be some seconds off 0:20:00.
        if (fraction == 0 || fraction == 1)
            QCOMPARE(shown, text);

        // A click there goes where the tooltip said, to within a pixel.
        QTest::mouseClick(waveform, Qt::LeftButton, {}, at);
        h->player->completeAllSeeks();
        QVERIFY(!h->player->seekTargets.empty());
        QVERIFY2(
            std::abs(h->player->seekTargets.back() - seconds) <= pixel,
            qPrintable(QStringLiteral("%1 vs %2").arg(h->player->seekTargets.back()).arg(seconds)));
        // The tooltip is shared by the whole application, so it is hidden before the next row
        // reads it.
        QToolTip::hideText();
    }

    void shots() {
        if (!wantsShots()) {
            QSKIP("LENTARA_SCREENSHOT_DIR not set");
        }
        const double duration = 2537;
        // The widget from init() must go before its harness is replaced below; the pictures use
        // the sliders that framed() builds.
        slider.reset();
        struct Shot {
            const char* name;
            double exactSeconds;
            bool failed;
            bool zoomed;
        };
        for (const Shot& shot : {Shot{"seek-slider-waveform-computing", 1600, false, false},
                                 Shot{"seek-slider-waveform-complete", duration, false, false},
                                 Shot{"seek-slider-waveform-zoomed", duration, false, true},
                                 Shot{"seek-slider-plain", 0, true, false}}) {
            // All shots share one duration, so with a kept harness framed() would skip loading and
            // show the previous shot's waveform.
            h = std::make_unique<ViewModelHarness>();
            saveShots(QString::fromUtf8(shot.name), [&] {
                // The zoomed position, 602.4, lies within the visible span of 601 to 604 seconds.
                // The other, 1062.4, falls inside the 1600 exact seconds of the partly computed
                // shot.
                QWidget* frame =
                    framed(duration, shot.zoomed ? 602.4 : 1062.4, shot.exactSeconds, shot.failed);
                if (shot.zoomed)
                    frame->findChild<WaveformSlider*>()->setVisibleSpan(std::pair{601.0, 604.0});
                return frame;
            });
        }
    }

    void clockTextsUseHoursForLongTracks_data() {
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("position");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::newRow("short") << 600.0 << 65.0 << "1:05"
                               << "−8:55";
        // 3750 − 303 = 3447 seconds, or 57:27. Both labels carry the hour digit because the track
        // exceeds an hour, although neither value does.
        QTest::newRow("long") << 3750.0 << 303.0 << "0:05:03"
                              << "−0:57:27";
    }

    void clockTextsUseHoursForLongTracks() {
        QFETCH(double, duration);
        QFETCH(double, position);
        QFETCH(QString, left);
        QFETCH(QString, right);
        loadReady(duration);
        // Scrubbing sets the displayed position directly, so no seek has to be completed before
        // the labels are read.
        slider->handleEditingChanged(true);
        slider->setScrubValue(position);
        QCOMPARE(slider->positionLabel()->text(), left);
        QCOMPARE(slider->remainingLabel()->text(), right);
    }
};

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(SeekSliderTest)
#include "SeekSliderTest.moc"
