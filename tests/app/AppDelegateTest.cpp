// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppDelegate.h"

#include "MainWindow.h"
#include "ViewModelHarness.h"
#include "commands/PlayerCommands.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace lentara;
using namespace lentara::testing_support;

namespace {

// "a|-|-|b" builds a menu: "-" a separator, "#x" a section titled x, ">x" a submenu x (empty).
QMenu* buildMenu(const QString& spec, QWidget* parent) {
    // The parent owns the menu, so callers delete nothing as long as the parent outlives their use
    // of it.
    auto* menu = new QMenu(parent);
    // Splitting an empty string still gives one empty part, which would become an action without
    // text. The early return keeps the menu really empty.
    if (spec.isEmpty()) {
        return menu;
    }
    for (const auto& part : spec.split(QLatin1Char('|'))) {
        if (part == QLatin1String("-")) {
            menu->addSeparator();
        } else if (part.startsWith(QLatin1Char('#'))) {
            // Qt stores a section as a separator action that carries text. That text is all that
            // tells it from a plain separator in describe and isTidy.
            menu->addSection(part.mid(1));
        } else if (part.startsWith(QLatin1Char('>'))) {
            menu->addMenu(part.mid(1));
        } else {
            menu->addAction(part);
        }
    }
    return menu;
}

// Writes a menu back in buildMenu's notation, so that a test can compare two strings. A submenu
// appears as its bare title, without the ">" and without its contents.
QString describe(const QMenu* menu) {
    QStringList parts;
    for (const auto* item : menu->actions()) {
        if (item->isSeparator()) {
            parts << (item->text().isEmpty() ? QStringLiteral("-")
                                             : QLatin1Char('#') + item->text());
        } else {
            parts << item->text();
        }
    }
    return parts.join(QLatin1Char('|'));
}

// No separator at either end and none twice in a row, in every menu below `menu`.
bool isTidy(const QMenu* menu) {
    const auto items = menu->actions();
    for (int i = 0; i < items.size(); ++i) {
        // A titled section does not count as a separator, so it may stand first, last or next to a
        // plain one. An empty menu passes.
        const bool separator = items[i]->isSeparator() && items[i]->text().isEmpty();
        // The test for i == 0 comes first, which keeps items[i - 1] from being read before the
        // start of the list.
        if (separator && (i == 0 || i == items.size() - 1 ||
                          (items[i - 1]->isSeparator() && items[i - 1]->text().isEmpty()))) {
            return false;
        }
        if (items[i]->menu() && !isTidy(items[i]->menu())) {
            return false;
        }
    }
    return true;
}

} // namespace

// Each test builds its own delegate and fakes, so no state passes between them. The harness counts
// the probes a load begins with, which shows what was opened and how often without decoding
// anything.
class AppDelegateTest : public QObject {
    Q_OBJECT

private slots:
    void filesHandedOverBeforeTheWindowOpenOnlyTheLast() {
        ViewModelHarness h;
        AppDelegate delegate;
        const auto a = h.makeFile(QStringLiteral("a.mp3"));
        const auto b = h.makeFile(QStringLiteral("b.wav"));
        const auto text = h.makeFile(QStringLiteral("c.txt"));
        delegate.openUrls({a});
        delegate.openUrls({b, text});
        // Without a model nothing can be loaded, so both batches have to wait in the queue, three
        // files in all.
        QCOMPARE(h.probe->requestCount(), 0u);
        QCOMPARE(delegate.pendingUrls().size(), 3);
        delegate.attach(*h.model);
        QVERIFY(delegate.pendingUrls().isEmpty());
        // One probe, not three: attaching empties the queue but opens only the file handed over
        // last, even though that is the text file and the two before it are audio.
        QCOMPARE(h.probe->requestCount(), 1u);
        QCOMPARE(h.lastProbedPath(), text.toLocalFile());
    }

    void filesHandedOverLaterGoThroughTheDropRule() {
        ViewModelHarness h;
        AppDelegate delegate;
        delegate.attach(*h.model);
        QCOMPARE(h.probe->requestCount(), 0u);
        const auto text = h.makeFile(QStringLiteral("notes.txt"));
        const auto song = h.makeFile(QStringLiteral("song.m4a"));
        delegate.openUrls({text, song});
        // With a model attached the choice differs from the queue's. The song is taken although
        // the text file comes first in the list.
        QCOMPARE(h.lastProbedPath(), song.toLocalFile());
        delegate.openUrls({text});
        // A text file on its own is still tried, so that the failed load can name it in its
        // message.
        QCOMPARE(h.lastProbedPath(), text.toLocalFile());
        QVERIFY(h.failLoad());
        QVERIFY(h.model->player().loadState().message().contains(QStringLiteral("notes.txt")));
    }

    void aSecondAttachKeepsTheFirstModel() {
        ViewModelHarness first;
        ViewModelHarness second;
        AppDelegate delegate;
        delegate.attach(*first.model);
        delegate.attach(*second.model);
        // The second attach is ignored rather than replacing the model, and the file opened
        // afterwards reaches the first harness alone.
        QCOMPARE(delegate.model(), first.model.get());
        delegate.openUrls({first.makeFile(QStringLiteral("x.mp3"))});
        QCOMPARE(first.probe->requestCount(), 1u);
        QCOMPARE(second.probe->requestCount(), 0u);
    }

