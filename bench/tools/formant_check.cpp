// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the music quality (Rubber Band R3) should keep the formants when it transposes: shifts
// a voice with and without OptionFormantPreserved and measures where the formants land, how far
// the spectral envelope moves, how exact the pitch stays and what it costs. Writes every result
// as a WAV beside the input for listening.
//
// Usage: formant_check [voice.wav | -] [output folder, default the temporary folder]
//   Without a file, or with "-": a synthetic vowel /a/ (glottal pulses at 130 Hz through resonances
//   at 700, 1220 and 2600 Hz). With one (16-bit PCM, e.g. `espeak-ng -w voice.wav "…"`): that
//   voice. The envelope distance (RMS dB over 200 Hz…4 kHz) is the figure to trust; the formant
//   peaks are picked from a smoothed spectrum and are rough.

#include <rubberband/RubberBandStretcher.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using RB = RubberBand::RubberBandStretcher;

struct Mono {
    int rate = 44100;
    std::vector<float> samples;
};

// The first channel of a 16-bit PCM WAV.
bool readWav(const QString& path, Mono& out) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 44 || !bytes.startsWith("RIFF"))
        return false;
    int channels = 1;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        quint32 size = 0;
        std::memcpy(&size, bytes.constData() + at + 4, 4);
        if (id == "fmt ") {
            quint16 ch = 0;
            quint32 rate = 0;
            std::memcpy(&ch, bytes.constData() + at + 10, 2);
            std::memcpy(&rate, bytes.constData() + at + 12, 4);
            channels = ch;
            out.rate = static_cast<int>(rate);
        } else if (id == "data") {
            const qsizetype count = std::min<qsizetype>(size, bytes.size() - at - 8) / 2;
            for (qsizetype i = 0; i < count; i += channels) {
                qint16 s = 0;
                std::memcpy(&s, bytes.constData() + at + 8 + 2 * i, 2);
                out.samples.push_back(static_cast<float>(s) / 32768.0f);
            }
            return true;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}

