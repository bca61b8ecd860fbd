// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/AppPreferences.h"

#include "RecordingPreferenceStore.h"
#include "settings/InMemoryPreferenceStore.h"
#include "settings/UserDefaultsPreferenceStore.h"

#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QTemporaryDir>

#include <limits>

using namespace lentara;
using Key = AppPreferences::Key;

namespace {

// Checks how AppPreferences loads, corrects, changes and saves settings through a PreferenceStore.
// Loading and assigning are tested apart because they treat bad values differently: a bad stored
// value is corrected in memory while the store keeps it, whereas a setter's result is held,
// written through and signalled at once. A StartCase therefore seeds the store before
// AppPreferences is built, and an AssignCase calls a setter on a fresh object and watches the
// recorded writes. In each test the store is created before the preferences that use it, so it is
// destroyed after them. The later tests cover restarts, the Qt property interface, the settings
// file and the fixed constants.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using RecordingStore = RecordingPreferenceStore;

// Pins the default of each setting on an empty store. The literals are repeated here on purpose
// instead of taken from AppPreferences, so a changed default fails the test.
TEST(AppPreferences, FreshStoreGivesDefaultsAndWritesNothing) {
    RecordingStore store;
    AppPreferences preferences(store);
    EXPECT_EQ(preferences.skipInterval(), 15.0);
    EXPECT_EQ(preferences.speedStep(), 0.05);
    EXPECT_EQ(preferences.lastSpeed(), 1.0);
    EXPECT_EQ(preferences.pitchAlgorithm(), PitchAlgorithmPreference::voice);
    EXPECT_TRUE(preferences.restorePlaybackPosition());
    EXPECT_FALSE(preferences.showsRemainingTime());
    EXPECT_TRUE(preferences.showsTrackList());
    EXPECT_EQ(preferences.metronomeTempo(), 100);
    EXPECT_EQ(preferences.metronomePatternID(), QStringLiteral("click-4-4"));
    EXPECT_EQ(preferences.metronomeVolume(), 0.8);
    EXPECT_FALSE(preferences.metronomeFollowTrack());
    // Registering fallbacks must not count as a write: if defaults were stored, a later change of
    // a default would not reach people who had never touched the setting.
    EXPECT_TRUE(store.writes.empty());
    EXPECT_TRUE(store.inner().values().isEmpty());
}

// Compares the whole fallback table, so a missing, additional or renamed key fails as surely as a
// wrong value. The keys are spelled out as text because they are the names under which settings
// are saved; renaming one would orphan values already stored.
TEST(AppPreferences, RegistersEveryFallbackOnceInItsStoredKind) {
    RecordingStore store;
    AppPreferences preferences(store);
    EXPECT_EQ(store.registrations, 1);
    // The kind matters as well as the number, since PreferenceValue equality compares both. The
    // tempo has to be an integer here: a real 100.0 would not equal qint64{100}.
    const PreferenceStore::Table expected{
        {"skipInterval", PreferenceValue(15.0)},
        {"speedStep", PreferenceValue(0.05)},
        {"lastSpeed", PreferenceValue(1.0)},
        {"pitchAlgorithm", PreferenceValue("voice")},
        {"restorePlaybackPosition", PreferenceValue(true)},
        {"showsRemainingTime", PreferenceValue(false)},
        {"showsTrackList", PreferenceValue(true)},
        {"metronomeTempo", PreferenceValue(qint64{100})},
        {"metronomePattern", PreferenceValue("click-4-4")},
        {"metronomeVolume", PreferenceValue(0.8)},
        {"metronomeFollowTrack", PreferenceValue(false)},
    };
    EXPECT_EQ(store.inner().fallbacks(), expected);
}

// A value found in the store at start and what the preferences make of it.
struct StartCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and made of
    // letters, digits or underscores, as GoogleTest requires.
    const char* name;
    QString key;
    PreferenceValue stored;
    // Runs against the finished object. Holding it as a function lets rows with results of type
    // double, int, bool, text or enum share one struct.
    std::function<void(const AppPreferences&)> check;
};

// Has no state of its own; each row builds its store inside the test body, so rows cannot
// influence one another.
class StartUpCorrection : public testing::TestWithParam<StartCase> {};

