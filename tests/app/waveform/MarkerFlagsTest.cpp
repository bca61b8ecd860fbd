// SPDX-License-Identifier: GPL-3.0-or-later
// The markers' flags on the groove: a drag is applied once, on release, and does not seek; the
// hover tip names the marker and its time; double-click (and F2's request) edits the name in
// place, Escape leaving it; the flag's menu renames and deletes; elsewhere the menu adds one.
#include "waveform/SeekSlider.h"

#include "ViewModelHarness.h"
#include "loop/LoopController.h"
#include "markers/TrackMarkers.h"
#include "waveform/WaveformSlider.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace lentara;
using namespace lentara::testing_support;

// Sends mouse and key events to a slider wired to a harness's model, then checks the marker list,
// the change signal and the player's recorded seeks. init() gives each test a 600 s track with a
// marker named "Verse" at 100 s (index 0) and an unnamed one at 300 s (index 1), and the tests
// count on those indices. Pointer positions come from the groove's own geometry rather than from
// fixed pixels.
class MarkerFlagsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ViewModelHarness> h;
    // Built on objects of h's model, so it must go before h. cleanup() resets the two in that
    // order, and the order of declaration gives the same.
    std::unique_ptr<SeekSlider> slider;

    WaveformSlider* groove() { return slider->waveformSlider(); }
    TrackMarkers& markers() { return h->model->markers(); }
    QPoint headOf(int index) {
        return groove()->markerHead(index).center().toPoint() + QPoint(0, 0);
    }
    QAction* item(QMenu& menu, const QString& text) {
        for (auto* action : menu.actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

private slots:
    void init() {
        h = std::make_unique<ViewModelHarness>();
        slider = std::make_unique<SeekSlider>(h->model->player());
        slider->setLoop(h->model->loop());
        slider->setMarkers(markers());
        slider->resize(640, slider->sizeHint().height());
        slider->show();
        QVERIFY(QTest::qWaitForWindowExposed(slider.get()));
        h->model->open(h->makeFile(QStringLiteral("a.mp3")));
        QVERIFY(h->finishLoad(600));
        h->player->completeAllSeeks();
        markers().addAt(100);
        markers().addAt(300);
        markers().rename(0, QStringLiteral("Verse"));
        QApplication::processEvents();
    }

    void cleanup() {
        slider.reset();
        h.reset();
    }

    void aDraggedFlagMovesItsMarkerOnceOnRelease() {
        QSignalSpy changes(&markers(), &TrackMarkers::changed);
        // Compared as a count before and after, so the test does not depend on whether init() left
        // seeks in the list.
        const size_t seeks = h->player->seekTargets.size();
        const QPoint from = headOf(0);
        // Keeps the distance between the flag's centre and the marker's own x, so that the marker
        // itself, not the middle of its flag, ends at 200 s.
        const QPoint to(static_cast<int>(groove()->xAt(200) + (from.x() - groove()->xAt(100))),
                        from.y());
        QTest::mousePress(groove(), Qt::LeftButton, {}, from);
        for (int step = 1; step <= 5; ++step) {
            const QPoint at = from + (to - from) * step / 5;
            QMouseEvent move(QEvent::MouseMove, at, groove()->mapToGlobal(at), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(groove(), &move);
            QVERIFY(groove()->isDraggingMarker());
        }
        QCOMPARE(changes.count(), 0);
        QTest::mouseRelease(groove(), Qt::LeftButton, {}, to);
        QCOMPARE(changes.count(), 1);
        // About 600 s lie on at most 640 pixels, so whole-pixel mouse positions can miss the
        // target by up to about a second.
        QVERIFY(std::abs(markers().list().at(0).seconds - 200) <= 1.0);
        QCOMPARE(markers().list().displayName(0), QStringLiteral("Verse"));
        QCOMPARE(h->player->seekTargets.size(), seeks);
        // A press that does not move is no drag.
        QTest::mouseClick(groove(), Qt::LeftButton, {}, headOf(1));
        QCOMPARE(changes.count(), 1);
    }

    void theTipNamesTheMarkerAndItsTime() {
        QCOMPARE(groove()->hoverTextAt(headOf(0)), QStringLiteral("Verse \u00B7 1:40"));
    }

    void aDoubleClickRenamesInPlace() {
        QTest::mouseDClick(groove(), Qt::LeftButton, {}, headOf(1));
        QLineEdit* editor = groove()->renameEditor();
        QVERIFY(editor);
        // The marker at index 1 has no name of its own and is shown by its number, counted from
        // one. Typing "Solo" must replace this text, not add to it.
        QCOMPARE(editor->text(), QStringLiteral("Marker 2"));
        QTest::keyClicks(editor, QStringLiteral("Solo"));
        QTest::keyClick(editor, Qt::Key_Return);
        QVERIFY(!groove()->renameEditor());
        QCOMPARE(markers().list().displayName(1), QStringLiteral("Solo"));
        // F2's request opens the same editor; Escape keeps the name.
        h->player->tick(310);
        // Playback stands at 310 s, ten seconds past the second marker, and that is the one the
        // request picks.
        markers().renameHere();
        editor = groove()->renameEditor();
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("Nope"));
        QTest::keyClick(editor, Qt::Key_Escape);
        QCOMPARE(markers().list().displayName(1), QStringLiteral("Solo"));
    }

    void theFlagsMenuRenamesAndDeletesAndTheGroovesAddsOne() {
        auto menu = slider->menuAt(headOf(0));
        QVERIFY(menu);
        QVERIFY(item(*menu, QStringLiteral("Rename Marker\u2026")));
        // Deleting the marker at 100 s moves the one at 300 s to index 0, so the marker added at
        // 450 s is looked for at index 1.
        item(*menu, QStringLiteral("Delete Marker"))->trigger();
        QCOMPARE(markers().list().size(), 1);
        const QPoint empty(static_cast<int>(groove()->xAt(450)), groove()->height() / 2);
        auto other = slider->menuAt(empty);
        QVERIFY(item(*other, QStringLiteral("Set Loop Start Here")));
        item(*other, QStringLiteral("Add Marker Here"))->trigger();
        QCOMPARE(markers().list().size(), 2);
        QVERIFY(std::abs(markers().list().at(1).seconds - 450) <= 1.0);
    }
};

// Supplies main() with an application object. The .moc include has to follow, because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(MarkerFlagsTest)
#include "MarkerFlagsTest.moc"
