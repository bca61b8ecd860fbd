// SPDX-License-Identifier: GPL-3.0-or-later
// The media engine against the bare libraries, on the same audio in the same run:
//   Stretch: real-time factor of each quality at 0.5×, 0.75×, 1.5×, 2.0× (counter "realtime").
//   Open: open-to-ready of one-hour files (VBR MP3 without header, M4A, FLAC, WAV), on the first
//   open (no index cached yet) and on later opens of the unchanged file (index cached).
//   Seek: request to the first target sample ready, at 1.0 and at 0.75× in each quality.
// Run: build/bench/bench/bench_MediaEngineBench (the first run makes the files).

#include "BenchMedia.h"

#include "decode/FfmpegMediaFile.h"
#include "decode/MediaIndexCache.h"
#include "stretch/TimeStretcher.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <rubberband/RubberBandStretcher.h>
#include <soundtouch/SoundTouch.h>

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cmath>
#include <vector>

using namespace lentara;
namespace bm = lentara::benchmedia;

namespace {

// Counted in stereo frames, not floats: one push hands over 2048 interleaved floats. It is also
// the block limit announced to Rubber Band below, so both uses change together.
constexpr size_t kChunk = 1024;
constexpr double kStretchSeconds = 10.0;

// Interleaved stereo, 441000 frames in 882000 floats, built on the first call and shared by the
// stretch benchmarks from then on. Callers fetch it before their timed loop, so generating it is
// not measured.
const std::vector<float>& stretchInput() {
    static const std::vector<float> input = [] {
        const auto frames = static_cast<int>(kStretchSeconds * bm::kRate);
        std::vector<int16_t> pcm(static_cast<size_t>(2 * frames));
        bm::music(0, pcm.data(), frames);
        std::vector<float> out(pcm.size());
        // Dividing by 32768 maps the 16-bit range to [-1, 1). The generator peaks at 20000, which
        // becomes about 0.61 and leaves headroom for a stretcher that overshoots.
        for (size_t i = 0; i < pcm.size(); ++i)
            out[i] = static_cast<float>(pcm[i]) / 32768.0f;
        return out;
    }();
    return input;
}

// Call it after the timed loop, because state.iterations() counts the passes already run. The
// seconds are those of the input, not of the output: three passes in 1.5 s of CPU give 30 / 1.5 =
// 20, and at speed 0.5 a pass still counts as 10 s although it yields about 20 s of sound.
void setRealtime(benchmark::State& state) {
    state.counters["realtime"] = benchmark::Counter(
        kStretchSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// --- stretch ---------------------------------------------------------------------------------
// Arguments: the speed in hundredths and the pitch offset in cents.

double pitchSemitones(const benchmark::State& state) {
    // Cents to semitones, fractions kept: -185 becomes -1.85. It reads the second argument, so a
    // benchmark that calls it must be registered with two.
    return static_cast<double>(state.range(1)) / 100;
}

void BM_StretchBareSoundTouch(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0)) / 100;
    const std::vector<float>& in = stretchInput();
    // Room for 8192 stereo frames. SoundTouch counts frames per channel pair, hence 8192 and not
    // 16384 in the receive call.
    std::vector<float> out(2 * 8192);
    soundtouch::SoundTouch touch;
    touch.setSampleRate(bm::kRate);
    touch.setChannels(2);
    // Fixed window lengths replace those SoundTouch otherwise derives from the tempo, so the
    // splicing works with the same lengths at all the speeds compared.
    touch.setSetting(SETTING_SEQUENCE_MS, 40);
    touch.setSetting(SETTING_SEEKWINDOW_MS, 15);
    touch.setSetting(SETTING_OVERLAP_MS, 8);
    touch.setTempo(rate);
    touch.setPitchSemiTones(pitchSemitones(state));
    for (auto _ : state) {
        // Drops what the previous pass left inside. The input is never flushed at its end, so
        // without this a pass would start with the tail of the one before.
        touch.clear();
        // The position counts frames, hence the halved size here and the doubled offset into the
        // samples. 441000 frames make 430 full chunks and a last one of 680, which the std::min
        // cuts to length.
        for (size_t at = 0; at < in.size() / 2; at += kChunk) {
            touch.putSamples(in.data() + 2 * at,
                             static_cast<unsigned>(std::min(kChunk, in.size() / 2 - at)));
            while (touch.receiveSamples(out.data(), 8192) > 0) {
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    setRealtime(state);
}

void BM_StretchBareRubberBand(benchmark::State& state) {
    using RB = RubberBand::RubberBandStretcher;
    const double rate = static_cast<double>(state.range(0)) / 100;
    const std::vector<float>& in = stretchInput();
    // Rubber Band takes a time ratio, the inverse of speed: 0.5 gives 2.0, output twice as long.
    // Pitch is a frequency factor: 200 cents are 2 semitones, 2^(2/12) or about 1.122, and -185
    // cents give about 0.899.
    RB rb(bm::kRate, 2,
          RB::OptionProcessRealTime | RB::OptionEngineFiner | RB::OptionChannelsTogether |
              RB::OptionPitchHighConsistency | RB::OptionFormantPreserved,
          1.0 / rate, std::pow(2.0, pitchSemitones(state) / 12));
    // Must come before the first process() call and be no smaller than the largest block passed to
    // it.
    rb.setMaxProcessSize(kChunk);
    std::vector<float> left(8192), right(8192);
    for (auto _ : state) {
        // Clears the buffered audio but keeps the time and pitch ratios given to the constructor,
        // so they need not be set again.
        rb.reset();
        for (size_t at = 0; at < in.size() / 2; at += kChunk) {
            const size_t n = std::min(kChunk, in.size() / 2 - at);
            // Rubber Band wants one plane per channel, so the interleaved input is split here.
            // This copying is part of the measured time.
            for (size_t i = 0; i < n; ++i) {
                left[i] = in[2 * (at + i)];
                right[i] = in[2 * (at + i) + 1];
            }
            const float* planes[2] = {left.data(), right.data()};
            rb.process(planes, n, false);
            // The input planes double as output planes: process() has taken in its samples when it
            // returns, and the next chunk refills them. The 8192 cap below matches their size.
            float* outPlanes[2] = {left.data(), right.data()};
            while (rb.available() > 0)
                rb.retrieve(outPlanes, std::min<size_t>(8192, static_cast<size_t>(rb.available())));
        }
        benchmark::DoNotOptimize(left.data());
    }
    setRealtime(state);
}

// Ours: the stretcher as the decode thread drives it, output packed into 256-frame blocks.
void stretchOurs(benchmark::State& state, TimeStretchQuality quality) {
    const double rate = static_cast<double>(state.range(0)) / 100;
    const std::vector<float>& in = stretchInput();
    // Built once per run, outside the timed loop; what is measured is the reset, the settings and
    // the streaming.
    auto stretcher = makeTimeStretcher(quality, bm::kRate);
    std::vector<float> block(2 * 256);
    for (auto _ : state) {
        stretcher->reset();
        stretcher->setRate(rate);
        stretcher->setPitch(pitchSemitones(state));
        for (size_t at = 0; at < in.size() / 2; at += kChunk) {
            stretcher->push(in.data() + 2 * at, std::min(kChunk, in.size() / 2 - at));
            // Drained after each push, so output does not pile up inside the stretcher. A pull
            // asks for 256 frames as soon as any are available.
            while (stretcher->available() > 0)
                stretcher->pull(block.data(), 256);
        }
        benchmark::DoNotOptimize(block.data());
    }
    setRealtime(state);
}

void BM_StretchOursVoice(benchmark::State& state) {
    stretchOurs(state, TimeStretchQuality::timeDomain);
}
void BM_StretchOursMusic(benchmark::State& state) {
    stretchOurs(state, TimeStretchQuality::spectral);
}

// The speeds, then transposition: −2 semitones +15 cents at 0.8×, +2 semitones at 1.0× and 0.75×.
#define RATES                                                                                      \
    Args({50, 0})                                                                                  \
        ->Args({75, 0})                                                                            \
        ->Args({150, 0})                                                                           \
        ->Args({200, 0})                                                                           \
        ->Args({80, -185})                                                                         \
        ->Args({100, 200})                                                                         \
        ->Args({75, 200})                                                                          \
        ->ArgNames({"speed%", "cents"})                                                            \
        ->Unit(benchmark::kMillisecond)
BENCHMARK(BM_StretchBareSoundTouch)->RATES;
BENCHMARK(BM_StretchOursVoice)->RATES;
// Three fixed passes, 30 s of audio, instead of a count chosen by the library. The music quality
// below uses the same count, so the two rows rest on equal work.
BENCHMARK(BM_StretchBareRubberBand)->RATES->Iterations(3);
BENCHMARK(BM_StretchOursMusic)->RATES->Iterations(3);

// --- open ------------------------------------------------------------------------------------

const bm::Kind& kindOf(benchmark::State& state) {
    // The argument indexes kKinds unchecked. KINDS and SEEKS both run from 0 to 3 for its four
    // entries, so a kind added there is measured only once both ranges grow.
    return bm::kKinds[state.range(0)];
}

// Bare FFmpeg: open and read the stream parameters; MP3 durations stay bitrate guesses.
void BM_OpenBareFfmpeg(benchmark::State& state) {
    // The file is made here if missing, before timing starts. The encoded name is kept in a
    // variable because the loop uses its raw pointer.
    const QByteArray path = QFile::encodeName(bm::file(kindOf(state), 1));
    state.SetLabel(kindOf(state).name);
    // A process-wide setting that is not restored here.
    av_log_set_level(AV_LOG_QUIET);
    for (auto _ : state) {
        AVFormatContext* fmt = nullptr;
        avformat_open_input(&fmt, path.constData(), nullptr, nullptr);
        avformat_find_stream_info(fmt, nullptr);
        benchmark::DoNotOptimize(fmt->duration);
        // Frees the context and sets the pointer back to null, ready for the next open. Closing is
        // inside the timed loop and so part of the figure.
        avformat_close_input(&fmt);
    }
}

// Ours: probe (precise duration, tags, seek index) and first samples decoded at 48 kHz.
void openToReady(const QString& path, MediaIndexCache* cache) {
    // The media holds 44.1 kHz audio, so asking for 48 kHz puts a rate conversion in the path. The
    // opened file is released on return, so closing it is timed too.
    auto opened = FfmpegMediaFile::open(path, nullptr, cache);
    opened.file->startDecoding(48000);
    std::vector<float> out;
    QString error;
    opened.file->read(out, error);
    benchmark::DoNotOptimize(out.data());
}

// The first open of a file: nothing in the index cache yet (the scan, and the index written).
void BM_OpenToReadyFirst(benchmark::State& state) {
    const QString path = bm::file(kindOf(state), 1);
    state.SetLabel(kindOf(state).name);
    for (auto _ : state) {
        // Each pass gets a new, empty cache folder, as an index left by the pass before would turn
        // this into a later open. The folder sits behind a pointer so that it can be deleted below
        // while the clock is stopped.
        state.PauseTiming();
        auto folder = std::make_unique<QTemporaryDir>();
        MediaIndexCache cache(folder->path());
        state.ResumeTiming();
        openToReady(path, &cache);
        state.PauseTiming();
        folder.reset();
        state.ResumeTiming();
    }
}

// A later open of the same unchanged file, its index in the cache.
void BM_OpenToReadyAgain(benchmark::State& state) {
    const QString path = bm::file(kindOf(state), 1);
    state.SetLabel(kindOf(state).name);
    // Declared before the cache, so the directory outlives it.
    QTemporaryDir folder;
    MediaIndexCache cache(folder.path());
    // An untimed open that fills the cache; without it the first timed pass would include the
    // scan.
    openToReady(path, &cache);
    for (auto _ : state)
        openToReady(path, &cache);
}

#define KINDS DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(9)
BENCHMARK(BM_OpenBareFfmpeg)->KINDS;
BENCHMARK(BM_OpenToReadyFirst)->KINDS;
BENCHMARK(BM_OpenToReadyAgain)->KINDS;

// --- seek ------------------------------------------------------------------------------------

double target(int64_t i) {
    // Deterministic jumps back and forth, between 10 s and 3510 s and so inside the one-hour
    // files: 0 gives 10, 1 gives 1007.31, 4 gives 3989.24 - 3500 + 10 = 499.24.
    return std::fmod(static_cast<double>(i) * 997.31, 3500.0) + 10;
}

void BM_SeekBareFfmpeg(benchmark::State& state) {
    const QByteArray path = QFile::encodeName(bm::file(kindOf(state), 1));
    state.SetLabel(kindOf(state).name);
    AVFormatContext* fmt = nullptr;
    avformat_open_input(&fmt, path.constData(), nullptr, nullptr);
    avformat_find_stream_info(fmt, nullptr);
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    // Hands the decoder the stream's parameters, including the codec setup data stored in the
    // container; it has to happen before the decoder is opened.
    avcodec_parameters_to_context(dec, fmt->streams[index]->codecpar);
    avcodec_open2(dec, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int64_t i = 0;
    for (auto _ : state) {
        // Seeks to the packet at or before the target; the samples are not trimmed to it.
        const auto ts = static_cast<int64_t>(target(i++) / av_q2d(fmt->streams[index]->time_base));
        // With a stream index given, the timestamp is in that stream's time base: at 1/44100, 10 s
        // is 441000.
        av_seek_frame(fmt, index, ts, AVSEEK_FLAG_BACKWARD);
        // Discards what the decoder still holds from the old position; otherwise the first frame
        // received could belong to the audio before the jump.
        avcodec_flush_buffers(dec);
        bool got = false;
        // One packet need not yield a frame, so packets are fed until one comes out or the file
        // ends. The packet is unreferenced on each turn, also when it belongs to another stream.
        while (!got && av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == index && avcodec_send_packet(dec, pkt) >= 0)
                got = avcodec_receive_frame(dec, frame) == 0;
            av_packet_unref(pkt);
        }
        benchmark::DoNotOptimize(frame->data[0]);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
}

// Ours: exact seek and, when stretching, the stretcher restarted there until its first output.
void seekOurs(benchmark::State& state, std::optional<TimeStretchQuality> quality) {
    const QString path = bm::file(kindOf(state), 1);
    state.SetLabel(kindOf(state).name);
    auto opened = FfmpegMediaFile::open(path, nullptr, nullptr);
    FfmpegMediaFile& file = *opened.file;
    file.startDecoding(48000);
    // With no quality given, a pass-through takes the stretcher's place, so seeks at 1.0 and at
    // 0.75 run through the same loop.
    std::unique_ptr<TimeStretcher> stretcher =
        quality ? makeTimeStretcher(*quality, 48000) : makePassThrough();
    std::vector<float> out;
    std::vector<float> block(2 * 256);
    QString error;
    int64_t i = 0;
    for (auto _ : state) {
        file.seek(target(i++), error);
        // The stretcher may still hold audio from before the jump. Left in, it would satisfy the
        // wait below at once and end the measurement too early.
        stretcher->reset();
        stretcher->setRate(quality ? 0.75 : 1.0);
        // Frames of the decoded buffer already pushed. It is not set back after a read, so it
        // relies on read() appending to the buffer. Both start at zero, which makes the first turn
        // read. If that read brings 1152 frames, 1024 are pushed, then 128, and then the next read
        // follows.
        size_t fed = 0;
        out.clear();
        while (stretcher->available() == 0) {
            if (fed == out.size() / 2 && file.read(out, error) != FfmpegMediaFile::ReadResult::ok)
                break;
            const size_t n = std::min(kChunk, out.size() / 2 - fed);
            stretcher->push(out.data() + 2 * fed, n);
            fed += n;
        }
        stretcher->pull(block.data(), 256);
        benchmark::DoNotOptimize(block.data());
    }
}

void BM_SeekOursAt1(benchmark::State& state) {
    seekOurs(state, std::nullopt);
}
void BM_SeekOursVoice075(benchmark::State& state) {
    seekOurs(state, TimeStretchQuality::timeDomain);
}
void BM_SeekOursMusic075(benchmark::State& state) {
    seekOurs(state, TimeStretchQuality::spectral);
}

// The seek counter starts at zero in each run, so with 31 fixed passes the bare library and the
// three modes visit the same 31 positions.
#define SEEKS DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(31)
BENCHMARK(BM_SeekBareFfmpeg)->SEEKS;
BENCHMARK(BM_SeekOursAt1)->SEEKS;
BENCHMARK(BM_SeekOursVoice075)->SEEKS;
BENCHMARK(BM_SeekOursMusic075)->SEEKS;

} // namespace
