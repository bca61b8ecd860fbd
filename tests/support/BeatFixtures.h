// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Songs with known beats and bars for the beat analysis's tests and benchmarks: written as
// Standard MIDI Files from code, rendered with fluidsynth and the General MIDI sound font; a
// spoken file from espeak-ng; and the usual scores of a beat tracker against the truth.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace lentara::beatfixtures {

inline constexpr const char* kSoundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

enum class Style {
    rock,      // 4/4 drums, bass and piano
    ballad,    // 4/4 piano and bass, no drums
    waltz,     // 3/4 bass on one, piano on two and three, light drums
    sixEight,  // 6/8 eighths on the hats and piano, the felt beat a dotted quarter
};

struct SongPlan {
    std::string name;
    Style style = Style::rock;
    // Felt beats per minute at the start (the dotted quarter in 6/8).
    double bpm = 120;
    // Tempo change over the whole song as a share: +0.08 ends 8 % faster.
    double glide = 0;
    // Each note moved by up to this many milliseconds either way.
    double jitterMs = 0;
    double seconds = 30;
    // Felt beats before the first bar (a pick-up).
    int pickup = 0;
};

struct Truth {
    std::vector<double> beats;
    std::vector<double> barStarts;
    int beatsPerBar = 4;
    // Median felt beats per minute.
    double bpm = 0;
};

// --- Standard MIDI File writing ---------------------------------------------------------------

