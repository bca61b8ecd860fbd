// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <vector>

namespace lentara {

// Written signature plus the felt beat and its grid.
struct TimeSignature {
    qint64 numerator = 4;
    qint64 denominator = 4;
    // Felt beats per bar: what the beat display and the tempo count.
    qint64 beatsPerBar = 4;
    // Grid slots per beat: 2 in simple time (eighths), 3 in compound time.
    qint64 subdivisionsPerBeat = 2;

    qint64 slotsPerBar() const { return beatsPerBar * subdivisionsPerBeat; }
    bool isCompound() const { return subdivisionsPerBeat == 3; }
    // "4/4", "12/8".
    QString label() const;
    // "♩" or, in compound time, "♩.".
    QString beatSymbol() const;
    QString beatName() const;

    bool operator==(const TimeSignature&) const = default;

    static const TimeSignature twoFour;
    static const TimeSignature threeFour;
    static const TimeSignature fourFour;
    static const TimeSignature sixEight;
    static const TimeSignature nineEight;
    static const TimeSignature twelveEight;
};

inline constexpr TimeSignature TimeSignature::twoFour{2, 4, 2, 2};
inline constexpr TimeSignature TimeSignature::threeFour{3, 4, 3, 2};
inline constexpr TimeSignature TimeSignature::fourFour{4, 4, 4, 2};
inline constexpr TimeSignature TimeSignature::sixEight{6, 8, 2, 3};
inline constexpr TimeSignature TimeSignature::nineEight{9, 8, 3, 3};
inline constexpr TimeSignature TimeSignature::twelveEight{12, 8, 4, 3};

// The eight sounds of the metronome. The order is relied on by the voice bank and the
// renderer's per-voice variation.
enum class DrumVoice { clickHigh, clickLow, kick, snare, rim, hatClosed, hatOpen, ride };

inline constexpr std::array<DrumVoice, 8> allDrumVoices{
    DrumVoice::clickHigh, DrumVoice::clickLow,  DrumVoice::kick,    DrumVoice::snare,
    DrumVoice::rim,       DrumVoice::hatClosed, DrumVoice::hatOpen, DrumVoice::ride};

// The case name, e.g. "hatOpen".
QString rawValue(DrumVoice voice);
// The voice whose case name is exactly `raw`, or none.
std::optional<DrumVoice> drumVoiceFromRawValue(QStringView raw);

// One sound at one grid position.
struct PatternHit {
    qint64 slot = 0;
    DrumVoice voice = DrumVoice::clickHigh;
    float velocity = 1.0f;

    bool operator==(const PatternHit&) const = default;
};

// Inclusive range of beats per minute.
struct TempoRange {
    int lowerBound = 0;
    int upperBound = 0;

    bool contains(int bpm) const { return bpm >= lowerBound && bpm <= upperBound; }
    bool operator==(const TempoRange&) const = default;
};

struct MetronomePattern {
    enum class Kind { click, drums };
    enum class Family { click, rockAndPop, swingAndShuffle, folkAndDance, latin };

    QString id;
    QString name;
    Kind kind = Kind::click;
    Family family = Family::click;
    TimeSignature timeSignature;
    // Stored order matters: the renderer draws one random number per hit in this order.
    std::vector<PatternHit> hits;
    std::optional<TempoRange> typicalTempo;

    // "Rock · 4/4".
    QString displayName() const;
    std::vector<PatternHit> hitsOn(qint64 slot) const;
    std::optional<PatternHit> hitOf(DrumVoice voice, qint64 slot) const;

    bool operator==(const MetronomePattern&) const = default;

    // The eighteen built-in patterns in catalogue order.
    static const std::vector<MetronomePattern>& all();
    // "click-4-4".
    static const MetronomePattern& defaultPattern();
    // The first pattern whose id equals `id` exactly, or none.
    static std::optional<MetronomePattern> named(QStringView id);
    static std::vector<MetronomePattern> patterns(Family family);
};

inline constexpr std::array<MetronomePattern::Family, 5> allFamilies{
    MetronomePattern::Family::click, MetronomePattern::Family::rockAndPop,
    MetronomePattern::Family::swingAndShuffle, MetronomePattern::Family::folkAndDance,
    MetronomePattern::Family::latin};

QString displayName(MetronomePattern::Family family);

size_t qHash(const TimeSignature& signature, size_t seed = 0) noexcept;
size_t qHash(const MetronomePattern& pattern, size_t seed = 0) noexcept;

// Tempo limits and steps in beats per minute of the felt beat.
namespace MetronomeTempo {

inline constexpr int minimum = 40;
inline constexpr int maximum = 240;
inline constexpr int defaultTempo = 100;
inline constexpr int fineStep = 1;
inline constexpr int coarseStep = 5;

bool isInRange(qint64 bpm);
int clamp(qint64 bpm);
int stepped(qint64 bpm, qint64 delta);
// "♩ = 120", or "♩. = 120" in compound time.
QString format(qint64 bpm, const TimeSignature& timeSignature);

} // namespace MetronomeTempo

} // namespace lentara
