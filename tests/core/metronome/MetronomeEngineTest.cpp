// SPDX-License-Identifier: GPL-3.0-or-later
#include "metronome/MetronomeEngine.h"

#include "FakeBarPlayer.h"
#include "FakeTaskScheduler.h"
#include "metronome/MetronomeRenderer.h"
#include "settings/AppPreferences.h"
#include "settings/InMemoryPreferenceStore.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace lentara;
using namespace std::chrono_literals;

namespace {

// Checks the metronome engine against fakes, with no audio device and no real waiting. Tests seed
// the in-memory store, call the engine, then read what it left in the fake player: start and stop
// counts, scheduled sample buffers, volume. Time moves when a test advances the fake scheduler,
// which drives both the beat display and the delayed re-render. Played position, output rate and
// start errors are set on the player by hand. The first call to engine() builds the preferences
// and the engine, so stored values must be in place before it.
class MetronomeEngineTest : public testing::Test {
protected:
    // The engine is made lazily so that a test can seed the stored settings first.
    MetronomeEngine& engine() {
        // The preferences come first because the engine is constructed with a reference to them.
        // Later calls return the same engine, so its state carries through a test.
        if (!m_engine) {
            m_preferences = std::make_unique<AppPreferences>(m_store);
            m_engine = std::make_unique<MetronomeEngine>(*m_preferences, m_player, m_scheduler);
        }
        return *m_engine;
    }
    // Calls engine() for its side effect: until the engine has been made, the preferences pointer
    // is null.
    AppPreferences& preferences() {
        engine();
        return *m_preferences;
    }

    // Members are destroyed in reverse order, so the engine goes first, while the preferences,
    // scheduler, player and store it was built on still exist. Keep the engine last.
    InMemoryPreferenceStore m_store;
    FakeBarPlayer m_player;
    FakeTaskScheduler m_scheduler;
    std::unique_ptr<AppPreferences> m_preferences;
    std::unique_ptr<MetronomeEngine> m_engine;
};

TEST_F(MetronomeEngineTest, TakesItsSettingsFromThePreferences) {
    m_store.store(PreferenceValue(qint64{132}), AppPreferences::Key::metronomeTempo);
    m_store.store(PreferenceValue(QStringLiteral("swing")), AppPreferences::Key::metronomePattern);
    m_store.store(PreferenceValue(0.25), AppPreferences::Key::metronomeVolume);
    EXPECT_EQ(engine().tempo(), 132);
    EXPECT_EQ(engine().pattern().id, "swing");
    EXPECT_EQ(engine().volume(), 0.25);
    // 0.25 has an exact binary form, so the double setting and the float gain can be compared for
    // equality.
    EXPECT_EQ(m_player.volume, 0.25f);
    EXPECT_FALSE(engine().isRunning());
    EXPECT_FALSE(engine().currentBeat());
}

// The stored values are PreferenceValue rather than plain numbers and strings so that a case can
// also store the wrong type under a key.
struct StoredSettingsCase {
    PreferenceValue tempo;
    PreferenceValue pattern;
    PreferenceValue volume;
    int expectedTempo;
    const char* expectedPattern;
    double expectedVolume;
};

class MetronomeEngineStoredSettingsTest : public MetronomeEngineTest,
                                          public testing::WithParamInterface<StoredSettingsCase> {};

// Out-of-range stored values arrive already replaced by their defaults; an unknown pattern id
// falls back to the default pattern.
TEST_P(MetronomeEngineStoredSettingsTest, StartsFromCorrectedSettings) {
    const auto& c = GetParam();
    m_store.store(c.tempo, AppPreferences::Key::metronomeTempo);
    m_store.store(c.pattern, AppPreferences::Key::metronomePattern);
    m_store.store(c.volume, AppPreferences::Key::metronomeVolume);
    EXPECT_EQ(engine().tempo(), c.expectedTempo);
    EXPECT_EQ(engine().pattern().id, QString::fromUtf8(c.expectedPattern));
    EXPECT_EQ(engine().volume(), c.expectedVolume);
}

// First row: tempo 10 and volume 1.5 are replaced by 100 and 0.8, while the valid pattern stays.
// Second row: 240 and 0.0 are accepted as limits, and only the unknown id falls back. Third row:
// text stored as a tempo gives 100, and "Rock" does not match "rock" because ids are
// case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    MetronomeEngine, MetronomeEngineStoredSettingsTest,
    testing::Values(StoredSettingsCase{qint64{10}, "bossa-nova", 1.5, 100, "bossa-nova", 0.8},
                    StoredSettingsCase{qint64{240}, "no-such-pattern", 0.0, 240, "click-4-4", 0.0},
                    StoredSettingsCase{"fast", "Rock", 0.5, 100, "click-4-4", 0.5}));