namespace detail {

constexpr int kTicksPerQuarter = 960;

struct Event {
    int64_t tick;
    int order; // tempo first, then note-offs, then note-ons at the same tick
    std::vector<uint8_t> bytes;
};

inline void putVarLen(std::vector<uint8_t>& out, uint64_t value) {
    uint8_t buffer[10];
    int n = 0;
    buffer[n++] = value & 0x7f;
    while ((value >>= 7) != 0)
        buffer[n++] = static_cast<uint8_t>((value & 0x7f) | 0x80);
    while (n > 0)
        out.push_back(buffer[--n]);
}

inline void putBig(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline QByteArray smf(std::vector<Event> events) {
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    std::vector<uint8_t> track;
    int64_t last = 0;
    for (const Event& e : events) {
        putVarLen(track, static_cast<uint64_t>(e.tick - last));
        last = e.tick;
        track.insert(track.end(), e.bytes.begin(), e.bytes.end());
    }
    putVarLen(track, 0);
    track.insert(track.end(), {0xff, 0x2f, 0x00});
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd'};
    putBig(file, 6, 4);
    putBig(file, 0, 2); // one track
    putBig(file, 1, 2);
    putBig(file, kTicksPerQuarter, 2);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    putBig(file, static_cast<uint32_t>(track.size()), 4);
    file.insert(file.end(), track.begin(), track.end());
    return QByteArray(reinterpret_cast<const char*>(file.data()), static_cast<qsizetype>(file.size()));
}

// The song's time line: pulses (quarters, or eighths in 6/8) at ticks, each at its own tempo.
class Composer {
public:
    Composer(const SongPlan& plan)
        : m_plan(plan)
        , m_random(static_cast<uint32_t>(std::hash<std::string>{}(plan.name))) {
        m_pulsesPerBeat = plan.style == Style::sixEight ? 3 : 1;
        m_pulseTicks = plan.style == Style::sixEight ? kTicksPerQuarter / 2 : kTicksPerQuarter;
        m_beatsPerBar = plan.style == Style::waltz ? 3 : plan.style == Style::sixEight ? 2 : 4;
        // Enough beats for the length at the slowest tempo of the glide.
        const double slowest = plan.bpm * std::min(1.0, 1.0 + plan.glide);
        m_beats = static_cast<int>(plan.seconds * slowest / 60.0) + 1;
        // Beat times, each beat at the tempo of its place in the glide; a tempo event per beat.
        double t = 0;
        for (int b = 0; b < m_beats; ++b) {
            const double bpm = plan.bpm * (1.0 + plan.glide * b / std::max(1, m_beats - 1));
            m_beatTimes.push_back(t);
            m_beatBpm.push_back(bpm);
            // The MIDI tempo is in quarters: the beat is 1, or 1.5 quarters in 6/8.
            const double quarterBpm = plan.style == Style::sixEight ? bpm * 1.5 : bpm;
            const auto usPerQuarter = static_cast<uint32_t>(std::lround(60e6 / quarterBpm));
            m_events.push_back({beatTick(b), 0,
                                {0xff, 0x51, 0x03, uint8_t(usPerQuarter >> 16),
                                 uint8_t(usPerQuarter >> 8), uint8_t(usPerQuarter)}});
            t += 60.0 / bpm;
        }
        // Programs: piano on channel 0, fingered bass on 1; drums are channel 9.
        m_events.push_back({0, 0, {0xc0, 0}});
        m_events.push_back({0, 0, {0xc1, 33}});
    }

    int64_t beatTick(int beat) const {
        return int64_t(beat) * m_pulsesPerBeat * m_pulseTicks;
    }
    int beats() const { return m_beats; }
    int beatsPerBar() const { return m_beatsPerBar; }
    int pulsesPerBeat() const { return m_pulsesPerBeat; }
    int64_t pulseTicks() const { return m_pulseTicks; }

    // A note at pulse `pulse` (fractional for eighths of a quarter), lasting `length` pulses.
    void note(int channel, double pulse, double length, int key, int velocity) {
        int64_t on = std::llround(pulse * double(m_pulseTicks));
        if (m_plan.jitterMs > 0) {
            std::uniform_real_distribution<double> jitter(-m_plan.jitterMs, m_plan.jitterMs);
            const int beat = std::min(m_beats - 1, int(pulse) / m_pulsesPerBeat);
            const double ticksPerMs = m_beatBpm[size_t(beat)] / 60000.0 *
                                      double(m_pulsesPerBeat * m_pulseTicks);
            on = std::max<int64_t>(0, on + std::llround(jitter(m_random) * ticksPerMs));
        }
        const int64_t off = on + std::max<int64_t>(1, std::llround(length * double(m_pulseTicks)));
        m_events.push_back({on, 2, {uint8_t(0x90 | channel), uint8_t(key), uint8_t(velocity)}});
        m_events.push_back({off, 1, {uint8_t(0x80 | channel), uint8_t(key), 0}});
    }

    QByteArray file() const { return smf(m_events); }

    Truth truth() const {
        Truth truth;
        truth.beatsPerBar = m_beatsPerBar;
        for (int b = 0; b < m_beats; ++b) {
            truth.beats.push_back(m_beatTimes[size_t(b)]);
            if (b >= m_plan.pickup && (b - m_plan.pickup) % m_beatsPerBar == 0)
                truth.barStarts.push_back(m_beatTimes[size_t(b)]);
        }
        std::vector<double> bpms(m_beatBpm.begin(), m_beatBpm.begin() + long(truth.beats.size()));
        std::nth_element(bpms.begin(), bpms.begin() + long(bpms.size() / 2), bpms.end());
        truth.bpm = bpms[bpms.size() / 2];
        return truth;
    }

private:
    SongPlan m_plan;
    std::mt19937 m_random;
    int m_pulsesPerBeat = 1;
    int64_t m_pulseTicks = kTicksPerQuarter;
    int m_beatsPerBar = 4;
    int m_beats = 0;
    std::vector<double> m_beatTimes;
    std::vector<double> m_beatBpm;
    std::vector<Event> m_events;
};

// I–V–vi–IV in C, a chord a bar: the bass root and the piano's close voicing.
struct Chord {
    int bass;
    int piano[3];
};
inline constexpr Chord kProgression[] = {
    {36, {60, 64, 67}}, {43, {59, 62, 67}}, {45, {57, 60, 64}}, {41, {57, 60, 65}}};

constexpr int kPiano = 0;
constexpr int kBass = 1;
constexpr int kDrums = 9;
constexpr int kKick = 36;
constexpr int kSnare = 38;
constexpr int kHat = 42;
constexpr int kCrash = 49;

inline void compose(Composer& c, const SongPlan& plan) {
    const int perBar = c.beatsPerBar();
    const int ppb = c.pulsesPerBeat();
    for (int b = 0; b < c.beats(); ++b) {
        const int inBar = ((b - plan.pickup) % perBar + perBar) % perBar;
        const int bar = (b - plan.pickup) >= 0 ? (b - plan.pickup) / perBar : -1;
        const Chord& chord = kProgression[size_t((bar + 4) % 4)];
        const double p = double(b * ppb);
        const bool one = inBar == 0;
        switch (plan.style) {
        case Style::rock:
            c.note(kDrums, p, 0.25, kHat, one ? 100 : 85);
            c.note(kDrums, p + 0.5, 0.25, kHat, 65);
            c.note(kDrums, p, 0.25, inBar % 2 == 0 ? kKick : kSnare, one ? 120 : 105);
            if (inBar == 2)
                c.note(kDrums, p + 0.5, 0.25, kKick, 90);
            if (one && bar % 4 == 0)
                c.note(kDrums, p, 1, kCrash, 100);
            c.note(kBass, p, 0.45, chord.bass, one ? 110 : 95);
            c.note(kBass, p + 0.5, 0.45, chord.bass, 80);
            if (inBar % 2 == 0)
                for (const int key : chord.piano)
                    c.note(kPiano, p, 1.9, key, one ? 90 : 75);
            break;
        case Style::ballad:
            c.note(kBass, p, 1.9, chord.bass, one ? 110 : 85);
            for (const int key : chord.piano)
                c.note(kPiano, p, 0.9, key, one ? 100 : 78);
            c.note(kPiano, p + 0.5, 0.4, chord.piano[2] + 12, 60);
            break;
        case Style::waltz:
            if (one) {
                c.note(kBass, p, 0.9, chord.bass, 110);
                c.note(kDrums, p, 0.25, kKick, 115);
            } else {
                for (const int key : chord.piano)
                    c.note(kPiano, p, 0.6, key, 80);
                c.note(kDrums, p, 0.25, kHat, 80);
            }
            break;
        case Style::sixEight: {
            // Six eighths a bar; this beat holds three of them.
            static constexpr int kArpeggio[] = {0, 1, 2, 1, 2, 1};
            c.note(kDrums, p, 0.5, one ? kKick : kSnare, one ? 120 : 100);
            c.note(kBass, p, 2.8, chord.bass, one ? 110 : 90);
            for (int e = 0; e < 3; ++e) {
                c.note(kDrums, p + e, 0.5, kHat, e == 0 ? 95 : 65);
                const int step = kArpeggio[size_t(inBar * 3 + e)];
                c.note(kPiano, p + e, 0.9, chord.piano[step] + (step == 0 && e == 0 ? 0 : 12),
                       e == 0 ? 90 : 70);
            }
            break;
        }
        }
    }
}

inline bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

} // namespace detail

// Writes `plan` as MIDI and renders it to `wavPath` (44.1 kHz stereo); the truth of its beats.
// False when the song could not be rendered.
inline bool renderSong(const SongPlan& plan, const QString& wavPath, Truth& truth) {
    detail::Composer composer(plan);
    detail::compose(composer, plan);
    const QString midiPath = wavPath + ".mid";
    QFile midi(midiPath);
    if (!midi.open(QIODevice::WriteOnly) || midi.write(composer.file()) < 0)
        return false;
    midi.close();
    truth = composer.truth();
    // Rendered a little past the last beat; fluidsynth stops when the notes end.
    return detail::run("fluidsynth", {"-ni", "-g", "0.6", "-r", "44100", "-F", wavPath,
                                      kSoundFont, midiPath});
}

// A few spoken sentences: no steady beat.
inline bool renderSpeech(const QString& wavPath) {
    return detail::run(
        "espeak-ng",
        {"-w", wavPath,
         "The committee met on a rainy Tuesday to discuss the budget for the coming year. "
         "Several members asked why the library's opening hours had been shortened, and the "
         "chair promised an answer by the end of the month. After a short break, the treasurer "
         "read the accounts aloud, pausing now and then to explain an unusual expense. Nobody "
         "objected, although one visitor wondered whether the new roof was really necessary."});
}

// The set every accuracy run uses: steady 4/4 songs over the tempo range, songs without drums,
// 3/4 and 6/8, tempo glides and loose timing.
inline std::vector<SongPlan> songSet() {
    using S = Style;
    return {
        {"rock-72", S::rock, 72},
        {"rock-96", S::rock, 96, 0, 0, 30, 1},
        {"rock-120", S::rock, 120},
        {"rock-140", S::rock, 140, 0, 0, 30, 2},
        {"rock-160", S::rock, 160},
        {"rock-178", S::rock, 178},
        {"ballad-84", S::ballad, 84},
        {"ballad-128", S::ballad, 128, 0, 0, 30, 1},
        {"waltz-132", S::waltz, 132, 0, 0, 30, 2},
        {"six-eight-66", S::sixEight, 66},
        {"rock-glide-up-110", S::rock, 110, 0.08},
        {"ballad-glide-down-100", S::ballad, 100, -0.08},
        {"rock-loose-104", S::rock, 104, 0, 13},
    };
}

inline bool hasDrums(const SongPlan& plan) {
    return plan.style != Style::ballad;
}

// --- Scores ---------------------------------------------------------------------------------

// F-measure of `found` against `truth`, each truth matched by at most one found time within
// `tolerance` seconds (both ascending).
inline double fMeasure(const std::vector<double>& truth, const std::vector<double>& found,
                       double tolerance = 0.07) {
    if (truth.empty() && found.empty())
        return 1;
    if (truth.empty() || found.empty())
        return 0;
    size_t i = 0;
    size_t j = 0;
    int hits = 0;
    while (i < truth.size() && j < found.size()) {
        const double d = found[j] - truth[i];
        if (std::fabs(d) <= tolerance) {
            ++hits;
            ++i;
            ++j;
        } else if (d < 0) {
            ++j;
        } else {
            ++i;
        }
    }
    const double precision = double(hits) / double(found.size());
    const double recall = double(hits) / double(truth.size());
    return hits == 0 ? 0 : 2 * precision * recall / (precision + recall);
}

enum class TempoVerdict { right, doubled, halved, other };

// Within 8 % of the truth, of twice or of half of it.
inline TempoVerdict tempoVerdict(double trueBpm, double foundBpm) {
    auto near = [&](double factor) {
        return std::fabs(foundBpm / (trueBpm * factor) - 1) <= 0.08;
    };
    if (near(1))
        return TempoVerdict::right;
    if (near(2))
        return TempoVerdict::doubled;
    if (near(0.5))
        return TempoVerdict::halved;
    return TempoVerdict::other;
}

inline const char* verdictName(TempoVerdict verdict) {
    switch (verdict) {
    case TempoVerdict::right:
        return "right";
    case TempoVerdict::doubled:
        return "double";
    case TempoVerdict::halved:
        return "half";
    case TempoVerdict::other:
        return "other";
    }
    return "?";
}

} // namespace lentara::beatfixtures