// Seeds one key, builds AppPreferences on top, then checks both sides: the getter gives the
// corrected value and the store still has the raw one.
TEST_P(StartUpCorrection, ReadsAndCorrectsInMemoryOnly) {
    const StartCase& c = GetParam();
    RecordingStore store;
    store.store(c.stored, c.key);
    // Seeding goes through the same recording store, so its own write has to be forgotten before
    // the check that loading writes nothing.
    store.writes.clear();
    // The stored value has to be in place before this line, because the test is about what
    // construction makes of it.
    AppPreferences preferences(store);
    c.check(preferences);
    // The store keeps what it had: a correction is not written back.
    EXPECT_TRUE(store.writes.empty());
    // Also holds for the two NaN rows, because PreferenceValue treats NaN as equal to NaN, unlike
    // a plain comparison of doubles.
    EXPECT_TRUE(store.storedValue(c.key) == c.stored);
}

// Builds a check from a pointer to a const getter and the value it should return, so a table row
// can be written as data. T must be comparable with the getter's result; doubles are compared
// exactly, without tolerance.
template <typename Getter, typename T>
std::function<void(const AppPreferences&)> expect(Getter getter, T expected) {
    // Both are captured by value because the returned function is stored in a table and runs long
    // after this call has ended.
    return [getter, expected](const AppPreferences& preferences) {
        EXPECT_EQ((preferences.*getter)(), expected);
    };
}

