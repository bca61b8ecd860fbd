// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/NoteCommands.h"

#include "MainWindow.h"
#include "ViewModelHarness.h"
#include "commands/PlayerCommands.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <memory>

using namespace lentara;
using namespace lentara::testing_support;

namespace {

// Separators become "---", so the expected lists fix where the groups begin and end.
QStringList titles(const QMenu* menu) {
    QStringList result;
    for (const auto* item : menu->actions())
        result << (item->isSeparator() ? QStringLiteral("---") : item->text());
    return result;
}

Tonality dMajorAt432() {
    Tonality tonality;
    tonality.key = MusicalKey{2, MusicalKey::Mode::major};
    // The distance from A = 440 to A = 432 in cents: 1200 × log2(432 / 440) is about -31.77.
    tonality.tuningCents = -31.77;
    return tonality;
}

} // namespace

// The cases cover the note items through the same model that the commands act on. A case that
// needs a key or a tuning calls openAnalysed first; before that the key menu and the tuning item
// are off.
class NoteCommandsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ViewModelHarness> h;
    std::unique_ptr<MainWindow> window;
    // Valid from init to cleanup only; cleanup leaves the pointer as it is.
    PlayerCommands* commands = nullptr;

    QAction* action(const char* name) { return commands->action(QString::fromLatin1(name)); }
    void openAnalysed() {
        h->model->open(h->makeFile(QStringLiteral("Old take.mp3")));
        QVERIFY(h->finishLoad());
        // The analysis is answered after the load has finished. Its first argument stays empty, so
        // the tonality is what these cases build on.
        QVERIFY(h->beatSource->deliverLast(FakeBeatSource::finished({}, dMajorAt432())));
    }

private slots:
    void init() {
        h = std::make_unique<ViewModelHarness>();
        window = std::make_unique<MainWindow>();
        commands = new PlayerCommands(*h->model, *window->menuBar(), window.get(), window.get());
        window->show();
        window->activateWindow();
        // Key presses reach the shortcuts only once the window is active.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    void cleanup() {
        // The window is taken down while the model that the commands refer to still exists.
        window.reset();
        h.reset();
    }

    void theViewMenuHoldsTheNotesItems() {
        QCOMPARE(titles(commands->viewMenu()),
                 (QStringList{"Hide Track List", "---", "Show Notes", "Show Written Notes", "Key",
                              "Tune to A = 440"}));
        QCOMPARE(action("toggleNotes")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    }

    void showNotesTogglesAndItsTitleFollows() {
        // Turned on by the key and off by the action, so both ways in are seen to move the
        // preference and the title.
        QTest::keyClick(window->windowHandle(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(h->model->notePreferences().showsNotes());
        QCOMPARE(action("toggleNotes")->text(), QStringLiteral("Hide Notes"));
        action("toggleNotes")->trigger();
        QVERIFY(!h->model->notePreferences().showsNotes());
        QCOMPARE(action("toggleNotes")->text(), QStringLiteral("Show Notes"));
    }

    void writtenNotesIsACheckItemOverThePreference() {
        QAction* written = action("showWrittenNotes");
        QVERIFY(written->isCheckable());
        QVERIFY(!written->isChecked());
        written->trigger();
        QVERIFY(h->model->notePreferences().showsWrittenNotes());
        QVERIFY(h->model->notes().showsWritten());
        // Changed through the model this time, not the item, to show that the check mark follows
        // the preference whoever changes it.
        h->model->toggleWrittenNotes();
        QVERIFY(!written->isChecked());
    }

    void theKeyMenuSetsTheKeyForTheOpenFile() {
        QMenu* keys = commands->noteCommands()->keyMenu();
        QVERIFY(!keys->isEnabled());
        openAnalysed();
        QVERIFY(keys->isEnabled());
        QAction* asFound = action("keyAsFound");
        QCOMPARE(asFound->text(), QStringLiteral("As Found — D major"));
        QVERIFY(asFound->isChecked());
        // The 24 keys under their headings, spelled as shown.
        QCOMPARE(action("key Db major")->text(), QStringLiteral("D♭ major"));
        // Action names keep to plain "b" and "#", while the titles use the signs ♭ and ♯.
        QCOMPARE(action("key G# minor")->text(), QStringLiteral("G♯ minor"));

        action("key B minor")->trigger();
        // Keys count semitones up from C = 0: D is 2, and B is 11.
        QCOMPARE(h->model->trackKey().key(), (MusicalKey{11, MusicalKey::Mode::minor}));
        QVERIFY(action("key B minor")->isChecked());
        QVERIFY(!asFound->isChecked());
        asFound->trigger();
        // Choosing the found key removes the correction; it does not store D major as a new one.
        QVERIFY(!h->model->trackKey().corrected());
        QVERIFY(asFound->isChecked());
    }

    void tuneToConcertPitchIsOnWhileItWouldChangeSomething() {
        QAction* tune = action("tuneToConcertPitch");
        QVERIFY(!tune->isEnabled());
        openAnalysed();
        QVERIFY(tune->isEnabled());
        // The file is 31.77 cents flat, so the offer is the opposite shift in whole cents, +32.
        QVERIFY(tune->toolTip().contains(QStringLiteral("+32¢")));
        tune->trigger();
        QCOMPARE(h->model->player().pitch(), (PitchOffset{0, 32}));
        // With 32 cents applied, -31.77 + 32 leaves 0.23, less than one whole cent, so there is
        // nothing more to offer.
        QVERIFY(!tune->isEnabled());
    }
};

QTEST_MAIN(NoteCommandsTest)
#include "NoteCommandsTest.moc"
