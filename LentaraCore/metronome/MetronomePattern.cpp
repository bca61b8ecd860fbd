// SPDX-License-Identifier: GPL-3.0-or-later
#include "metronome/MetronomePattern.h"

#include <QHashFunctions>

#include <algorithm>
#include <initializer_list>

namespace lentara {

// Supplies the built-in rhythm patterns, their display texts and lookups, and the arithmetic that
// keeps tempos in range. The catalogue is built from compact literals on first request, kept for
// the rest of the program, and read by the default, id and family lookups, which hand out either
// references into it or copies. Hits are stored in a fixed order that the renderer depends on,
// because it draws one random number per hit. The hash functions follow the default equality of
// the same types, so patterns can serve as keys. The tempo helpers take 64-bit input and hold no
// state.
QString TimeSignature::label() const {
    return QString::number(numerator) + QLatin1Char('/') + QString::number(denominator);
}

// The choice rests on three subdivisions per beat, not on the denominator. 6/8 is stored as 2
// beats of 3 slots, so its felt beat is a dotted quarter; 3/4 has 2 slots per beat and gets the
// plain note. The dot is an ordinary full stop after U+2669.
QString TimeSignature::beatSymbol() const {
    return isCompound() ? QStringLiteral("\u2669.") : QStringLiteral("\u2669");
}

// Makes the same choice as beatSymbol(), in words; the two must keep agreeing, since both describe
// one beat.
QString TimeSignature::beatName() const {
    return isCompound() ? QStringLiteral("dotted quarter note") : QStringLiteral("quarter note");
}

// These strings are also what drumVoiceFromRawValue() compares against, so changing one changes
// which text is accepted there.
QString rawValue(DrumVoice voice) {
    switch (voice) {
    case DrumVoice::clickHigh:
        return QStringLiteral("clickHigh");
    case DrumVoice::clickLow:
        return QStringLiteral("clickLow");
    case DrumVoice::kick:
        return QStringLiteral("kick");
    case DrumVoice::snare:
        return QStringLiteral("snare");
    case DrumVoice::rim:
        return QStringLiteral("rim");
    case DrumVoice::hatClosed:
        return QStringLiteral("hatClosed");
    case DrumVoice::hatOpen:
        return QStringLiteral("hatOpen");
    case DrumVoice::ride:
        return QStringLiteral("ride");
    }
    // Reached only by a value outside the enumerators, which yields a null string. Leaving out a
    // default case lets compilers warn when a new voice is not handled.
    return {};
}

// Inverts rawValue() by trying each voice in turn, so there is no second table to keep in step. A
// new voice must be added to allDrumVoices as well, or its name is never found.
std::optional<DrumVoice> drumVoiceFromRawValue(QStringView raw) {
    for (DrumVoice voice : allDrumVoices) {
        // The comparison is case-sensitive and covers the whole text: "hatOpen" matches, while
        // "HatOpen" and an empty string do not.
        if (raw == rawValue(voice)) {
            return voice;
        }
    }
    return std::nullopt;
}

QString displayName(MetronomePattern::Family family) {
    using Family = MetronomePattern::Family;
    switch (family) {
    case Family::click:
        return QStringLiteral("Click");
    case Family::rockAndPop:
        return QStringLiteral("Rock & Pop");
    case Family::swingAndShuffle:
        return QStringLiteral("Swing & Shuffle");
    case Family::folkAndDance:
        return QStringLiteral("Folk & Dance");
    case Family::latin:
        return QStringLiteral("Latin");
    }
    return {};
}

// The signature is needed to tell patterns apart: three catalogue entries are all named "Click"
// and differ here only by 4/4, 3/4 or 6/8.
QString MetronomePattern::displayName() const {
    return name + QStringLiteral(" \u00B7 ") + timeSignature.label();
}

// Copies the matching hits in stored order. In "rock", slot 0 gives the kick and then the closed
// hat, because single hits are stored before rows; a slot without hits, or outside the bar, gives
// an empty vector.
std::vector<PatternHit> MetronomePattern::hitsOn(qint64 slot) const {
    std::vector<PatternHit> result;
    std::copy_if(hits.begin(), hits.end(), std::back_inserter(result),
                 [slot](const PatternHit& hit) { return hit.slot == slot; });
    return result;
}

// Returns a copy of the first match in stored order, so a second hit of the same voice on the same
// slot would not be seen here.
std::optional<PatternHit> MetronomePattern::hitOf(DrumVoice voice, qint64 slot) const {
    const auto it = std::find_if(hits.begin(), hits.end(), [&](const PatternHit& hit) {
        return hit.slot == slot && hit.voice == voice;
    });
    // The explicit optional type is required: std::nullopt and a plain PatternHit have no common
    // type for the conditional operator.
    return it == hits.end() ? std::nullopt : std::optional<PatternHit>(*it);
}

namespace {

using Kind = MetronomePattern::Kind;
using Family = MetronomePattern::Family;
using V = DrumVoice;

// One voice across the bar: every entry above 0 becomes a hit at that slot.
struct Row {
    DrumVoice voice;
    // An initializer list does not own its values; they live only until the full expression
    // containing the make() call ends, so a Row must not be kept beyond it.
    std::initializer_list<float> velocities;
};

// Single hits first, then the rows, which gives each pattern its stored hit order.
MetronomePattern make(const char* id, const char* name, Kind kind, Family family,
                      TimeSignature signature, std::optional<TempoRange> typicalTempo,
                      std::initializer_list<PatternHit> singles,
                      std::initializer_list<Row> rows = {}) {
    // Aggregate initialisation follows the field order of MetronomePattern, where the hits come
    // before the typical tempo, the reverse of this function's parameters. Reordering the fields
    // means reordering this list.
    MetronomePattern pattern{QString::fromUtf8(id),
                             QString::fromUtf8(name),
                             kind,
                             family,
                             signature,
                             std::vector<PatternHit>(singles),
                             typicalTempo};
    for (const Row& row : rows) {
        // Slots restart at 0 for each row, and nothing compares the row's length with
        // slotsPerBar(). A row should have one entry per slot: 8 in 4/4 (4 × 2), 12 in 12/8 (4 ×
        // 3).
        qint64 slot = 0;
        for (float velocity : row.velocities) {
            if (velocity > 0) {
                pattern.hits.push_back({slot, row.voice, velocity});
            }
            // Advances for silent entries too, so that a zero keeps its place. The open hat of
            // "disco", {0, 0.9, 0, 0.9, …}, becomes hits on slots 1, 3, 5 and 7.
            ++slot;
        }
    }
    return pattern;
}

// Slots count subdivisions, not beats: in 4/4 the beats lie on 0, 2, 4 and 6, in 12/8 on 0, 3, 6
// and 9. An id is more than a label: named() looks it up and the renderer seeds its velocity
// variation from it, so renaming one also changes how a drum pattern sounds. Reordering a
// pattern's hits does so too, as each hit then receives a different random number.
std::vector<MetronomePattern> makeCatalogue() {
    const auto drums = Kind::drums;
    // The first entry is what defaultPattern() returns, so "click-4-4" has to stay at the front.
    return {
        make("click-4-4", "Click", Kind::click, Family::click, TimeSignature::fourFour,
             std::nullopt,
             {{0, V::clickHigh, 1.0f},
              {2, V::clickLow, 0.8f},
              {4, V::clickLow, 0.8f},
              {6, V::clickLow, 0.8f}}),
        make("click-3-4", "Click", Kind::click, Family::click, TimeSignature::threeFour,
             std::nullopt,
             {{0, V::clickHigh, 1.0f}, {2, V::clickLow, 0.8f}, {4, V::clickLow, 0.8f}}),
        make("click-6-8", "Click", Kind::click, Family::click, TimeSignature::sixEight,
             std::nullopt,
             {{0, V::clickHigh, 1.0f},
              {1, V::clickLow, 0.35f},
              {2, V::clickLow, 0.35f},
              {3, V::clickLow, 0.85f},
              {4, V::clickLow, 0.35f},
              {5, V::clickLow, 0.35f}}),
        make("rock", "Rock", drums, Family::rockAndPop, TimeSignature::fourFour,
             TempoRange{100, 130},
             {{0, V::kick, 1.0f}, {4, V::kick, 0.9f}, {2, V::snare, 1.0f}, {6, V::snare, 1.0f}},
             {{V::hatClosed, {0.9f, 0.55f, 0.9f, 0.55f, 0.9f, 0.55f, 0.9f, 0.55f}}}),
        make("half-time", "Half-time", drums, Family::rockAndPop, TimeSignature::fourFour,
             TempoRange{60, 90}, {{0, V::kick, 1.0f}, {3, V::kick, 0.7f}, {4, V::snare, 1.0f}},
             {{V::hatClosed, {0.85f, 0.5f, 0.85f, 0.5f, 0.85f, 0.5f, 0.85f, 0.5f}}}),
        make("disco", "Disco", drums, Family::rockAndPop, TimeSignature::fourFour,
             TempoRange{115, 130},
             {{0, V::kick, 1.0f},
              {2, V::kick, 0.9f},
              {4, V::kick, 1.0f},
              {6, V::kick, 0.9f},
              {2, V::snare, 0.9f},
              {6, V::snare, 0.9f}},
             {{V::hatClosed, {0.8f, 0, 0.8f, 0, 0.8f, 0, 0.8f, 0}},
              {V::hatOpen, {0, 0.9f, 0, 0.9f, 0, 0.9f, 0, 0.9f}}}),
        make("hip-hop", "Hip-Hop", drums, Family::rockAndPop, TimeSignature::fourFour,
             TempoRange{80, 95},
             {{0, V::kick, 1.0f}, {5, V::kick, 0.9f}, {2, V::snare, 1.0f}, {6, V::snare, 1.0f}},
             {{V::hatClosed, {0.55f, 0.4f, 0.55f, 0.4f, 0.55f, 0.4f, 0.55f, 0.4f}}}),
        make("train", "Train", drums, Family::rockAndPop, TimeSignature::fourFour,
             TempoRange{110, 140}, {{0, V::kick, 1.0f}, {4, V::kick, 0.9f}},
             {{V::snare, {0.4f, 0.35f, 1.0f, 0.35f, 0.4f, 0.35f, 1.0f, 0.35f}},
              {V::hatClosed, {0.4f, 0, 0.4f, 0, 0.4f, 0, 0.4f, 0}}}),
        make("reggae", "Reggae", drums, Family::rockAndPop, TimeSignature::fourFour,
             TempoRange{70, 90}, {{4, V::kick, 1.0f}, {4, V::rim, 0.9f}},
             {{V::hatClosed, {0.5f, 0.75f, 0.5f, 0.75f, 0.5f, 0.75f, 0.5f, 0.75f}}}),
        make("shuffle", "Shuffle", drums, Family::swingAndShuffle, TimeSignature::twelveEight,
             TempoRange{100, 130},
             {{0, V::kick, 1.0f}, {6, V::kick, 0.9f}, {3, V::snare, 1.0f}, {9, V::snare, 1.0f}},
             {{V::hatClosed, {0.9f, 0, 0.6f, 0.9f, 0, 0.6f, 0.9f, 0, 0.6f, 0.9f, 0, 0.6f}}}),
        make("swing", "Swing", drums, Family::swingAndShuffle, TimeSignature::twelveEight,
             TempoRange{120, 180},
             {{3, V::hatClosed, 0.7f},
              {9, V::hatClosed, 0.7f},
              {0, V::kick, 0.3f},
              {3, V::kick, 0.3f},
              {6, V::kick, 0.3f},
              {9, V::kick, 0.3f}},
             {{V::ride, {0.9f, 0, 0, 0.8f, 0, 0.6f, 0.9f, 0, 0, 0.8f, 0, 0.6f}}}),
        make("waltz", "Waltz", drums, Family::folkAndDance, TimeSignature::threeFour,
             TempoRange{100, 180}, {{0, V::kick, 1.0f}, {2, V::snare, 0.6f}, {4, V::snare, 0.55f}},
             {{V::hatClosed, {0.8f, 0.35f, 0.6f, 0.35f, 0.6f, 0.35f}}}),
        make("march", "March", drums, Family::folkAndDance, TimeSignature::twoFour,
             TempoRange{110, 130}, {{0, V::kick, 1.0f}, {2, V::kick, 0.85f}},
             {{V::snare, {0, 0.4f, 0.95f, 0.4f}}}),
        make("polka", "Polka", drums, Family::folkAndDance, TimeSignature::twoFour,
             TempoRange{110, 140},
             {{0, V::kick, 1.0f}, {2, V::kick, 0.9f}, {1, V::snare, 0.8f}, {3, V::snare, 0.8f}},
             {{V::hatClosed, {0.7f, 0.5f, 0.7f, 0.5f}}}),
        make("jig", "Irish Jig", drums, Family::folkAndDance, TimeSignature::sixEight,
             TempoRange{110, 125}, {{0, V::kick, 1.0f}, {3, V::snare, 0.9f}},
             {{V::hatClosed, {0.9f, 0.45f, 0.65f, 0.85f, 0.45f, 0.65f}}}),
        make("reel", "Reel", drums, Family::folkAndDance, TimeSignature::fourFour,
             TempoRange{100, 120},
             {{0, V::kick, 1.0f}, {4, V::kick, 0.9f}, {2, V::snare, 0.65f}, {6, V::snare, 0.65f}},
             {{V::hatClosed, {0.9f, 0.5f, 0.7f, 0.5f, 0.85f, 0.5f, 0.7f, 0.5f}}}),
        make("slip-jig", "Slip Jig", drums, Family::folkAndDance, TimeSignature::nineEight,
             TempoRange{100, 120}, {{0, V::kick, 1.0f}, {3, V::snare, 0.75f}, {6, V::kick, 0.7f}},
             {{V::hatClosed, {0.9f, 0.45f, 0.65f, 0.85f, 0.45f, 0.65f, 0.8f, 0.45f, 0.65f}}}),
        make("bossa-nova", "Bossa Nova", drums, Family::latin, TimeSignature::fourFour,
             TempoRange{120, 150},
             {{0, V::kick, 1.0f},
              {3, V::kick, 0.8f},
              {4, V::kick, 0.9f},
              {7, V::kick, 0.8f},
              {0, V::rim, 0.9f},
              {3, V::rim, 0.9f},
              {6, V::rim, 0.9f}},
             {{V::hatClosed, {0.6f, 0.45f, 0.6f, 0.45f, 0.6f, 0.45f, 0.6f, 0.45f}}}),
    };
}

} // namespace

const std::vector<MetronomePattern>& MetronomePattern::all() {
    // A function-local static is built once, on the first call, even if several threads arrive
    // together. Being const, the vector never reallocates, so references to its elements stay
    // valid until the program's static objects are destroyed.
    static const std::vector<MetronomePattern> catalogue = makeCatalogue();
    return catalogue;
}

const MetronomePattern& MetronomePattern::defaultPattern() {
    // front() needs a non-empty catalogue, which the fixed list guarantees.
    return all().front();
}

// Returns a copy, so a caller may alter the result without touching the shared catalogue. The
// match is case-sensitive, and an unknown id gives no value rather than the default pattern.
std::optional<MetronomePattern> MetronomePattern::named(QStringView id) {
    const auto& patterns = all();
    const auto it = std::find_if(patterns.begin(), patterns.end(),
                                 [id](const MetronomePattern& p) { return p.id == id; });
    return it == patterns.end() ? std::nullopt : std::optional<MetronomePattern>(*it);
}

// Filters in catalogue order and copies each match, hits included.
std::vector<MetronomePattern> MetronomePattern::patterns(Family family) {
    std::vector<MetronomePattern> result;
    for (const MetronomePattern& pattern : all()) {
        if (pattern.family == family) {
            result.push_back(pattern);
        }
    }
    return result;
}

// Covers every field that the default equality compares. A field added to the struct should be
// added here as well, to keep signatures that differ in it from colliding.
size_t qHash(const TimeSignature& signature, size_t seed) noexcept {
    return qHashMulti(seed, signature.numerator, signature.denominator, signature.beatsPerBar,
                      signature.subdivisionsPerBeat);
}

size_t qHash(const MetronomePattern& pattern, size_t seed) noexcept {
    size_t hash = qHashMulti(seed, pattern.id, pattern.name, static_cast<int>(pattern.kind),
                             static_cast<int>(pattern.family), pattern.timeSignature);
    for (const PatternHit& hit : pattern.hits) {
        // The running hash is the seed for the next hit, so the order of hits affects the result,
        // just as it does in the vector comparison of operator==.
        hash = qHashMulti(hash, hit.slot, static_cast<int>(hit.voice), hit.velocity);
    }
    // An absent tempo adds nothing to the hash. Equal patterns still hash alike, since both either
    // have a range or lack one.
    if (pattern.typicalTempo) {
        hash = qHashMulti(hash, pattern.typicalTempo->lowerBound, pattern.typicalTempo->upperBound);
    }
    return hash;
}

namespace MetronomeTempo {

bool isInRange(qint64 bpm) {
    return bpm >= minimum && bpm <= maximum;
}

int clamp(qint64 bpm) {
    // Clamps in 64 bits before narrowing, so the cast only ever sees 40 to 240. Narrowing first
    // could turn 2^32 + 100 into a plausible 100; this order gives 240.
    return static_cast<int>(std::clamp<qint64>(bpm, minimum, maximum));
}

// Adds the step without snapping to a multiple of it: 103 + 5 gives 108, while 238 + 5 = 243 is
// held at 240. A negative delta steps down, no further than 40.
int stepped(qint64 bpm, qint64 delta) {
    // Saturate first so that extreme inputs cannot overflow the sum.
    constexpr qint64 kLimit = qint64(1) << 40;
    // Each operand is at most 2^40 in size, so the sum stays within 2^41 and fits easily in 64
    // bits.
    return clamp(std::clamp(bpm, -kLimit, kLimit) + std::clamp(delta, -kLimit, kLimit));
}

// Prints the number as given; limiting it to the allowed range is left to the caller.
QString format(qint64 bpm, const TimeSignature& timeSignature) {
    return timeSignature.beatSymbol() + QStringLiteral(" = ") + QString::number(bpm);
}

} // namespace MetronomeTempo

} // namespace lentara