// Shows the correction rule per setting. Choices from a list fall back to the default: 7.0 and
// even 30.000001 become 15.0. Speed is clamped and rounded to two decimals: 3.0 gives 2.0 and
// 1.234 gives 1.23. Text read as a number is 0, so a speed stored as "1.5" ends at the lower bound
// 0.5, while NaN gives the default 1.0. Tempo and volume out of range are not clamped but
// replaced: 241 gives 100 and 1.5 gives 0.8. A real tempo of 120.9 is cut to 120.
INSTANTIATE_TEST_SUITE_P(
    AppPreferences, StartUpCorrection,
    testing::ValuesIn(std::vector<StartCase>{
        {"SkipIntervalOffered", Key::skipInterval, PreferenceValue(30.0),
         expect(&AppPreferences::skipInterval, 30.0)},
        {"SkipIntervalAsInteger", Key::skipInterval, PreferenceValue(60),
         expect(&AppPreferences::skipInterval, 60.0)},
        {"SkipIntervalNotOffered", Key::skipInterval, PreferenceValue(7.0),
         expect(&AppPreferences::skipInterval, 15.0)},
        {"SkipIntervalNearlyOffered", Key::skipInterval, PreferenceValue(30.000001),
         expect(&AppPreferences::skipInterval, 15.0)},
        {"SkipIntervalAsText", Key::skipInterval, PreferenceValue("30"),
         expect(&AppPreferences::skipInterval, 15.0)},
        {"SpeedStepTenth", Key::speedStep, PreferenceValue(0.1),
         expect(&AppPreferences::speedStep, 0.1)},
        {"SpeedStepNotOffered", Key::speedStep, PreferenceValue(0.25),
         expect(&AppPreferences::speedStep, 0.05)},
        {"LastSpeedAboveRange", Key::lastSpeed, PreferenceValue(3.0),
         expect(&AppPreferences::lastSpeed, 2.0)},
        {"LastSpeedBelowRange", Key::lastSpeed, PreferenceValue(0.3),
         expect(&AppPreferences::lastSpeed, 0.5)},
        {"LastSpeedRoundsDown", Key::lastSpeed, PreferenceValue(1.234),
         expect(&AppPreferences::lastSpeed, 1.23)},
        {"LastSpeedRoundsHalfUp", Key::lastSpeed, PreferenceValue(1.235),
         expect(&AppPreferences::lastSpeed, 1.24)},
        {"LastSpeedNotANumber", Key::lastSpeed, PreferenceValue(kNaN),
         expect(&AppPreferences::lastSpeed, 1.0)},
        {"LastSpeedAsText", Key::lastSpeed, PreferenceValue("1.5"),
         expect(&AppPreferences::lastSpeed, 0.5)},
        {"PitchMusic", Key::pitchAlgorithm, PreferenceValue("music"),
         expect(&AppPreferences::pitchAlgorithm, PitchAlgorithmPreference::music)},
        {"PitchCapitalised", Key::pitchAlgorithm, PreferenceValue("Music"),
         expect(&AppPreferences::pitchAlgorithm, PitchAlgorithmPreference::voice)},
        {"PitchNotText", Key::pitchAlgorithm, PreferenceValue(1),
         expect(&AppPreferences::pitchAlgorithm, PitchAlgorithmPreference::voice)},
        {"RestoreOff", Key::restorePlaybackPosition, PreferenceValue(false),
         expect(&AppPreferences::restorePlaybackPosition, false)},
        {"RemainingTimeFromInteger", Key::showsRemainingTime, PreferenceValue(1),
         expect(&AppPreferences::showsRemainingTime, true)},
        {"TrackListOff", Key::showsTrackList, PreferenceValue(false),
         expect(&AppPreferences::showsTrackList, false)},
        {"TempoBelowRange", Key::metronomeTempo, PreferenceValue(39),
         expect(&AppPreferences::metronomeTempo, 100)},
        {"TempoAboveRange", Key::metronomeTempo, PreferenceValue(241),
         expect(&AppPreferences::metronomeTempo, 100)},
        {"TempoLowest", Key::metronomeTempo, PreferenceValue(40),
         expect(&AppPreferences::metronomeTempo, 40)},
        {"TempoHighest", Key::metronomeTempo, PreferenceValue(240),
         expect(&AppPreferences::metronomeTempo, 240)},
        {"TempoBeyondIntRange", Key::metronomeTempo, PreferenceValue(qint64{4294967396}),
         expect(&AppPreferences::metronomeTempo, 100)},
        {"TempoAsRealTruncates", Key::metronomeTempo, PreferenceValue(120.9),
         expect(&AppPreferences::metronomeTempo, 120)},
        {"TempoAsText", Key::metronomeTempo, PreferenceValue("120"),
         expect(&AppPreferences::metronomeTempo, 100)},
        {"PatternKnown", Key::metronomePattern, PreferenceValue("bossa-nova"),
         expect(&AppPreferences::metronomePatternID, QStringLiteral("bossa-nova"))},
        {"PatternUnknown", Key::metronomePattern, PreferenceValue("polka-9-8"),
         expect(&AppPreferences::metronomePatternID, QStringLiteral("click-4-4"))},
        {"PatternNotText", Key::metronomePattern, PreferenceValue(3.0),
         expect(&AppPreferences::metronomePatternID, QStringLiteral("click-4-4"))},
        {"VolumeAboveRange", Key::metronomeVolume, PreferenceValue(1.5),
         expect(&AppPreferences::metronomeVolume, 0.8)},
        {"VolumeBelowRange", Key::metronomeVolume, PreferenceValue(-0.1),
         expect(&AppPreferences::metronomeVolume, 0.8)},
        {"VolumeNotANumber", Key::metronomeVolume, PreferenceValue(kNaN),
         expect(&AppPreferences::metronomeVolume, 0.8)},
        {"VolumeSilent", Key::metronomeVolume, PreferenceValue(0.0),
         expect(&AppPreferences::metronomeVolume, 0.0)},
        {"VolumeFull", Key::metronomeVolume, PreferenceValue(1),
         expect(&AppPreferences::metronomeVolume, 1.0)},
        {"FollowTrackOn", Key::metronomeFollowTrack, PreferenceValue(true),
         expect(&AppPreferences::metronomeFollowTrack, true)},
    }),
    [](const testing::TestParamInfo<StartCase>& info) { return info.param.name; });

// One assignment: what is held, what reaches the store under which key, which signal fires.
struct AssignCase {
    // Used as the test name, under the same naming rule as in StartCase.
    const char* name;
    // Calls one setter, usually with a value that differs from the default so that a setter doing
    // nothing would be noticed.
    std::function<void(AppPreferences&)> assign;
    // Looks at the value held after normalising, which can differ from the one passed in.
    std::function<void(const AppPreferences&)> check;
    // The store key, which need not match the property name: metronomePatternID is saved under
    // metronomePattern.
    QString key;
    // The normalised value in its stored kind, for example "music" as text for the enum and 240 as
    // an integer for a tempo of 300.
    PreferenceValue expectedStored;
    // Connects the change signal of this setting to the given counter. It has to run before the
    // first assignment, or that notification is missed.
    std::function<void(AppPreferences&, int&)> countSignal;
};

