// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/MainPlayerView.h"

#include "MainWindow.h"
#include "ViewModelHarness.h"
#include "commands/ArrowKeyRouter.h"
#include "commands/AudioFileOpener.h"
#include "commands/PlayerCommands.h"
#include "loop/LoopController.h"
#include "loop/LoopRangeParser.h"
#include "notes/NotesPanel.h"
#include "player/JumpToField.h"
#include "player/LoopReadout.h"
#include "speed/PitchControl.h"
#include "speed/SpeedControl.h"
#include "time/TimeFormatting.h"
#include "tracklist/TrackListPanel.h"
#include "waveform/SeekSlider.h"
#include "waveform/WaveformSlider.h"

#include <QAccessible>
#include <QDragEnterEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QTest>

#include <cmath>
#include <memory>

using namespace lentara;
using namespace lentara::testing_support;

// Tests the player view inside a real main window, over the harness's model and fake player. Most
// tests open a file, finish or fail its load by hand, act through the mouse, keys, drops or the
// model, and then compare what the view shows with what the model holds. Opening a file and its
// becoming ready are separate steps, so the view can be checked between them. Geometry may settle
// after an event-loop turn, hence the waiting checks around resizing, hiding and splitter moves.
class MainPlayerViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ViewModelHarness> h;
    // Holds the view as its content. The view works on the harness's model, so the window has to
    // be reset before the harness.
    std::unique_ptr<MainWindow> window;
    MainPlayerView* view = nullptr;

    PlayerViewModel& model() { return *h->model; }

    // Waits until the window is exposed, because visibility and geometry mean little before that.
    void makeWindow() {
        window = std::make_unique<MainWindow>();
        view = new MainPlayerView(*h->model);
        window->setContentWidget(view);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // Starts loading and leaves it pending: the test goes on with finishLoad or failLoad, or
    // checks the view as it is. The URL is returned for comparing paths.
    QUrl open(const QString& name) {
        const QUrl url = h->makeFile(name);
        model().open(url);
        return url;
    }

    // Plays a drag over the middle of the view by sending the events directly. Without a drop it
    // returns whether the enter was accepted and leaves the view in its hover state, which a test
    // can then look at or end with a leave event. With a drop it returns whether the drop was
    // accepted.
    bool drag(const QList<QUrl>& urls, bool drop) {
        QMimeData data;
        data.setUrls(urls);
        const QPoint centre = view->rect().center();
        QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &enter);
        if (!drop) {
            return enter.isAccepted();
        }
        QDropEvent dropEvent(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton,
                             Qt::NoModifier);
        QApplication::sendEvent(view, &dropEvent);
        return dropEvent.isAccepted();
    }

