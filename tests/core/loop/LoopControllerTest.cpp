// SPDX-License-Identifier: GPL-3.0-or-later
// One file, as long as it is: the loop's rules share one harness and its fixtures.
// The A–B loop: typed ranges, the keys, saved loops and what is kept with the file, the
// count-in and the speed trainer, through the view model over fake media services.

#include "loop/LoopController.h"

#include "ControllerFixture.h"
#include "FakeBarPlayer.h"
#include "PlayerViewModel.h"
#include "loop/LoopRangeParser.h"
#include "metronome/MetronomeRenderer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMetaProperty>
#include <QTemporaryDir>

#include <memory>

using namespace lentara;
using namespace lentara::testing_support;

namespace {

// --- typed ranges ---------------------------------------------------------------------------

struct RangeCase {
    const char* name;
    const char* text;
    std::optional<LoopRange> range;
    // Empty with no range: not a range at all.
    QString error;
};

class TypedRange : public testing::TestWithParam<RangeCase> {};

TEST_P(TypedRange, IsReadAsItIsMeant) {
    const RangeCase& c = GetParam();
    const auto result = LoopRangeParser::parse(QString::fromUtf8(c.text), 500);
    if (c.range) {
        ASSERT_TRUE(std::holds_alternative<LoopRange>(result));
        EXPECT_NEAR(std::get<LoopRange>(result).start, c.range->start, 1e-9);
        EXPECT_NEAR(std::get<LoopRange>(result).end, c.range->end, 1e-9);
    } else if (!c.error.isEmpty()) {
        ASSERT_TRUE(std::holds_alternative<LoopRangeParser::RangeError>(result));
        EXPECT_EQ(std::get<LoopRangeParser::RangeError>(result).message, c.error);
    } else {
        EXPECT_TRUE(std::holds_alternative<LoopRangeParser::NotARange>(result));
    }
}

INSTANTIATE_TEST_SUITE_P(
    LoopRangeParser, TypedRange,
    testing::ValuesIn(std::vector<RangeCase>{
        {"Hyphen", "1:10-1:25", LoopRange{70, 85}, {}},
        {"EnDashWithSpaces", "70 \u2013 85", LoopRange{70, 85}, {}},
        {"WordTo", "1m10s to 1m25s", LoopRange{70, 85}, {}},
        {"WordToInCapitals", "1:10 TO 1:25", LoopRange{70, 85}, {}},
        {"WordToWithoutSpaces", "70to85", LoopRange{70, 85}, {}},
        {"Fractions", "0:58.5-1:02", LoopRange{58.5, 62}, {}},
        {"PlainTime", "1:02:30", std::nullopt, {}},
        {"NegativeTimeIsNotARange", "-5", std::nullopt, {}},
        {"StartMalformed", "abc-1:25", std::nullopt, "Loop start: Try 17:42, 90, or 1h2m30s"},
        {"EndMalformed", "1:10-xyz", std::nullopt, "Loop end: Try 17:42, 90, or 1h2m30s"},
        {"EndMissing", "1:10 to", std::nullopt, "Loop end: Enter a time"},
        {"EndNegative", "1:10--5", std::nullopt, "Loop end: Time can\u2019t be negative"},
        {"EndBeforeStart", "1:25-1:10", std::nullopt,
         "The loop\u2019s end must come after its start"},
        {"EndAtStart", "70-70", std::nullopt, "The loop\u2019s end must come after its start"},
        {"TooShort", "70-70.04", std::nullopt, "A loop must be at least 50 ms long"},
        {"ExactlyFiftyMilliseconds", "70-70.05", LoopRange{70, 70.05}, {}},
        {"EndPastTheTrack", "8:00-9:00", std::nullopt,
         "The loop ends after the end of the track (8:20)"},
        {"StartPastTheTrack", "9:00-9:30", std::nullopt,
         "The loop starts after the end of the track (8:20)"},
        {"EndingWithTheTrack", "8:00-8:20", LoopRange{480, 500}, {}},
    }),
    [](const testing::TestParamInfo<RangeCase>& info) { return info.param.name; });

TEST(LoopRangeParser, NamesShowTheBoundsWithTheirFractions) {
    EXPECT_EQ(LoopRangeParser::name({70, 85}), QString::fromUtf8("1:10\u20131:25"));
    EXPECT_EQ(LoopRangeParser::name({58.5, 62.125}), QString::fromUtf8("0:58.5\u20131:02.125"));
    EXPECT_EQ(LoopRangeParser::name({3599, 3700}), QString::fromUtf8("0:59:59\u20131:01:40"));
}

// --- the trainer's plan -----------------------------------------------------------------------

TEST(SpeedTrainer, RisesByTheStepEveryNPassesAndStopsAtTheTarget) {
    const SpeedTrainer plan{0.6, 0.05, 2, 0.8};
    const std::vector<double> expected{0.6, 0.6, 0.65, 0.65, 0.7, 0.7, 0.75, 0.75, 0.8, 0.8, 0.8};
    for (size_t pass = 1; pass <= expected.size(); ++pass)
        EXPECT_DOUBLE_EQ(plan.speedForPass(pass), expected[pass - 1]) << "pass " << pass;
    EXPECT_DOUBLE_EQ((SpeedTrainer{0.5, 0.25, 1, 2.0}.speedForPass(100)), 2.0);
    // Limits: step 0.01–0.25, 1–20 passes, a target not below the start.
    const SpeedTrainer odd = SpeedTrainer{0.9, 0.5, 50, 0.7}.normalized();
    EXPECT_DOUBLE_EQ(odd.step, 0.25);
    EXPECT_EQ(odd.passesPerStep, 20);
    EXPECT_DOUBLE_EQ(odd.targetSpeed, 0.9);
}

// --- the controller, through the view model ----------------------------------------------------

// What the user does, by key or through the loop's menus; a value for those that take one.
enum class Act { a, b, endAt, toggle, moveEnd, drag, space };
struct Step {
    Act action;
    double value = 0;
};

class LoopTest : public ::testing::Test {
protected:
    LoopTest() { make(); }

