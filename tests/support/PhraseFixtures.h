// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Lessons with known phrases for the phrase finder's tests and benchmark: sentences spoken by
// espeak-ng in two voices, joined with known pauses of 0.3 to 1.5 s, clean, under white noise at
// 20 dB SNR, or over a quiet piano-and-bass bed rendered by fluidsynth; the truth is where each
// sentence's sound begins and ends. Reuses the MIDI songs and the scorer of BeatFixtures.h.

#include "AudioFixtures.h"
#include "BeatFixtures.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

namespace lentara::phrasefixtures {

inline constexpr int kRate = 22050;

enum class Bed { clean, noise, music };

struct Lesson {
    // Mono samples at kRate.
    std::vector<float> samples;
    // Each sentence's first and last sample of sound, in seconds.
    std::vector<double> onsets;
    std::vector<double> offsets;
};

namespace detail {

// The samples of a 16-bit PCM mono WAV as espeak-ng writes it.
inline std::optional<std::vector<float>> readMonoWav(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        uint32_t size = 0;
        std::memcpy(&size, bytes.constData() + at + 4, 4);
        if (id == "data") {
            // espeak-ng streams its WAV and may leave the size at its maximum.
            const qsizetype n = std::min<qsizetype>(size, bytes.size() - at - 8) / 2;
            std::vector<float> samples(static_cast<size_t>(n));
            for (qsizetype i = 0; i < n; ++i) {
                int16_t v = 0;
                std::memcpy(&v, bytes.constData() + at + 8 + 2 * i, 2);
                samples[static_cast<size_t>(i)] = static_cast<float>(v) / 32768.0f;
            }
            return samples;
        }
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

inline double rms(const std::vector<float>& x, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(x[i]) * x[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

} // namespace detail

// Plain sentences (no commas: espeak-ng pauses at a comma, which would be a split the truth
// does not know of).
inline const std::vector<QString>& sentences() {
    static const std::vector<QString> list = {
        QStringLiteral("The weather was cold and grey all morning."),
        QStringLiteral("She bought fresh bread at the corner shop."),
        QStringLiteral("Our train leaves from platform nine at noon."),
        QStringLiteral("Could you tell me where the museum is?"),
        QStringLiteral("He has been learning the violin for three years."),
        QStringLiteral("The children played in the garden until dinner."),
        QStringLiteral("Please close the window before you go out."),
        QStringLiteral("We watched the sun go down over the hills."),
        QStringLiteral("My brother works at a hospital in the city."),
        QStringLiteral("This soup tastes much better with a little salt."),
        QStringLiteral("They painted the kitchen a bright shade of yellow."),
        QStringLiteral("I will call you again tomorrow afternoon."),
    };
    return list;
}

// The pause before sentence i (i ≥ 1), in seconds: the whole range 0.3…1.5 s, shuffled.
inline double pauseBefore(size_t i) {
    static const double pauses[] = {0.3, 1.1, 0.45, 1.5, 0.6, 0.35, 1.3, 0.8, 0.5, 1.0, 0.4, 0.7};
    return pauses[i % std::size(pauses)];
}

// Renders the lesson into `folder` (temporary files) with the bed; absent when espeak-ng or
// fluidsynth is missing.
inline std::optional<Lesson> renderLesson(const QTemporaryDir& folder, Bed bed) {
    Lesson lesson;
    const double lead = 0.6; // silence before the first sentence
    lesson.samples.assign(static_cast<size_t>(lead * kRate), 0.0f);
    for (size_t i = 0; i < sentences().size(); ++i) {
        const QString path = folder.filePath(QStringLiteral("sentence-%1.wav").arg(i));
        // Two voices, alternating: a man's and a woman's.
        const QString voice = i % 2 == 0 ? QStringLiteral("en-us") : QStringLiteral("en-gb+f3");
        if (!QFile::exists(path) &&
            !beatfixtures::detail::run("espeak-ng", {"-v", voice, "-w", path, sentences()[i]}))
            return std::nullopt;
        auto spoken = detail::readMonoWav(path);
        if (!spoken || spoken->empty())
            return std::nullopt;
        // The sound itself: espeak-ng pads with silence.
        const auto loud = [](float v) { return std::abs(v) > 1e-3f; };
        const auto first = std::find_if(spoken->begin(), spoken->end(), loud);
        const auto last = std::find_if(spoken->rbegin(), spoken->rend(), loud).base();
        if (i > 0)
            lesson.samples.resize(lesson.samples.size() + size_t(pauseBefore(i) * kRate), 0.0f);
        lesson.onsets.push_back(double(lesson.samples.size()) / kRate);
        lesson.samples.insert(lesson.samples.end(), first, last);
        lesson.offsets.push_back(double(lesson.samples.size()) / kRate);
    }
    lesson.samples.resize(lesson.samples.size() + size_t(0.8 * kRate), 0.0f);

    // The beds' levels against the speech where it sounds.
    double speechSquares = 0;
    size_t speechSamples = 0;
    for (size_t s = 0; s < lesson.onsets.size(); ++s) {
        const auto from = size_t(lesson.onsets[s] * kRate);
        const auto to = size_t(lesson.offsets[s] * kRate);
        const double r = detail::rms(lesson.samples, from, to);
        speechSquares += r * r * double(to - from);
        speechSamples += to - from;
    }
    const double speech = std::sqrt(speechSquares / double(std::max<size_t>(speechSamples, 1)));
    if (bed == Bed::noise) {
        std::mt19937 random(7);
        std::normal_distribution<double> gauss(0.0, speech / 10.0); // 20 dB below
        for (float& v : lesson.samples)
            v += static_cast<float>(gauss(random));
    } else if (bed == Bed::music) {
        beatfixtures::SongPlan plan{"bed", beatfixtures::Style::ballad, 76};
        plan.seconds = double(lesson.samples.size()) / kRate + 2;
        const QString song = folder.filePath(QStringLiteral("bed.wav"));
        const QString mono = folder.filePath(QStringLiteral("bed-mono.wav"));
        beatfixtures::Truth truth;
        if (!QFile::exists(mono) &&
            (!beatfixtures::renderSong(plan, song, truth) ||
             !beatfixtures::detail::run(
                 "sox", {song, "-r", QString::number(kRate), "-c", "1", "-b", "16", mono})))
            return std::nullopt;
        auto music = detail::readMonoWav(mono);
        if (!music || music->size() < lesson.samples.size() / 2)
            return std::nullopt;
        // Quiet: 20 dB under the speech, over its whole length.
        const double level = detail::rms(*music, 0, music->size());
        const double gain = level > 0 ? speech / 10.0 / level : 0;
        for (size_t i = 0; i < lesson.samples.size() && i < music->size(); ++i)
            lesson.samples[i] += static_cast<float>(gain * (*music)[i]);
    }
    return lesson;
}

// The lesson as a 16-bit mono WAV at kRate.
inline bool writeLesson(const Lesson& lesson, const QString& path) {
    fixtures::Pcm pcm{kRate, 1, {}};
    pcm.samples.reserve(lesson.samples.size());
    for (const float v : lesson.samples)
        pcm.samples.push_back(static_cast<int16_t>(std::lrint(std::clamp(v, -1.0f, 1.0f) * 32767)));
    return fixtures::writeFile(path, fixtures::wavBytes(pcm));
}

} // namespace lentara::phrasefixtures
