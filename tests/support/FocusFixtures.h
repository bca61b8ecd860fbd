// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The mix the focus is measured on, made of sounds the program did not make: a voice spoken by
// espeak-ng in the centre, a nylon guitar's arpeggio hard left and a flute's tune hard right
// (General MIDI rendered by fluidsynth, without its reverb or chorus, which would spread them),
// and a fingered bass in the centre. Each part is kept on its own, at the same loudness
// (kPartDb RMS), so that what a focus leaves of each can be measured. A second ensemble, to see
// that the split is not made for the first alone: a woman's voice, an electric piano's chords
// on the left and a violin's tune on the right in the piano's register, a picked bass, in A
// minor at 100 bpm.

#include "BeatFixtures.h"
#include "decode/FfmpegMediaFile.h"

#include <QDir>
#include <QString>

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace lentara::focusfixtures {

inline constexpr double kPartDb = -22;

enum class Ensemble {
    guitarAndFlute, // a man's voice, the guitar left, the flute right, in C
    pianoAndViolin, // a woman's voice, the piano left, the violin right, in A minor
};

struct Stems {
    int rate = 48000;
    // Mono, all of one length.
    std::vector<float> voice;
    std::vector<float> left;
    std::vector<float> right;
    std::vector<float> bass;

    size_t frames() const { return voice.size(); }
    // Interleaved stereo of the part as it lies in the mix.
    std::vector<float> voiceStereo() const { return placed(voice, true, true); }
    std::vector<float> leftStereo() const { return placed(left, true, false); }
    std::vector<float> rightStereo() const { return placed(right, false, true); }
    std::vector<float> bassStereo() const { return placed(bass, true, true); }
    // L = voice + bass + left, R = voice + bass + right.
    std::vector<float> mix() const {
        std::vector<float> out(2 * frames());
        for (size_t i = 0; i < frames(); ++i) {
            out[2 * i] = voice[i] + bass[i] + left[i];
            out[2 * i + 1] = voice[i] + bass[i] + right[i];
        }
        return out;
    }

    static std::vector<float> placed(const std::vector<float>& mono, bool inLeft, bool inRight) {
        std::vector<float> out(2 * mono.size());
        for (size_t i = 0; i < mono.size(); ++i) {
            out[2 * i] = inLeft ? mono[i] : 0.0f;
            out[2 * i + 1] = inRight ? mono[i] : 0.0f;
        }
        return out;
    }
};

namespace detail {

using beatfixtures::detail::Event;

// One part as MIDI: a program and notes of (beat, beats long, key, velocity) at 120 bpm.
struct Note {
    double beat;
    double length;
    int key;
    int velocity;
};

inline QByteArray partMidi(int program, const std::vector<Note>& notes) {
    constexpr int kTicks = beatfixtures::detail::kTicksPerQuarter;
    std::vector<Event> events;
    events.push_back({0, 0, {0xff, 0x51, 0x03, 0x07, 0xa1, 0x20}}); // 500 000 µs a quarter
    events.push_back({0, 0, {0xc0, static_cast<uint8_t>(program)}});
    for (const Note& n : notes) {
        const auto on = static_cast<int64_t>(std::llround(n.beat * kTicks));
        const auto off = static_cast<int64_t>(std::llround((n.beat + n.length) * kTicks));
        events.push_back(
            {on, 2, {0x90, static_cast<uint8_t>(n.key), static_cast<uint8_t>(n.velocity)}});
        events.push_back({off, 1, {0x80, static_cast<uint8_t>(n.key), 0}});
    }
    return beatfixtures::detail::smf(std::move(events));
}

// The parts of `bars` bars of I–V–vi–IV in C.
inline std::vector<std::vector<Note>> parts(int bars) {
    static constexpr int kChords[4][3] = {{48, 52, 55}, {43, 47, 50}, {45, 48, 52}, {41, 45, 48}};
    static constexpr int kRoots[4] = {36, 31, 33, 29};
    static constexpr int kScale[] = {72, 74, 76, 77, 79, 81, 83, 84};
    std::mt19937 random(3);
    std::vector<Note> guitar;
    std::vector<Note> flute;
    std::vector<Note> bass;
    for (int b = 0; b < bars; ++b) {
        const auto& chord = kChords[b % 4];
        const int arpeggio[4] = {chord[0], chord[1], chord[2], chord[1] + 12};
        for (int k = 0; k < 8; ++k)
            guitar.push_back({b * 4 + k * 0.5, 0.45, arpeggio[k % 4], 85});
        for (const auto& [beat, length] : {std::pair{0.0, 1.5}, {1.5, 0.5}, {2.0, 1.5}})
            flute.push_back({b * 4 + beat, length * 0.95,
                             kScale[std::uniform_int_distribution<int>(0, 7)(random)], 90});
        for (int k = 0; k < 4; ++k)
            bass.push_back({b * 4.0 + k, 0.9, kRoots[b % 4] + (k == 2 ? 12 : 0), 100});
    }
    return {guitar, flute, bass};
}

// The second ensemble's parts: `bars` bars of Am–F–C–G at 100 bpm (in beats of 120 bpm), the
// piano's chords on one, the and of two and three, the violin's tune in A4 … A5 over the piano's
// top notes, the bass on roots and fifths.
inline std::vector<std::vector<Note>> secondParts(int bars) {
    static constexpr int kChords[4][3] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}};
    static constexpr int kRoots[4] = {33, 29, 36, 31};
    static constexpr int kTune[] = {69, 71, 72, 74, 76, 77, 79, 81};
    constexpr double kBeat = 1.2;
    std::mt19937 random(11);
    std::vector<Note> piano;
    std::vector<Note> violin;
    std::vector<Note> bass;
    for (int b = 0; b < bars; ++b) {
        const auto& chord = kChords[b % 4];
        for (const double beat : {0.0, 1.5, 2.5})
            for (const int key : {chord[0], chord[1], chord[2], chord[0] + 12})
                piano.push_back({kBeat * (b * 4 + beat), kBeat * 0.9, key, 70});
        double beat = 0;
        for (const double length : {1.0, 0.5, 0.5, 2.0}) {
            violin.push_back(
                {kBeat * (b * 4 + beat), kBeat * length * 0.98, kTune[random() & 7], 95});
            beat += length;
        }
        int k = 0;
        for (const int step : {0, 7, 12, 7})
            bass.push_back({kBeat * (b * 4 + k++), kBeat * 0.8, kRoots[b % 4] + step, 100});
    }
    return {piano, violin, bass};
}