// Turns a pointer to a signal into a function that subscribes to it. The lambda connected takes no
// arguments, so it fits a signal whatever that signal carries.
template <typename Signal>
std::function<void(AppPreferences&, int&)> counting(Signal signal) {
    return [signal](AppPreferences& preferences, int& count) {
        // The preferences object is also the context, so the connection ends with it. The counter
        // is captured by reference and must still exist whenever the signal fires.
        QObject::connect(&preferences, signal, &preferences, [&count] { ++count; });
    };
}

class Assignment : public testing::TestWithParam<AssignCase> {};

// Assigns the same value twice to a fresh object and checks after each round the held value, the
// signal count and the newest write.
TEST_P(Assignment, NormalisesNotifiesAndWritesThrough) {
    const AssignCase& c = GetParam();
    RecordingStore store;
    AppPreferences preferences(store);
    int notifications = 0;
    c.countSignal(preferences, notifications);
    // The expected totals equal the round number: one signal and one write after the first pass,
    // two of each after the second. A shortcut that skips equal values would leave both at 1 and
    // fail in round 2.
    for (int round = 1; round <= 2; ++round) {
        // The second, equal assignment notifies and writes again.
        c.assign(preferences);
        c.check(preferences);
        EXPECT_EQ(notifications, round);
        // Fatal on a mismatch, because the lines below call back(), which is undefined on an empty
        // list.
        ASSERT_EQ(store.writes.size(), size_t(round));
        EXPECT_EQ(store.writes.back().first, c.key);
        // An empty optional is how a removal is passed to the store, so this tells a written value
        // from a removed key and also guards the dereference that follows.
        ASSERT_TRUE(store.writes.back().second.has_value());
        EXPECT_TRUE(*store.writes.back().second == c.expectedStored);
    }
}

using P = AppPreferences;

// Setters are more lenient than start-up in some cases and clamp in others. An interval of 7 and
// an unknown pattern name are kept as given, though loading would replace them. A tempo of 300
// becomes 240 and 10 becomes 40, while the same kind of excess found in the store yields the
// default 100. A NaN volume becomes 0.0 here but 0.8 at start. In each row the store receives the
// normalised value, not the argument: 0.755 is written as 0.76.
INSTANTIATE_TEST_SUITE_P(
    AppPreferences, Assignment,
    testing::ValuesIn(std::vector<AssignCase>{
        {"SkipIntervalNotOfferedIsKept", [](P& p) { p.setSkipInterval(7); },
         expect(&P::skipInterval, 7.0), Key::skipInterval, PreferenceValue(7.0),
         counting(&P::skipIntervalChanged)},
        {"SpeedStep", [](P& p) { p.setSpeedStep(0.1); }, expect(&P::speedStep, 0.1), Key::speedStep,
         PreferenceValue(0.1), counting(&P::speedStepChanged)},
        {"LastSpeedClamped", [](P& p) { p.setLastSpeed(2.5); }, expect(&P::lastSpeed, 2.0),
         Key::lastSpeed, PreferenceValue(2.0), counting(&P::lastSpeedChanged)},
        {"LastSpeedRounded", [](P& p) { p.setLastSpeed(0.755); }, expect(&P::lastSpeed, 0.76),
         Key::lastSpeed, PreferenceValue(0.76), counting(&P::lastSpeedChanged)},
        {"PitchAsRawValue", [](P& p) { p.setPitchAlgorithm(PitchAlgorithmPreference::music); },
         expect(&P::pitchAlgorithm, PitchAlgorithmPreference::music), Key::pitchAlgorithm,
         PreferenceValue("music"), counting(&P::pitchAlgorithmChanged)},
        {"RestoreOff", [](P& p) { p.setRestorePlaybackPosition(false); },
         expect(&P::restorePlaybackPosition, false), Key::restorePlaybackPosition,
         PreferenceValue(false), counting(&P::restorePlaybackPositionChanged)},
        {"RemainingTimeOn", [](P& p) { p.setShowsRemainingTime(true); },
         expect(&P::showsRemainingTime, true), Key::showsRemainingTime, PreferenceValue(true),
         counting(&P::showsRemainingTimeChanged)},
        {"TrackListOff", [](P& p) { p.setShowsTrackList(false); },
         expect(&P::showsTrackList, false), Key::showsTrackList, PreferenceValue(false),
         counting(&P::showsTrackListChanged)},
        {"TempoAboveRange", [](P& p) { p.setMetronomeTempo(300); }, expect(&P::metronomeTempo, 240),
         Key::metronomeTempo, PreferenceValue(240), counting(&P::metronomeTempoChanged)},
        {"TempoBelowRange", [](P& p) { p.setMetronomeTempo(10); }, expect(&P::metronomeTempo, 40),
         Key::metronomeTempo, PreferenceValue(40), counting(&P::metronomeTempoChanged)},
        {"PatternUnderItsOwnKey", [](P& p) { p.setMetronomePatternID("no-such-pattern"); },
         expect(&P::metronomePatternID, QStringLiteral("no-such-pattern")), Key::metronomePattern,
         PreferenceValue("no-such-pattern"), counting(&P::metronomePatternIDChanged)},
        {"VolumeAboveRange", [](P& p) { p.setMetronomeVolume(1.5); },
         expect(&P::metronomeVolume, 1.0), Key::metronomeVolume, PreferenceValue(1.0),
         counting(&P::metronomeVolumeChanged)},
        {"VolumeBelowRange", [](P& p) { p.setMetronomeVolume(-0.2); },
         expect(&P::metronomeVolume, 0.0), Key::metronomeVolume, PreferenceValue(0.0),
         counting(&P::metronomeVolumeChanged)},
        {"VolumeNotANumber", [](P& p) { p.setMetronomeVolume(kNaN); },
         expect(&P::metronomeVolume, 0.0), Key::metronomeVolume, PreferenceValue(0.0),
         counting(&P::metronomeVolumeChanged)},
        {"FollowTrack", [](P& p) { p.setMetronomeFollowTrack(true); },
         expect(&P::metronomeFollowTrack, true), Key::metronomeFollowTrack, PreferenceValue(true),
         counting(&P::metronomeFollowTrackChanged)},
    }),
    [](const testing::TestParamInfo<AssignCase>& info) { return info.param.name; });