void writeWav(const QString& path, const Mono& in) {
    QByteArray out("RIFF");
    const auto put = [&out](quint32 v, int n) {
        for (int i = 0; i < n; ++i)
            out.append(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    const auto dataSize = static_cast<quint32>(2 * in.samples.size());
    put(36 + dataSize, 4);
    out.append("WAVEfmt ");
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(static_cast<quint32>(in.rate), 4);
    put(static_cast<quint32>(2 * in.rate), 4);
    put(2, 2);
    put(16, 2);
    out.append("data");
    put(dataSize, 4);
    for (float s : in.samples)
        put(static_cast<quint16>(
                static_cast<qint16>(std::lrint(std::clamp(s, -1.0f, 1.0f) * 32767))),
            2);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(out);
}

// Glottal pulses (a decaying pulse per period) through three two-pole resonances.
Mono syntheticVowel(double seconds, int rate = 44100) {
    Mono m{rate, std::vector<float>(static_cast<size_t>(seconds * rate))};
    const double f0 = 130;
    std::vector<double> source(m.samples.size());
    for (size_t i = 0; i < source.size(); ++i) {
        const double phase = std::fmod(static_cast<double>(i) * f0 / rate, 1.0);
        source[i] = phase < 0.4 ? std::sin(M_PI * phase / 0.4) * std::sin(M_PI * phase / 0.4)
                                : 0.0; // a Rosenberg-like pulse
    }
    // Differentiated (the lip radiation), then the resonances in cascade.
    for (size_t i = source.size() - 1; i > 0; --i)
        source[i] -= source[i - 1];
    const double formants[][2] = {{700, 80}, {1220, 90}, {2600, 120}};
    for (const auto& [f, bw] : formants) {
        const double r = std::exp(-M_PI * bw / rate);
        const double a1 = 2 * r * std::cos(2 * M_PI * f / rate);
        const double a2 = -r * r;
        double y1 = 0;
        double y2 = 0;
        for (double& x : source) {
            const double y = (1 - r) * x + a1 * y1 + a2 * y2;
            y2 = y1;
            y1 = y;
            x = y;
        }
    }
    double peak = 0;
    for (double x : source)
        peak = std::max(peak, std::abs(x));
    for (size_t i = 0; i < source.size(); ++i)
        m.samples[i] = static_cast<float>(0.5 * source[i] / peak);
    return m;
}

// Transposes as the player's music quality does (real-time R3, the start padded and its delay
// dropped), optionally keeping the formants. `cpuSeconds` gets the time spent.
Mono transpose(const Mono& in, double semitones, bool keepFormants, double& cpuSeconds) {
    RB::Options options = RB::OptionProcessRealTime | RB::OptionEngineFiner |
                          RB::OptionChannelsTogether | RB::OptionPitchHighConsistency;
    if (keepFormants)
        options |= RB::OptionFormantPreserved;
    RB rb(static_cast<size_t>(in.rate), 1, options, 1.0, std::pow(2.0, semitones / 12.0));
    constexpr size_t kBlock = 1024;
    rb.setMaxProcessSize(kBlock);
    QElapsedTimer timer;
    timer.start();
    Mono out{in.rate, {}};
    std::vector<float> pad(rb.getPreferredStartPad(), 0.0f);
    size_t drop = rb.getStartDelay();
    const float* padPlane = pad.data();
    rb.process(&padPlane, pad.size(), false);
    std::vector<float> buffer(8192);
    const auto drain = [&] {
        while (rb.available() > 0) {
            float* plane = buffer.data();
            const size_t got =
                rb.retrieve(&plane, std::min<size_t>(buffer.size(), size_t(rb.available())));
            for (size_t i = 0; i < got; ++i) {
                if (drop > 0)
                    --drop;
                else
                    out.samples.push_back(buffer[i]);
            }
        }
    };
    std::vector<float> tail(kBlock, 0.0f);
    for (size_t at = 0; at < in.samples.size() + 4 * kBlock; at += kBlock) {
        const float* plane = at < in.samples.size() ? in.samples.data() + at : tail.data();
        const size_t n = at < in.samples.size() ? std::min(kBlock, in.samples.size() - at) : kBlock;
        rb.process(&plane, n, false);
        drain();
    }
    out.samples.resize(std::min(out.samples.size(), in.samples.size()));
    cpuSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    return out;
}

// The long-term spectrum in dB, 0…5 kHz in 10 Hz steps, of the voiced (loud) 2048-sample
// frames, smoothed over ±250 Hz so that the harmonics merge into the envelope.
std::vector<double> envelope(const Mono& m) {
    constexpr size_t kFrame = 2048;
    constexpr int kBins = 500;
    std::vector<double> power(kBins, 0.0);
    std::vector<double> window(kFrame);
    for (size_t i = 0; i < kFrame; ++i)
        window[i] = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / kFrame);
    double loudest = 0;
    for (size_t at = 0; at + kFrame <= m.samples.size(); at += kFrame / 2) {
        double e = 0;
        for (size_t i = 0; i < kFrame; ++i)
            e += double(m.samples[at + i]) * m.samples[at + i];
        loudest = std::max(loudest, e);
    }
    for (size_t at = 0; at + kFrame <= m.samples.size(); at += kFrame / 2) {
        double e = 0;
        for (size_t i = 0; i < kFrame; ++i)
            e += double(m.samples[at + i]) * m.samples[at + i];
        if (e < 0.1 * loudest)
            continue;
        for (int b = 0; b < kBins; ++b) {
            const double w = 2 * M_PI * (10.0 * b) / m.rate;
            double re = 0;
            double im = 0;
            for (size_t i = 0; i < kFrame; ++i) {
                const double x = window[i] * m.samples[at + i];
                re += x * std::cos(w * double(i));
                im -= x * std::sin(w * double(i));
            }
            power[size_t(b)] += re * re + im * im;
        }
    }
    std::vector<double> smooth(kBins, 0.0);
    for (int b = 0; b < kBins; ++b) {
        double sum = 0;
        int n = 0;
        for (int k = std::max(0, b - 25); k <= std::min(kBins - 1, b + 25); ++k, ++n)
            sum += power[size_t(k)];
        smooth[size_t(b)] = 10 * std::log10(sum / n + 1e-20);
    }
    return smooth;
}

// The strongest envelope peak between two frequencies, in Hz.
double peakBetween(const std::vector<double>& env, double low, double high) {
    int best = int(low / 10);
    for (int b = int(low / 10); b <= int(high / 10) && b < int(env.size()); ++b)
        if (env[size_t(b)] > env[size_t(best)])
            best = b;
    return best * 10.0;
}

// RMS difference in dB of two envelopes over 200 Hz…4 kHz, each normalised to its mean.
double envelopeDistance(const std::vector<double>& a, const std::vector<double>& b) {
    double meanA = 0;
    double meanB = 0;
    for (int k = 20; k < 400; ++k) {
        meanA += a[size_t(k)];
        meanB += b[size_t(k)];
    }
    meanA /= 380;
    meanB /= 380;
    double sum = 0;
    for (int k = 20; k < 400; ++k) {
        const double d = (a[size_t(k)] - meanA) - (b[size_t(k)] - meanB);
        sum += d * d;
    }
    return std::sqrt(sum / 380);
}

// Frequency of a steady tone by interpolated zero crossings over its middle half.
double toneFrequency(const Mono& m) {
    const auto& x = m.samples;
    double first = -1;
    double last = -1;
    int count = 0;
    for (size_t i = x.size() / 4; i < 3 * x.size() / 4; ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double at = double(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (count++ == 0)
                first = at;
            last = at;
        }
    }
    return count > 1 ? (count - 1) * m.rate / (last - first) : 0;
}

} // namespace