    void straySeparators_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("clean") << "a|-|b"
                               << "a|-|b";
        QTest::newRow("leading") << "-|-|a"
                                 << "a";
        QTest::newRow("trailing") << "a|-|-"
                                  << "a";
        QTest::newRow("doubled") << "a|-|-|-|b|-|c"
                                 << "a|-|b|-|c";
        QTest::newRow("only separators") << "-|-"
                                         << "";
        // The last two rows fix that a section is an item like any other: a plain separator right
        // after one is neither leading nor doubled and stays.
        QTest::newRow("sections are items") << "#Click|a|#Latin|b"
                                            << "#Click|a|#Latin|b";
        QTest::newRow("section then separator") << "#Click|-|a"
                                                << "#Click|-|a";
    }

    void straySeparators() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QWidget owner;
        auto* menu = buildMenu(before, &owner);
        AppDelegate::removeStraySeparators(menu);
        QCOMPARE(describe(menu), after);
    }

    void submenusAreTidiedDepthFirst() {
        QWidget owner;
        auto* menu = buildMenu(QStringLiteral("a"), &owner);
        auto* inner = buildMenu(QStringLiteral("-|x|-|-|y|-"), menu);
        inner->setTitle(QStringLiteral("inner"));
        // Only the outer menu is handed over below, so the inner one comes out tidy only if the
        // call goes down into submenus.
        menu->addMenu(inner);
        AppDelegate::removeStraySeparators(menu);
        QCOMPARE(describe(inner), QStringLiteral("x|-|y"));
    }

    void emptyTopLevelMenusGoExceptHelp() {
        QMenuBar bar;
        bar.addMenu(buildMenu(QStringLiteral("a|-"), &bar))->setText(QStringLiteral("File"));
        // Edit holds separators but no item, and it has to go just as Window does, which holds
        // nothing at all.
        bar.addMenu(buildMenu(QStringLiteral("-|-"), &bar))->setText(QStringLiteral("Edit"));
        bar.addMenu(buildMenu(QString(), &bar))->setText(QStringLiteral("Window"));
        auto* help = buildMenu(QString(), &bar);
        bar.addMenu(help)->setText(QStringLiteral("Help"));
        // Help is as empty as Window and stays because it is passed as the exception.
        AppDelegate::tidyMenuBar(&bar, help);
        QStringList titles;
        for (const auto* item : bar.actions()) {
            titles << item->text();
        }
        QCOMPARE(titles, (QStringList{"File", "Help"}));
        // A missing menu bar must be accepted; the call passes by returning.
        AppDelegate::tidyMenuBar(nullptr, nullptr);
    }

    void theProgramsMenuBarIsTidyAfterLaunch() {
        ViewModelHarness h;
        MainWindow window;
        PlayerCommands commands(*h.model, *window.menuBar(), &window);
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching(window.menuBar(), commands.helpMenu());
        QVERIFY(delegate.arrowKeyRouter().isInstalled());
        // Waits with the event loop running, so the tidying need not be finished when the launch
        // call returns.
        QTRY_VERIFY(isTidy(commands.fileMenu()));
        QStringList titles;
        for (const auto* item : window.menuBar()->actions()) {
            titles << item->text();
            QVERIFY(isTidy(item->menu()));
        }
        QCOMPARE(titles,
                 (QStringList{"File", "View", "Playback", "Loop", "Markers", "Metronome", "Help"}));
        delegate.applicationWillTerminate();
        QVERIFY(!delegate.arrowKeyRouter().isInstalled());
    }

    void quittingTearsDownAndSavesThePosition() {
        ViewModelHarness h;
        AppDelegate delegate;
        const auto song = h.makeFile(QStringLiteral("song.mp3"));
        // Opened before there is a model, so the load begins with attach.
        delegate.openUrls({song});
        delegate.attach(*h.model);
        QVERIFY(h.finishLoad(600));
        auto& player = h.model->player();
        player.play();
        player.seek(123);
        // The fake player holds seeks back until told to complete them.
        h.player->completeAllSeeks();
        // Taken as a baseline, so that only pauses made while quitting count below.
        const int pausesBefore = h.player->pauseCalls;
        h.model->metronome().start();
        QVERIFY(h.model->metronome().isRunning());

        QObject::connect(qApp, &QCoreApplication::aboutToQuit, &delegate,
                         &AppDelegate::applicationWillTerminate);
        // quit() does nothing before the event loop runs. The zero timer fires once exec() has
        // started.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        // If quitting hangs, this ends the loop after ten seconds with code 1, and the comparison
        // fails instead of the test blocking.
        QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(1); });
        QCOMPARE(QApplication::exec(), 0);

        QVERIFY(h.player->pauseCalls > pausesBefore);
        QVERIFY(!h.model->metronome().isRunning());
        const auto record = h.positions.entry(song);
        QVERIFY(record.has_value());
        QCOMPARE(record->position, 123.0);
        // aboutToQuit has already run the teardown, so this checks that a second call does no
        // harm.
        delegate.applicationWillTerminate();
    }
};

// Creates the QApplication that the widgets and the exec() call above need.
QTEST_MAIN(AppDelegateTest)
#include "AppDelegateTest.moc"
