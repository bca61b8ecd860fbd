// SPDX-License-Identifier: GPL-3.0-or-later
#include "tracklist/TrackListPanel.h"

#include "ViewModelHarness.h"
#include "WidgetShots.h"
#include "commands/AudioFileOpener.h"
#include "commands/FileManagerReveal.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace lentara;
using namespace lentara::testing_support;

// Checks the track list at two levels: single rows fed with hand-made states, and whole panels
// over a view model whose store, player and probe belong to a harness. Row tests are mostly
// table-driven and cover texts, accessibility, glyph, accessory and ring. Panel tests change the
// store or player and expect existing rows, the count and the options menu to follow without
// rebuilding the panel. Revealing files and choosing them go through replaceable static hooks,
// which init and cleanup set and clear around each test. The metatype declarations let the row
// types serve as test data columns.
Q_DECLARE_METATYPE(TrackRow::State)
Q_DECLARE_METATYPE(TrackRow::Glyph)
Q_DECLARE_METATYPE(TrackRow::Accessory)

namespace {

// Builds a record in memory with a made-up path and touches no disk. That is enough for row tests,
// where being missing is a flag in the state. Omitted title and artist stay nullopt, which differs
// from an artist that is present but empty.
RecentAudioFile record(const QString& name, double position, double duration,
                       std::optional<QString> title = std::nullopt,
                       std::optional<QString> artist = std::nullopt) {
    RecentAudioFile track;
    track.key = QStringLiteral("path:") + name;
    track.path = QStringLiteral("/music/") + name;
    track.displayName = name;
    track.position = position;
    track.duration = duration;
    track.title = std::move(title);
    track.artist = std::move(artist);
    return track;
}

// The index counts from zero, while the shortcut shown counts from one: index 0 reads Ctrl+1 and
// index 8 reads Ctrl+9. The flags are taken as given, so a test can combine missing, current and
// playing freely.
TrackRow::State state(RecentAudioFile track, int index, bool current = false, bool playing = false,
                      bool missing = false) {
    TrackRow::State result;
    result.track = std::move(track);
    result.index = index;
    result.isCurrent = current;
    result.isPlaying = playing;
    result.isMissing = missing;
    return result;
}

// Flattens a menu to a list that one comparison can check for content and order. Hidden actions
// are skipped and separators become "|", so a separator that should be hidden shows up as a
// failure.
QStringList actionTexts(const QMenu& menu) {
    QStringList texts;
    for (const auto* action : menu.actions()) {
        if (action->isVisible()) {
            texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
        }
    }
    return texts;
}

// Returns the first action with exactly this text, or null. Visibility and enabled state are not
// considered, so a disabled action is found too, which the missing-file test relies on.
QAction* actionNamed(const QMenu& menu, const QString& text) {
    for (auto* action : menu.actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

// Records opened within the same second are ordered by their identity keys, which differ from
// run to run: rows are found by name.
TrackRow* rowNamed(const TrackListPanel& panel, const QString& displayName) {
    // Gives null when no row has the name. Names are unique within each test that uses this, so
    // the first match is the only one.
    for (auto* row : panel.rows()) {
        if (row->state().track.displayName == displayName) {
            return row;
        }
    }
    return nullptr;
}

// Sends the enter or leave event straight to the widget. Delivery is synchronous and needs neither
// a real pointer nor a visible window, so the hover state can be read on the next line.
void hover(QWidget* widget, bool inside) {
    if (inside) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

} // namespace

class TrackListPanelTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before any test function. The variable has to be set before the first use of the
    // session bus, because Qt connects at that point and keeps the connection for later calls.
    void initTestCase() {
        // No session bus, whoever runs the tests: a reveal must then open the folder.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lentara-test-bus");
    }

    void init() {
        m_harness = std::make_unique<ViewModelHarness>();
        m_revealed.clear();
        // Reveals are recorded instead of reaching a file manager. The lambda captures this test
        // object, and the hook is static, so it stays in place until cleanup clears it.
        FileManagerReveal::setRevealer([this](const QUrl& url) { m_revealed << url; });
    }

    void cleanup() {
        // The hooks outlive a test function, and one of them may hold a reference to a local that
        // is already gone by now. Passing empty functions drops them before the next test can call
        // them.
        FileManagerReveal::setRevealer({});
        FileManagerReveal::setFolderOpener({});
        AudioFileOpener::setPresenter({});
        m_harness.reset();
    }

    // --- the row's texts ---

    void helpText_data() {
        QTest::addColumn<TrackRow::State>("row");
        QTest::addColumn<QString>("expected");
        // 83 seconds reads as 1:23, and 83 of 200 is 41.5 percent, shown as 41.
        const auto song = record(QStringLiteral("Song.mp3"), 83, 200);
        QTest::newRow("stopped, first row")
            << state(song, 0) << QStringLiteral("Song.mp3\nStopped at 1:23 (41%)\nCtrl+1");
        QTest::newRow("ninth row has its hint")
            << state(song, 8) << QStringLiteral("Song.mp3\nStopped at 1:23 (41%)\nCtrl+9");
        QTest::newRow("tenth row has none")
            << state(song, 9) << QStringLiteral("Song.mp3\nStopped at 1:23 (41%)");
        QTest::newRow("missing says only that")
            << state(song, 0, false, false, true) << QStringLiteral("Song.mp3 — can't be found");
        QTest::newRow("position 0: no stopped line")
            << state(record(QStringLiteral("a.mp3"), 0, 200), 2) << QStringLiteral("a.mp3\nCtrl+3");
        QTest::newRow("duration unknown: no stopped line")
            << state(record(QStringLiteral("a.mp3"), 50, 0), 2) << QStringLiteral("a.mp3\nCtrl+3");
        // The duration decides the format: at 3600 seconds the position gets an hours field too,
        // so 300 seconds reads 0:05:00 and not 5:00. 300 of 3600 is 8.3 percent, cut to 8.
        QTest::newRow("an hour long shows hours")
            << state(record(QStringLiteral("talk.m4b"), 300, 3600), 12)
            << QStringLiteral("talk.m4b\nStopped at 0:05:00 (8%)");
        // Only the percentage is capped. 250 of 200 would be 125 percent and reads 100, while the
        // time still shows the stored 250 seconds as 4:10.
        QTest::newRow("past the end reads 100%")
            << state(record(QStringLiteral("a.mp3"), 250, 200), 12)
            << QStringLiteral("a.mp3\nStopped at 4:10 (100%)");
        // 200 of 300 is 66.67 percent; rounding to nearest would give 67.
        QTest::newRow("percent drops the fraction")
            << state(record(QStringLiteral("a.mp3"), 200, 300), 12)
            << QStringLiteral("a.mp3\nStopped at 3:20 (66%)");
        QTest::newRow("the title does not replace the file name")
            << state(record(QStringLiteral("a.mp3"), 0, 0, QStringLiteral("Intro")), 12)
            << QStringLiteral("a.mp3");
    }

    // Checks the static text function and then the tooltip that setState puts on a real row, so
    // the two cannot drift apart.
    void helpText() {
        QFETCH(TrackRow::State, row);
        QFETCH(QString, expected);
        QCOMPARE(TrackRow::helpText(row), expected);
        TrackRow widget;
        widget.setState(row);
        QCOMPARE(widget.toolTip(), expected);
    }

    void markupInAFileNameIsShownAsText() {
        TrackRow widget;
        widget.setState(state(record(QStringLiteral("<b>loud</b>.mp3"), 0, 0), 12));
        // Qt tooltips render text that looks like HTML as rich text. Unescaped, the name would
        // appear in bold with its tags gone.
        QVERIFY(widget.toolTip().contains(QStringLiteral("&lt;b&gt;loud&lt;/b&gt;.mp3")));
    }

    // The spoken label is built from the title, or the file name without its extension, then the
    // artist, a missing note, and either the player state or the progress. Parts that do not apply
    // are left out together with their comma.
    void accessibilityLabel_data() {
        QTest::addColumn<TrackRow::State>("row");
        QTest::addColumn<QString>("expected");
        // Progress is not spoken for the current track: 30 of 100 is stored here, yet the label
        // ends with the player state.
        QTest::newRow("loaded and paused")
            << state(record(QStringLiteral("1.mp3"), 30, 100, QStringLiteral("Intro"),
                            QStringLiteral("Ana")),
                     0, true)
            << QStringLiteral("Intro, Ana, loaded, paused");
        QTest::newRow("half played, no artist")
            << state(record(QStringLiteral("2.mp3"), 50, 100, QStringLiteral("Outro")), 1)
            << QStringLiteral("Outro, 50 percent played");
        QTest::newRow("playing") << state(record(QStringLiteral("3.mp3"), 50, 100,
                                                 QStringLiteral("Intro")),
                                          0, true, true)
                                 << QStringLiteral("Intro, now playing");
        QTest::newRow("missing, with progress")
            << state(record(QStringLiteral("Gone.flac"), 10, 100), 4, false, false, true)
            << QStringLiteral("Gone, file missing, 10 percent played");
        // Being missing does not hide the player state, but being current still drops the 10
        // percent.
        QTest::newRow("missing and current")
            << state(record(QStringLiteral("Gone.flac"), 10, 100), 4, true, true, true)
            << QStringLiteral("Gone, file missing, now playing");
        // The artist is set here but holds an empty string, so testing only for a value would
        // leave a dangling comma.
        QTest::newRow("empty artist left out")
            << state(record(QStringLiteral("x.wav"), 0, 100, QStringLiteral("X"), QString()), 0)
            << QStringLiteral("X");
        // With a duration of 0 there is nothing to divide by, so the 40 seconds are not mentioned.
        // The name falls back to "x" from x.wav.
        QTest::newRow("no progress without duration")
            << state(record(QStringLiteral("x.wav"), 40, 0), 0) << QStringLiteral("x");
    }

    void accessibilityLabel() {
        QFETCH(TrackRow::State, row);
        QFETCH(QString, expected);
        TrackRow widget;
        widget.setState(row);
        auto* element = QAccessible::queryAccessibleInterface(&widget);
        QVERIFY(element);
        QCOMPARE(element->text(QAccessible::Name), expected);
        QCOMPARE(element->role(), QAccessible::Button);
        // One element: the ring is not exposed on its own.
        QCOMPARE(element->childCount(), 0);
        // The current track is exposed as the selected element, whether or not it is playing.
        QCOMPARE(element->state().selected, row.isCurrent);
    }

    // The cases fix the precedence: missing comes before playing, playing before current, and the
    // row number is left for everything else.
    void glyph_data() {
        QTest::addColumn<bool>("current");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("missing");
        QTest::addColumn<TrackRow::Glyph>("expected");
        QTest::newRow("other") << false << false << false << TrackRow::Glyph::number;
        QTest::newRow("current, paused") << true << false << false << TrackRow::Glyph::current;
        QTest::newRow("current, playing") << true << true << false << TrackRow::Glyph::playing;
        QTest::newRow("missing") << false << false << true << TrackRow::Glyph::missing;
        QTest::newRow("missing wins over playing")
            << true << true << true << TrackRow::Glyph::missing;
    }

    void glyph() {
        QFETCH(bool, current);
        QFETCH(bool, playing);
        QFETCH(bool, missing);
        QFETCH(TrackRow::Glyph, expected);
        const auto row =
            state(record(QStringLiteral("a.mp3"), 50, 100), 0, current, playing, missing);
        QCOMPARE(TrackRow::glyphFor(row), expected);
    }

    // The shortcut hint wins while hovering, but only on the first nine rows, which have a
    // shortcut. Otherwise a row with progress shows its ring unless it is the current track. A
    // tenth row therefore keeps its ring under the pointer.
    void accessory_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("position");
        QTest::addColumn<bool>("current");
        QTest::addColumn<bool>("hovering");
        QTest::addColumn<TrackRow::Accessory>("expected");
        QTest::newRow("ring") << 0 << 50.0 << false << false << TrackRow::Accessory::resumeDot;
        QTest::newRow("hover shows the hint")
            << 0 << 50.0 << false << true << TrackRow::Accessory::shortcutHint;
        QTest::newRow("hover on the ninth")
            << 8 << 0.0 << false << true << TrackRow::Accessory::shortcutHint;
        QTest::newRow("hover on the tenth keeps the ring")
            << 9 << 50.0 << false << true << TrackRow::Accessory::resumeDot;
        QTest::newRow("tenth, no ring, nothing")
            << 9 << 0.0 << false << true << TrackRow::Accessory::none;
        QTest::newRow("current never shows the ring")
            << 0 << 50.0 << true << false << TrackRow::Accessory::none;
        QTest::newRow("current hovered shows the hint")
            << 0 << 50.0 << true << true << TrackRow::Accessory::shortcutHint;
        QTest::newRow("position 0, no ring")
            << 0 << 0.0 << false << false << TrackRow::Accessory::none;
    }

    void accessory() {
        QFETCH(int, index);
        QFETCH(double, position);
        QFETCH(bool, current);
        QFETCH(bool, hovering);
        QFETCH(TrackRow::Accessory, expected);
        TrackRow row;
        row.resize(220, 30);
        // The duration is fixed at 100, so the position column reads directly as a percentage.
        row.setState(state(record(QStringLiteral("a.mp3"), position, 100), index, current));
        hover(&row, hovering);
        QCOMPARE(row.isHovering(), hovering);
        QCOMPARE(row.accessory(), expected);
        // The row is never shown, so isVisible would be false in every case. isVisibleTo tells
        // whether the dot would appear if the row did.
        QCOMPARE(row.resumeDot()->isVisibleTo(&row), expected == TrackRow::Accessory::resumeDot);
    }

    void ringFraction_data() {
        QTest::addColumn<double>("position");
        QTest::addColumn<double>("arc");
        // 1 of 100 is a fraction of 0.01, raised to 0.05 so that a barely started track still has
        // a visible arc. At the other end, 130 of 100 is 1.3 and is cut to 1.0.
        QTest::newRow("1% draws the minimum arc") << 1.0 << 0.05;
        QTest::newRow("half") << 50.0 << 0.5;
        QTest::newRow("past the end is full") << 130.0 << 1.0;
    }

    void ringFraction() {
        QFETCH(double, position);
        QFETCH(double, arc);
        TrackRow row;
        row.setState(state(record(QStringLiteral("a.mp3"), position, 100), 0));
        // Goes through the row's own dot, so the progress passed on by setState is covered as well
        // as the arc calculation.
        QCOMPARE(ResumeDot::arcFraction(row.resumeDot()->progress()), arc);
    }

    // --- the panel over the model ---

    void emptyList() {
        TrackListPanel panel(*m_harness->model);
        QCOMPARE(panel.countText(), QStringLiteral("0/25"));
        QVERIFY(panel.isShowingEmptyState());
        // Clear List is absent when there is nothing to clear, and so is the separator before it.
        QCOMPARE(actionTexts(*panel.optionsMenu()), QStringList{QStringLiteral("Add Track…")});
        QVERIFY(!panel.findChildren<QLabel*>().isEmpty());
        // The label is looked up by its text among all child labels, so the test does not depend
        // on where the panel places it.
        bool hint = false;
        for (const auto* label : panel.findChildren<QLabel*>()) {
            hint = hint || label->text() == QStringLiteral("Tracks you open appear here");
        }
        QVERIFY(hint);
        QCOMPARE(panel.width(), 236);
        QCOMPARE(QAccessible::queryAccessibleInterface(&panel)->text(QAccessible::Name),
                 QStringLiteral("Track list"));
        QCOMPARE(panel.optionsButton()->accessibleName(), QStringLiteral("Track list options"));
        QVERIFY(!panel.optionsButton()->icon().isNull());
    }

    void countAndRowsFollowTheStore() {
        // The panel is built over an empty store first, so the rows below can only come from
        // following its changes.
        TrackListPanel panel(*m_harness->model);
        auto& store = m_harness->positions;
        store.touch(m_harness->makeFile(QStringLiteral("a.mp3")), 100);
        store.touch(m_harness->makeFile(QStringLiteral("b.mp3")), 100);
        store.touch(m_harness->makeFile(QStringLiteral("c.mp3")), 100);
        QCOMPARE(panel.countText(), QStringLiteral("3/25"));
        QCOMPARE(panel.rows().size(), 3);
        QVERIFY(!panel.isShowingEmptyState());
        QCOMPARE(actionTexts(*panel.optionsMenu()),
                 (QStringList{QStringLiteral("Add Track…"), QStringLiteral("|"),
                              QStringLiteral("Clear List")}));
        // Display order of the model, numbered from 1.
        const auto recents = m_harness->model->recents();
        for (int i = 0; i < 3; ++i) {
            // Compares with the model's own order and not with the order of the touch calls, since
            // records opened within one second have no fixed order between them.
            QCOMPARE(panel.rows()[i]->state().track.key, recents[static_cast<size_t>(i)].key);
            QCOMPARE(panel.rows()[i]->state().index, i);
        }

        auto* a = rowNamed(panel, QStringLiteral("a.mp3"));
        // Touching a file records it without a position, so there is no ring yet.
        QCOMPARE(a->accessory(), TrackRow::Accessory::none);
        store.remember(m_harness->makeFile(QStringLiteral("a.mp3")), 40, 100);
        // The same pointer must come back: the row is updated in place, not replaced, when its
        // record changes. Position 40 of 100 then gives it a ring.
        QCOMPARE(rowNamed(panel, QStringLiteral("a.mp3")), a);
        QCOMPARE(a->accessory(), TrackRow::Accessory::resumeDot);

        // Clearing goes from the menu through to the store, and the panel returns to its empty
        // state by itself. The pointer to the old row is not used after this.
        actionNamed(*panel.optionsMenu(), QStringLiteral("Clear List"))->trigger();
        QCOMPARE(store.count(), 0);
        QCOMPARE(panel.countText(), QStringLiteral("0/25"));
        QVERIFY(panel.isShowingEmptyState());
    }

    void fullListReadsCapacity() {
        TrackListPanel panel(*m_harness->model);
        // Two files more than the capacity: touching prunes the list, so 25 of the 27 remain.
        for (int i = 0; i < 27; ++i) {
            m_harness->positions.touch(m_harness->makeFile(QStringLiteral("t%1.mp3").arg(i)), 100);
        }
        QCOMPARE(panel.countText(), QStringLiteral("25/25"));
        QCOMPARE(panel.rows().size(), 25);
    }

    void savedListLongerThanCapacityShowsEveryRecord() {
        // A list saved longer than the capacity is shown whole until the store next prunes.
        std::vector<RecentAudioFile> saved;
        const auto opened = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < 30; ++i) {
            auto track = record(QStringLiteral("t%1.mp3").arg(i), 0, 100);
            // Each record is one second older than the one before, which gives the saved list a
            // definite order.
            track.lastOpened = opened.addSecs(-i);
            saved.push_back(track);
        }
        InMemoryPreferenceStore backing;
        // The list is written straight to the backing storage under the store's default key.
        // Adding the records through touch would prune them to 25 on the way.
        backing.store(PreferenceValue(*RecentAudioFile::encodeList(saved)),
                      PlaybackPositionStore::defaultStorageKey);
        // The store reads its records from the backing storage, so it is created after the list
        // has been written.
        PlaybackPositionStore positions(backing);
        QCOMPARE(positions.count(), 30);
        FakeTaskScheduler scheduler;
        AcceptAllGrantor grantor;
        // This model needs its own store, as the harness already has one over other data. The
        // store, scheduler and grantor are declared earlier so that they are destroyed after the
        // model and the panel.
        PlayerViewModel model(m_harness->preferences, positions,
                              std::make_unique<FakeMediaPlayer>(),
                              std::make_unique<FakeAssetProbe>(), std::make_unique<FakeBarPlayer>(),
                              nullptr, nullptr, scheduler, grantor);
        TrackListPanel panel(model);
        QCOMPARE(panel.countText(), QStringLiteral("30/25"));
        QCOMPARE(panel.rows().size(), 30);
        // The last row is checked so that numbering is known to run past the capacity.
        QCOMPARE(panel.rows()[29]->state().index, 29);
    }