private slots:
    void init() {
        h = std::make_unique<ViewModelHarness>();
        makeWindow();
    }

    void cleanup() {
        // The presenter is static and may hold references to a finished test's local variables, so
        // it is cleared before anything else runs.
        AudioFileOpener::setPresenter({});
        window.reset();
        h.reset();
    }

    void emptyStateAtStart() {
        QVERIFY(!view->showsLoadedPlayer());
        // With no track, the title falls back to the application's name and the window stands for
        // no file.
        QCOMPARE(window->windowTitle(), QStringLiteral("Lentara"));
        QCOMPARE(window->windowFilePath(), QString());
        // The metronome has two places: the corner while the view is empty, and the header once a
        // track is there.
        QVERIFY(view->cornerMetronome()->isVisible());
        QVERIFY(!view->trackListToggle()->isVisible());
        QCOMPARE(view->emptyState()->accessibleName(),
                 QStringLiteral("No audio file open. Drop an audio file here, or press Ctrl+O "
                                "to open one."));
        QCOMPARE(view->emptyState()->openButton()->text(), QStringLiteral("Open…"));
    }

    void theJumpFieldDoesNotTakeTheFirstFocus() {
        open(QStringLiteral("a.mp3"));
        QVERIFY(h->finishLoad());
        window->activateWindow();
        // Before the window is active nothing has the focus, and the checks below would pass
        // without proving anything.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QVERIFY(!view->jumpToField()->lineEdit()->hasFocus());
        QVERIFY(!model().isJumpFieldFocused());
    }

    void openButtonOpensTheChosenFile() {
        const QUrl chosen = h->makeFile(QStringLiteral("chosen.mp3"));
        int calls = 0;
        // Takes the place of the file dialog, which would otherwise wait for a user. The counter
        // shows that one click asks once.
        AudioFileOpener::setPresenter([&](QWidget*) {
            ++calls;
            return std::optional<QUrl>(chosen);
        });
        QTest::mouseClick(view->emptyState()->openButton(), Qt::LeftButton);
        QCOMPARE(calls, 1);
        // The chosen path reached the loader; the load itself is not finished here.
        QCOMPARE(h->lastProbedPath(), chosen.toLocalFile());
    }

    void cancelledOpenChangesNothing() {
        // An empty optional is how a cancelled dialog answers.
        AudioFileOpener::setPresenter([](QWidget*) { return std::optional<QUrl>(); });
        QTest::mouseClick(view->emptyState()->openButton(), Qt::LeftButton);
        QVERIFY(!model().player().track());
        QVERIFY(!view->showsLoadedPlayer());
    }

    void aTrackShowsTheLoadedPlayerAndNamesTheWindow() {
        // The load is left pending: the player page and the window title must appear as soon as
        // there is a track, not when it is ready.
        const QUrl url = open(QStringLiteral("Lesson 4.mp3"));
        QVERIFY(view->showsLoadedPlayer());
        QCOMPARE(window->windowTitle(), QStringLiteral("Lesson 4.mp3"));
        QCOMPARE(window->windowFilePath(), url.toLocalFile());
        QCOMPARE(view->titleLabel()->toolTip(), url.toLocalFile());
        // No artist, no metadata: the second line is one space and keeps its height.
        QCOMPARE(view->subtitleLabel()->text(), QStringLiteral(" "));
        QVERIFY(view->subtitleLabel()->height() > 0);
        // The metronome changes places with the page: the corner one goes as the header one comes.
        QVERIFY(!view->cornerMetronome()->isVisible());
        QVERIFY(view->headerMetronome()->isVisible());
        QVERIFY(view->trackListToggle()->isVisible());

        // Closing must undo both the page and the window's title and path, or the window would go
        // on naming a closed file.
        model().player().closeFile();
        QVERIFY(!view->showsLoadedPlayer());
        QCOMPARE(window->windowTitle(), QStringLiteral("Lentara"));
        QCOMPARE(window->windowFilePath(), QString());
    }

    void aFailedLoadKeepsThePlayerWithTheMessage() {
        open(QStringLiteral("broken.mp3"));
        // A failed load keeps its track, so the view stays on the player page, where the status
        // line can tell what went wrong, instead of going back to the empty state.
        QVERIFY(h->failLoad());
        QVERIFY(view->showsLoadedPlayer());
        QCOMPARE(window->windowTitle(), QStringLiteral("broken.mp3"));
        QCOMPARE(view->statusLine()->kind(), StatusLine::Kind::failure);
        QCOMPARE(view->statusLine()->symbol(), QStringLiteral("exclamationmark.triangle.fill"));
        QCOMPARE(view->statusLine()->text(), model().player().loadState().message());
        // Equal to the model's message is not enough: two empty texts would be equal as well.
        QVERIFY(!view->statusLine()->text().isEmpty());
    }

    void aJumpErrorHidesANoticeUntilItIsCleared() {
        open(QStringLiteral("a.mp3"));
        QVERIFY(h->finishLoad(600));
        QCOMPARE(view->statusLine()->kind(), StatusLine::Kind::none);
        // 20:00 is 1200 s in a track of 600 s. The text is a valid time, so this gives a passing
        // notice and not a jump error.
        model().setJumpText(QStringLiteral("20:00"));
        model().submitJump(false);
        h->player->completeAllSeeks();
        QVERIFY(model().player().transientMessage());
        QCOMPARE(view->statusLine()->kind(), StatusLine::Kind::notice);
        QCOMPARE(view->statusLine()->symbol(), QStringLiteral("info.circle"));
        // Kept to show later that the very same notice comes back.
        const QString notice = view->statusLine()->text();

        model().setJumpText(QStringLiteral("nonsense"));
        // Text that is no time sets a jump error, which takes the line while the notice waits
        // behind it.
        model().submitJump(true);
        QCOMPARE(view->statusLine()->kind(), StatusLine::Kind::jumpError);
        QCOMPARE(view->statusLine()->symbol(), QStringLiteral("exclamationmark.circle.fill"));
        QCOMPARE(view->statusLine()->text(), *model().jumpError());

        // Clears the error; the notice below it was never dropped, just covered.
        model().cancelJumpEditing();
        QCOMPARE(view->statusLine()->kind(), StatusLine::Kind::notice);
        QCOMPARE(view->statusLine()->text(), notice);
    }

    // A length of 0 stands for unknown and shows dashes. Remaining time is the length less the
    // position: 600 − 65 = 535 s, 8:55. When the length needs hours, the position is written with
    // them too, 303 s as 0:05:03, so that both sides have the same form.
    void timeReadoutTexts_data() {
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("position");
        QTest::addColumn<bool>("remaining");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::newRow("unknown length") << 0.0 << 3.0 << false << "0:03"
                                        << "--:--";
        QTest::newRow("total") << 600.0 << 65.0 << false << "1:05"
                               << "10:00";
        QTest::newRow("remaining") << 600.0 << 65.0 << true << "1:05"
                                   << "−8:55";
        QTest::newRow("hours together") << 3750.0 << 303.0 << false << "0:05:03"
                                        << "1:02:30";
    }

    void timeReadoutTexts() {
        QFETCH(double, duration);
        QFETCH(double, position);
        QFETCH(bool, remaining);
        QFETCH(QString, left);
        QFETCH(QString, right);
        auto* readout = view->timeReadout();
        readout->setShowsRemaining(remaining);
        // Times are set on the readout directly, so no track is needed.
        readout->setTimes(position, duration);
        QCOMPARE(readout->currentText(), left);
        QCOMPARE(readout->rightText(), right);
        auto* element = QAccessible::queryAccessibleInterface(readout);
        QVERIFY(element);
        QCOMPARE(element->text(QAccessible::Name), QStringLiteral("Playback position"));
        // The spoken value gives position and full length in both modes; switching to remaining
        // time changes the drawn text and the tooltip.
        QCOMPARE(element->text(QAccessible::Value),
                 TimeFormatting::positionAndDuration(position, duration));
        QCOMPARE(readout->toolTip(),
                 remaining ? QStringLiteral("Showing time remaining — click for total length")
                           : QStringLiteral("Showing total length — click for time remaining"));
    }

    void clickingTheReadoutTogglesAndSurvivesARestart() {
        open(QStringLiteral("a.mp3"));
        QVERIFY(h->finishLoad(600));
        QVERIFY(!view->timeReadout()->showsRemaining());
        QTest::mouseClick(view->timeReadout(), Qt::LeftButton);
        QVERIFY(view->timeReadout()->showsRemaining());
        QVERIFY(h->preferences.showsRemainingTime());

        // A new start over the same settings store.
        AppPreferences restarted(h->preferenceBacking);
        QVERIFY(restarted.showsRemainingTime());

        QTest::mouseClick(view->timeReadout(), Qt::LeftButton);
        QVERIFY(!view->timeReadout()->showsRemaining());
        // Turning it back is stored as well, again read through a new object.
        QVERIFY(!AppPreferences(h->preferenceBacking).showsRemainingTime());
    }

    void dragHoverShowsTheHighlight() {
        // The test does not create this file: the hover goes by the URL in the drag.
        QVERIFY(drag({QUrl::fromLocalFile(QStringLiteral("/tmp/x.mp3"))}, false));
        QVERIFY(view->isDropTargeted());
        QVERIFY(view->dropHighlight()->isShown());
        QVERIFY(view->emptyState()->isDropTargeted());
        // A drag that leaves must put out all three signs again: the view's flag, the frame and
        // the empty state's own look.
        QDragLeaveEvent leave;
        QApplication::sendEvent(view, &leave);
        QVERIFY(!view->isDropTargeted());
        QVERIFY(!view->dropHighlight()->isShown());
        QVERIFY(!view->emptyState()->isDropTargeted());
    }

    // The playable file is second. A view that passed on just the first URL would never get the
    // mp3 probed.
    void dropPassesEveryFileInOrder() {
        const QUrl pdf = h->makeFile(QStringLiteral("notes.pdf"));
        const QUrl mp3 = h->makeFile(QStringLiteral("song.mp3"));
        QVERIFY(drag({pdf, mp3}, true));
        QCOMPARE(h->lastProbedPath(), mp3.toLocalFile());
        // A drop ends the hover as a leave does; no leave event follows it.
        QVERIFY(!view->isDropTargeted());
    }

    void aFileDroppedOnTheJumpFieldOpensIt() {
        open(QStringLiteral("a.mp3"));
        QVERIFY(h->finishLoad());
        const QUrl other = h->makeFile(QStringLiteral("b.mp3"));
        QMimeData data;
        data.setUrls({other});
        // File managers often send the path as text beside the URL. A line edit takes dropped text
        // by default and would insert the path.
        data.setText(other.toLocalFile());
        auto* edit = view->jumpToField()->lineEdit();
        const QPoint inField = edit->rect().center();
        QDragEnterEvent enter(inField, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Sent to the line edit, not to the view, as it is the widget under the cursor in a real
        // drop.
        QApplication::sendEvent(edit, &enter);
        QDropEvent drop(QPointF(inField), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit, &drop);
        // Nothing was inserted, and the file was opened in place of the one playing.
        QCOMPARE(edit->text(), QString());
        QCOMPARE(h->lastProbedPath(), other.toLocalFile());
    }

    // With an empty URL list the enter is not accepted, and the highlight must not come on either.
    void aDragWithoutFilesIsRefused() {
        QVERIFY(!drag({}, false));
        QVERIFY(!view->isDropTargeted());
    }

    void trackListToggleMovesTheCornerControl() {
        open(QStringLiteral("a.mp3"));
        QVERIFY(model().showsTrackList());
        auto* toggle = view->trackListToggle();
        QVERIFY(toggle->isShowing());
        QCOMPARE(toggle->toolTip(), QStringLiteral("Hide the track list  (Ctrl+Alt+S)"));
        QCOMPARE(toggle->accessibleName(), QStringLiteral("Hide track list"));
        // right() is the last pixel inside the rectangle, hence the − 1. In a view 800 wide, a
        // button whose last pixel is 783 leaves 800 − 783 − 1 = 16 free.
        QCOMPARE(view->width() - toggle->geometry().right() - 1,
                 MainPlayerView::kCornerInsetWithList);

        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!model().showsTrackList());
        QVERIFY(!toggle->isShowing());
        QCOMPARE(toggle->toolTip(), QStringLiteral("Show the track list  (Ctrl+Alt+S)"));
        QCOMPARE(toggle->accessibleName(), QStringLiteral("Show track list"));
        // Measured straight after the click: the button takes its new inset at once, while the
        // list itself may take a moment to go, so its hiding is waited for.
        QCOMPARE(view->width() - toggle->geometry().right() - 1, MainPlayerView::kCornerInset);
        QTRY_VERIFY(!view->trackListArea()->isVisible());
    }

    // The pitch readout stands left of the speed: whatever the offset, the speed and the
    // metronome stay where they are, and even the widest offset fits the narrowest window.
    void transposingMovesNothingButThePitchReadout() {
        open(QStringLiteral("a.mp3"));
        QVERIFY(h->finishLoad(600));
        const int narrowest = MainPlayerView::kMinimumPlayerWidth + TrackListPanel::kWidth + 1;
        window->resize(narrowest, 260);
        // Lets the layout settle, so that the rectangles taken below are those of the narrow
        // window and a late resize is not blamed on the pitch.
        QTest::qWait(50);
        const QSize size = window->size();
        // Proves that the window really got this width. If its contents needed more, it would be
        // wider here.
        QCOMPARE(size.width(), narrowest);
        const QRect speed = view->speedControl()->geometry();
        const QRect metronome = view->headerMetronome()->geometry();
        auto* pitch = view->pitchControl();
        QVERIFY(pitch->isVisible());
        QVERIFY(pitch->geometry().right() < speed.left());
        for (const PitchOffset offset :
             {PitchOffset{2, 0}, PitchOffset{-12, -50}, PitchOffset{0, 15}, PitchOffset{0, 0}}) {
            model().player().setPitch(offset);
            QTest::qWait(20);
            QCOMPARE(pitch->text(), PitchControl::readoutText(offset));
            QCOMPARE(window->size(), size);
            QCOMPARE(view->speedControl()->geometry(), speed);
            QCOMPARE(view->headerMetronome()->geometry(), metronome);
            // At least its preferred width, so the text is not cut off.
            QVERIFY(pitch->width() >= pitch->sizeHint().width());
        }
    }

    void windowHeightIsBounded() {
        QCOMPARE(view->minimumHeight(), MainPlayerView::kMinimumHeight);
        QCOMPARE(view->maximumHeight(), MainPlayerView::kMaximumHeight);
        // Asks for far more height than allowed, then for less height and width than allowed. The
        // checks wait, because a window system may apply a resize later.
        window->resize(900, 1000);
        QTRY_VERIFY(view->height() <= MainPlayerView::kMaximumHeight);
        window->resize(300, 100);
        QTRY_VERIFY(view->height() >= MainPlayerView::kMinimumHeight);
        QVERIFY(view->width() >= MainPlayerView::kMinimumPlayerWidth);
    }

    void theNoteViewAddsItsHeightBelowAndKeepsTheOneDragged() {
        // Both heights are taken before the panel opens: the window should grow by exactly the
        // splitter handle and the panel, and the player part not at all.
        const int before = window->height();
        const int upper = view->height();
        model().toggleNotes();
        auto* notes = view->notesPanel();
        QTRY_VERIFY(notes->isVisible());
        QTRY_COMPARE(notes->height(), NotePreferences::kDefaultHeight);
        QCOMPARE(window->height(),
                 before + view->notesSplitter()->handleWidth() + NotePreferences::kDefaultHeight);
        // The player above keeps its size and its bounds; the view's add to them.
        QCOMPARE(view->height() - notes->height() - view->notesSplitter()->handleWidth(), upper);
        // The bounds have to grow with the panel. Under the old maximum the window could not hold
        // both parts.
        QVERIFY(view->minimumHeight() >=
                MainPlayerView::kMinimumHeight + NotePreferences::kMinimumHeight);
        QVERIFY(view->maximumHeight() > MainPlayerView::kMaximumHeight);

        // Dragged taller by 40: kept.
        auto* handle = view->notesSplitter()->handle(1);
        const QPoint from = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, from);
        // The event names the left button as held, since a splitter handle ignores moves without
        // it. The panel lies below, so moving up by 40 makes it taller.
        QMouseEvent move(QEvent::MouseMove, from - QPoint(0, 40),
                         handle->mapToGlobal(from - QPoint(0, 40)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, from - QPoint(0, 40));
        // The new height has to reach the preferences, or the next opening would fall back to the
        // default.
        QTRY_COMPARE(model().notePreferences().notesHeight(), notes->height());
        QVERIFY(notes->height() > NotePreferences::kDefaultHeight);

        model().toggleNotes();
        QTRY_VERIFY(!notes->isVisible());
        // With the panel gone the old limits are back, and the window has to shrink to fit them.
        QCOMPARE(view->minimumHeight(), MainPlayerView::kMinimumHeight);
        QCOMPARE(view->maximumHeight(), MainPlayerView::kMaximumHeight);
        QTRY_VERIFY(view->height() <= MainPlayerView::kMaximumHeight);
    }

    void jumpKeysThroughTheMenus() {
        // Installs the menus with their shortcuts. Ctrl+J and Alt+Return are handled there and not
        // by the field.
        new PlayerCommands(*h->model, *window->menuBar(), window.get(), window.get());
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        open(QStringLiteral("a.mp3"));
        QVERIFY(h->finishLoad(600));
        auto* edit = view->jumpToField()->lineEdit();
        // Keys go to the native window, so shortcuts are looked up before the focused widget gets
        // the key.
        const auto press = [this](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
            QTest::keyClick(window->windowHandle(), key, modifiers);
        };

        press(Qt::Key_J, Qt::ControlModifier);
        QVERIFY(edit->hasFocus());
        QTest::keyClicks(edit, QStringLiteral("1:30"));
        // Typing has left the cursor behind the text, so the selection checked next can come from
        // the second request alone.
        QVERIFY(!edit->hasSelectedText());
        // A second Ctrl+J selects the text to type over it.
        press(Qt::Key_J, Qt::ControlModifier);
        QCOMPARE(edit->selectedText(), QStringLiteral("1:30"));

        // Alt+Return jumps and stays paused; the field lets go of the focus.
        press(Qt::Key_Return, Qt::AltModifier);
        QCOMPARE(h->player->seekTargets.back(), 90.0);
        // Play is judged after the seek has ended, so that a start waiting for the seek would be
        // noticed.
        h->player->completeAllSeeks();
        QVERIFY(!model().player().isPlaying());
        QVERIFY(!edit->hasFocus());

        // Return jumps and plays.
        press(Qt::Key_J, Qt::ControlModifier);
        // The earlier "1:30" is still in the field and must be replaced, not added to.
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("2:00"));
        press(Qt::Key_Return);
        QCOMPARE(h->player->seekTargets.back(), 120.0);
        h->player->completeAllSeeks();
        QVERIFY(model().player().isPlaying());
        QVERIFY(!edit->hasFocus());
    }

    // Without a file the jump field sits on the hidden page: asking for it must not hand it the
    // keyboard, or the window's keys would type into a field nobody sees.
    void aJumpRequestWithoutAFileLeavesTheKeysToTheWindow() {
        new PlayerCommands(*h->model, *window->menuBar(), window.get(), window.get());
        // Installed as well, so that the plain keys take the way they take in the application. It
        // lives until the end of the test.
        ArrowKeyRouter router;
        router.install();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        auto* edit = view->jumpToField()->lineEdit();
        const auto press = [this](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
            QTest::keyClick(window->windowHandle(), key, modifiers);
        };
        // Kept, since the test checks the change by one and not a fixed tempo.
        const int tempo = model().metronome().tempo();

        press(Qt::Key_J, Qt::ControlModifier);
        QVERIFY(QApplication::focusWidget() != edit);
        QVERIFY(!model().isJumpFieldFocused());
        // M starts the metronome and = raises the tempo by one. With the focus in the hidden field
        // both would have been typed there, which the empty text below rules out.
        press(Qt::Key_M);
        press(Qt::Key_Equal);
        QVERIFY(model().metronome().isRunning());
        QCOMPARE(model().metronome().tempo(), tempo + 1);
        QCOMPARE(edit->text(), QString());

        // Once the field is on screen the same request puts the cursor in it.
        open(QStringLiteral("a.mp3"));
        QVERIFY(h->finishLoad());
        press(Qt::Key_J, Qt::ControlModifier);
        QVERIFY(edit->hasFocus());
        QVERIFY(model().isJumpFieldFocused());
    }

    void controlsOfTheLoadedPlayerAreWired() {
        open(QStringLiteral("a.mp3"));
        QVERIFY(h->finishLoad(600));
        // The three calls are one scrub: begin, move to 30 s, let go. After the end the last seek
        // must be the value let go at.
        view->seekSlider()->handleEditingChanged(true);
        view->seekSlider()->setScrubValue(30);
        view->seekSlider()->handleEditingChanged(false);
        QCOMPARE(h->player->seekTargets.back(), 30.0);
        // With a track loaded the field is on the visible page, so the request may hand it the
        // focus.
        model().requestJumpFieldFocus();
        QVERIFY(view->jumpToField()->lineEdit()->hasFocus());
    }

    // The readout beside the transport shows the loop as it is dragged on the slider.
    void theLoopReadoutFollowsADragOnTheSlider() {
        open(QStringLiteral("a.mp3"));
        QVERIFY(h->finishLoad(600));
        model().loop().setRange(LoopRange{60, 120});
        QCOMPARE(view->loopReadout()->title(), QStringLiteral("Loop 1:00\u20132:00"));
        auto* groove = view->seekSlider()->waveformSlider();
        const int y = groove->height() / 2;
        // Taken before the press, while the groove still shows the whole 600 s.
        const QPoint from(qRound(groove->xAt(120)), y);
        QTest::mousePress(groove, Qt::LeftButton, {}, from);
        // Held, the bracket's surroundings fill the groove: a second later is far to the right.
        const QPoint to(qRound(groove->xAt(121)), y);
        QVERIFY(to.x() - from.x() > 100);
        QMouseEvent move(QEvent::MouseMove, to, groove->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(groove, &move);
        const auto dragged = groove->shownLoop();
        // The mouse stops on whole pixels. At over 100 pixels a second, half a pixel is less than
        // 0.005 s, within the tolerance.
        QVERIFY(dragged && std::abs(dragged->end - 121) < 0.01);
        QCOMPARE(view->loopReadout()->title(),
                 QStringLiteral("Loop ") + LoopRangeParser::name(*dragged));
        // During the drag the slider and the readout show the new end, but the model keeps the old
        // loop.
        QVERIFY(model().loop().loop() == (LoopRange{60, 120})); // not yet
        QTest::mouseRelease(groove, Qt::LeftButton, {}, to);
        // Letting go hands over exactly the loop that was shown, so the readout does not jump.
        QVERIFY(model().loop().loop() == dragged);
        QCOMPARE(view->loopReadout()->title(),
                 QStringLiteral("Loop ") + LoopRangeParser::name(*dragged));
    }

    // On bar lines of the loop's grid the readout names the bars, and follows the grid; what
    // assistive technology hears follows too.
    void theLoopReadoutNamesTheBarsOnTheGrid() {
        open(QStringLiteral("a.mp3"));
        QVERIFY(h->finishLoad(600));
        model().loop().setRange(LoopRange{2, 6});
        model().loop().setEnabled(true);
        // The count is set on the fake player first; the tick then brings it to the readout.
        h->player->passes = 3;
        h->player->tick(3);
        auto* readout = view->loopReadout();
        QCOMPARE(readout->detail(), QStringLiteral("pass 3"));
        BeatGrid grid;
        // Beats every half second and four to a bar put bar lines at 2 s and 6 s, the two ends of
        // the loop, so it covers bars 2 and 3.
        for (int i = 0; i < 400; ++i)
            grid.beats.push_back(0.5 * i);
        grid.confidence = 0.9;
        model().loop().setBeatGrid(grid);
        QCOMPARE(readout->detail(), QStringLiteral("Bars 2\u20133 \u00B7 pass 3"));
        // Fetched once and read again after the grid is gone, so the value must be made fresh at
        // each question.
        auto* element = QAccessible::queryAccessibleInterface(readout);
        QVERIFY(element);
        QCOMPARE(element->text(QAccessible::Value),
                 QStringLiteral("Loop 0:02\u20130:06, Bars 2\u20133 \u00B7 pass 3"));
        // Taking the grid away removes the bar names but leaves the loop and its pass count.
        model().loop().setBeatGrid(std::nullopt);
        QCOMPARE(readout->detail(), QStringLiteral("pass 3"));
        QCOMPARE(element->text(QAccessible::Value), QStringLiteral("Loop 0:02\u20130:06, pass 3"));
    }
};

QTEST_MAIN(MainPlayerViewTest)
#include "MainPlayerViewTest.moc"