// Joins the two behaviours above: the setter keeps 7, and the next load turns it into 15.0 because
// 7 is not in availableSkipIntervals.
TEST(AppPreferences, AssignedRejectedValueIsCorrectedAgainAtNextStart) {
    InMemoryPreferenceStore store;
    {
        // The inner scope ends the first run while the store lives on, which stands for a restart
        // without a file.
        AppPreferences preferences(store);
        preferences.setSkipInterval(7);
    }
    AppPreferences next(store);
    EXPECT_EQ(next.skipInterval(), 15.0);
    // Loading must leave the stored 7 alone, so the correction is made afresh at each start.
    EXPECT_EQ(store.doubleValue(Key::skipInterval), 7.0);
}

// Bindings and other generic Qt code reach settings by name, so names, signals and write access
// have to be declared as properties and not just exist as methods.
TEST(AppPreferences, PropertiesWorkThroughTheMetaObject) {
    InMemoryPreferenceStore store;
    AppPreferences preferences(store);
    // setProperty returns true only for a declared property. For an unknown name it would create a
    // dynamic property and return false, so a misspelt or missing declaration shows up here.
    EXPECT_TRUE(preferences.setProperty("metronomeTempo", 180));
    EXPECT_EQ(preferences.property("metronomeTempo").toInt(), 180);
    // Confirms that a write by name passes through the setter to the store and does not merely
    // change a member.
    EXPECT_EQ(store.integerValue(Key::metronomeTempo), 180);
    const QMetaObject* meta = preferences.metaObject();
    // Starting at propertyOffset leaves out what is inherited from QObject, such as objectName.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        EXPECT_TRUE(meta->property(i).hasNotifySignal()) << meta->property(i).name();
        EXPECT_TRUE(meta->property(i).isWritable()) << meta->property(i).name();
    }
    // One property for each of the 11 registered fallbacks. Adding a setting means raising this
    // count as well as extending the fallback table above.
    EXPECT_EQ(meta->propertyCount() - meta->propertyOffset(), 11);
}