    void currentAndPlayingFollowThePlayer() {
        const auto url = m_harness->makeFile(QStringLiteral("song.mp3"));
        m_harness->positions.touch(m_harness->makeFile(QStringLiteral("other.mp3")), 100);
        TrackListPanel panel(*m_harness->model);
        // Only other.mp3 is in the store when the panel is built; the row for song.mp3 has to
        // appear through opening it.
        m_harness->model->open(url);
        QVERIFY(m_harness->finishLoad(100));
        auto* row = rowNamed(panel, QStringLiteral("song.mp3"));
        QVERIFY(row);
        QCOMPARE(row->glyph(), TrackRow::Glyph::current);
        QCOMPARE(rowNamed(panel, QStringLiteral("other.mp3"))->glyph(), TrackRow::Glyph::number);
        m_harness->model->player().play();
        // The row pointer from before is reused on purpose: play and pause must change the
        // existing row's glyph.
        QCOMPARE(row->glyph(), TrackRow::Glyph::playing);
        m_harness->model->player().pause();
        QCOMPARE(row->glyph(), TrackRow::Glyph::current);
    }

    void clickingARowOpensIt() {
        const auto url = m_harness->makeFile(QStringLiteral("song.mp3"));
        m_harness->positions.touch(url, 100);
        TrackListPanel panel(*m_harness->model);
        panel.resize(TrackListPanel::kWidth, 400);
        panel.show();
        // The mouse click below goes to a child of this window, so the window is exposed first and
        // the row has its laid-out size when the click position is computed.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        auto* row = panel.rows().front();
        // The empty part of the row answers too.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 20, row->height() / 2));
        // Opening a track starts with a probe of its file, so the last probed path shows which
        // file the click asked for without finishing a load.
        QCOMPARE(m_harness->lastProbedPath(), url.toLocalFile());
    }

