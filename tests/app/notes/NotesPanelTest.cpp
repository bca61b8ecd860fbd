// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/NotesPanel.h"

#include "ViewModelHarness.h"
#include "notes/NoteKeyboardView.h"
#include "widgets/ElidedLabel.h"
#include "widgets/PlateButton.h"

#include <QAccessible>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <memory>

using namespace lentara;
using namespace lentara::testing_support;

// Drives the notes panel over a view model whose beat analysis and spectra are fakes answered by
// hand. A test opens a file, delivers a tonality, then hands over sounding notes as MIDI numbers,
// and reads the result from the panel's button, labels and text line. Because the answers come
// when the test gives them, the states in between, such as a key still being looked for, can be
// checked as well. Panel and harness are made anew for each test and each data row.
class NotesPanelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ViewModelHarness> h;
    // Declared after the harness so that it is destroyed first: the panel is built on the
    // harness's model.
    std::unique_ptr<NotesPanel> panel;

    // Brings the panel to the state after a finished analysis: D major by default (keys count
    // semitones from C, so 2 is D), tuned about 32 cents flat, with notes from 45 (A2) to 76 (E5).
    // The load has to finish before the beat result is delivered.
    void openAnalysed(std::optional<MusicalKey> key = MusicalKey{2, MusicalKey::Mode::major},
                      std::optional<double> tuning = -31.77) {
        h->model->open(h->makeFile(QStringLiteral("Old take.mp3")));
        QVERIFY(h->finishLoad());
        Tonality tonality;
        tonality.key = key;
        tonality.tuningCents = tuning;
        tonality.lowestNote = 45;
        tonality.highestNote = 76;
        QVERIFY(h->beatSource->deliverLast(FakeBeatSource::finished({}, tonality)));
    }
    QString line() const { return panel->notesLine()->text(); }