TEST_F(MetronomeEngineTest, StartsOnceAndStopsOnce) {
    engine().start();
    engine().start();
    EXPECT_TRUE(engine().isRunning());
    // The second start() must neither reach the player nor schedule the buffer again.
    EXPECT_EQ(m_player.startCount, 1);
    ASSERT_EQ(m_player.scheduled.size(), 1u);
    EXPECT_TRUE(m_player.playing);

    engine().stop();
    engine().stop();
    EXPECT_FALSE(engine().isRunning());
    EXPECT_EQ(m_player.stopCount, 1);
    EXPECT_FALSE(engine().currentBeat());
    EXPECT_EQ(m_scheduler.pendingCount(), 0u) << "stop cancels the ticker and the re-render";
}

TEST_F(MetronomeEngineTest, SchedulesTheRenderedLoopOfThePattern) {
    engine().setPattern(*MetronomePattern::named(u"rock"));
    engine().setTempo(100);
    engine().start();
    // An assertion that ends the test, since the next checks index the first buffer.
    ASSERT_EQ(m_player.scheduled.size(), 1u);
    // Two bars of 115 200 frames at 48 kHz, exactly what the renderer makes.
    EXPECT_EQ(m_player.scheduled[0].size(), 230400u);
    EXPECT_EQ(m_player.scheduled[0],
              MetronomeRenderer::renderBars(engine().pattern(), 100, *engine().voiceBank()));
    // The buffer holds two bars for this pattern, but barFrames() still reports one: 4 beats of 28
    // 800 frames.
    EXPECT_EQ(engine().barFrames(), 115200);
}

TEST_F(MetronomeEngineTest, BeatFollowsThePlayedSamples) {
    engine().setTempo(120);
    engine().start();
    EXPECT_EQ(engine().barFrames(), 96000);
    m_scheduler.advance(0ms);
    EXPECT_EQ(engine().currentBeat(), 0);

    // Created after beat 0 is already showing, so that first beat is not among the notifications
    // counted below.
    QSignalSpy beats(&engine(), &MetronomeEngine::currentBeatChanged);
    // A beat is 24 000 frames here. 36 000 lies in beat 1; 132 000 wraps to 36 000, beat 1 again;
    // 95 999 is the last frame of beat 3; 480 000 is five whole bars, so beat 0. The positions
    // also jump backwards, which shows that the beat comes from the position and not from counting
    // ticks.
    for (const auto& [sample, beat] : std::vector<std::pair<qint64, int>>{
             {36000, 1}, {96000 + 36000, 1}, {95999, 3}, {48000, 2}, {96000 * 5, 0}}) {
        m_player.sampleTime = sample;
        m_scheduler.advance(MetronomeEngine::kBeatInterval);
        EXPECT_EQ(engine().currentBeat(), beat) << "sample " << sample;
    }
    // The beat changed four times: 1, 3, 2, 0 (the repeated 1 did not notify).
    EXPECT_EQ(beats.count(), 4);
}

TEST_F(MetronomeEngineTest, CompoundPatternsCountFeltBeats) {
    engine().setPattern(*MetronomePattern::named(u"shuffle"));
    engine().setTempo(120);
    engine().start();
    EXPECT_EQ(engine().barFrames(), 96000);
    std::vector<int> seen;
    // 8000 frames is a third of a 24 000-frame beat, so twelve steps cover the bar and each felt
    // beat should be seen three times.
    for (qint64 sample = 0; sample < 96000; sample += 8000) {
        m_player.sampleTime = sample;
        m_scheduler.advance(MetronomeEngine::kBeatInterval);
        seen.push_back(*engine().currentBeat());
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3}));
}

TEST_F(MetronomeEngineTest, NudgeStopsAtTheLimitWithoutSideEffects) {
    engine().setTempo(238);
    engine().start();
    // Both spies start after the tempo is set to 238, so they count the nudges alone.
    QSignalSpy tempo(&engine(), &MetronomeEngine::tempoChanged);
    QSignalSpy written(&preferences(), &AppPreferences::metronomeTempoChanged);

    engine().nudgeTempo(MetronomeTempo::coarseStep);
    EXPECT_EQ(engine().tempo(), 240);
    m_scheduler.advance(MetronomeEngine::kRerenderDelay);
    // One buffer from start() and one from the re-render at 240.
    EXPECT_EQ(m_player.scheduled.size(), 2u);

    // Already at 240, so this nudge changes nothing: no signal, no write to the preferences and no
    // new buffer.
    engine().nudgeTempo(MetronomeTempo::coarseStep);
    m_scheduler.advance(MetronomeEngine::kRerenderDelay);
    EXPECT_EQ(tempo.count(), 1);
    EXPECT_EQ(written.count(), 1);
    EXPECT_EQ(m_player.scheduled.size(), 2u) << "no re-render for an unchanged tempo";
    EXPECT_EQ(m_store.storedValue(AppPreferences::Key::metronomeTempo)->toInteger(), 240);
}