    void make() {
        model.reset();
        auto fakePlayer = std::make_unique<FakeMediaPlayer>();
        auto fakeProbe = std::make_unique<FakeAssetProbe>();
        auto fakeBar = std::make_unique<FakeBarPlayer>();
        player = fakePlayer.get();
        probe = fakeProbe.get();
        metronomeOutput = fakeBar.get();
        model = std::make_unique<PlayerViewModel>(preferences, positions, std::move(fakePlayer),
                                                  std::move(fakeProbe), std::move(fakeBar), nullptr,
                                                  nullptr, scheduler, grantor);
        QObject::connect(model.get(), &PlayerViewModel::alertSoundRequested, [this] { ++alerts; });
    }

    void openReady(double duration = 600) {
        if (url.isEmpty()) {
            const auto path = folder.filePath(QStringLiteral("solo.mp3"));
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("x");
            url = QUrl::fromLocalFile(path);
        }
        model->open(url);
        ASSERT_TRUE(probe->finishLast(playable(duration)));
        ASSERT_TRUE(model->player().loadState().isReady());
    }

    // The player reaches `seconds` (a tick).
    void at(double seconds) { player->tick(seconds); }

    // Moves there and lets the seek land.
    void settleAt(double seconds) {
        model->player().seek(seconds);
        player->completeAllSeeks();
    }

    // A loop set up while the position is at 0: made current, on or off, nothing moved.
    void haveLoop(const LoopRange& range, bool on) {
        loop().setRange(range);
        loop().setEnabled(on);
    }

    void act(Act action, double value = 0) {
        switch (action) {
        case Act::a:
            return loop().setStartHere();
        case Act::b:
            return loop().setEndHere();
        case Act::endAt:
            return loop().setEndAt(value);
        case Act::toggle:
            return loop().toggle();
        case Act::moveEnd:
            return loop().moveEnd(value);
        case Act::drag:
            return loop().setRange({loop().loop()->start + value, loop().loop()->end + value});
        case Act::space:
            return model->player().togglePlayPause();
        }
    }

    LoopController& loop() { return model->loop(); }
    std::optional<std::pair<double, double>> engineLoop() const {
        return player->loopWrites.empty() ? std::nullopt : player->loopWrites.back();
    }