// The file's audio at `rate`, both channels averaged.
inline std::vector<float> decodeMono(const QString& path, int rate) {
    auto opened = FfmpegMediaFile::open(path, nullptr, nullptr);
    std::vector<float> stereo;
    if (!opened.file || !opened.file->startDecoding(rate))
        return {};
    QString error;
    while (opened.file->read(stereo, error) == FfmpegMediaFile::ReadResult::ok) {
    }
    std::vector<float> mono(stereo.size() / 2);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
    return mono;
}

// `samples` made `frames` long and kPartDb RMS loud.
inline void fit(std::vector<float>& samples, size_t frames) {
    samples.resize(frames, 0.0f);
    double sum = 0;
    for (const float s : samples)
        sum += static_cast<double>(s) * s;
    const double rms = std::sqrt(sum / static_cast<double>(std::max<size_t>(frames, 1)));
    const double gain = rms > 0 ? std::pow(10.0, kPartDb / 20) / rms : 0;
    for (float& s : samples)
        s = static_cast<float>(s * gain);
}

} // namespace detail

// Renders the parts of `ensemble` into `folder` and reads them back at `rate`, `seconds` long
// (at most 12); none when fluidsynth or espeak-ng failed.
inline std::optional<Stems> renderStems(const QString& folder, int rate, double seconds,
                                        Ensemble ensemble = Ensemble::guitarAndFlute) {
    const QDir dir(folder);
    const bool first = ensemble == Ensemble::guitarAndFlute;
    const auto parts = first ? detail::parts(6) : detail::secondParts(5);
    const char* names[] = {"left", "right", "bass"};
    const int programs[2][3] = {{24, 73, 33}, {4, 40, 34}};
    const QString prefix = QString::number(static_cast<int>(ensemble));
    Stems stems;
    stems.rate = rate;
    std::vector<float>* targets[] = {&stems.left, &stems.right, &stems.bass};
    for (size_t p = 0; p < 3; ++p) {
        const QString midi = dir.filePath(prefix + QString::fromLatin1(names[p]) + ".mid");
        const QString wav = dir.filePath(prefix + QString::fromLatin1(names[p]) + ".wav");
        QFile file(midi);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(detail::partMidi(programs[first ? 0 : 1][p], parts[p])) < 0)
            return std::nullopt;
        file.close();
        if (!beatfixtures::detail::run("fluidsynth", {"-ni", "-g", "0.6", "-R", "0", "-C", "0",
                                                      "-r", QString::number(rate), "-F", wav,
                                                      beatfixtures::kSoundFont, midi}))
            return std::nullopt;
        *targets[p] = detail::decodeMono(wav, rate);
    }
    const QString speech = dir.filePath(prefix + QStringLiteral("voice.wav"));
    const bool spoken =
        first ? beatfixtures::renderSpeech(speech)
              : beatfixtures::detail::run(
                    "espeak-ng",
                    {"-v", "en-us+f3", "-w", speech,
                     "Every morning the ferry leaves the harbour just after seven, carrying "
                     "cyclists, commuters and a few sleepy tourists. The captain knows most of "
                     "them by name. On windy days the crossing takes almost an hour, and the "
                     "little cafe on the lower deck sells out of tea long before the island "
                     "comes into view."});
    if (!spoken)
        return std::nullopt;
    stems.voice = detail::decodeMono(speech, rate);
    const auto frames = static_cast<size_t>(std::llround(seconds * rate));
    for (std::vector<float>* part : {&stems.voice, &stems.left, &stems.right, &stems.bass}) {
        if (part->size() < frames / 2)
            return std::nullopt;
        detail::fit(*part, frames);
    }
    return stems;
}

// Energy of interleaved samples.
inline double energy(const std::vector<float>& samples, size_t from = 0, size_t to = SIZE_MAX) {
    double sum = 0;
    for (size_t i = from; i < std::min(to, samples.size()); ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return sum;
}

inline double decibels(double ratio) {
    return 10 * std::log10(std::max(ratio, 1e-30));
}

} // namespace lentara::focusfixtures