    void contextMenu() {
        const auto url = m_harness->makeFile(QStringLiteral("song.mp3"));
        m_harness->positions.touch(url, 100);
        TrackListPanel panel(*m_harness->model);
        auto* row = panel.rows().front();
        // Building the menu and acting on a choice are separate calls, so the test can check both
        // without popping up a menu and blocking on it.
        const auto menu = row->makeContextMenu();
        QCOMPARE(actionTexts(*menu),
                 (QStringList{QStringLiteral("Play"), QStringLiteral("Reveal in Finder"),
                              QStringLiteral("|"), QStringLiteral("Remove from List")}));
        QVERIFY(actionNamed(*menu, QStringLiteral("Reveal in Finder"))->isEnabled());

        row->activateContextAction(actionNamed(*menu, QStringLiteral("Reveal in Finder")));
        // The recorder installed in init must have received this one URL and nothing else.
        QCOMPARE(m_revealed, QList<QUrl>{url});

        row->activateContextAction(actionNamed(*menu, QStringLiteral("Play")));
        QCOMPARE(m_harness->lastProbedPath(), url.toLocalFile());
    }

    void removeFromList() {
        m_harness->positions.touch(m_harness->makeFile(QStringLiteral("a.mp3")), 100);
        m_harness->positions.touch(m_harness->makeFile(QStringLiteral("b.mp3")), 100);
        TrackListPanel panel(*m_harness->model);
        // QPointer turns null when the widget is destroyed, which lets the end of the test observe
        // the deletion.
        QPointer<TrackRow> row = panel.rows().front();
        const auto key = row->state().track.key;
        const auto menu = row->makeContextMenu();
        row->activateContextAction(actionNamed(*menu, QStringLiteral("Remove from List")));
        // The row can still be read here although its record is gone, because its deletion waits
        // for the event loop. No events may be processed between the removal and this line.
        QVERIFY(!m_harness->positions.entry(QUrl::fromLocalFile(row->state().track.path)));
        QCOMPARE(panel.rows().size(), 1);
        QCOMPARE(panel.countText(), QStringLiteral("1/25"));
        // Either file may have been in front, so the check is that the survivor has another key,
        // not that it has a particular name.
        QVERIFY(panel.rows().front()->state().track.key != key);
        // The removed row goes once control is back in the event loop.
        QTRY_VERIFY(row.isNull());
    }