    InMemoryPreferenceStore preferenceBacking;
    AppPreferences preferences{preferenceBacking};
    InMemoryPreferenceStore positionBacking;
    PlaybackPositionStore positions{positionBacking};
    FakeTaskScheduler scheduler;
    RecordingGrantor grantor;
    FakeMediaPlayer* player = nullptr;
    FakeAssetProbe* probe = nullptr;
    FakeBarPlayer* metronomeOutput = nullptr;
    std::unique_ptr<PlayerViewModel> model;
    QTemporaryDir folder;
    QUrl url;
    int alerts = 0;
};

// Views bind to the loop's state by name: each property reads its getter, notifies by its change
// signal, and is writable where a setter exists.
TEST_F(LoopTest, StateIsExposedAsPropertiesWithChangeSignals) {
    struct Row {
        const char* name;
        const char* notify;
        bool writable;
    };
    const Row rows[] = {
        {"loop", "loopChanged", false},
        {"enabled", "loopChanged", true},
        {"savedLoops", "savedLoopsChanged", false},
        {"pass", "passChanged", false},
        {"countIn", "countInChanged", true},
        {"training", "trainingChanged", false},
    };
    const QMetaObject* meta = loop().metaObject();
    for (const Row& row : rows) {
        const QMetaProperty property = meta->property(meta->indexOfProperty(row.name));
        ASSERT_TRUE(property.isValid()) << row.name;
        EXPECT_EQ(property.notifySignal().name(), QByteArray(row.notify)) << row.name;
        EXPECT_EQ(property.isWritable(), row.writable) << row.name;
    }

    openReady();
    haveLoop(LoopRange{10, 20}, true);
    loop().setCountIn(LoopController::CountIn::everyPass);
    EXPECT_EQ(loop().property("loop").value<std::optional<LoopRange>>(), loop().loop());
    EXPECT_TRUE(loop().property("enabled").toBool());
    EXPECT_EQ(loop().property("countIn").value<LoopController::CountIn>(),
              LoopController::CountIn::everyPass);
    EXPECT_TRUE(loop().setProperty("enabled", false));
    EXPECT_FALSE(loop().isEnabled());
}

TEST_F(LoopTest, ATypedRangeBecomesTheLoopAndPlaysFromItsStart) {
    openReady();
    model->setJumpText(QStringLiteral("1:10-1:25"));
    model->submitJump(true);
    EXPECT_EQ(model->jumpError(), std::nullopt);
    EXPECT_EQ(loop().loop(), (LoopRange{70, 85}));
    EXPECT_TRUE(loop().isEnabled());
    EXPECT_EQ(engineLoop(), (std::pair{70.0, 85.0}));
    ASSERT_FALSE(player->seekTargets.empty());
    EXPECT_EQ(player->seekTargets.back(), 70);
    EXPECT_GE(player->playCalls, 1);
}

TEST_F(LoopTest, AltReturnSetsTheRangeAndStaysPausedAtItsStart) {
    openReady();
    model->setJumpText(QStringLiteral("70 \u2013 85"));
    model->submitJump(false);
    EXPECT_TRUE(loop().isEnabled());
    EXPECT_EQ(player->seekTargets.back(), 70);
    EXPECT_EQ(player->playCalls, 0);
}

TEST_F(LoopTest, RangeErrorsShowWhereJumpErrorsDoAndPlainTimesStillJump) {
    openReady(300);
    model->setJumpText(QStringLiteral("4:00-6:00"));
    model->submitJump(true);
    EXPECT_EQ(model->jumpError(),
              QStringLiteral("The loop ends after the end of the track (5:00)"));
    EXPECT_EQ(alerts, 1);
    EXPECT_FALSE(loop().loop());
    model->setJumpText(QStringLiteral("-5"));
    model->submitJump(true);
    EXPECT_EQ(model->jumpError(), QStringLiteral("Time can\u2019t be negative"));
    model->setJumpText(QStringLiteral("1:00"));
    model->submitJump(true);
    EXPECT_EQ(model->jumpError(), std::nullopt);
    EXPECT_EQ(player->seekTargets.back(), 60);
    EXPECT_FALSE(loop().loop());
}

TEST_F(LoopTest, TheKeysSetTheBoundsAtThePositionHeard) {
    openReady();
    model->player().play();
    // What is heard runs up to a tick ahead of the last tick: the bounds go where it is heard.
    at(10);
    player->hearAhead(10.04);
    loop().setStartHere(); // A: the start; the end is the track's until B; still off
    EXPECT_EQ(loop().loop(), (LoopRange{10.04, 600}));
    EXPECT_FALSE(loop().isEnabled());
    at(20.5);
    player->hearAhead(20.53);
    loop().setEndHere(); // B: the end, and on; the position is at it, so back to the start
    EXPECT_EQ(loop().loop(), (LoopRange{10.04, 20.53}));
    EXPECT_TRUE(loop().isEnabled());
    EXPECT_EQ(engineLoop(), (std::pair{10.04, 20.53}));
    EXPECT_EQ(player->seekTargets.back(), 10.04);
    player->completeAllSeeks();
    loop().toggle(); // L
    EXPECT_FALSE(loop().isEnabled());
    EXPECT_EQ(engineLoop(), std::nullopt);
    EXPECT_EQ(loop().loop(), (LoopRange{10.04, 20.53}));
    loop().toggle();
    EXPECT_TRUE(loop().isEnabled());
    loop().clear(); // Shift+L
    EXPECT_FALSE(loop().loop());
    EXPECT_EQ(engineLoop(), std::nullopt);
    // B alone loops from the beginning.
    at(30);
    player->hearAhead(30.02);
    loop().setEndHere();
    EXPECT_EQ(loop().loop(), (LoopRange{0, 30.02}));
    EXPECT_EQ(player->seekTargets.back(), 0);
    EXPECT_EQ(alerts, 0);
}

// The position heard against the last tick (the 20 Hz clock, up to a tick behind). NaN: the
// player does not know.
struct HeardCase {
    const char* name;
    char key;
    double tick;
    double heard;
    LoopRange expected;
};

class BoundHeard : public LoopTest, public testing::WithParamInterface<HeardCase> {};

TEST_P(BoundHeard, IsWhereThePlayerIsHeardNotTheLastTick) {
    const HeardCase& c = GetParam();
    openReady();
    model->player().play();
    at(c.tick);
    player->hearAhead(c.heard);
    if (c.key == 'A')
        loop().setStartHere();
    else
        loop().setEndHere();
    EXPECT_EQ(loop().loop(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    LoopTest, BoundHeard,
    testing::ValuesIn(std::vector<HeardCase>{
        {"AHalfATickAhead", 'A', 42.0, 42.025, LoopRange{42.025, 600}},
        {"BATickAheadAtDoubleSpeed", 'B', 42.0, 42.1, LoopRange{0, 42.1}},
        {"AWhileTheHeardPositionIsUnknown", 'A', 42.0, kNaN, LoopRange{42.0, 600}},
        {"BHeardPastTheEndOfTheTrack", 'B', 599.98, 600.02, LoopRange{0, 600}},
    }),
    [](const testing::TestParamInfo<HeardCase>& info) { return info.param.name; });

TEST_F(LoopTest, RefusedKeysAskForTheAlertAndChangeNothing) {
    loop().setStartHere(); // no file
    EXPECT_EQ(alerts, 1);
    openReady();
    loop().toggle(); // no loop yet
    EXPECT_EQ(alerts, 2);
    at(10);
    loop().setStartHere();
    at(10.02);
    loop().setEndHere(); // shorter than 50 ms
    EXPECT_EQ(alerts, 3);
    EXPECT_EQ(loop().loop(), (LoopRange{10, 600}));
}

TEST_F(LoopTest, TheBoundsMoveByTheStepsAndStayApart) {
    openReady();
    model->setJumpText(QStringLiteral("10-20"));
    model->submitJump(false);
    loop().moveStart(0.01);
    loop().moveEnd(-0.1);
    EXPECT_NEAR(loop().loop()->start, 10.01, 1e-9);
    EXPECT_NEAR(loop().loop()->end, 19.9, 1e-9);
    loop().moveStart(100); // as far as it goes: 50 ms before the end
    EXPECT_NEAR(loop().loop()->start, 19.85, 1e-9);
    loop().moveStart(0.01); // no further
    EXPECT_EQ(alerts, 1);
    loop().moveEnd(1000); // at most the track's end
    EXPECT_EQ(loop().loop()->end, 600);
    ASSERT_TRUE(engineLoop());
    EXPECT_NEAR(engineLoop()->first, 19.85, 1e-9);
}

TEST_F(LoopTest, AnEndMovedBehindThePositionWhilePlayingGoesBackToTheStartAtOnce) {
    openReady();
    model->setJumpText(QStringLiteral("10-20"));
    model->submitJump(true);
    player->completeAllSeeks();
    at(18);
    const size_t seeks = player->seekTargets.size();
    loop().moveEnd(-5); // the new end, 15 s, is behind 18 s
    ASSERT_EQ(player->seekTargets.size(), seeks + 1);
    EXPECT_EQ(player->seekTargets.back(), 10);
    // Moved ahead of the position, it waits for the next pass.
    player->completeAllSeeks();
    at(12);
    loop().moveEnd(2);
    EXPECT_EQ(player->seekTargets.size(), seeks + 1);
}

// Whenever the loop is on and the position heard is at or past its end, playback goes to its
// start at once, playing or paused; a listener who went past a loop that was on stays there.
struct BackToStartCase {
    const char* name;
    // The loop before, on or off; the position heard; playing or paused.
    std::optional<LoopRange> before;
    bool on;
    double position;
    bool playing;
    Act action;
    double value;
    // Where playback goes at once, if anywhere.
    std::optional<double> start;
};

class BackToStart : public LoopTest, public testing::WithParamInterface<BackToStartCase> {};

TEST_P(BackToStart, WhenThePositionIsAtOrPastTheEndOfALoopThatIsOn) {
    const BackToStartCase& c = GetParam();
    openReady();
    if (c.before)
        haveLoop(*c.before, c.on);
    settleAt(c.position);
    if (c.playing)
        model->player().play();
    player->seekTargets.clear();
    act(c.action, c.value);
    EXPECT_TRUE(loop().isEnabled());
    EXPECT_EQ(player->seekTargets, c.start ? std::vector{*c.start} : std::vector<double>{});
    EXPECT_EQ(model->player().isPlaying(), c.playing);
}

INSTANTIATE_TEST_SUITE_P(
    LoopTest, BackToStart,
    testing::ValuesIn(std::vector<BackToStartCase>{
        {"BWithoutAWhilePlaying", std::nullopt, false, 8, true, Act::b, 0, 0.0},
        {"BWithoutAWhilePaused", std::nullopt, false, 8, false, Act::b, 0, 0.0},
        {"BAfterAWhilePlaying", LoopRange{5, 600}, false, 8, true, Act::b, 0, 5.0},
        {"BAfterAWhilePaused", LoopRange{5, 600}, false, 8, false, Act::b, 0, 5.0},
        {"EndSetBehindThePosition", LoopRange{5, 600}, false, 30, false, Act::endAt, 20, 5.0},
        {"BPastALoopThatIsOn", LoopRange{10, 20}, true, 30, true, Act::b, 0, 10.0},
        {"TurnedOnPastItsEnd", LoopRange{10, 20}, false, 30, false, Act::toggle, 0, 10.0},
        {"EndMovedBehindWhilePlaying", LoopRange{10, 20}, true, 18, true, Act::moveEnd, -5, 10.0},
        {"EndMovedBehindWhilePaused", LoopRange{10, 20}, true, 18, false, Act::moveEnd, -5, 10.0},
        {"TurnedOnBeforeItsStart", LoopRange{10, 20}, false, 5, true, Act::toggle, 0, std::nullopt},
        {"TurnedOnInsideIt", LoopRange{10, 20}, false, 15, true, Act::toggle, 0, std::nullopt},
        {"EndMovedAheadOfThePosition", LoopRange{10, 20}, true, 12, true, Act::moveEnd, 2,
         std::nullopt},
        {"DraggedWhileListeningPastIt", LoopRange{10, 20}, true, 300, true, Act::drag, 2,
         std::nullopt},
    }),
    [](const testing::TestParamInfo<BackToStartCase>& info) { return info.param.name; });

// "First Pass": a bar of clicks before the first pass whenever playback enters the loop at its
// start; not at a pass that follows another, nor when playing from inside the loop.
struct FirstPassCase {
    const char* name;
    LoopRange before;
    bool on;
    double position;
    bool playing;
    std::vector<Step> steps;
    bool countedIn;
};

class FirstPass : public LoopTest, public testing::WithParamInterface<FirstPassCase> {};

TEST_P(FirstPass, IsCountedInWhenPlaybackEntersTheLoopAtItsStart) {
    const FirstPassCase& c = GetParam();
    openReady();
    loop().setCountIn(LoopController::CountIn::firstPass);
    haveLoop(c.before, c.on);
    settleAt(c.position);
    if (c.playing)
        model->player().play();
    const size_t writesBefore = player->countInWrites.size();
    for (const Step& step : c.steps)
        act(step.action, step.value);
    player->completeAllSeeks();
    // The engine counts in the run of the first seek after the count-in was armed: it has to
    // land on the loop's start.
    std::optional<FakeMediaPlayer::CountIn> armed;
    for (size_t i = writesBefore; i < player->countInWrites.size(); ++i) {
        if (player->countInWrites[i].arm && !player->countInWrites[i].bar.empty())
            armed = player->countInWrites[i];
    }
    if (!c.countedIn) {
        EXPECT_FALSE(armed);
        return;
    }
    ASSERT_TRUE(armed);
    ASSERT_GT(player->seekTargets.size(), armed->seeksBefore);
    EXPECT_EQ(player->seekTargets[armed->seeksBefore], loop().loop()->start);
    EXPECT_TRUE(model->player().isPlaying());
}

INSTANTIATE_TEST_SUITE_P(
    LoopTest, FirstPass,
    testing::ValuesIn(std::vector<FirstPassCase>{
        {"SpaceWhilePausedAtTheStart", {10, 20}, true, 10, false, {{Act::space}}, true},
        {"TurnedOnWhilePausedAtTheStartThenSpace",
         {10, 20},
         false,
         10,
         false,
         {{Act::toggle}, {Act::space}},
         true},
        {"BWhilePlaying", {10, 600}, false, 14, true, {{Act::b}}, true},
        {"BWhilePausedThenSpace", {10, 600}, false, 14, false, {{Act::b}, {Act::space}}, true},
        {"TurnedOnPastItsEndWhilePlaying", {10, 20}, false, 30, true, {{Act::toggle}}, true},
        {"SpaceWhilePausedInsideTheLoop", {10, 20}, true, 12, false, {{Act::space}}, false},
        {"SpaceAtTheStartOfALoopThatIsOff", {10, 20}, false, 10, false, {{Act::space}}, false},
        {"EndMovedBehindWhileLooping", {10, 20}, true, 18, true, {{Act::moveEnd, -5}}, false},
    }),
    [](const testing::TestParamInfo<FirstPassCase>& info) { return info.param.name; });

TEST_F(LoopTest, TheLoopAndTheSavedLoopsComeBackWithTheFile) {
    openReady();
    model->setJumpText(QStringLiteral("1:10-1:25"));
    model->submitJump(false);
    EXPECT_TRUE(loop().saveCurrent(QString()));
    model->setJumpText(QStringLiteral("2:00-2:10.5"));
    model->submitJump(false);
    EXPECT_TRUE(loop().saveCurrent(QStringLiteral("  bridge ")));
    loop().toggle();
    ASSERT_EQ(loop().savedLoops().size(), 2u);
    EXPECT_EQ(loop().savedLoops()[0].name, QString::fromUtf8("1:10\u20131:25"));
    EXPECT_EQ(loop().savedLoops()[1].name, QStringLiteral("bridge"));

    // The next launch: a new model over the same stores.
    make();
    EXPECT_FALSE(loop().loop());
    openReady();
    EXPECT_EQ(loop().loop(), (LoopRange{120, 130.5}));
    EXPECT_FALSE(loop().isEnabled());
    ASSERT_EQ(loop().savedLoops().size(), 2u);
    loop().playSaved(0);
    EXPECT_EQ(loop().loop(), (LoopRange{70, 85}));
    EXPECT_TRUE(loop().isEnabled());
    EXPECT_EQ(player->seekTargets.back(), 70);
    loop().deleteSaved(1);
    ASSERT_EQ(positions.entry(url)->loops.saved.size(), 1u);
    EXPECT_EQ(positions.entry(url)->loops.current, (LoopRange{70, 85}));
    EXPECT_TRUE(positions.entry(url)->loops.enabled);
}

TEST_F(LoopTest, AFileKeepsAtMostTwentySavedLoops) {
    openReady();
    model->setJumpText(QStringLiteral("10-20"));
    model->submitJump(false);
    for (int i = 0; i < SavedLoop::maximumPerFile; ++i)
        EXPECT_TRUE(loop().saveCurrent(QString::number(i)));
    EXPECT_FALSE(loop().saveCurrent(QStringLiteral("one more")));
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(positions.entry(url)->loops.saved.size(), 20u);
}

TEST_F(LoopTest, AnotherFileStartsWithoutALoop) {
    openReady();
    model->setJumpText(QStringLiteral("10-20"));
    model->submitJump(false);
    const auto path = folder.filePath(QStringLiteral("other.mp3"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("y");
    file.close();
    model->open(QUrl::fromLocalFile(path));
    ASSERT_TRUE(probe->finishLast(playable(300)));
    EXPECT_FALSE(loop().loop());
    EXPECT_EQ(engineLoop(), std::nullopt);
}

TEST_F(LoopTest, TheCountInIsOneBarOfClicksAtTheMetronomesTempoOnTheBeat) {
    openReady();
    loop().setCountIn(LoopController::CountIn::firstPass);
    model->metronome().setTempo(100);
    model->setJumpText(QStringLiteral("10-20"));
    model->submitJump(true);
    ASSERT_FALSE(player->countInWrites.empty());
    const auto& countIn = player->countInWrites.back();
    EXPECT_TRUE(countIn.arm);
    EXPECT_FALSE(countIn.everyPass);
    // 4/4 at 100 bpm at 48 kHz: four beats of 0.6 s, so the pass starts on the fifth.
    ASSERT_EQ(countIn.bar.size(), 115'200u);
    const auto onset = [&](size_t from) {
        size_t i = from;
        while (i < countIn.bar.size() && countIn.bar[i] == 0.0f)
            ++i;
        return i;
    };
    // Every click starts as the first does, one beat after the one before.
    const size_t first = onset(0);
    EXPECT_LT(first, 48u);
    for (size_t beat = 1; beat < 4; ++beat)
        EXPECT_EQ(onset(beat * 28'800 - 10), beat * 28'800 + first) << "beat " << beat;
    // The accent on one is the loudest.
    const float one = *std::max_element(countIn.bar.begin(), countIn.bar.begin() + 28'800);
    const float two = *std::max_element(countIn.bar.begin() + 28'800, countIn.bar.begin() + 57'600);
    EXPECT_GT(one, two);

    loop().setCountIn(LoopController::CountIn::everyPass);
    EXPECT_TRUE(player->countInWrites.back().everyPass);
    EXPECT_EQ(preferenceBacking.stringValue(LoopController::Key::countIn),
              QStringLiteral("everyPass"));
    // With the metronome running it keeps time itself: no count-in.
    model->toggleMetronome();
    ASSERT_TRUE(model->metronome().isRunning());
    EXPECT_TRUE(player->countInWrites.back().bar.empty());
    loop().setCountIn(LoopController::CountIn::off);
    EXPECT_TRUE(player->countInWrites.back().bar.empty());
}

TEST_F(LoopTest, PassesAreCountedAsTheyBeginAndTheTrainerRaisesTheSpeed) {
    openReady();
    model->setJumpText(QStringLiteral("10-20"));
    model->submitJump(false);
    loop().startTrainer(SpeedTrainer{0.6, 0.05, 2, 0.7});
    player->completeAllSeeks();
    EXPECT_TRUE(loop().isTraining());
    EXPECT_DOUBLE_EQ(model->player().speed(), 0.6);
    ASSERT_FALSE(player->nextPassSpeeds.empty());
    EXPECT_EQ(player->nextPassSpeeds.back(), 0.6);
    // The speed of each pass, and the one queued for the pass after it.
    const std::vector<double> speeds{0.6, 0.6, 0.65, 0.65, 0.7, 0.7};
    const std::vector<double> nextSpeeds{0.6, 0.65, 0.65, 0.7, 0.7, 0.7};
    for (int pass = 1; pass <= 6; ++pass) {
        ++player->passes; // the engine began a pass
        at(10 + pass * 0.01);
        EXPECT_EQ(loop().pass(), pass);
        EXPECT_DOUBLE_EQ(model->player().speed(), speeds[static_cast<size_t>(pass - 1)])
            << "pass " << pass;
        ASSERT_TRUE(player->nextPassSpeeds.back()) << "pass " << pass;
        EXPECT_DOUBLE_EQ(*player->nextPassSpeeds.back(), nextSpeeds[static_cast<size_t>(pass - 1)])
            << "pass " << pass;
    }
    loop().stopTrainer();
    EXPECT_FALSE(loop().isTraining());
    EXPECT_EQ(player->nextPassSpeeds.back(), std::nullopt);
    EXPECT_DOUBLE_EQ(model->player().speed(), 0.7); // left where it is
    // The plan is kept for the next time.
    EXPECT_DOUBLE_EQ(preferenceBacking.doubleValue(LoopController::Key::trainerTargetSpeed), 0.7);
    loop().toggle();
    EXPECT_EQ(loop().pass(), 0);
}

// The trainer queues the next pass's speed, and the player makes that pass ahead of time (up to
// a few tenths of a second before it is heard). When the queued speed is dropped, the speed shown
// is the one heard.
struct DroppedStepCase {
    const char* name;
    enum class Drop { stopTrainer, turnLoopOff, clearLoop } drop;
    // The pass made ahead has begun before the controller's next tick.
    bool passBegun;
    double speed;
};

class DroppedStep : public LoopTest, public testing::WithParamInterface<DroppedStepCase> {};

TEST_P(DroppedStep, LeavesTheSpeedShownPlaying) {
    const DroppedStepCase& c = GetParam();
    openReady();
    model->setJumpText(QStringLiteral("10-20"));
    model->submitJump(false);
    loop().startTrainer(SpeedTrainer{0.8, 0.05, 1, 1.0});
    player->completeAllSeeks();
    ++player->passes;
    at(10.01);
    ASSERT_DOUBLE_EQ(model->player().speed(), 0.8);
    ASSERT_EQ(player->nextPassSpeeds.back(), 0.85);
    player->makeNextPassAhead();
    if (c.passBegun)
        ++player->passes;
    using Drop = DroppedStepCase::Drop;
    switch (c.drop) {
    case Drop::stopTrainer:
        loop().stopTrainer();
        break;
    case Drop::turnLoopOff:
        loop().toggle();
        break;
    case Drop::clearLoop:
        loop().clear();
        break;
    }
    EXPECT_FALSE(loop().isTraining());
    EXPECT_EQ(player->nextPassSpeeds.back(), std::nullopt);
    EXPECT_DOUBLE_EQ(model->player().speed(), c.speed);
    EXPECT_DOUBLE_EQ(player->speedMade(), c.speed);
}

INSTANTIATE_TEST_SUITE_P(
    LoopTest, DroppedStep,
    testing::ValuesIn(std::vector<DroppedStepCase>{
        {"TrainerStopped", DroppedStepCase::Drop::stopTrainer, false, 0.8},
        {"LoopTurnedOff", DroppedStepCase::Drop::turnLoopOff, false, 0.8},
        {"LoopCleared", DroppedStepCase::Drop::clearLoop, false, 0.8},
        {"TrainerStoppedAsThePassBegins", DroppedStepCase::Drop::stopTrainer, true, 0.85},
    }),
    [](const testing::TestParamInfo<DroppedStepCase>& info) { return info.param.name; });

} // namespace
