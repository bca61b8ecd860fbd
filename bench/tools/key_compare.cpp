// SPDX-License-Identifier: GPL-3.0-or-later
// The key and tuning analysis on the tests' generated pieces: one piece in each of the 24 keys
// (key found, score, the tuning read), then pieces played sharp and flat by −40 to +40 cents
// (tuning read against the truth), with the totals and the CPU per minute of audio.
//
//   build/dev/bench/tools/key_compare [--held-out] [--tuning-known] [FOLDER]
//
// --held-out takes the other pieces (other progressions and instruments), on which nothing was
// chosen; --tuning-known gives the key finder the true tuning instead of the one found. Renders
// into FOLDER (default: a temporary folder) unless the files are there already.

#include "NoteFixtures.h"

#include "analysis/KeyAnalyser.h"
#include "decode/FfmpegMediaFile.h"

#include <dsp/keydetection/GetKeyMode.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <map>

using namespace lentara;
using namespace lentara::notefixtures;

namespace {

std::vector<float> decodeMono(const QString& path, int rate) {
    std::vector<float> mono;
    FfmpegMediaFile::OpenResult opened = FfmpegMediaFile::open(path, nullptr, nullptr);
    if (!opened.file || !opened.file->startDecoding(rate))
        return mono;
    std::vector<float> stereo;
    QString error;
    while (opened.file->read(stereo, error) == FfmpegMediaFile::ReadResult::ok) {
    }
    mono.resize(stereo.size() / 2);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
    return mono;
}

double cpuSeconds() {
    return double(std::clock()) / CLOCKS_PER_SEC;
}

const char* kTonics[] = {"C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};

std::string keyName(const std::optional<MusicalKey>& key) {
    if (!key)
        return "none";
    return std::string(kTonics[key->tonic]) +
           (key->mode == MusicalKey::Mode::minor ? " minor" : " major");
}

// qm-dsp's key finder as its own plug-in runs it (10 s of chroma averaged, 10 s of median):
// the key it names for most blocks. 1–12 are C major to B major, 13–24 C minor to B minor.
std::optional<MusicalKey> libraryKey(const std::vector<float>& mono, double tuningCents) {
    GetKeyMode finder(KeyAnalyser::kSampleRate, float(440 * std::exp2(tuningCents / 1200)), 10, 10);
    std::vector<double> block(finder.getBlockSize());
    std::map<int, int> votes;
    for (size_t at = 0; at + block.size() <= mono.size(); at += block.size()) {
        std::copy(mono.begin() + long(at), mono.begin() + long(at + block.size()), block.begin());
        ++votes[finder.process(block.data())];
    }
    int best = 0;
    int most = 0;
    for (const auto& [key, count] : votes)
        if (key >= 1 && key <= 24 && count > most) {
            best = key;
            most = count;
        }
    if (best == 0)
        return std::nullopt;
    return MusicalKey{(best - 1) % 12,
                      best > 12 ? MusicalKey::Mode::minor : MusicalKey::Mode::major};
}

struct Result {
    Tonality tonality;
    std::optional<MusicalKey> library;
    double seconds = 0;
    double cpu = 0;
};

Result analyse(const QString& path, std::optional<double> knownTuning) {
    Result result;
    const std::vector<float> mono = decodeMono(path, KeyAnalyser::kSampleRate);
    result.seconds = double(mono.size()) / KeyAnalyser::kSampleRate;
    const double start = cpuSeconds();
    KeyAnalyser::Options options;
    options.keyTuningCents = knownTuning;
    KeyAnalyser analyser(options);
    for (size_t at = 0; at < mono.size(); at += 4096)
        analyser.push(mono.data() + at, std::min<size_t>(4096, mono.size() - at));
    result.tonality = analyser.finish();
    result.cpu = cpuSeconds() - start;
    result.library = libraryKey(mono, knownTuning.value_or(0));
    return result;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bool tuningKnown = false;
    bool other = false;
    QString folder;
    for (const QString& arg : app.arguments().mid(1)) {
        if (arg == QLatin1String("--tuning-known"))
            tuningKnown = true;
        else if (arg == QLatin1String("--held-out"))
            other = true;
        else
            folder = arg;
    }
    QTemporaryDir temporary;
    if (folder.isEmpty())
        folder = temporary.path();
    QDir().mkpath(folder);

    double score = 0;
    int right = 0;
    double libraryScore = 0;
    int libraryRight = 0;
    double audio = 0;
    double cpu = 0;
    const std::vector<KeyCase> keys = keyTable();
    for (const KeyCase& key : keys) {
        const QString path = folder + QStringLiteral("/%1-%2.wav")
                                          .arg(other ? "key-other" : "key", key.name())
                                          .replace(' ', '-');
        if (!QFile::exists(path) && !renderKeyPiece(key, path, other)) {
            std::fprintf(stderr, "could not render %s\n", qPrintable(key.name()));
            return 1;
        }
        const Result r = analyse(path, tuningKnown ? std::optional<double>(0) : std::nullopt);
        audio += r.seconds;
        cpu += r.cpu;
        const auto& found = r.tonality.key;
        const double s =
            found ? keyScore(key, found->tonic, found->mode == MusicalKey::Mode::minor) : 0;
        score += s;
        right += s == 1;
        const double ls =
            r.library ? keyScore(key, r.library->tonic, r.library->mode == MusicalKey::Mode::minor)
                      : 0;
        libraryScore += ls;
        libraryRight += ls == 1;
        std::printf("%-10s found %-10s score %.1f  tuning %+5.1f¢  notes %d–%d   qm-dsp: %-10s "
                    "%.1f\n",
                    qPrintable(key.name()), keyName(found).c_str(), s,
                    r.tonality.tuningCents.value_or(NAN), r.tonality.lowestNote,
                    r.tonality.highestNote, keyName(r.library).c_str(), ls);
    }
    std::printf("keys: score %.3f, %d of %zu right (%.0f %%); qm-dsp's key finder: score %.3f, "
                "%d right\n\n",
                score / double(keys.size()), right, keys.size(),
                100.0 * right / double(keys.size()), libraryScore / double(keys.size()),
                libraryRight);

    // The pieces as rendered have a tuning of their own (the sound font's samples are a cent or
    // three off): the reading of each detuned piece is also compared with the undetuned one's.
    std::map<QString, double> plainTuning;
    double worst = 0;
    double worstMoved = 0;
    int detunedRight = 0;
    int detunedCount = 0;
    for (const double cents : {-40.0, -30.0, -20.0, -10.0, 10.0, 20.0, 30.0, 40.0}) {
        for (const KeyCase& key : {keys[2], keys[17], keys[10]}) {
            const QString plain = folder + QStringLiteral("/%1-%2.wav")
                                               .arg(other ? "key-other" : "key", key.name())
                                               .replace(' ', '-');
            const QString path = folder + QStringLiteral("/%1-%2-%3.wav")
                                              .arg(other ? "detuned-other" : "detuned", key.name())
                                              .arg(cents)
                                              .replace(' ', '-');
            if (!QFile::exists(path) && !detune(plain, path, cents)) {
                std::fprintf(stderr, "could not detune %s\n", qPrintable(key.name()));
                return 1;
            }
            if (!plainTuning.count(key.name()))
                plainTuning[key.name()] =
                    analyse(plain, std::nullopt).tonality.tuningCents.value_or(NAN);
            const Result r =
                analyse(path, tuningKnown ? std::optional<double>(cents) : std::nullopt);
            const double moved = r.tonality.tuningCents.value_or(NAN) - plainTuning[key.name()];
            worstMoved =
                std::max(worstMoved, std::isfinite(moved) ? std::fabs(moved - cents) : 100.0);
            audio += r.seconds;
            cpu += r.cpu;
            const double error = r.tonality.tuningCents.value_or(NAN) - cents;
            const bool keyRight =
                r.tonality.key && keyScore(key, r.tonality.key->tonic,
                                           r.tonality.key->mode == MusicalKey::Mode::minor) == 1;
            ++detunedCount;
            detunedRight += keyRight;
            worst = std::max(worst, std::isfinite(error) ? std::fabs(error) : 100.0);
            std::printf("%-10s %+5.0f¢  tuning read %+6.1f¢ (error %+5.1f¢, moved %+6.1f¢)  key %s "
                        "%s\n",
                        qPrintable(key.name()), cents, r.tonality.tuningCents.value_or(NAN), error,
                        moved, keyName(r.tonality.key).c_str(), keyRight ? "" : "WRONG");
        }
    }
    std::printf("tuning: worst error %.1f¢ over %d detuned pieces (%.1f¢ against the undetuned "
                "piece's reading); key right in %d of them\n",
                worst, detunedCount, worstMoved, detunedRight);
    std::printf("cpu: %.3f s per minute of audio (%.0f s analysed)\n", cpu / audio * 60, audio);
    return 0;
}