TEST_F(MetronomeEngineTest, BurstOfTempoChangesRendersOnce) {
    engine().start();
    const std::size_t before = m_player.scheduled.size();
    // Tempos 101 to 120, one millisecond apart, each differing from the one before, so every call
    // is a real change.
    for (int i = 0; i < 20; ++i) {
        engine().setTempo(100 + i + 1);
        m_scheduler.advance(1ms);
    }
    EXPECT_EQ(m_player.scheduled.size(), before) << "nothing renders during the burst";
    // A full delay after the last change must be enough for the single render to arrive.
    m_scheduler.advance(MetronomeEngine::kRerenderDelay);
    EXPECT_EQ(m_player.scheduled.size(), before + 1);
    EXPECT_EQ(engine().barFrames(),
              MetronomeRenderer::barFrameCount(120, TimeSignature::fourFour, 48000));
}

TEST_F(MetronomeEngineTest, ChangesWhileStoppedOnlyPersist) {
    engine().setTempo(90);
    engine().setPattern(*MetronomePattern::named(u"waltz"));
    // Far more time than a pending re-render would need, so an empty list means none was queued.
    m_scheduler.advance(1s);
    EXPECT_TRUE(m_player.scheduled.empty());
    EXPECT_EQ(m_store.storedValue(AppPreferences::Key::metronomePattern)->text(), "waltz");
    EXPECT_EQ(m_store.storedValue(AppPreferences::Key::metronomeTempo)->toInteger(), 90);
    engine().start();
    // A beat at 90 bpm is 32 000 frames, so a waltz bar is 96 000 and the two-bar buffer 192 000.
    // Start must pick up both settings changed while stopped.
    EXPECT_EQ(m_player.scheduled.back().size(),
              static_cast<std::size_t>(
                  2 * MetronomeRenderer::barFrameCount(90, TimeSignature::threeFour, 48000)));
}

TEST_F(MetronomeEngineTest, EqualPatternIsNoChange) {
    QSignalSpy pattern(&engine(), &MetronomeEngine::patternChanged);
    QSignalSpy written(&preferences(), &AppPreferences::metronomePatternIDChanged);
    // With an empty store the engine already holds the default pattern, so setting it again must
    // neither notify nor write.
    engine().setPattern(MetronomePattern::defaultPattern());
    EXPECT_EQ(pattern.count(), 0);
    EXPECT_EQ(written.count(), 0);
    engine().setPattern(*MetronomePattern::named(u"reggae"));
    EXPECT_EQ(pattern.count(), 1);
    EXPECT_EQ(preferences().metronomePatternID(), "reggae");
}

TEST_F(MetronomeEngineTest, VolumeIsLimitedAndAppliedAtOnce) {
    engine().start();
    const std::size_t renders = m_player.scheduled.size();
    QSignalSpy volume(&engine(), &MetronomeEngine::volumeChanged);
    engine().setVolume(0.3);
    EXPECT_EQ(m_player.volume, 0.3f);
    engine().setVolume(7);
    EXPECT_EQ(engine().volume(), 1.0);
    EXPECT_EQ(m_player.volume, 1.0f);
    // The earlier 7 was limited to 1.0, so this equals the current volume. Hence two
    // notifications, for 0.3 and 1.0.
    engine().setVolume(1.0);
    EXPECT_EQ(volume.count(), 2);
    EXPECT_EQ(preferences().metronomeVolume(), 1.0);
    m_scheduler.advance(1s);
    EXPECT_EQ(m_player.scheduled.size(), renders) << "volume never re-renders";
}

TEST_F(MetronomeEngineTest, StartFailureIsReportedAndRetried) {
    m_player.startError = QStringLiteral("no audio device is available");
    engine().start();
    EXPECT_FALSE(engine().isRunning());
    EXPECT_EQ(engine().failureMessage(),
              QString::fromUtf8("Couldn’t start the metronome: no audio device is available"));
    // A refused start must leave nothing queued on the player.
    EXPECT_TRUE(m_player.scheduled.empty());

    m_player.startError.reset();
    engine().start();
    EXPECT_TRUE(engine().isRunning());
    EXPECT_FALSE(engine().failureMessage());
    // The refused attempt counts too: the engine asked the player twice.
    EXPECT_EQ(m_player.startCount, 2);
}

