// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlayerViewModel.h"

#include "ControllerFixture.h"
#include "FakeBarPlayer.h"
#include "recents/FileIdentity.h"
#include "time/TimestampParser.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <vector>

using namespace lentara;
using namespace lentara::testing_support;
using LoadState = AudioPlayerController::LoadState;

namespace {

// A view model over fake media services and in-memory stores; the preference writes are counted.
class ViewModelTest : public ::testing::Test {
protected:
    // The model takes ownership of the fakes, so plain pointers to them are kept before they are
    // moved in. They stay valid as long as the model lives.
    ViewModelTest() {
        auto fakePlayer = std::make_unique<FakeMediaPlayer>();
        auto fakeProbe = std::make_unique<FakeAssetProbe>();
        auto fakeBar = std::make_unique<FakeBarPlayer>();
        player = fakePlayer.get();
        probe = fakeProbe.get();
        barPlayer = fakeBar.get();
        model = std::make_unique<PlayerViewModel>(preferences, positions, std::move(fakePlayer),
                                                  std::move(fakeProbe), std::move(fakeBar), nullptr,
                                                  nullptr, scheduler, grantor);
        QObject::connect(model.get(), &PlayerViewModel::alertSoundRequested, [this] { ++alerts; });
    }

    // Opens `url` through the model and lets the probe find a playable track of `duration`.
    void openReady(const QUrl& url, double duration = 600) {
        // Opening only starts the probe; the track becomes ready when the probe is answered. A
        // failed ASSERT leaves this helper but not the calling test.
        model->open(url);
        ASSERT_TRUE(probe->finishLast(playable(duration)));
        ASSERT_TRUE(model->player().loadState().isReady());
    }

    // Makes a file that exists on disk, for the tests in which it matters whether a remembered
    // file is still there.
    QUrl realFile(const QString& name) {
        const auto path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        return QUrl::fromLocalFile(path);
    }

    QString openedPath() const {
        return player->loads.empty() ? QString() : player->loads.back().path;
    }
    int probeRequests() const { return static_cast<int>(probe->requestCount()); }

