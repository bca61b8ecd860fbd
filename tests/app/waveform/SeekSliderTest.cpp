// SPDX-License-Identifier: GPL-3.0-or-later
// One file, as long as it is: one QtTest class drives the slider and its waveform through
// the same harness; QtTest runs one test class per executable.
#include "waveform/SeekSlider.h"

#include "ViewModelHarness.h"
#include "WidgetShots.h"
#include "loop/LoopController.h"
#include "loop/LoopRangeParser.h"
#include "recents/PlaybackPositionStore.h"
#include "time/TimeFormatting.h"
#include "waveform/BeatGridPainter.h"
#include "waveform/WaveformSlider.h"
#include "widgets/Theme.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolTip>

#include <cmath>
#include <memory>

using namespace lentara;
using namespace lentara::testing_support;

// Puts a SeekSlider on a harness's model, feeds it loads, ticks, waveform deliveries and mouse
// events, and checks what it shows against what reaches the player and the loop. init() attaches
// only the player; a test that needs the waveform, the loop or the grid attaches it itself, mostly
// through loadWithWaveform() or loadWithLoop(). Seeks are recorded by the harness's player and
// finish when completeAllSeeks() is called, so a test can look at the state before and after. Many
// tests come as a pair, a _data function with the rows and a function of the same name that runs
// once for each row.
class SeekSliderTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ViewModelHarness> h;
    std::unique_ptr<SeekSlider> slider;

    AudioPlayerController& player() { return h->model->player(); }

    // Opens a file and ends its load with the given length in seconds. The default of 600 is also
    // the length that secondsPerPixel() and the loop tests reckon with.
    void loadReady(double duration = 600) {
        h->model->open(h->makeFile(QStringLiteral("a.mp3")));
        QVERIFY(h->finishLoad(duration));
    }

    // A point on the groove at `fraction` of its length.
    QPoint grooveAt(double fraction) {
        // Measures along the whole widget, not along waveformRect() as pointAt() does, so the time
        // under the point is only roughly that fraction of the track.
        auto* s = slider->slider();
        return QPoint(static_cast<int>(s->width() * fraction), s->height() / 2);
    }

    // A track of `duration` seconds whose waveform is being computed: `exactSeconds` of exact
    // music-like peaks from the start, coarse points over the rest.
    void loadWithWaveform(double duration, double exactSeconds) {
        // The waveform is attached before the track opens, and the load must then have asked for
        // peaks exactly once; the deliveries below answer that request.
        slider->setWaveform(h->model->waveform());
        loadReady(duration);
        QCOMPARE(h->waveform->requestCount(), std::size_t{1});
        std::vector<CoarsePoint> coarse;
        // About 200 points whatever the length. The product of the sines stays within -1 and 1, so
        // the levels stay between 0.10 and 0.60.
        for (double t = 1; t < duration; t += duration / 200) {
            coarse.push_back(
                {t, toPeakLevel(static_cast<float>(0.35 + 0.25 * std::sin(t / duration * 19) *
                                                              std::sin(t / duration * 5)))});
        }
        QVERIFY(h->waveform->deliverLast(FakeWaveformSource::coarse(coarse)));
        auto bins = FakeWaveformSource::musicBins(duration);
        // Cuts the bins to a prefix: exactSeconds divided by the seconds in one bin gives the
        // number kept. The rest of the track is then known only from the coarse points.
        bins.resize(static_cast<size_t>(exactSeconds / FakeWaveformSource::kGrid.binSeconds()));
        QVERIFY(h->waveform->deliverLast(FakeWaveformSource::exact(0, bins)));
    }

    // A frame like the window's position section, for pictures.
    QWidget* framed(double duration, double position, double exactSeconds, bool failed) {
        // The inner slider is a child of the frame and is destroyed with it. 20 pixels at each
        // side leave 560 of the 600 for the slider.
        auto* frame = new QWidget;
        frame->resize(600, 62);
        auto* inner = new SeekSlider(h->model->player(), frame);
        inner->setGeometry(20, 10, 560, inner->sizeHint().height());
        inner->setWaveform(h->model->waveform());
        // Loads only when the model's track has another length, so a second call on the same
        // harness reuses the loaded track and its waveform and changes only the position. A
        // different waveform at the same length therefore needs a new harness.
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
        // Comes after the load, so the knob stands at the wanted position on the track just
        // opened.
        h->player->tick(position);
        return frame;
    }

    // A ready 600 s track with the loop 150–300 shown on a slider about a pixel per second wide.
    void loadWithLoop(bool enabled = true) {
        // The groove is a little narrower than the 640 pixels of the widget, so one pixel is about
        // one second of the 600 s track.
        slider->resize(640, slider->sizeHint().height());
        slider->setLoop(h->model->loop());
        loadReady(600);
        // The range is set after the load, when there is a track for it to lie in. The check at
        // the end makes sure that it was taken unchanged, since the tests compare with 150 and 300
        // exactly.
        h->model->loop().setRange(LoopRange{150, 300});
        h->model->loop().setEnabled(enabled);
        QVERIFY(h->model->loop().loop() == (LoopRange{150, 300}));
    }

    WaveformSlider* groove() { return slider->waveformSlider(); }
    // The point on the groove's centre line at `seconds`, `dx` pixels aside.
    QPoint pointAt(double seconds, qreal dx = 0) {
        // xAt() follows the span visible at the moment, so the same time gives another point while
        // the groove is zoomed. Rounding to whole pixels costs up to half a pixel.
        return QPoint(static_cast<int>(std::lround(groove()->xAt(seconds) + dx)),
                      groove()->height() / 2);
    }
    // Holds only for a 600 s track shown whole. While a bracket is held and the groove is zoomed,
    // a pixel is worth far less time.
    double secondsPerPixel() { return 600 / groove()->waveformRect().width(); }

    // Presses at `from`, moves to `to` in a few steps with the button held, releases there.
    void dragOnGroove(QPoint from, QPoint to) {
        auto* s = groove();
        QTest::mousePress(s, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 4; ++step) {
            const QPoint at = from + (to - from) * step / 4;
            // Built by hand so that the event says the left button is still held, and sent
            // straight to the groove, so it has been handled when sendEvent() returns.
            QMouseEvent move(QEvent::MouseMove, at, s->mapToGlobal(at), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(s, &move);
        }
        QTest::mouseRelease(s, Qt::LeftButton, {}, to);
    }

    // Matches the whole text, the ellipsis included, and gives nullptr when no entry has it.
    QAction* menuItem(QMenu& menu, const QString& text) {
        for (auto* item : menu.actions()) {
            if (item->text() == text)
                return item;
        }
        return nullptr;
    }

    // A song at 96 bpm in 4/4 with a beat of pick-up, a little behind the beat towards its end.
    static BeatGrid songGrid(double duration) {
        // At 96 bpm a beat lasts 60 / 96 = 0.625 s. The factor lengthens it by up to 2 % towards
        // the end, so the beats are not evenly spaced. The first beat, at 0.8 s, is the pick-up,
        // which is why the first bar begins at index 1.
        BeatGrid grid;
        for (double t = 0.8; t < duration - 1; t += 0.625 * (1 + 0.02 * t / duration))
            grid.beats.push_back(t);
        grid.firstBarBeat = 1;
        grid.bpm = 96;
        // High enough for the slider to draw the grid; drawsTheTracksGrid() lowers it to 0.1 to
        // have the grid refused.
        grid.confidence = 0.9;
        return grid;
    }

    // A song's waveform with its beats and bars, whole and zoomed.
    void saveGridShots() {
        const double duration = 214;
        // The slider from init() is built on the old harness's model and must be gone before h is
        // replaced in the loop.
        slider.reset();
        for (const bool zoomed : {false, true}) {
            h = std::make_unique<ViewModelHarness>();
            saveShots(
                zoomed ? QStringLiteral("seek-slider-grid-zoomed")
                       : QStringLiteral("seek-slider-grid"),
                [&] {
                    // The zoomed picture puts the knob at 61 s, the middle of the three seconds
                    // from 59.5 to 62.5 that are made visible below.
                    QWidget* frame = framed(duration, zoomed ? 61.0 : 80.0, duration, false);
                    frame->findChild<SeekSlider*>()->setGrid(h->model->grid());
                    h->model->grid().setDetected(songGrid(duration), false);
                    if (zoomed)
                        frame->findChild<WaveformSlider*>()->setVisibleSpan(std::pair{59.5, 62.5});
                    return frame;
                });
        }
    }

private slots:
    // Every test and every data row gets its own harness and slider, so loops, waveforms and
    // recorded seeks do not carry over.
    void init() {
        h = std::make_unique<ViewModelHarness>();
        slider = std::make_unique<SeekSlider>(h->model->player());
        slider->resize(400, 40);
        slider->show();
        QVERIFY(QTest::qWaitForWindowExposed(slider.get()));
    }

    void cleanup() {
        // The slider goes first because it is built on the model that h owns. In the picture tests
        // it is already null here, and resetting it again does nothing.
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
            // "loading" is this call with nothing after it: the load is neither finished nor
            // failed, so the state lasts until the check.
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
        // The form depends on the track's length, not on the position: 65 s reads 1:05 in a
        // ten-minute track and 0:01:05 in one of an hour. Exactly 3600 s already counts as long.
        QTest::newRow("minutes") << 600.0 << 65.0 << "1:05";
        QTest::newRow("start") << 600.0 << 0.0 << "0:00";
        QTest::newRow("an hour long") << 3600.0 << 65.0 << "0:01:05";
        // A length of 0 stands for unknown. The half second is not rounded up, so the clock stays
        // at 0:00.
        QTest::newRow("unknown length") << 0.0 << 0.5 << "0:00";
    }

    void accessibleValueIsTheClock() {
        QFETCH(double, duration);
        QFETCH(double, position);
        QFETCH(QString, value);
        loadReady(duration);
        player().seek(position);
        h->player->completeAllSeeks();
        // The interface belongs to Qt's accessibility cache, so the test does not delete it. The
        // same one is asked again after the scrub starts and must give the new value.
        auto* element = QAccessible::queryAccessibleInterface(slider->slider());
        QVERIFY(element);
        QCOMPARE(element->role(), QAccessible::Slider);
        QCOMPARE(element->text(QAccessible::Name), QStringLiteral("Playback position"));
        QCOMPARE(element->text(QAccessible::Value), value);
        // While scrubbing it follows the thumb.
        slider->handleEditingChanged(true);
        // Half of 600 s must read 5:00 though the player is still at 1:05. With an unknown length
        // the thumb stays at 0.
        slider->setScrubValue(duration > 0 ? duration / 2 : 0);
        QCOMPARE(element->text(QAccessible::Value),
                 TimeFormatting::clock(duration / 2, duration >= 3600));
        slider->handleEditingChanged(false);
    }

    void scrubbingWhilePlayingPausesAndResumesAtTheRelease() {
        loadReady();
        player().play();
        QVERIFY(player().isPlaying());

        // Starting the scrub pauses a playing track. The slider has to remember that it was
        // playing, since the release must start it again and the paused case below must stay
        // paused.
        slider->handleEditingChanged(true);
        QVERIFY(slider->isScrubbing());
        QVERIFY(!player().isPlaying());
        slider->setScrubValue(120);
        slider->setScrubValue(300);
        // The texts follow the thumb; nothing is sought yet.
        QCOMPARE(slider->positionLabel()->text(), QStringLiteral("5:00"));
        // The sign is the typographic minus, not a hyphen, and the comparison is exact. 600 - 300
        // leaves 5:00 on both sides.
        QCOMPARE(slider->remainingLabel()->text(), QStringLiteral("−5:00"));
        QVERIFY(h->player->seekTargets.empty());

        slider->handleEditingChanged(false);
        QVERIFY(!slider->isScrubbing());
        // The last thumb value is sought, not the 120 set on the way. Playback is checked only
        // after the seek has completed.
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
        // Three quarters of 100 s would be 75. The bounds are wide because grooveAt() goes by the
        // widget's width and the press may hold the knob off its centre.
        QVERIFY2(dragged > 60 && dragged < 90, qPrintable(QString::number(dragged)));
        QTest::mouseRelease(s, Qt::LeftButton, {}, grooveAt(0.75));
        QVERIFY(!slider->isScrubbing());
        // The button is released where the last move was, so the seek must equal the value shown
        // during the drag, with no tolerance.
        QCOMPARE(h->player->seekTargets.back(), dragged);
        h->player->completeAllSeeks();
        QVERIFY(player().isPlaying());
    }

    // The bounds map to the groove as the knob does: a bracket at each, the band between.
    void theLoopsPartsLieAtItsBoundsOnTheGroove_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qreal>("dx");
        QTest::addColumn<int>("part");
        using P = WaveformSlider::LoopPart;
        QTest::newRow("on the start") << 150.0 << 0.0 << int(P::start);
        // The grip reaches to both sides of a bound: 4 pixels off still counts as the bracket, 7
        // pixels outside no longer does.
        QTest::newRow("the start's grip, outside") << 150.0 << -4.0 << int(P::start);
        QTest::newRow("the start's grip, inside") << 150.0 << 4.0 << int(P::start);
        QTest::newRow("left of the start's grip") << 150.0 << -7.0 << int(P::none);
        QTest::newRow("on the end") << 300.0 << 0.0 << int(P::end);
        QTest::newRow("the end's grip, outside") << 300.0 << 4.0 << int(P::end);
        QTest::newRow("inside") << 225.0 << 0.0 << int(P::band);
        QTest::newRow("before") << 100.0 << 0.0 << int(P::none);
        QTest::newRow("after") << 400.0 << 0.0 << int(P::none);
        // The knob stands at 200 s, inside the band, and has precedence there: 3 pixels beside it
        // the loop reports no part, so a press scrubs instead of moving the loop.
        QTest::newRow("the knob inside the band") << 200.0 << 3.0 << int(P::none);
    }

    void theLoopsPartsLieAtItsBoundsOnTheGroove() {
        QFETCH(double, seconds);
        QFETCH(qreal, dx);
        QFETCH(int, part);
        loadWithLoop();
        h->player->tick(200); // the knob, inside the band
        QApplication::processEvents();
        const QRectF area = groove()->waveformRect();
        // 150 of 600 s is a quarter of the groove's width and 300 s is half, counted from the left
        // edge of waveformRect() and not of the widget.
        QCOMPARE(groove()->xAt(150), area.left() + area.width() / 4);
        QCOMPARE(groove()->xAt(300), area.left() + area.width() / 2);
        const QPointF at(groove()->xAt(seconds) + dx, area.center().y());
        QCOMPARE(int(groove()->loopPartAt(at)), part);
        // A grip is at least 8 pixels wide.
        QVERIFY(2 * WaveformSlider::kHandleReach >= 8);
    }

    // On: the brackets in the accent colour; off: still drawn, but not in the accent; none
    // without a loop.
    void theLoopIsDrawnOnTheGroove_data() {
        QTest::addColumn<QString>("state");
        QTest::newRow("on") << "on";
        QTest::newRow("off") << "off";
        QTest::newRow("none") << "none";
    }

    void theLoopIsDrawnOnTheGroove() {
        QFETCH(QString, state);
        slider->setWaveform(h->model->waveform());
        loadWithLoop(state == QLatin1String("on"));
        // The loop is set first and then cleared, so this row also shows that nothing of a drawn
        // loop stays behind.
        if (state == QLatin1String("none"))
            h->model->loop().clear();
        QApplication::processEvents();
        const QImage image = groove()->grab().toImage();
        // The grabbed image is in device pixels while the geometry is in logical ones. At a ratio
        // of 2 the point (10, 4) is read at (20, 8).
        const qreal ratio = image.devicePixelRatio();
        const QRectF area = groove()->waveformRect();
        const QColor background = groove()->palette().color(QPalette::Window);
        const QColor accent = Theme::accent(groove()->palette());
        auto pixel = [&](qreal x, qreal y) {
            return image.pixelColor(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
        };
        auto near = [](const QColor& a, const QColor& b) {
            // Twelve of 255 steps per channel leave room for blended edges.
            return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
                   std::abs(a.blue() - b.blue()) < 12;
        };
        // The start bracket's top serif, and the band's tint at the top edge, where no waveform is
        // drawn (nothing is known of it yet).
        const QColor bracket = pixel(groove()->xAt(150) + 1.5, area.top() + 0.5);
        // 225 s is midway between the bounds, so the tint is read clear of both brackets; 400 s
        // lies outside the loop and serves as the control.
        const QColor band = pixel(groove()->xAt(225), area.top() + 4);
        const QColor outside = pixel(groove()->xAt(400), area.top() + 4);
        QVERIFY(near(outside, background));
        if (state == QLatin1String("none")) {
            QVERIFY(near(bracket, background));
            QVERIFY(near(band, background));
        } else {
            QVERIFY(!near(bracket, background));
            // Compares two truths: the bracket has the accent colour exactly when the loop is on.
            // With the line above, a loop that is off must still be drawn, in another colour.
            QCOMPARE(near(bracket, accent), state == QLatin1String("on"));
            // Compared exactly and not with near(), because a faint tint may differ from the
            // background by less than near() lets pass.
            QVERIFY(band != background);
        }
    }

    // Each drag ends within a pixel of where it was released, or at the limit it ran into:
    // the track's ends and the shortest loop (50 ms).
    void draggingTheLoopMovesItOnRelease_data() {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::newRow("start later") << 150.0 << 200.0 << 200.0 << 300.0;
        QTest::newRow("start earlier") << 150.0 << 60.0 << 60.0 << 300.0;
        QTest::newRow("start before the track") << 150.0 << -50.0 << 0.0 << 300.0;
        // The shortest loop is 0.05 s, so a start dragged past the end at 300 stops at 299.95;
        // likewise an end dragged before the start stops at 150.05.
        QTest::newRow("start past the end") << 150.0 << 400.0 << 299.95 << 300.0;
        QTest::newRow("end later") << 300.0 << 420.0 << 150.0 << 420.0;
        QTest::newRow("end past the track") << 300.0 << 700.0 << 150.0 << 600.0;
        QTest::newRow("end before the start") << 300.0 << 20.0 << 150.0 << 150.05;
        // The band moves by the distance dragged, not to the pointer: 200 to 260 is +60, so
        // 150–300 becomes 210–360.
        QTest::newRow("the band later") << 200.0 << 260.0 << 210.0 << 360.0;
        QTest::newRow("the band earlier") << 200.0 << 120.0 << 70.0 << 220.0;
        // +380 would give 530–680. The band stops at the track's end with its length of 150 s
        // kept, which gives 450–600.
        QTest::newRow("the band past the end") << 200.0 << 580.0 << 450.0 << 600.0;
        QTest::newRow("the band before the start") << 200.0 << -80.0 << 0.0 << 150.0;
    }

    void draggingTheLoopMovesItOnRelease() {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(double, start);
        QFETCH(double, end);
        loadWithLoop();
        player().play();
        // Taken after the loop is set up and playback started, so that only writes caused by the
        // drag are counted. The spies are created here for the same reason.
        const auto engineWrites = h->player->loopWrites.size();
        QSignalSpy stored(&h->positions, &PlaybackPositionStore::recordsChanged);
        QSignalSpy preview(slider.get(), &SeekSlider::loopPreviewChanged);

        auto* s = groove();
        const QPoint pressAt = pointAt(from);
        // 200 is the only starting time in the rows that is not a bound, so it marks the drags of
        // the band.
        const bool bracket = from != 200;
        QTest::mousePress(s, Qt::LeftButton, {}, pressAt);
        // A bracket held zooms the groove to a few seconds about it, the bracket left in place;
        // the band moves on the whole file.
        const auto [spanFrom, spanTo] = s->visibleSpan();
        if (bracket) {
            // The span must have the zoom's length, lie inside the track and contain the bracket,
            // and the bracket must stay under the pointer to within a pixel; otherwise the loop
            // would jump at the press.
            QVERIFY(std::abs(spanTo - spanFrom - WaveformSlider::kZoomSeconds) < 1e-9);
            QVERIFY(spanFrom >= 0 && spanTo <= 600 && spanFrom < from && from < spanTo);
            QVERIFY(std::abs(s->xAt(from) - pressAt.x()) <= 1);
        } else {
            QVERIFY(spanFrom == 0 && spanTo == 600);
        }
        // The target in the groove's scale while the drag runs.
        const QPoint releaseAt = pointAt(to);
        // In the zoomed scale a target such as 400 s lies far outside the widget. The events go
        // directly to the groove, so they arrive there all the same.
        for (int step = 1; step <= 4; ++step) {
            const QPoint at = pressAt + (releaseAt - pressAt) * step / 4;
            QMouseEvent move(QEvent::MouseMove, at, s->mapToGlobal(at), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(s, &move);
            // Shown while dragging, applied only on release.
            QVERIFY(s->isDraggingLoop());
            QVERIFY(h->model->loop().loop() == (LoopRange{150, 300}));
        }
        QVERIFY(!preview.isEmpty());
        QTest::mouseRelease(s, Qt::LeftButton, {}, releaseAt);
        // The release also ends the zoom, and the whole file is visible again.
        QVERIFY(s->visibleSpan() == (std::pair{0.0, 600.0}));

        const auto loop = h->model->loop().loop();
        QVERIFY(loop);
        // The press and the release each fall within half a pixel; the bound on a round step.
        const double pixel = 1.5 * secondsPerPixel();
        // Measured in pixels of the whole file, about a second and a half. That is what the band's
        // drags need; the brackets, moved while zoomed, land much closer.
        QVERIFY2(std::abs(loop->start - start) <= pixel && std::abs(loop->end - end) <= pixel,
                 qPrintable(QStringLiteral("%1–%2").arg(loop->start).arg(loop->end)));
        // At a limit, exactly there.
        if (start == 0 || start == 299.95)
            QCOMPARE(loop->start, start);
        if (end == 600 || end == 150.05)
            QCOMPARE(loop->end, end);
        // Moving the band must not change the length, not even by the rounding of the two bounds.
        if (from == 200)
            QVERIFY(std::abs(loop->length() - 150) < 1e-9);
        QVERIFY(h->model->loop().isEnabled());
        // One change for the engine and for the stored record, whatever the drag's length.
        QCOMPARE(h->player->loopWrites.size(), engineWrites + 1);
        QCOMPARE(stored.size(), 1);
        // The readout followed the drag and let go at the end.
        QVERIFY(!preview.constLast().at(0).value<std::optional<LoopRange>>());
        // The last emission carries no range, so the one before it holds the final preview, which
        // must equal the loop that was applied.
        QVERIFY(preview.at(preview.size() - 2).at(0).value<std::optional<LoopRange>>() == loop);
        // Nothing was sought and playback went on.
        QVERIFY(h->player->seekTargets.empty());
        QVERIFY(player().isPlaying());
        QVERIFY(!slider->isScrubbing());
    }

    // With a beat grid a bracket dropped within a few pixels of a beat lands on it; farther
    // away, or without a grid, where it was dropped. Beats every half second; the groove is
    // zoomed to three seconds while a bracket is held, about 5 ms a pixel.
    void draggedBracketsLandOnANearBeat_data() {
        QTest::addColumn<bool>("withGrid");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        // The beat it lands on; none: where it was dropped.
        QTest::addColumn<std::optional<double>>("beat");
        // 301.02 is 20 ms from the beat at 301, about 4 pixels at 5 ms each, and is pulled onto
        // it. 301.15 is 150 ms away, about 30 pixels, and is left where it was dropped.
        QTest::newRow("end near a beat") << true << 300.0 << 301.02 << std::optional(301.0);
        QTest::newRow("start near a beat") << true << 150.0 << 149.48 << std::optional(149.5);
        QTest::newRow("end away from a beat") << true << 300.0 << 301.15 << std::optional<double>();
        QTest::newRow("end without a grid") << false << 300.0 << 301.02 << std::optional<double>();
    }

    void draggedBracketsLandOnANearBeat() {
        QFETCH(bool, withGrid);
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(std::optional<double>, beat);
        loadWithLoop();
        if (withGrid) {
            BeatGrid grid;
            // 1201 beats, from 0 to 600 s inclusive, so that every bound in the rows has beats
            // around it.
            for (int i = 0; i <= 1200; ++i)
                grid.beats.push_back(0.5 * i);
            grid.confidence = 0.9;
            // The grid is handed to the loop controller. The slider's own setGrid(), which is for
            // drawing, is not called, so snapping does not depend on the grid being shown.
            h->model->loop().setBeatGrid(grid);
        }
        auto* s = groove();
        QTest::mousePress(s, Qt::LeftButton, {}, pointAt(from));
        // Worked out after the press, because the press zooms the groove. In the scale of the
        // whole file 20 ms would be lost in the rounding to a pixel.
        const QPoint releaseAt = pointAt(to);
        QMouseEvent move(QEvent::MouseMove, releaseAt, s->mapToGlobal(releaseAt), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(s, &move);
        QTest::mouseRelease(s, Qt::LeftButton, {}, releaseAt);
        const auto loop = h->model->loop().loop();
        QVERIFY(loop);
        const double moved = from == 150 ? loop->start : loop->end;
        if (beat) {
            // Exact: a bracket that snaps takes the beat's own time, not the time of the nearest
            // pixel.
            QCOMPARE(moved, *beat);
        } else {
            // Within a pixel of the drop, and on no beat.
            QVERIFY2(std::abs(moved - to) <= 0.01, qPrintable(QString::number(moved)));
            // Rounding twice the time and halving it gives the nearest half second, which is the
            // nearest beat: 301.15 becomes 602.3, then 602, then 301.
            QVERIFY(moved != std::round(moved * 2) / 2);
        }
    }

    // A plain click seeks, in the band as outside it; the knob in the band still scrubs.
    void clicksOnTheGrooveStillSeek_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("moveBy");
        QTest::newRow("before the loop") << 100.0 << 0;
        QTest::newRow("after the loop") << 450.0 << 0;
        QTest::newRow("in the band") << 225.0 << 0;
        // A press on the band could begin a move of the loop. Two pixels are below the drag
        // threshold, so the release still counts as a click.
        QTest::newRow("in the band, a tremble") << 225.0 << 2;
        QTest::newRow("the knob in the band, dragged") << 200.0 << 40;
    }

    void clicksOnTheGrooveStillSeek() {
        QFETCH(double, seconds);
        QFETCH(int, moveBy);
        loadWithLoop();
        // Puts the knob at 200 s for the last row, where the press on it must scrub although the
        // band lies under it.
        h->player->tick(200);
        QApplication::processEvents();
        const QPoint from = pointAt(seconds);
        const QPoint to = from + QPoint(moveBy, 0);
        dragOnGroove(from, to);
        h->player->completeAllSeeks();
        // Neither a click in the band nor a drag of the knob through it may change the loop.
        QVERIFY(h->model->loop().loop() == (LoopRange{150, 300}));
        QVERIFY(!h->player->seekTargets.empty());
        // A tremble below the drag threshold is a click where the press was.
        const QPoint seekAt = moveBy < WaveformSlider::kDragThreshold ? from : to;
        // A mouse position names a whole pixel; the half added takes the time at its middle. The
        // seek may differ from it by up to one pixel's worth of seconds.
        const double target = groove()->secondsAt(seekAt.x() + 0.5);
        QVERIFY2(std::abs(h->player->seekTargets.back() - target) <= secondsPerPixel(),
                 qPrintable(QString::number(h->player->seekTargets.back())));
    }

    // The context menu's bounds are at the time under the pointer, by the rules of the keys.
    void theContextMenuSetsTheBoundsAtThePointer() {
        slider->resize(640, slider->sizeHint().height());
        slider->setLoop(h->model->loop());
        const QStringList texts{QStringLiteral("Set Loop Start Here"),
                                QStringLiteral("Set Loop End Here"), QStringLiteral("Clear Loop")};
        {
            // The menu exists before any file is open, with its loop entries disabled instead of
            // left out.
            auto menu = slider->loopMenu(pointAt(0));
            for (const QString& text : texts) // no file
                QVERIFY(!menuItem(*menu, text)->isEnabled());
        }
        loadReady(600);
        h->player->tick(30); // the position heard is not what counts
        const double pixel = secondsPerPixel();
        // Builds a new menu for each choice, so that what is enabled reflects the loop as the
        // choice before left it. The check for enabled matters because triggering a disabled
        // action does nothing, and the test would fail later at a less telling place.
        auto choose = [&](double seconds, const QString& text) {
            auto menu = slider->loopMenu(pointAt(seconds));
            QAction* item = menuItem(*menu, text);
            QVERIFY(item);
            QVERIFY(item->isEnabled());
            item->trigger();
        };
        {
            auto menu = slider->loopMenu(pointAt(100));
            QVERIFY(menuItem(*menu, texts[0])->isEnabled());
            QVERIFY(!menuItem(*menu, texts[2])->isEnabled()); // no loop to clear
        }
        // With no loop yet, the start alone makes one from 100 s to the track's end, and it stays
        // off. Setting the end at 200 s afterwards completes the loop and turns it on.
        choose(100, texts[0]);
        auto loop = h->model->loop().loop();
        QVERIFY(loop);
        QVERIFY(std::abs(loop->start - 100) <= pixel);
        QCOMPARE(loop->end, 600.0); // until an end is set, the track's
        QVERIFY(!h->model->loop().isEnabled());

        choose(200, texts[1]);
        loop = h->model->loop().loop();
        QVERIFY(std::abs(loop->start - 100) <= pixel && std::abs(loop->end - 200) <= pixel);
        QVERIFY(h->model->loop().isEnabled());
        QCOMPARE(slider->slider()->accessibleDescription(),
                 QStringLiteral("Loop %1, on").arg(LoopRangeParser::name(*loop)));

        // An end before the start is refused, as B is there.
        QSignalSpy alert(h->model.get(), &PlayerViewModel::alertSoundRequested);
        // 50 s is before the start at 100 s. The refusal shows only as one request for the alert
        // sound; the loop stays as it was.
        choose(50, texts[1]);
        QCOMPARE(alert.size(), 1);
        QVERIFY(h->model->loop().loop() == loop);

        // Clearing goes by the loop and not by the pointer, so it works at 400 s, outside the
        // range.
        choose(400, texts[2]);
        QVERIFY(!h->model->loop().loop());
        QVERIFY(slider->slider()->accessibleDescription().isEmpty());
        QVERIFY(h->player->seekTargets.empty());
    }

    // Playing ticks 20 times a second; an hour on a few hundred pixels moves the knob a pixel
    // every few seconds, and only then is the groove drawn again, around the knob alone.
    void ticksRepaintOnlyWhereTheKnobMoves() {
        loadReady(3600);
        // Notes the rectangle of each paint event and returns false, so the groove still paints as
        // usual.
        struct PaintLog : QObject {
            QList<QRect> rects;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Paint)
                    rects << static_cast<QPaintEvent*>(event)->rect();
                return false;
            }
        } log;
        // Starts just right of a pixel's left edge. The groove has fewer than 400 pixels for 3600
        // s, so a pixel is worth more than 9 s, and the 20 ticks, one second in all, move the knob
        // by about a ninth of a pixel at most.
        const double start = groove()->secondsAt(std::floor(groove()->xAt(1800)) + 0.1);
        h->player->tick(start);
        // Lets the repaints caused by the load and the first tick finish before the log is
        // installed; they would otherwise be counted against the ticks.
        QTest::qWait(50);
        groove()->installEventFilter(&log);
        for (int i = 1; i <= 20; ++i) {
            h->player->tick(start + 0.05 * i);
            QCoreApplication::processEvents();
        }
        QTest::qWait(50);
        QVERIFY2(log.rects.isEmpty(), "a tick that leaves the knob on its pixel repainted");
        h->player->tick(start + 60);
        QTRY_VERIFY(!log.rects.isEmpty());
        for (const QRect& rect : std::as_const(log.rects)) {
            // A repaint of the whole groove would be just as wide as the widget. A quarter leaves
            // room for the knob's old and new places in one rectangle.
            QVERIFY2(rect.width() < groove()->width() / 4,
                     qPrintable(QStringLiteral("repainted %1 px of %2")
                                    .arg(rect.width())
                                    .arg(groove()->width())));
        }
        groove()->removeEventFilter(&log);
    }

    void unknownDurationKeepsTheValueInsideZeroToOne() {
        h->model->open(h->makeFile(QStringLiteral("a.mp3")));
        QVERIFY(h->finishLoad(0));
        // A range from 0 to 0 would leave the slider nothing to divide by or move along, so an
        // unknown length counts as one second. The value 5 is clamped to it, and the widget, which
        // counts in steps, stands at the steps of one second.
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
        // One coarse point, at 300 s, is enough to switch from the plain groove to the waveform.
        QVERIFY(h->waveform->deliverLast(FakeWaveformSource::coarse({{300, 20000}})));
        QVERIFY(waveform->showsWaveform());
        QVERIFY(h->waveform->deliverLast(FakeWaveformSource::failed()));
        QVERIFY(!waveform->showsWaveform()); // unreadable for peaks: the plain groove
    }

    void playedPartIsAccentColouredAndMirrored() {
        slider->resize(600, slider->sizeHint().height());
        // The exact peaks cover all 100 s, so with the knob at 50 s the colours at 20 s and 80 s
        // differ by what was played and not by how well the peaks are known.
        loadWithWaveform(100, 100);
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
        // Two pixels above and below the centre line are near enough to it to hit the waveform at
        // this column.
        QVERIFY(isAccent(played, middle - 2));
        QVERIFY(isAccent(played, middle + 2));
        QVERIFY(!isAccent(unplayed, middle - 2));
        // Mirrored about the centre line: the same colours at the same distance above and below
        // (away from the knob).
        const qreal centre = area.center().y() * ratio;
        for (int x = qRound(area.left()) + 2; x < area.right() - 2; x += 7) {
            // The knob is drawn over the waveform at 50 s, so the columns within 12 pixels of it
            // are left out.
            if (std::abs(x - waveform->xAt(50)) < 12)
                continue;
            // The distance d runs in device pixels, hence the ratio in the limit, while x is
            // logical and is scaled below. Starting at 1.5 skips the centre line itself.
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
        const double pixel = 3600 / area.width();
        // The end of the track falls on the right edge, which is just outside the last pixel; half
        // a pixel less keeps the pointer on the groove.
        const QPoint at(
            static_cast<int>(std::min(area.left() + fraction * area.width(), area.right() - 0.5)),
            static_cast<int>(area.center().y()));
        // The tooltip event is sent directly, so the test need not wait for the hover delay.
        QHelpEvent help(QEvent::ToolTip, at, waveform->mapToGlobal(at));
        QApplication::sendEvent(waveform, &help);
        const QString shown = QToolTip::text();
        QCOMPARE(shown, waveform->timeTextAt(at.x()));
        const double seconds = waveform->secondsAt(at.x() + 0.5);
        QVERIFY2(std::abs(seconds - fraction * 3600) <= pixel, qPrintable(shown));
        // Only the two ends are compared as text. An hour on at most 601 pixels makes a pixel
        // worth about 6 s or more, so at a third of the way the clock may differ from 0:20:00 by
        // several seconds.
        if (fraction == 0 || fraction == 1)
            QCOMPARE(shown, text);

        // A click there goes where the tooltip said, to within a pixel.
        QTest::mouseClick(waveform, Qt::LeftButton, {}, at);
        h->player->completeAllSeeks();
        QVERIFY(!h->player->seekTargets.empty());
        QVERIFY2(
            std::abs(h->player->seekTargets.back() - seconds) <= pixel,
            qPrintable(QStringLiteral("%1 vs %2").arg(h->player->seekTargets.back()).arg(seconds)));
        // Tooltips are shared by the whole application; hiding it keeps this row's text from being
        // read in the next.
        QToolTip::hideText();
    }

    void shots() {
        // Pictures are made only on request; without it the test is reported as skipped, not as
        // passed.
        if (!wantsShots()) {
            QSKIP("LENTARA_SCREENSHOT_DIR not set");
        }
        const double duration = 2537;
        slider.reset();
        struct Shot {
            const char* name;
            double exactSeconds;
            bool failed;
            bool zoomed;
        };
        // In the first shot the exact peaks end at 1600 of 2537 s and coarse ones fill the rest.
        // The last shot delivers a failure, which leaves the plain groove, so its number of exact
        // seconds is not used.
        for (const Shot& shot : {Shot{"seek-slider-waveform-computing", 1600, false, false},
                                 Shot{"seek-slider-waveform-complete", duration, false, false},
                                 Shot{"seek-slider-waveform-zoomed", duration, false, true},
                                 Shot{"seek-slider-plain", 0, true, false}}) {
            // framed() skips the load when the length is unchanged, and all four shots have the
            // same one. A new harness makes each shot load its own waveform.
            h = std::make_unique<ViewModelHarness>();
            saveShots(QString::fromUtf8(shot.name), [&] {
                QWidget* frame =
                    framed(duration, shot.zoomed ? 602.4 : 1062.4, shot.exactSeconds, shot.failed);
                if (shot.zoomed)
                    frame->findChild<WaveformSlider*>()->setVisibleSpan(std::pair{601.0, 604.0});
                return frame;
            });
        }
        saveGridShots();
    }

    // The slider draws the open track's corrected grid, and none without a steady beat.
    void drawsTheTracksGrid() {
        slider->setGrid(h->model->grid());
        loadReady(214);
        // An open track without a detected grid has nothing to draw; the grid appears when the
        // detection is set, with no reload.
        QVERIFY(!groove()->beatGrid());
        h->model->grid().setDetected(songGrid(214), false);
        QVERIFY(groove()->beatGrid());
        QCOMPARE(groove()->beatGrid()->beats, songGrid(214).beats);
        h->model->grid().halfTempo();
        // Half the tempo leaves every other beat. The integer division matches this for an even
        // number of beats.
        QCOMPARE(groove()->beatGrid()->beats.size(), songGrid(214).beats.size() / 2);
        BeatGrid unsteady = songGrid(214);
        // The same beats with a confidence of 0.1: the grid is withheld for the confidence alone,
        // and the one drawn before goes away.
        unsteady.confidence = 0.1;
        h->model->grid().setDetected(unsteady, false);
        QVERIFY(!groove()->beatGrid());
    }

    // Bar numbers are shown every 1, 2, 4… bars, so that they never come closer than a label.
    void barNumbersAreThinnedToTheirWidth_data() {
        QTest::addColumn<double>("barWidth");
        QTest::addColumn<double>("labelWidth");
        QTest::addColumn<int>("step");
        QTest::newRow("room for each") << 40.0 << 12.0 << 1;
        QTest::newRow("just room") << 18.0 << 12.0 << 1;
        // The step doubles until the numbers have room. At 18 pixels a bar a label of 12 fits on
        // each, at 17 it does not, so every second bar is numbered, 34 pixels apart. At 3.2 pixels
        // a step of 4 gives 12.8, still too little, and 8 gives 25.6.
        QTest::newRow("every second") << 17.0 << 12.0 << 2;
        QTest::newRow("whole song") << 3.2 << 12.0 << 8;
        // Even a label without width needs some room: steps of 2 would put the numbers 4 pixels
        // apart, steps of 4 put them 8 apart.
        QTest::newRow("tiny labels still spaced") << 2.0 << 0.0 << 4;
    }

    void barNumbersAreThinnedToTheirWidth() {
        QFETCH(double, barWidth);
        QFETCH(double, labelWidth);
        QFETCH(int, step);
        QCOMPARE(BeatGridPainter::barStep(barWidth, labelWidth), step);
    }

    void clockTextsUseHoursForLongTracks_data() {
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("position");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        // 600 - 65 = 535 s, which is 8:55.
        QTest::newRow("short") << 600.0 << 65.0 << "1:05"
                               << "−8:55";
        // 3750 - 303 = 3447 s, which is 57:27. The track is longer than an hour, so both texts
        // carry the hour although it is zero in each.
        QTest::newRow("long") << 3750.0 << 303.0 << "0:05:03"
                              << "−0:57:27";
    }

    void clockTextsUseHoursForLongTracks() {
        QFETCH(double, duration);
        QFETCH(double, position);
        QFETCH(QString, left);
        QFETCH(QString, right);
        loadReady(duration);
        // The position is set by scrubbing, so both labels are checked without a tick or a seek.
        slider->handleEditingChanged(true);
        slider->setScrubValue(position);
        QCOMPARE(slider->positionLabel()->text(), left);
        QCOMPARE(slider->remainingLabel()->text(), right);
    }
};

// Runs each private slot as a test, with init() and cleanup() around it and the _data functions as
// sources of rows. The .moc include is needed for the Q_OBJECT class defined in this file.
QTEST_MAIN(SeekSliderTest)
#include "SeekSliderTest.moc"