// Runs the full path with the real file store: setters write, everything is closed, and a second
// pair of objects loads the file again. Eight settings are assigned and the others are left alone
// on purpose.
TEST(AppPreferences, SettingsSurviveRestartThroughTheSettingsFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("settings.sqlite");
    {
        // Store and preferences live in this scope so that the file is closed before it is opened
        // again below.
        UserDefaultsPreferenceStore store(path);
        AppPreferences preferences(store);
        preferences.setSkipInterval(30);
        preferences.setLastSpeed(0.85);
        preferences.setPitchAlgorithm(PitchAlgorithmPreference::music);
        preferences.setShowsTrackList(false);
        preferences.setMetronomeTempo(72);
        preferences.setMetronomePatternID("bossa-nova");
        preferences.setMetronomeVolume(0.25);
        preferences.setMetronomeFollowTrack(true);
    }
    UserDefaultsPreferenceStore store(path);
    AppPreferences preferences(store);
    EXPECT_EQ(preferences.skipInterval(), 30.0);
    EXPECT_EQ(preferences.lastSpeed(), 0.85);
    EXPECT_EQ(preferences.pitchAlgorithm(), PitchAlgorithmPreference::music);
    EXPECT_FALSE(preferences.showsTrackList());
    // Not assigned in the first run, so this value comes from the fallback and not from the file.
    EXPECT_TRUE(preferences.restorePlaybackPosition());
    EXPECT_EQ(preferences.metronomeTempo(), 72);
    EXPECT_EQ(preferences.metronomePatternID(), QStringLiteral("bossa-nova"));
    EXPECT_TRUE(preferences.metronomeFollowTrack());
    EXPECT_EQ(preferences.metronomeVolume(), 0.25);
    // Only assigned settings are in the file; the rest are fallbacks.
    EXPECT_EQ(store.storedValue(Key::speedStep), PreferenceValue(0.05));
    // storedValue also answers from registered fallbacks, so a store without any is needed to see
    // what the file itself holds. No AppPreferences is built on it, since that would register
    // them.
    UserDefaultsPreferenceStore bare(path);
    EXPECT_EQ(bare.storedValue(Key::speedStep), std::nullopt);
    EXPECT_EQ(bare.storedValue(Key::metronomeTempo), PreferenceValue(72));
}

// The raw values are what is saved, so changing one would make existing settings load as the
// default. Display names are only shown and may be reworded together with this test.
TEST(PitchAlgorithmPreference, RawValuesAndNames) {
    EXPECT_EQ(allPitchAlgorithmPreferences.size(), 2u);
    EXPECT_EQ(allPitchAlgorithmPreferences[0], PitchAlgorithmPreference::voice);
    EXPECT_EQ(rawValue(PitchAlgorithmPreference::voice), QStringLiteral("voice"));
    EXPECT_EQ(rawValue(PitchAlgorithmPreference::music), QStringLiteral("music"));
    EXPECT_EQ(displayName(PitchAlgorithmPreference::voice), QStringLiteral("Voice (recommended)"));
    EXPECT_EQ(displayName(PitchAlgorithmPreference::music), QStringLiteral("Music"));
    EXPECT_EQ(pitchAlgorithmPreferenceFromRawValue(u"music"), PitchAlgorithmPreference::music);
    // Matching is case-sensitive. That is why the stored text "Music" loads as voice in the
    // start-up table.
    EXPECT_EQ(pitchAlgorithmPreferenceFromRawValue(u"Music"), std::nullopt);
    EXPECT_EQ(pitchAlgorithmPreferenceFromRawValue(u""), std::nullopt);
}

// The other tests rely on these values: 7 and 30.000001 are refused at start because the list
// holds just 5, 10, 15, 30 and 60.
TEST(AppPreferences, Constants) {
    EXPECT_EQ(AppPreferences::availableSkipIntervals, (std::array<double, 5>{5, 10, 15, 30, 60}));
    EXPECT_EQ(AppPreferences::largeSkipInterval, 60.0);
    EXPECT_EQ(AppPreferences::defaultMetronomeVolume, 0.8);
    // Guards the saved key against being aligned with the property name metronomePatternID, which
    // would lose stored patterns.
    EXPECT_EQ(Key::metronomePattern, QStringLiteral("metronomePattern"));
}

} // namespace