private slots:
    void init() {
        h = std::make_unique<ViewModelHarness>();
        panel = std::make_unique<NotesPanel>(*h->model);
        panel->resize(800, 150);
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    }

    // Same order as the members' destruction: the panel goes while the model it shows still
    // exists.
    void cleanup() {
        panel.reset();
        h.reset();
    }

    // The arrow part appears when the heard key differs from the recorded one. D♭ is 1, so two
    // semitones up gives 3, E♭.
    void keyText_data() {
        QTest::addColumn<std::optional<MusicalKey>>("key");
        QTest::addColumn<std::optional<MusicalKey>>("heard");
        QTest::addColumn<PitchOffset>("pitch");
        QTest::addColumn<bool>("finding");
        QTest::addColumn<QString>("text");
        const MusicalKey dFlat{1, MusicalKey::Mode::major};
        const MusicalKey eFlat{3, MusicalKey::Mode::major};
        // With no key, the flag alone decides between the ellipsis of a running search and the
        // dash of one that found nothing.
        QTest::newRow("being found") << std::optional<MusicalKey>() << std::optional<MusicalKey>()
                                     << PitchOffset{} << true << QStringLiteral("Key: …");
        QTest::newRow("none stands out")
            << std::optional<MusicalKey>() << std::optional<MusicalKey>() << PitchOffset{} << false
            << QStringLiteral("Key: —");
        QTest::newRow("as recorded") << std::optional(dFlat) << std::optional(dFlat)
                                     << PitchOffset{} << false << QStringLiteral("Key: D♭ major");
        QTest::newRow("two up") << std::optional(dFlat) << std::optional(eFlat) << PitchOffset{2, 0}
                                << false << QStringLiteral("Key: D♭ major → E♭ major at +2");
        QTest::newRow("two up and cents")
            << std::optional(dFlat) << std::optional(eFlat) << PitchOffset{2, 15} << false
            << QStringLiteral("Key: D♭ major → E♭ major at +2 · +15¢");
        // 32 cents do not reach another semitone: the key stays the same, and then the cents are
        // left out too.
        QTest::newRow("cents alone, same key")
            << std::optional(dFlat) << std::optional(dFlat) << PitchOffset{0, 32} << false
            << QStringLiteral("Key: D♭ major");
    }
    void keyText() {
        QFETCH(std::optional<MusicalKey>, key);
        QFETCH(std::optional<MusicalKey>, heard);
        QFETCH(PitchOffset, pitch);
        QFETCH(bool, finding);
        QFETCH(QString, text);
        QCOMPARE(NotesPanel::keyText(key, heard, pitch, finding), text);
    }

    void withoutAFileItSaysSoAndOffersNothing() {
        QCOMPARE(line(), QStringLiteral("Open a file to see its notes"));
        QVERIFY(!panel->keyButton()->isEnabled());
        // isHidden asks for the widget's own hidden state, whatever its parents do, so this proves
        // the panel hid it.
        QVERIFY(panel->tuningLabel()->isHidden());
        QVERIFY(panel->tuneButton()->isHidden());
    }

    void theHeaderShowsTheKeyAndTuningFoundAndTunesTo440() {
        h->model->open(h->makeFile(QStringLiteral("Old take.mp3")));
        QVERIFY(h->finishLoad());
        // The track is ready but the analysis has not answered yet.
        QCOMPARE(panel->keyButton()->text(), QStringLiteral("Key: …"));
        QVERIFY(h->beatSource->deliverLast(FakeBeatSource::finished({}, [] {
            Tonality t;
            t.key = MusicalKey{2, MusicalKey::Mode::major};
            t.tuningCents = -31.77;
            return t;
        }())));
        QCOMPARE(panel->keyButton()->text(), QStringLiteral("Key: D major"));
        QVERIFY(panel->tuningLabel()->isVisible());
        // 440 × 2^(−31.77 / 1200) is 432.0 Hz, and −31.77 rounds to −32. The text uses the
        // typographic minus sign, not a hyphen.
        QCOMPARE(panel->tuningLabel()->text(), QStringLiteral("A = 432 Hz · −32¢"));
        QVERIFY(panel->tuneButton()->isEnabled());
        QTest::mouseClick(panel->tuneButton(), Qt::LeftButton);
        // The correction is the rounded tuning with its sign turned: −32 shown, +32 set. With that
        // in place there is nothing left to tune, so the button goes grey.
        QCOMPARE(h->model->player().pitch(), (PitchOffset{0, 32}));
        QVERIFY(!panel->tuneButton()->isEnabled());
        QCOMPARE(panel->keyButton()->text(), QStringLiteral("Key: D major"));
    }

    void theLineNamesTheNotesAsHeardOrWrittenAndIsTheDescription() {
        openAnalysed(MusicalKey{2, MusicalKey::Mode::major}, 0.0);
        QVERIFY(h->spectra->answerNotes({62, 66, 69}));
        QCOMPARE(line(), QStringLiteral("D4 · F♯4 · A4"));
        QCOMPARE(panel->accessibleDescription(), line());
        // Asks through the accessibility interface as well, which is what a screen reader would
        // use.
        auto* element = QAccessible::queryAccessibleInterface(panel.get());
        QVERIFY(element);
        QCOMPARE(element->text(QAccessible::Description), QStringLiteral("D4 · F♯4 · A4"));

        h->model->player().setPitch(PitchOffset{2, 0});
        // No new notes are answered here: the names already shown move up by two semitones, 62 to
        // 64 and so on.
        QCOMPARE(line(), QStringLiteral("E4 · G♯4 · B4"));
        QCOMPARE(panel->keyButton()->text(), QStringLiteral("Key: D major → E major at +2"));
        QVERIFY(panel->writtenButton()->isVisible());
        QTest::mouseClick(panel->writtenButton(), Qt::LeftButton);
        QVERIFY(h->model->notePreferences().showsWrittenNotes());
        // The pitch is still +2; the names now leave it out.
        QCOMPARE(line(), QStringLiteral("D4 · F♯4 · A4"));

        // One tone: its cents.
        QVERIFY(h->spectra->answerNotes({69.03}));
        // 69.03 is three hundredths of a semitone above A4. Written notes are still on, otherwise
        // the +2 would make this a B4.
        QCOMPARE(line(), QStringLiteral("A4 +3¢"));
        // Nothing sounding.
        QVERIFY(h->spectra->answerNotes({}));
        QCOMPARE(line(), QString());
        // The line goes empty, but the description must still say something to those who cannot
        // see that.
        QCOMPARE(panel->accessibleDescription(), QStringLiteral("No notes sound here"));
    }

    void theKeyButtonsMenuSetsTheKey() {
        openAnalysed();
        QMenu* menu = panel->keyMenu();
        QAction* bMinor = nullptr;
        // Found by object name, so the visible wording of the menu may change freely.
        for (QAction* item : menu->actions())
            if (item->objectName() == QLatin1String("key B minor"))
                bMinor = item;
        // Stops the test before a missing item would be dereferenced.
        QVERIFY(bMinor);
        bMinor->trigger();
        QCOMPARE(panel->keyButton()->text(), QStringLiteral("Key: B minor"));
        // The accent marks a key set by hand; the tooltip keeps the one the analysis found.
        QVERIFY(panel->keyButton()->isAccented());
        QVERIFY(panel->keyButton()->toolTip().contains(QStringLiteral("found: D major")));
        // The choice is stored with the track's URL, so it belongs to the recording. 11 is B.
        QCOMPARE(h->positions.entry(h->model->player().track()->url)->musicalKey,
                 (MusicalKey{11, MusicalKey::Mode::minor}));
    }

    // Hiding the panel must stop the note work and showing it must start it again, with no other
    // call in between.
    void beingShownIsWhatMakesTheNotesWork() {
        QVERIFY(h->model->notes().isActive());
        panel->hide();
        QVERIFY(!h->model->notes().isActive());
        panel->show();
        QVERIFY(h->model->notes().isActive());
    }

    void theKeyboardFitsTheNotesOfTheRecordingAsHeard() {
        openAnalysed();
        // A copy, so it keeps the first fit for comparison after the panel fits again. Room of one
        // semitone is expected beyond 45 and 76.
        const KeyboardLayout fitted = panel->keyboard()->layout();
        QVERIFY(fitted.from() <= KeyboardLayout::leftOf(44));
        QVERIFY(fitted.to() >= KeyboardLayout::rightOf(77));
        // An octave up, the heard range is 57 to 88, so the left edge must move to the right.
        h->model->player().setPitch(PitchOffset{12, 0});
        QVERIFY(h->spectra->answerNotes({62}));
        QVERIFY(panel->keyboard()->layout().from() > fitted.from());
    }
};

QTEST_MAIN(NotesPanelTest)
#include "NotesPanelTest.moc"