    void missingFile() {
        const auto gone = m_harness->makeFile(QStringLiteral("gone.mp3"));
        m_harness->positions.remember(gone, 30, 100);
        m_harness->positions.touch(m_harness->makeFile(QStringLiteral("here.mp3")), 100);
        // The file is deleted after it was recorded and before the panel is built, so the panel
        // meets a record whose file no longer exists.
        QVERIFY(QFile::remove(gone.toLocalFile()));
        TrackListPanel panel(*m_harness->model);
        auto* row = rowNamed(panel, QStringLiteral("gone.mp3"));
        QVERIFY(row);
        QVERIFY(row->state().isMissing);
        QVERIFY(!rowNamed(panel, QStringLiteral("here.mp3"))->state().isMissing);
        QCOMPARE(row->glyph(), TrackRow::Glyph::missing);
        QCOMPARE(row->toolTip(), QStringLiteral("gone.mp3 — can't be found"));
        const auto menu = row->makeContextMenu();
        QVERIFY(!actionNamed(*menu, QStringLiteral("Reveal in Finder"))->isEnabled());
        // Activating the disabled action directly must do nothing either, so the handler cannot
        // count on the menu to block it.
        row->activateContextAction(actionNamed(*menu, QStringLiteral("Reveal in Finder")));
        QVERIFY(m_revealed.isEmpty());

        // Opening it forgets it, with the alert.
        QSignalSpy alerts(m_harness->model.get(), &PlayerViewModel::alertSoundRequested);
        // The click makes the model drop the record, which removes this row. The row pointer is
        // not used afterwards; the remaining checks go through the panel.
        QTest::mouseClick(row, Qt::LeftButton);
        QCOMPARE(alerts.size(), 1);
        QCOMPARE(panel.rows().size(), 1);
        QCOMPARE(panel.rows().front()->state().track.displayName, QStringLiteral("here.mp3"));
    }