    // The stores, the scheduler and the grantor are declared before the model, so they exist when
    // it is built and are destroyed after it.
    CountingPreferenceStore preferenceBacking;
    AppPreferences preferences{preferenceBacking};
    InMemoryPreferenceStore positionBacking;
    PlaybackPositionStore positions{positionBacking};
    FakeTaskScheduler scheduler;
    RecordingGrantor grantor;
    FakeMediaPlayer* player = nullptr;
    FakeAssetProbe* probe = nullptr;
    FakeBarPlayer* barPlayer = nullptr;
    std::unique_ptr<PlayerViewModel> model;
    QTemporaryDir folder;
    int alerts = 0;
};

// --- the jump field ---

TEST_F(ViewModelTest, SubmittingAnEmptyFieldWhileReadyShowsTheParseErrorWithTheAlert) {
    openReady(fileUrl("a.mp3"));
    // The text was never set, so this submits an empty field.
    model->submitJump(true);
    ASSERT_TRUE(model->jumpError().has_value());
    EXPECT_EQ(*model->jumpError(), TimestampParseError::empty().message());
    EXPECT_EQ(alerts, 1);
    EXPECT_TRUE(player->seekTargets.empty());
}

TEST_F(ViewModelTest, NoAlertWhenSystemFeedbackIsOff) {
    openReady(fileUrl("a.mp3"));
    // The setting silences the sound alone; the error is still shown.
    model->setPlaysSystemFeedback(false);
    model->setJumpText(QStringLiteral("abc"));
    model->submitJump(true);
    EXPECT_TRUE(model->jumpError().has_value());
    EXPECT_EQ(alerts, 0);
}

// The ways to have no ready track: nothing opened, a probe not yet answered, and a probe that
// found the file unplayable.
enum class NotReady { empty, loading, failed };

class SubmitWithoutTrackTest : public ViewModelTest,
                               public testing::WithParamInterface<NotReady> {};

TEST_P(SubmitWithoutTrackTest, AsksForAFileSilentlyAndKeepsTheFocus) {
    if (GetParam() != NotReady::empty) {
        model->open(fileUrl("a.mp3"));
    }
    // Loading and failed both open a file, but only failed gets an answer from the probe; without
    // one the controller stays in loading.
    if (GetParam() == NotReady::failed) {
        AssetProbeResult unplayable;
        unplayable.isPlayable = false;
        ASSERT_TRUE(probe->finishLast(unplayable));
        ASSERT_TRUE(model->player().loadState().isFailed());
    }
    model->setIsJumpFieldFocused(true);
    model->setJumpText(QStringLiteral("1:00"));
    model->submitJump(true);
    // 1:00 is a valid time, so the message is about the missing track and not about the text. It
    // comes without the alert, unlike a parse error.
    EXPECT_EQ(model->jumpError(), PlayerViewModel::openFileFirstMessage);
    EXPECT_EQ(alerts, 0);
    EXPECT_TRUE(model->isJumpFieldFocused());
    EXPECT_TRUE(player->seekTargets.empty());
}

INSTANTIATE_TEST_SUITE_P(ViewModel, SubmitWithoutTrackTest,
                         testing::Values(NotReady::empty, NotReady::loading, NotReady::failed));

class SubmitValidTest : public ViewModelTest, public testing::WithParamInterface<bool> {};

// The parameter is the argument of submitJump and decides whether playback runs after the jump.
TEST_P(SubmitValidTest, JumpsReleasesTheFocusAndKeepsTheText) {
    openReady(fileUrl("a.mp3"));
    model->setIsJumpFieldFocused(true);
    model->setJumpText(QStringLiteral("1:02"));
    model->submitJump(GetParam());
    EXPECT_FALSE(model->jumpError().has_value());
    // 1:02 is 1 × 60 + 2 = 62 seconds.
    EXPECT_EQ(player->seekTargets, (std::vector<double>{62}));
    EXPECT_EQ(model->player().isPlaying(), GetParam());
    EXPECT_FALSE(model->isJumpFieldFocused());
    EXPECT_EQ(model->jumpText(), QStringLiteral("1:02"));
}

INSTANTIATE_TEST_SUITE_P(ViewModel, SubmitValidTest, testing::Bool());

TEST_F(ViewModelTest, InvalidSubmitKeepsTextAndFocus) {
    openReady(fileUrl("a.mp3"));
    model->setIsJumpFieldFocused(true);
    // Read as plain arithmetic this would be 135 seconds, well inside the 600-second track, so the
    // error comes from the form of the text and not from the track's length.
    model->setJumpText(QStringLiteral("1:75"));
    model->submitJump(true);
    EXPECT_TRUE(model->jumpError().has_value());
    EXPECT_TRUE(model->isJumpFieldFocused());
    EXPECT_EQ(model->jumpText(), QStringLiteral("1:75"));
}

// Text typed after a failed submit, and whether the error is still shown then.
struct EditCase {
    const char* text;
    bool errorRemains;
};

class JumpEditTest : public ViewModelTest, public testing::WithParamInterface<EditCase> {};

// The error is first raised by submitting "zz". Setting the text and reporting the edit are
// separate calls, and the error is looked at after both.
TEST_P(JumpEditTest, AnErrorClearsOnlyOnceTheTextIsEmptyOrValid) {
    openReady(fileUrl("a.mp3"));
    model->setJumpText(QStringLiteral("zz"));
    model->submitJump(true);
    ASSERT_TRUE(model->jumpError().has_value());
    model->setJumpText(QString::fromUtf8(GetParam().text));
    model->jumpTextChanged();
    EXPECT_EQ(model->jumpError().has_value(), GetParam().errorRemains);
}

// "1:" is a time half typed, so the error stays until more digits make it valid. An empty field
// clears the error, although submitting one would raise it.
INSTANTIATE_TEST_SUITE_P(ViewModel, JumpEditTest,
                         testing::ValuesIn(std::vector<EditCase>{{"", false},
                                                                 {"1:", true},
                                                                 {"abc", true},
                                                                 {"1:30", false},
                                                                 {"90", false},
                                                                 {"1h2m", false}}));

// An edit can take an error away but not raise one; that is left to submitJump. Otherwise
// half-typed times would be reported as wrong.
TEST_F(ViewModelTest, TypingNeverSetsAnError) {
    model->setJumpText(QStringLiteral("nonsense"));
    model->jumpTextChanged();
    EXPECT_FALSE(model->jumpError().has_value());
}

// The rejected text is kept, so the user can come back and correct it.
TEST_F(ViewModelTest, CancelClearsTheErrorAndFocusButKeepsTheText) {
    openReady(fileUrl("a.mp3"));
    model->setIsJumpFieldFocused(true);
    model->setJumpText(QStringLiteral("bad"));
    model->submitJump(true);
    model->cancelJumpEditing();
    EXPECT_FALSE(model->jumpError().has_value());
    EXPECT_FALSE(model->isJumpFieldFocused());
    EXPECT_EQ(model->jumpText(), QStringLiteral("bad"));
}

TEST_F(ViewModelTest, OpeningAFileEmptiesTheField) {
    openReady(fileUrl("a.mp3"));
    model->setIsJumpFieldFocused(true);
    model->setJumpText(QStringLiteral("bad"));
    model->submitJump(true);
    // The probe for b.mp3 is never answered here: the field is emptied as soon as the file is
    // opened, not when it has become ready.
    model->open(fileUrl("b.mp3"));
    EXPECT_TRUE(model->jumpText().isEmpty());
    EXPECT_FALSE(model->jumpError().has_value());
    EXPECT_FALSE(model->isJumpFieldFocused());
}

// The token counts up, so repeated requests differ in value. A plain flag would already be true at
// the second request and would have no change to report.
TEST_F(ViewModelTest, EveryFocusRequestNotifies) {
    std::vector<int> tokens;
    QObject::connect(model.get(), &PlayerViewModel::focusJumpTokenChanged,
                     [&](int token) { tokens.push_back(token); });
    model->requestJumpFieldFocus();
    model->requestJumpFieldFocus();
    model->requestJumpFieldFocus();
    EXPECT_EQ(tokens, (std::vector<int>{1, 2, 3}));
}

// Setting a value again sends no signal. No file is open, so both submits give the same message,
// which counts as one change, and they leave the focus on, which keeps its count at 1.
TEST_F(ViewModelTest, PropertiesNotifyOnlyOnChange) {
    int textSignals = 0;
    int focusSignals = 0;
    int errorSignals = 0;
    QObject::connect(model.get(), &PlayerViewModel::jumpTextValueChanged, [&] { ++textSignals; });
    QObject::connect(model.get(), &PlayerViewModel::isJumpFieldFocusedChanged,
                     [&] { ++focusSignals; });
    QObject::connect(model.get(), &PlayerViewModel::jumpErrorChanged, [&] { ++errorSignals; });
    model->setJumpText(QStringLiteral("1"));
    model->setJumpText(QStringLiteral("1"));
    model->setIsJumpFieldFocused(true);
    model->setIsJumpFieldFocused(true);
    model->submitJump(true);
    model->submitJump(true);
    EXPECT_EQ(textSignals, 1);
    EXPECT_EQ(focusSignals, 1);
    EXPECT_EQ(errorSignals, 1);
}

// --- drops and files handed over ---

struct DropCase {
    std::vector<const char*> names;
    const char* opened; // null: nothing
};

class DropTest : public ViewModelTest, public testing::WithParamInterface<DropCase> {};

// The return value tells whether the drop was taken. Only the choice of the file is tested, so the
// probe is not answered.
TEST_P(DropTest, OpensTheFirstKnownAudioFileElseTheFirstFile) {
    QList<QUrl> urls;
    for (const auto* name : GetParam().names) {
        urls.append(fileUrl(name));
    }
    const bool handled = model->handleDrop(urls);
    EXPECT_EQ(handled, GetParam().opened != nullptr);
    if (GetParam().opened) {
        // One request even when several files were dropped: the rest are left alone.
        ASSERT_EQ(probeRequests(), 1);
        EXPECT_EQ(probe->lastRequest().path, fileUrl(GetParam().opened).toLocalFile());
    } else {
        EXPECT_EQ(probeRequests(), 0);
    }
}

// An empty drop is refused. A lone score.pdf is still opened, as the first file. In the fourth row
// a.FLAC wins over b.wav by its place in the list, and its upper-case ending is recognised. A name
// without an ending, such as "folder", gives way to clip.m4b.
INSTANTIATE_TEST_SUITE_P(ViewModel, DropTest,
                         testing::ValuesIn(std::vector<DropCase>{
                             {{}, nullptr},
                             {{"score.pdf", "take.mp3"}, "take.mp3"},
                             {{"score.pdf"}, "score.pdf"},
                             {{"notes.txt", "a.FLAC", "b.wav"}, "a.FLAC"},
                             {{"folder", "clip.m4b"}, "clip.m4b"},
                         }));

// The drop counts as handled although the file cannot be played. The failure shows later, in the
// load state, with a message that names the file.
TEST_F(ViewModelTest, ADroppedFileOfAnUnknownKindFailsInLoadingWithAMessage) {
    const auto text = realFile(QStringLiteral("notes.txt"));
    EXPECT_TRUE(model->handleDrop({text}));
    AssetProbeResult unplayable;
    unplayable.isPlayable = false;
    ASSERT_TRUE(probe->finishLast(unplayable));
    const auto state = model->player().loadState();
    ASSERT_TRUE(state.isFailed());
    EXPECT_TRUE(state.message().contains(QStringLiteral("notes.txt")));
}

// --- remembered files ---

TEST_F(ViewModelTest, OpenRecentOpensTheFileWhereItIsNow) {
    const auto url = realFile(QStringLiteral("take.mp3"));
    // Puts the file in the remembered list with a duration of 100 seconds, without opening it.
    positions.touch(url, 100);
    model->openRecent(0);
    ASSERT_EQ(probeRequests(), 1);
    EXPECT_EQ(probe->lastRequest().path, url.toLocalFile());
    EXPECT_EQ(alerts, 0);
}

TEST_F(ViewModelTest, AMissingRememberedFileIsForgottenWithTheAlert) {
    const auto url = realFile(QStringLiteral("gone.mp3"));
    positions.touch(url, 100);
    // A copy, since opening the missing file takes the record out of the store while the record is
    // still in use here.
    const auto record = positions.recents().front();
    ASSERT_FALSE(model->isMissing(record));
    // The answer changes with the disk while the record stays the same, so a file counts as
    // missing by what is there at the time of asking.
    QFile::remove(url.toLocalFile());
    EXPECT_TRUE(model->isMissing(record));

    model->openRecent(record);
    // The file is not even probed: its record is removed and the alert sounds. The jump field's
    // error is not used for this.
    EXPECT_EQ(probeRequests(), 0);
    EXPECT_EQ(positions.count(), 0);
    EXPECT_EQ(alerts, 1);
    EXPECT_FALSE(model->jumpError().has_value());
}

TEST_F(ViewModelTest, OpenRecentAtAnIndexOutsideTheListDoesNothing) {
    for (const auto* name : {"a.mp3", "b.mp3", "c.mp3"}) {
        positions.touch(realFile(QString::fromLatin1(name)), 100);
    }
    // With three records the valid indexes are 0 to 2, so 3 is the first one past the end. Unlike
    // a missing file, a wrong index removes nothing and gives no alert.
    for (const int index : {-1, 3, 9}) {
        model->openRecent(index);
    }
    EXPECT_EQ(probeRequests(), 0);
    EXPECT_EQ(positions.count(), 3);
    EXPECT_EQ(alerts, 0);
}

TEST_F(ViewModelTest, IsCurrentOnlyForTheOpenTrack) {
    const auto a = realFile(QStringLiteral("a.mp3"));
    const auto b = realFile(QStringLiteral("b.mp3"));
    positions.touch(a, 100);
    positions.touch(b, 100);
    // Before a file is open, no record may count as current.
    for (const auto& record : model->recents()) {
        EXPECT_FALSE(model->isCurrent(record));
    }
    openReady(a);
    for (const auto& record : model->recents()) {
        EXPECT_EQ(model->isCurrent(record), record.path == a.toLocalFile())
            << record.path.toStdString();
    }
}

TEST_F(ViewModelTest, TrackListMarksTheOpenTrackAndTheMissingFiles) {
    const auto a = realFile(QStringLiteral("a.mp3"));
    const auto b = realFile(QStringLiteral("b.mp3"));
    const auto gone = realFile(QStringLiteral("gone.mp3"));
    for (const auto& url : {a, b, gone}) {
        positions.touch(url, 100);
    }
    // An earlier version's record of the open file, filed under its path hash.
    positionBacking.store(PreferenceValue(*RecentAudioFile::encodeList([&] {
                              // Works on a copy of the records and changes the key of b alone, so
                              // that the saved list holds b under the path form of its key while
                              // its path stays the same.
                              auto records = positions.recents();
                              for (auto& record : records) {
                                  if (record.path == b.toLocalFile()) {
                                      record.key = FileIdentity::pathHashKey(record.path);
                                  }
                              }
                              return records;
                          }())),
                          PlaybackPositionStore::defaultStorageKey);
    // A second store and model read the rewritten list; the fixture's own store still holds the
    // records as they were.
    PlaybackPositionStore reloaded(positionBacking);
    auto reloadedProbe = std::make_unique<FakeAssetProbe>();
    // Taken before the probe is moved into the model, as the unique_ptr is empty afterwards.
    FakeAssetProbe& probeOfReloaded = *reloadedProbe;
    PlayerViewModel reloadedModel(preferences, reloaded, std::make_unique<FakeMediaPlayer>(),
                                  std::move(reloadedProbe), std::make_unique<FakeBarPlayer>(),
                                  nullptr, nullptr, scheduler, grantor);
    ASSERT_TRUE(QFile::remove(gone.toLocalFile()));

    // With nothing open no row is current, but missing files are already marked.
    for (const auto& row : reloadedModel.trackList()) {
        EXPECT_FALSE(row.isCurrent);
        EXPECT_EQ(row.isMissing, row.record.path == gone.toLocalFile());
    }
    reloadedModel.open(b);
    ASSERT_TRUE(probeOfReloaded.finishLast(playable(100)));
    // Had b's record not been recognised under its path key, opening b would have added a fourth.
    ASSERT_EQ(reloaded.count(), 3) << "the open file's record is found under its older key";
    const auto rows = reloadedModel.trackList();
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows) {
        EXPECT_EQ(row.isCurrent, row.record.path == b.toLocalFile())
            << row.record.path.toStdString();
        // The list and the single queries must agree, or the same file would be shown differently
        // depending on which one was asked.
        EXPECT_EQ(row.isCurrent, reloadedModel.isCurrent(row.record));
        EXPECT_EQ(row.isMissing, row.record.path == gone.toLocalFile());
        EXPECT_EQ(row.isMissing, reloadedModel.isMissing(row.record));
    }
}

