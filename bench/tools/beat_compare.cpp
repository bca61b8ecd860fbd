// SPDX-License-Identifier: GPL-3.0-or-later
// The beat analysis (qm-dsp's tracker, as the program runs it) beside aubio's tempo tracker on
// the generated song set of the tests: per song the beat F-measure (±70 ms), the tempo found
// against the truth, the bar-start F-measure and the confidence; then the totals.
//
//   build/dev/bench/tools/beat_compare [--held-out] [FOLDER]
//
// With --held-out, other songs of the same kinds at other tempi, which the analysis's thresholds
// were not chosen on.
//
// Renders the songs into FOLDER (default: a temporary folder) unless they are there already, and
// writes each song's true and found beats as text (one time a line) for a cross-check with other
// scorers: NAME.truth.txt, NAME.qm.txt, NAME.aubio.txt.
//
// aubio finds no bars: its bar starts are taken as every fourth beat from its first.

#include "BeatFixtures.h"

#include "analysis/BeatAnalyser.h"
#include "decode/FfmpegMediaFile.h"

#include <aubio/aubio.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

using namespace lentara;
using namespace lentara::beatfixtures;

namespace {

// Decodes the whole file into memory at the asked rate and averages its two channels. A file that
// cannot be opened or decoded gives an empty vector rather than an error. The empty loop body
// relies on read() adding to stereo on each call.
std::vector<float> decodeMono(const QString& path, int rate) {
    std::vector<float> mono;
    FfmpegMediaFile::OpenResult opened = FfmpegMediaFile::open(path);
    if (!opened.file || !opened.file->startDecoding(rate))
        return mono;
    std::vector<float> stereo;
    QString error;
    while (opened.file->read(stereo, error) == FfmpegMediaFile::ReadResult::ok) {
    }
    // Samples are interleaved, so frame i sits at 2i and 2i + 1: six floats make three mono
    // samples, the last from indices 4 and 5.
    mono.resize(stereo.size() / 2);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
    return mono;
}

// The common form both trackers' results are brought into, so that row() can print and score them
// alike. Times are in seconds, barStarts is drawn from beats, and meter points at string literals,
// so nothing has to free it.
struct Found {
    std::vector<double> beats;
    std::vector<double> barStarts;
    double bpm = 0;
    double confidence = 0;
    const char* meter = "";
    double cpuSeconds = 0;
};

// CPU time of the calling thread alone: waiting does not count, nor would work done on other
// threads.
double cpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

Found runQm(const std::vector<float>& mono) {
    const double start = cpuNow();
    BeatAnalyser analyser;
    analyser.push(mono.data(), mono.size());
    const BeatGrid grid = analyser.finish();
    Found found;
    // Read before the grid is converted and the measures printed, so that only the analysis is
    // charged.
    found.cpuSeconds = cpuNow() - start;
    found.beats = grid.beats;
    for (size_t i = 0; i < grid.beats.size(); ++i)
        if (grid.isBarStart(int64_t(i)))
            found.barStarts.push_back(grid.beats[i]);
    found.bpm = grid.bpm;
    found.confidence = grid.confidence;
    // Anything that is neither 4/4 nor 3/4 is shown as 6/8, so a new meter needs its own case
    // here.
    found.meter = grid.meter == BeatGrid::Meter::fourFour    ? "4/4"
                  : grid.meter == BeatGrid::Meter::threeFour ? "3/4"
                                                             : "6/8";
    const BeatAnalyser::Measures& m = analyser.measures();
    std::printf("    qm measures: periodicity %.3f (half %.3f third %.3f) alternation %.2f regularity "
                "%.3f bars2 %.3f bars3 %.3f bars4 %.3f\n",
                m.periodicity, m.halfPeriodicity, m.thirdPeriodicity, m.alternation, m.regularity,
                m.barContrast2, m.barContrast3, m.barContrast4);
    return found;
}

Found runAubio(const std::vector<float>& mono, int rate) {
    const double start = cpuNow();
    constexpr uint_t kHop = 512;
    aubio_tempo_t* tempo = new_aubio_tempo("default", 2 * kHop, kHop, uint_t(rate));
    fvec_t* in = new_fvec(kHop);
    fvec_t* out = new_fvec(1);
    Found found;
    // Only whole hops are fed. A tail shorter than 512 samples is left out: 1000 samples make one
    // hop and the last 488 go unheard.
    for (size_t at = 0; at + kHop <= mono.size(); at += kHop) {
        std::copy(mono.begin() + long(at), mono.begin() + long(at + kHop), in->data);
        aubio_tempo_do(tempo, in, out);
        // A non-zero output marks a beat found during this hop; its time is asked of the tracker,
        // since the hop's own position would be too coarse.
        if (out->data[0] != 0)
            found.beats.push_back(double(aubio_tempo_get_last_s(tempo)));
    }
    // Stands only when there are two beats or fewer; otherwise the median below replaces it.
    found.bpm = double(aubio_tempo_get_bpm(tempo));
    found.confidence = double(aubio_tempo_get_confidence(tempo));
    del_fvec(out);
    del_fvec(in);
    del_aubio_tempo(tempo);
    found.cpuSeconds = cpuNow() - start;
    // The median interval tells the tempo better than the tracker's last estimate.
    if (found.beats.size() > 2) {
        std::vector<double> intervals;
        for (size_t i = 1; i < found.beats.size(); ++i)
            intervals.push_back(found.beats[i] - found.beats[i - 1]);
        // Puts just the middle element in its place, without a full sort. With an even count that
        // is the upper of the two middle ones: intervals of 0.50 and 0.52 s give 0.52 s, so 115.4
        // BPM.
        std::nth_element(intervals.begin(), intervals.begin() + long(intervals.size() / 2),
                         intervals.end());
        found.bpm = 60.0 / intervals[intervals.size() / 2];
    }
    for (size_t i = 0; i < found.beats.size(); i += 4)
        found.barStarts.push_back(found.beats[i]);
    found.meter = "-";
    return found;
}

// Replaces any earlier file. An empty list leaves an empty file, as with the truth of the speech.
void writeTimes(const QString& path, const std::vector<double>& times) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    for (const double t : times)
        file.write(QByteArray::number(t, 'f', 4) + '\n');
}