    void hoverSurvivesAChangeOfTheList() {
        const auto a = m_harness->makeFile(QStringLiteral("a.mp3"));
        m_harness->positions.touch(a, 100);
        TrackListPanel panel(*m_harness->model);
        auto* row = panel.rows().front();
        // Hover begins before the list changes. Rebuilding rows would lose it, since a new widget
        // under a resting pointer has received no enter event.
        hover(row, true);
        m_harness->positions.touch(m_harness->makeFile(QStringLiteral("b.mp3")), 100);
        // One change adds a record and the other updates the hovered one, so both kinds of refresh
        // happen while the pointer is inside.
        m_harness->positions.remember(a, 20, 100);
        QCOMPARE(panel.rows().size(), 2);
        // The row is searched for by pointer and not by position, because adding a record may move
        // it.
        QVERIFY(panel.rows().contains(row));
        QVERIFY(row->isHovering());
    }

    void addTrack() {
        const auto url = m_harness->makeFile(QStringLiteral("new.mp3"));
        TrackListPanel panel(*m_harness->model);
        // An empty optional stands for a dialog closed without a choice; no probe may start then.
        AudioFileOpener::setPresenter([](QWidget*) { return std::optional<QUrl>(); });
        actionNamed(*panel.optionsMenu(), QStringLiteral("Add Track…"))->trigger();
        QCOMPARE(m_harness->probe->requestCount(), 0);
        // The URL is captured by copy, so the presenter does not depend on this function's locals
        // while it stays installed.
        AudioFileOpener::setPresenter([url](QWidget*) { return std::optional<QUrl>(url); });
        actionNamed(*panel.optionsMenu(), QStringLiteral("Add Track…"))->trigger();
        QCOMPARE(m_harness->lastProbedPath(), url.toLocalFile());
    }

