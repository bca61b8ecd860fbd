// SPDX-License-Identifier: GPL-3.0-or-later
// How well the analysis finds a recording's key and tuning, on pieces another program made: one
// short piece in each of the 24 keys (tests/support/NoteFixtures.h: chord progressions on the
// General MIDI piano over a bass, rendered by fluidsynth), some of them played sharp or flat by
// up to 40 cents as a tape played too fast or slow is (sox's speed), and some transposed by the
// program's own pitch shift, each analysed by the real FfmpegBeatSource as the program runs it.

#include "analysis/FfmpegBeatSource.h"
#include "decode/FfmpegMediaFile.h"
#include "stretch/TimeStretcher.h"

#include "AudioFixtures.h"
#include "EventLoopWait.h"
#include "NoteFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <map>

using namespace lentara;
using namespace lentara::notefixtures;
namespace fx = lentara::fixtures;

namespace {

constexpr double kDetunes[] = {-40, -15, 20, 40};
// Pieces detuned, and pieces transposed: by name in keyTable().
const char* const kDetuned[] = {"D major", "F minor"};
struct Transposition {
    const char* piece;
    int semitones;
    TimeStretchQuality quality;
};
constexpr Transposition kTranspositions[] = {
    {"C major", 2, TimeStretchQuality::timeDomain},
    {"A minor", -3, TimeStretchQuality::spectral},
    {"Eb major", 5, TimeStretchQuality::spectral},
};

const char* qualityName(TimeStretchQuality quality) {
    return quality == TimeStretchQuality::spectral ? "music" : "voice";
}

// `from` transposed by `semitones` at normal speed through the program's stretcher of `quality`,
// written as 16-bit WAV at 44.1 kHz.
bool transpose(const QString& from, const QString& to, int semitones, TimeStretchQuality quality) {
    constexpr int kRate = 44100;
    FfmpegMediaFile::OpenResult opened = FfmpegMediaFile::open(from, nullptr, nullptr);
    if (!opened.file || !opened.file->startDecoding(kRate))
        return false;
    std::vector<float> input;
    QString error;
    while (opened.file->read(input, error) == FfmpegMediaFile::ReadResult::ok) {
    }
    auto stretcher = makeTimeStretcher(quality, kRate);
    stretcher->reset();
    stretcher->setRate(1.0);
    stretcher->setPitch(semitones);
    fx::Pcm pcm{kRate, 2, {}};
    std::vector<float> out(2 * 4096);
    auto drain = [&] {
        while (const size_t n = stretcher->pull(out.data(), 4096))
            for (size_t i = 0; i < 2 * n; ++i)
                pcm.samples.push_back(int16_t(std::lrint(std::clamp(out[i], -1.0f, 1.0f) * 32767)));
    };
    for (size_t at = 0; at < input.size() / 2; at += 4096) {
        stretcher->push(input.data() + 2 * at, std::min<size_t>(4096, input.size() / 2 - at));
        drain();
    }
    stretcher->finish();
    drain();
    return fx::writeFile(to, fx::wavBytes(pcm));
}

// Every piece rendered, detuned and transposed once for the whole program, then analysed all at
// once.
class Pieces {
public:
    static Pieces& instance() {
        static Pieces pieces;
        return pieces;
    }
    bool rendered = false;
    std::map<QString, std::optional<BeatAnalysis>> results;

    std::optional<Tonality> of(const QString& name) const {
        const auto found = results.find(name);
        if (found == results.end() || !found->second ||
            found->second->kind != BeatAnalysis::Kind::finished)
            return std::nullopt;
        return found->second->tonality;
    }
    static QString detunedName(const char* piece, double cents) {
        return QStringLiteral("%1 %2 cents").arg(QLatin1String(piece)).arg(cents);
    }
    static QString transposedName(const Transposition& t) {
        return QStringLiteral("%1 %2 %3")
            .arg(QLatin1String(t.piece))
            .arg(t.semitones)
            .arg(QLatin1String(qualityName(t.quality)));
    }

private:
    Pieces() {
        testing_support::coreApp("KeyAccuracyTest");
        // The synthesiser's worker threads wait without spinning: they would take the cores the
        // other renders and the analyses need.
        qputenv("OMP_WAIT_POLICY", "PASSIVE");
        std::map<QString, QString> paths;
        auto pathOf = [this](const QString& name) {
            return m_folder.filePath(QString(name).replace(QLatin1Char(' '), QLatin1Char('-')) +
                                     QStringLiteral(".wav"));
        };
        // Rendered two at a time.
        bool all = true;
        std::vector<std::future<bool>> renders;
        for (const KeyCase& key : keyTable()) {
            const QString path = pathOf(key.name());
            paths[key.name()] = path;
            renders.push_back(
                std::async(std::launch::async, [key, path] { return renderKeyPiece(key, path); }));
            if (renders.size() == 2) {
                for (auto& render : renders)
                    all &= render.get();
                renders.clear();
            }
        }
        for (auto& render : renders)
            all &= render.get();
        rendered = all;
        if (!rendered)
            return;
        for (const char* piece : kDetuned)
            for (const double cents : kDetunes) {
                const QString name = detunedName(piece, cents);
                paths[name] = pathOf(name);
                rendered &= detune(paths[QString::fromLatin1(piece)], paths[name], cents);
            }
        for (const Transposition& t : kTranspositions) {
            const QString name = transposedName(t);
            paths[name] = pathOf(name);
            rendered &=
                transpose(paths[QString::fromLatin1(t.piece)], paths[name], t.semitones, t.quality);
        }
        if (!rendered)
            return;
        // At full priority: the test measures the results, not how politely they were made.
        FfmpegBeatSource source(FfmpegBeatSource::Options{false});
        std::vector<std::unique_ptr<BeatTask>> tasks;
        for (const auto& [name, path] : paths) {
            auto& result = results[name];
            tasks.push_back(source.analyse(path, [&result](const BeatAnalysis& a) { result = a; }));
        }
        testing_support::waitFor(
            [this] {
                for (const auto& [name, result] : results)
                    if (!result)
                        return false;
                return true;
            },
            std::chrono::seconds(600));
    }

