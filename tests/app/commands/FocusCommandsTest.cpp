// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/FocusCommands.h"

#include "MainWindow.h"
#include "ViewModelHarness.h"
#include "commands/PlayerCommands.h"
#include "focus/FocusChoice.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace lentara;
using namespace lentara::testing_support;

// Makes the enum a type that the test tables can carry: enabledStates_data stores it in a column
// and QFETCH reads it back by the same type.
Q_DECLARE_METATYPE(lentara::ChannelContent)

namespace {

// A separator comes out as "---", so an expected list pins the grouping of the items as well as
// their order.
QStringList titles(const QMenu* menu) {
    QStringList result;
    for (const auto* item : menu->actions()) {
        result << (item->isSeparator() ? QStringLiteral("---") : item->text());
    }
    return result;
}

const char* const kModeItems[] = {"focus fullMix", "focus bass", "focus centre",
                                  "focus withoutCentre", "focus sides"};

} // namespace

// Each case runs on its own harness, window and commands, made by init. Input goes in as keys sent
// to the window or as triggered actions, and the outcome is read from the model, the harness's
// player and the check marks of the actions.
class FocusCommandsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ViewModelHarness> h;
    std::unique_ptr<MainWindow> window;
    // Not deleted here and not reset by cleanup, so it may be used only between init and cleanup.
    PlayerCommands* commands = nullptr;

    // The warning names the missing action before the null pointer reaches a caller, most of which
    // use it unchecked.
    QAction* action(const char* name) {
        auto* found = commands->action(QString::fromLatin1(name));
        if (!found) {
            qWarning("no action %s", name);
        }
        return found;
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The key goes to the native window, not to a widget, so that it passes through shortcut
        // handling as a typed key would.
        QTest::keyClick(window->windowHandle(), key, modifiers);
    }

    void openReady() {
        h->model->open(h->makeFile(QStringLiteral("a.mp3")));
        // A failure here is recorded and leaves this helper only; the calling case goes on.
        QVERIFY(h->finishLoad());
    }

private slots:
    void init() {
        h = std::make_unique<ViewModelHarness>();
        window = std::make_unique<MainWindow>();
        commands = new PlayerCommands(*h->model, *window->menuBar(), window.get(), window.get());
        window->show();
        window->activateWindow();
        // Window shortcuts fire only in the active window, so no key may be sent before this.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    void cleanup() {
        // The window goes before the harness, as the commands were built on a reference to the
        // harness's model.
        window.reset();
        h.reset();
    }

    void theFocusMenu() {
        auto* menu = commands->focusCommands()->focusMenu();
        QCOMPARE(titles(menu), (QStringList{"Full Mix", "Bass", "Centre", "Without Centre", "Sides",
                                            "---", "Next Focus"}));
        QVERIFY(menu->toolTipsVisible());
        QCOMPARE(action("focus fullMix")->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F));
        QCOMPARE(action("nextFocus")->shortcut(), QKeySequence(Qt::Key_F));
        QCOMPARE(action("equaliser")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
        for (const char* name : kModeItems) {
            QVERIFY2(action(name)->isCheckable(), name);
        }
    }

    // F goes round from the keyboard, the marks following; Shift+F returns to the full mix.
    void theKeysGoRoundAndBack() {
        openReady();
        QVERIFY(action("focus fullMix")->isChecked());
        press(Qt::Key_F);
        QCOMPARE(h->model->player().focus(), FocusMode::bass);
        QVERIFY(action("focus bass")->isChecked());
        // Two steps from bass: the first lands on the centre, the second on the mix without it.
        press(Qt::Key_F);
        press(Qt::Key_F);
        QCOMPARE(h->model->player().focus(), FocusMode::withoutCentre);
        QVERIFY(action("focus withoutCentre")->isChecked());
        QVERIFY(!action("focus bass")->isChecked());
        press(Qt::Key_F, Qt::ShiftModifier);
        QCOMPARE(h->model->player().focus(), FocusMode::fullMix);
        QVERIFY(action("focus fullMix")->isChecked());
        action("focus sides")->trigger();
        // Read from the harness's player instead of the controller, to show that the choice gets
        // through to it.
        QCOMPARE(h->player->focus(), FocusMode::sides);
    }

    void enabledStates_data() {
        QTest::addColumn<bool>("ready");
        QTest::addColumn<ChannelContent>("content");
        QTest::addColumn<bool>("stereoItems");
        QTest::newRow("no track") << false << ChannelContent::unknown << false;
        QTest::newRow("stereo") << true << ChannelContent::distinct << true;
        // Unknown content leaves the stereo items on once a track is ready; only mono or identical
        // channels turn them off.
        QTest::newRow("not looked at yet") << true << ChannelContent::unknown << true;
        QTest::newRow("mono") << true << ChannelContent::mono << false;
        QTest::newRow("channels alike") << true << ChannelContent::identical << false;
    }

    // Everything needs a ready track; the centre and the sides need channels that differ, and
    // when they are off their tooltips say why.
    void enabledStates() {
        QFETCH(bool, ready);
        QFETCH(ChannelContent, content);
        QFETCH(bool, stereoItems);
        if (ready) {
            openReady();
        }
        h->player->findChannels(content);
        for (const char* name : {"focus fullMix", "focus bass", "nextFocus", "equaliser"}) {
            // Comparing with the flag checks both directions: on when ready, and off when not.
            QVERIFY2(action(name)->isEnabled() == ready, name);
        }
        for (const char* name : {"focus centre", "focus withoutCentre", "focus sides"}) {
            QVERIFY2(action(name)->isEnabled() == stereoItems, name);
            // Without a track the items are off for another reason, so the channel reason is
            // expected only with a ready one.
            if (ready && !stereoItems) {
                QCOMPARE(action(name)->toolTip(), FocusChoice::unavailableReason(content));
            }
        }
    }

    void theEqualiserItemAsksForThePopover() {
        openReady();
        // The spy has to exist before the key is pressed, as it counts only later signals.
        QSignalSpy requested(commands->focusCommands(), &FocusCommands::equaliserRequested);
        press(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(requested.count(), 1);
    }
};

QTEST_MAIN(FocusCommandsTest)
#include "FocusCommandsTest.moc"