// The files are added to the store directly, so the model must pass on changes it did not make
// itself. Two additions, one removal and one clearing make 4 signals.
TEST_F(ViewModelTest, RemoveAndClearReachTheStoreAndNotify) {
    int changes = 0;
    QObject::connect(model.get(), &PlayerViewModel::recentsChanged, [&] { ++changes; });
    positions.touch(realFile(QStringLiteral("a.mp3")), 100);
    positions.touch(realFile(QStringLiteral("b.mp3")), 100);
    EXPECT_EQ(changes, 2);
    model->removeRecent(model->recents().front());
    EXPECT_EQ(positions.count(), 1);
    model->clearRecents();
    EXPECT_EQ(positions.count(), 0);
    EXPECT_EQ(changes, 4);
}

// --- skips, speed, metronome, track list ---

TEST_F(ViewModelTest, SkipsFollowTheSkipIntervalAndTheLargeOneStaysSixty) {
    openReady(fileUrl("a.mp3"));
    preferences.setSkipInterval(5);
    // Starts from 100, far enough from both ends of the 600-second track that no skip is cut
    // short.
    model->player().seek(100);
    // The seek is completed after each step, so that the next skip starts from a position already
    // reached.
    player->completeAllSeeks();
    model->skipForward();
    player->completeAllSeeks();
    model->skipBackwardLarge();
    player->completeAllSeeks();
    model->skipForwardLarge();
    player->completeAllSeeks();
    model->skipBackward();
    player->completeAllSeeks();
    // 100 + 5 = 105, 105 − 60 = 45, 45 + 60 = 105, 105 − 5 = 100.
    EXPECT_EQ(player->seekTargets, (std::vector<double>{100, 105, 45, 105, 100}));
}