    QTemporaryDir m_folder;
};

std::string keyText(const std::optional<MusicalKey>& key) {
    static const char* const kTonics[] = {"C",  "Db", "D",  "Eb", "E",  "F",
                                          "F#", "G",  "Ab", "A",  "Bb", "B"};
    if (!key)
        return "none";
    return std::string(kTonics[key->tonic]) +
           (key->mode == MusicalKey::Mode::minor ? " minor" : " major");
}

MusicalKey keyOf(const KeyCase& key) {
    return {key.tonic, key.minor ? MusicalKey::Mode::minor : MusicalKey::Mode::major};
}

std::optional<KeyCase> caseNamed(const char* name) {
    for (const KeyCase& key : keyTable())
        if (key.name() == QLatin1String(name))
            return key;
    return std::nullopt;
}

TEST(KeyAccuracyTest, TheKeyOfEachOfTheTwentyFourPiecesScoresWell) {
    Pieces& pieces = Pieces::instance();
    ASSERT_TRUE(pieces.rendered) << "fluidsynth, the General MIDI sound font and sox are needed";
    double score = 0;
    int right = 0;
    for (const KeyCase& key : keyTable()) {
        const std::optional<Tonality> tonality = pieces.of(key.name());
        ASSERT_TRUE(tonality) << key.name().toStdString();
        const auto& found = tonality->key;
        const double s =
            found ? keyScore(key, found->tonic, found->mode == MusicalKey::Mode::minor) : 0;
        score += s;
        right += s == 1;
        std::printf("%-9s found %-9s score %.1f  tuning %+5.1f¢  notes %d–%d\n",
                    qPrintable(key.name()), keyText(found).c_str(), s,
                    tonality->tuningCents.value_or(NAN), tonality->lowestNote,
                    tonality->highestNote);
    }
    const double mean = score / double(keyTable().size());
    std::printf("key score %.3f, %d of %zu right\n", mean, right, keyTable().size());
    EXPECT_GE(mean, 0.85);
    EXPECT_GE(double(right) / double(keyTable().size()), 0.75);
}

TEST(KeyAccuracyTest, ARecordingPlayedSharpOrFlatIsReadWithinThreeCents) {
    Pieces& pieces = Pieces::instance();
    ASSERT_TRUE(pieces.rendered) << "fluidsynth, the General MIDI sound font and sox are needed";
    double worst = 0;
    for (const char* piece : kDetuned) {
        for (const double cents : kDetunes) {
            const std::optional<Tonality> tonality = pieces.of(Pieces::detunedName(piece, cents));
            ASSERT_TRUE(tonality && tonality->tuningCents) << piece << " " << cents;
            const double error = *tonality->tuningCents - cents;
            worst = std::max(worst, std::fabs(error));
            std::printf("%-8s %+4.0f¢  read %+6.1f¢  key %s\n", piece, cents,
                        *tonality->tuningCents, keyText(tonality->key).c_str());
            EXPECT_LE(std::fabs(error), 3.0) << piece << " " << cents;
            // Detuned, it is still in its key.
            EXPECT_EQ(tonality->key, keyOf(*caseNamed(piece))) << piece << " " << cents;
        }
    }
    std::printf("tuning read at worst %.1f cents off\n", worst);
}

TEST(KeyAccuracyTest, TransposingWithTheProgramsPitchShiftMovesTheKeyFoundByAsMuch) {
    Pieces& pieces = Pieces::instance();
    ASSERT_TRUE(pieces.rendered) << "fluidsynth, the General MIDI sound font and sox are needed";
    for (const Transposition& t : kTranspositions) {
        const std::optional<Tonality> original = pieces.of(QString::fromLatin1(t.piece));
        const std::optional<Tonality> moved = pieces.of(Pieces::transposedName(t));
        ASSERT_TRUE(original && original->key && moved) << t.piece;
        std::printf("%-8s %+d (%s): found %s, shown %s\n", t.piece, t.semitones,
                    qualityName(t.quality), keyText(moved->key).c_str(),
                    keyText(original->key->transposed(t.semitones)).c_str());
        // What the view shows for the original played with the offset is what the transposed
        // sound is found to be in.
        EXPECT_EQ(moved->key, original->key->transposed(t.semitones)) << t.piece;
        EXPECT_NEAR(moved->tuningCents.value_or(99), original->tuningCents.value_or(0), 5)
            << t.piece;
    }
}

} // namespace