TEST_F(MetronomeEngineTest, UnusableRateFailsWithItsDescription) {
    m_player.rate = std::numeric_limits<double>::infinity();
    engine().start();
    EXPECT_FALSE(engine().isRunning());
    EXPECT_EQ(engine().failureMessage(),
              QString::fromUtf8("Couldn’t start the metronome: the output device reports an "
                                "unusable sample rate (inf Hz)"));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. A whole rate is still written with one decimal.
    EXPECT_EQ((MetronomeError{MetronomeError::Kind::unsupportedFormat, 44100}.description()),
              "the output device reports an unusable sample rate (44100.0 Hz)");
    EXPECT_EQ((MetronomeError{MetronomeError::Kind::unsupportedFormat, 22050.5}.description()),
              "the output device reports an unusable sample rate (22050.5 Hz)");
}

TEST_F(MetronomeEngineTest, RateZeroMeansTheFallback) {
    m_player.rate = 0;
    // The fallback applies even before the engine starts.
    EXPECT_EQ(engine().sampleRate(), 44100);
    engine().start();
    ASSERT_TRUE(engine().voiceBank());
    EXPECT_EQ(engine().voiceBank()->sampleRate(), 44100);
}

TEST_F(MetronomeEngineTest, FollowsConfigurationChangesOnlyWhileRunning) {
    m_player.changeConfiguration(44100);
    EXPECT_EQ(m_player.startCount, 0);
    EXPECT_FALSE(engine().voiceBank()) << "a stopped metronome builds nothing";

    m_player.rate = 48000;
    engine().start();
    const DrumVoiceBank* first = &*engine().voiceBank();
    EXPECT_EQ(first->sampleRate(), 48000);
    m_player.changeConfiguration(48000);
    // A change to the same rate still restarts the player: one stop, then a second start.
    EXPECT_EQ(m_player.startCount, 2);
    EXPECT_EQ(m_player.stopCount, 1);
    EXPECT_TRUE(engine().isRunning());

    m_player.changeConfiguration(44100);
    EXPECT_EQ(engine().voiceBank()->sampleRate(), 44100);
    // 4 beats of 26 460 frames.
    EXPECT_EQ(m_player.scheduled.back().size(), 105840u) << "one bar at 100 bpm at 44.1 kHz";
}

struct OpeningRateCase {
    // Becomes part of the test's name, so it must be unique and limited to letters, digits and
    // underscores.
    const char* name;
    double assumed; // what the output says before it opens
    double opened;  // what it runs at once start() opened it
};

class MetronomeOpeningRateTest : public MetronomeEngineTest,
                                 public testing::WithParamInterface<OpeningRateCase> {};

// Started before anything opened the output: the voices and the bar are made at the rate the
// device opened at, not at the rate assumed before, or every click comes late and flat.
TEST_P(MetronomeOpeningRateTest, VoicesAndBarAreMadeAtTheRateTheOutputOpensAt) {
    const OpeningRateCase& c = GetParam();
    m_player.rate = c.assumed;
    m_player.openingRate = c.opened;
    engine().start();
    ASSERT_TRUE(engine().isRunning());
    ASSERT_TRUE(engine().voiceBank());
    EXPECT_EQ(engine().voiceBank()->sampleRate(), c.opened);
    ASSERT_EQ(m_player.scheduled.size(), 1u);
    // One bar of 4/4 at 100 bpm: 2.4 s.
    const auto barFrames = static_cast<qint64>(c.opened) * 12 / 5;
    // The default click pattern fills one bar, unlike the two-bar rock. 44 100 gives 105 840
    // frames and 48 000 gives 115 200, both without remainder.
    EXPECT_EQ(static_cast<qint64>(m_player.scheduled.back().size()), barFrames);
    EXPECT_EQ(engine().barFrames(), barFrames);
}

INSTANTIATE_TEST_SUITE_P(Rates, MetronomeOpeningRateTest,
                         testing::Values(OpeningRateCase{"Assumed48kOpened44k", 48000, 44100},
                                         OpeningRateCase{"Assumed44kOpened48k", 44100, 48000},
                                         OpeningRateCase{"AsAssumed", 48000, 48000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MetronomeEngineTest, TearDownStopsAndEndsTheObservation) {
    engine().start();
    engine().tearDown();
    EXPECT_FALSE(engine().isRunning());
    // The handler must be gone so that a later configuration change cannot call into an engine
    // that has been torn down.
    EXPECT_FALSE(m_player.handler);
}

} // namespace