int main(int argc, char** argv) {
    Mono voice;
    QString name = QStringLiteral("vowel");
    if (argc > 1 && std::strcmp(argv[1], "-") != 0) {
        if (!readWav(QString::fromLocal8Bit(argv[1]), voice)) {
            std::fprintf(stderr, "cannot read %s\n", argv[1]);
            return 1;
        }
        name = QFileInfo(QString::fromLocal8Bit(argv[1])).baseName();
    } else {
        voice = syntheticVowel(3.0);
    }
    const QDir out(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath());
    writeWav(out.filePath(name + QStringLiteral("-original.wav")), voice);
    const std::vector<double> original = envelope(voice);
    std::printf("%s at %d Hz, %.1f s: F1 %.0f Hz, F2 %.0f Hz\n", qPrintable(name), voice.rate,
                double(voice.samples.size()) / voice.rate, peakBetween(original, 300, 1000),
                peakBetween(original, 1000, 2000));
    std::printf("%6s  %-9s  %7s  %7s  %14s  %9s\n", "shift", "formants", "F1 Hz", "F2 Hz",
                "envelope dB", "realtime");
    for (const double shift : {-12.0, -5.0, -2.0, 2.0, 5.0}) {
        for (const bool keep : {false, true}) {
            double cpu = 0;
            const Mono shifted = transpose(voice, shift, keep, cpu);
            const std::vector<double> env = envelope(shifted);
            std::printf("%+6.0f  %-9s  %7.0f  %7.0f  %14.1f  %8.0f×\n", shift,
                        keep ? "kept" : "shifted", peakBetween(env, 300, 1000),
                        peakBetween(env, 1000, 2000), envelopeDistance(original, env),
                        double(voice.samples.size()) / voice.rate / cpu);
            writeWav(out.filePath(QStringLiteral("%1%2%3-%4.wav")
                                      .arg(name)
                                      .arg(shift > 0 ? QStringLiteral("+") : QString())
                                      .arg(shift)
                                      .arg(keep ? QStringLiteral("formants-kept")
                                                : QStringLiteral("formants-shifted"))),
                     shifted);
        }
    }
    // The pitch itself must stay exact with either choice.
    Mono tone{44100, std::vector<float>(44100 * 2)};
    for (size_t i = 0; i < tone.samples.size(); ++i)
        tone.samples[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440 * double(i) / 44100));
    for (const bool keep : {false, true}) {
        double cpu = 0;
        const double heard = toneFrequency(transpose(tone, 2, keep, cpu));
        std::printf("440 Hz +2 semitones, formants %s: %.3f Hz (%.4f %% off)\n",
                    keep ? "kept" : "shifted", heard, 100 * (heard / 493.8833 - 1));
    }
    return 0;
}