TEST_F(ViewModelTest, SlowerAtTheMinimumWritesNothing) {
    model->player().setSpeed(0.5);
    // Counted after the speed is set, so that any further write could only come from slower().
    const int writes = preferenceBacking.writes(AppPreferences::Key::lastSpeed);
    model->slower();
    EXPECT_EQ(model->player().speed(), 0.5);
    EXPECT_EQ(preferenceBacking.writes(AppPreferences::Key::lastSpeed), writes);
}

TEST_F(ViewModelTest, SpeedStepsUseTheSettingAndResetGoesToNormal) {
    preferences.setSpeedStep(0.1);
    model->faster();
    // Steps of 0.1 have no exact binary form, so the sums are compared with a tolerance. The reset
    // sets the speed directly and is compared exactly.
    EXPECT_DOUBLE_EQ(model->player().speed(), 1.1);
    model->slower();
    model->slower();
    // Two steps down from 1.1 pass through 1.0 and end at 0.9.
    EXPECT_DOUBLE_EQ(model->player().speed(), 0.9);
    model->resetSpeed();
    EXPECT_EQ(model->player().speed(), 1.0);
}

TEST_F(ViewModelTest, ToggleMetronomeStartsAndStops) {
    model->toggleMetronome();
    EXPECT_TRUE(model->metronome().isRunning());
    model->toggleMetronome();
    EXPECT_FALSE(model->metronome().isRunning());
    // The metronome is stopped by now, so the tempo can be changed without it running. A negative
    // amount makes it slower.
    model->nudgeMetronomeTempo(-5);
    EXPECT_EQ(model->metronome().tempo(), MetronomeTempo::defaultTempo - 5);
}

TEST_F(ViewModelTest, ToggleTrackListFlipsTheSettingAndNotifies) {
    std::vector<bool> seen;
    QObject::connect(model.get(), &PlayerViewModel::showsTrackListChanged,
                     [&](bool shows) { seen.push_back(shows); });
    // The list is shown by default, which is why the first toggle reports false. The signal
    // carries the new value.
    ASSERT_TRUE(model->showsTrackList());
    model->toggleTrackList();
    model->toggleTrackList();
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
}

} // namespace