// Sums over the run, one instance per library, added to by row().
struct Totals {
    int octaveErrors = 0;
    double cpu = 0;
};

// A null plan means there is no truth to score against (the speech): the scores print as 0 and no
// octave error can be counted, but the CPU time still goes into the totals.
void row(const char* library, const SongPlan* plan, const Truth& truth, const Found& found,
         Totals& totals) {
    const double beatF = plan ? fMeasure(truth.beats, found.beats) : 0;
    const double barF = plan ? fMeasure(truth.barStarts, found.barStarts) : 0;
    const TempoVerdict verdict = plan ? tempoVerdict(truth.bpm, found.bpm) : TempoVerdict::other;
    if (verdict == TempoVerdict::doubled || verdict == TempoVerdict::halved)
        ++totals.octaveErrors;
    totals.cpu += found.cpuSeconds;
    std::printf("  %-6s beatF %.3f  tempo %6.1f (true %6.1f, %-6s)  barF %.3f  meter %s  "
                "confidence %.2f\n",
                library, beatF, found.bpm, truth.bpm, plan ? verdictName(verdict) : "-", barF,
                found.meter, found.confidence);
}

} // namespace

// The names become file names, and a WAV already in the folder is used again by name alone. A plan
// whose tempo or style changes therefore needs a new name, or its old audio would be scored
// against the new truth.
std::vector<SongPlan> heldOut() {
    using S = Style;
    return {
        {"held-rock-88-loose", S::rock, 88, 0, 12},
        {"held-rock-150-glide-down", S::rock, 150, -0.08},
        {"held-rock-76", S::rock, 76, 0, 0, 30, 3},
        {"held-ballad-66", S::ballad, 66},
        {"held-ballad-150", S::ballad, 150, 0, 0, 30, 2},
        {"held-waltz-96", S::waltz, 96, 0, 0, 30, 1},
        {"held-waltz-170", S::waltz, 170},
        {"held-six-eight-54", S::sixEight, 54},
        {"held-six-eight-80", S::sixEight, 80, 0, 10, 30, 1},
    };
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    // Takes the option out wherever it stands, so that the first argument left is the folder.
    const bool held = arguments.removeAll(QStringLiteral("--held-out")) > 0;
    // Deleted with its contents when main returns, so the WAVs and beat lists outlast the run only
    // in a folder given by name.
    QTemporaryDir temporary;
    const QString folder = arguments.isEmpty() ? temporary.path() : arguments.first();
    QDir().mkpath(folder);
    Totals qm;
    Totals aubio;
    double audioSeconds = 0;
    std::vector<SongPlan> songs = held ? heldOut() : songSet();
    // Runs one pass beyond the songs, for the speech: with nine songs, i = 9. songs[i] must not be
    // touched in that pass.
    for (size_t i = 0; i <= songs.size(); ++i) {
        const bool speech = i == songs.size();
        const QString name = speech ? QStringLiteral("speech") : QString::fromStdString(songs[i].name);
        const QString wav = folder + '/' + name + ".wav";
        Truth truth;
        if (speech) {
            if (!QFile::exists(wav) && !renderSpeech(wav))
                return std::fprintf(stderr, "espeak-ng failed\n"), 1;
        } else {
            // The truth is remade each time; the audio only when missing.
            const QString scratch = folder + "/scratch.wav";
            // The truth comes out of rendering, so a song whose WAV exists is still rendered, into
            // a scratch file that is then thrown away.
            if (!renderSong(songs[i], QFile::exists(wav) ? scratch : wav, truth))
                return std::fprintf(stderr, "fluidsynth failed on %s\n", qPrintable(name)), 1;
            QFile::remove(scratch);
        }
        std::printf("%s\n", qPrintable(name));
        // Each tracker gets its own decoding, at the rate it is run at.
        const std::vector<float> qmMono = decodeMono(wav, BeatAnalyser::kSampleRate);
        const std::vector<float> aubioMono = decodeMono(wav, 44100);
        audioSeconds += double(qmMono.size()) / BeatAnalyser::kSampleRate;
        const Found q = runQm(qmMono);
        const Found a = runAubio(aubioMono, 44100);
        const SongPlan* plan = speech ? nullptr : &songs[i];
        row("qm", plan, truth, q, qm);
        row("aubio", plan, truth, a, aubio);
        writeTimes(folder + '/' + name + ".truth.txt", truth.beats);
        writeTimes(folder + '/' + name + ".qm.txt", q.beats);
        writeTimes(folder + '/' + name + ".aubio.txt", a.beats);
    }
    // The speech is missing from the song count, in keeping with row(), which never counts an
    // octave error for it.
    std::printf("\noctave errors: qm %d, aubio %d of %zu songs\n", qm.octaveErrors,
                aubio.octaveErrors, songs.size());
    // The speech is in both the CPU sums and the audio length, so the ratio holds: 3 s of CPU over
    // 600 s of audio prints as 0.300 s.
    std::printf("analysis CPU per minute of audio (decoding apart): qm %.3f s, aubio %.3f s\n",
                qm.cpu / audioSeconds * 60, aubio.cpu / audioSeconds * 60);
    return 0;
}