    void revealWithoutSessionBusOpensTheFolder() {
        // Removes the recorder from init so that the real reveal path runs. The folder opener is
        // replaced instead, which keeps the fallback from starting a file manager.
        FileManagerReveal::setRevealer({});
        QList<QUrl> folders;
        FileManagerReveal::setFolderOpener([&folders](const QUrl& folder) {
            // Returning true reports the folder as opened.
            folders << folder;
            return true;
        });
        const auto url = m_harness->makeFile(QStringLiteral("song.mp3"));
        FileManagerReveal::reveal(url);
        // Confirms that the address set in initTestCase took effect. With a live bus the fallback
        // would not be what this test exercises.
        QVERIFY(!QDBusConnection::sessionBus().isConnected());
        QCOMPARE(folders, QList<QUrl>{QUrl::fromLocalFile(m_harness->folder.path())});
        QCOMPARE(FileManagerReveal::containingFolder(url),
                 QUrl::fromLocalFile(m_harness->folder.path()));
    }

    // Produces pictures instead of checking values, and is skipped unless a screenshot folder is
    // configured. The records cover the row variants: no progress, missing, half played, barely
    // started and playing.
    void shots() {
        if (!wantsShots()) {
            QSKIP("LENTARA_SCREENSHOT_DIR not set");
        }
        auto& store = m_harness->positions;
        const auto current = m_harness->makeFile(QStringLiteral("01 Autumn Leaves.mp3"));
        const auto gone = m_harness->makeFile(QStringLiteral("Lesson 4 — Etudes.m4a"));
        store.remember(m_harness->makeFile(QStringLiteral("Scales in thirds.wav")), 0, 300);
        store.remember(gone, 200, 600);
        store.updateMetadata(gone, QStringLiteral("Lesson 4 — Études"),
                             QStringLiteral("R. Moreau"));
        // 2100 of 4200 draws a half ring, while the 12 of 240 below is 0.05, exactly the smallest
        // arc.
        store.remember(m_harness->makeFile(QStringLiteral("Podcast episode 212.mp3")), 2100, 4200);
        store.remember(m_harness->makeFile(QStringLiteral("Blue Bossa.flac")), 12, 240);
        store.updateMetadata(m_harness->makeFile(QStringLiteral("Blue Bossa.flac")),
                             QStringLiteral("Blue Bossa"), QStringLiteral("Kenny Dorham"));
        store.remember(current, 90, 300);
        // Deleted before the panels are built, so the row is drawn as missing while its title and
        // artist are still known.
        QFile::remove(gone.toLocalFile());
        m_harness->model->open(current);
        QVERIFY(m_harness->finishLoad(300));
        store.updateMetadata(current, QStringLiteral("Autumn Leaves"),
                             QStringLiteral("Practice trio"));
        m_harness->model->player().play();
        saveShots(QStringLiteral("track-list"), [this] {
            // Each call creates its own panel and returns it without keeping it, so the lambda can
            // be called again for another picture.
            auto* panel = new TrackListPanel(*m_harness->model);
            panel->resize(TrackListPanel::kWidth, 360);
            panel->show();
            // Pending show and layout events are handled before the hover is simulated, so that
            // they cannot disturb it. With five records the hovered row is among the first nine
            // and shows its shortcut hint.
            QApplication::processEvents();
            hover(rowNamed(*panel, QStringLiteral("Podcast episode 212.mp3")), true);
            return panel;
        });
        saveShots(QStringLiteral("track-list-empty"), [] {
            // Static because the panel is used after the lambda returns, and its model has to
            // exist for as long. A separate harness is needed since the test's own store is
            // already filled.
            static ViewModelHarness empty;
            auto* panel = new TrackListPanel(*empty.model);
            panel->resize(TrackListPanel::kWidth, 260);
            return panel;
        });
    }

private:
    std::unique_ptr<ViewModelHarness> m_harness;
    // Filled by the revealer from init and emptied there before each test, so a test sees only its
    // own reveals.
    QList<QUrl> m_revealed;
};

QTEST_MAIN(TrackListPanelTest)
#include "TrackListPanelTest.moc"
