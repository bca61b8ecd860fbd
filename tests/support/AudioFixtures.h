// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small audio files made from code for the media engine's tests and benchmarks: PCM WAV written
// by hand, compressed formats encoded with the FFmpeg libraries.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace lentara::fixtures {

// Interleaved 16-bit samples.
struct Pcm {
    int rate = 44100;
    int channels = 2;
    // One entry per channel for each frame, so the size is meant to be a multiple of the channel
    // count.
    std::vector<int16_t> samples;
    // Counts per channel, not per sample: 88200 stereo samples are 44100 frames. The channel count
    // must not be zero.
    int64_t frames() const { return static_cast<int64_t>(samples.size()) / channels; }
};

// A steady sine on every channel.
inline Pcm tone(double frequency, double seconds, int rate = 44100, int channels = 2,
                double level = 0.5) {
    Pcm pcm{rate, channels, {}};
    const auto frames = static_cast<int64_t>(std::llround(seconds * rate));
    pcm.samples.resize(static_cast<size_t>(frames * channels));
    for (int64_t i = 0; i < frames; ++i) {
        // Dividing the frame index by the rate gives seconds: 441 Hz at 44100 repeats every 100
        // frames. A level of 0.5 peaks near 16384, and levels above 1 would not fit the 16-bit
        // sample.
        const double v = level * std::sin(2 * M_PI * frequency * static_cast<double>(i) / rate);
        for (int c = 0; c < channels; ++c)
            pcm.samples[static_cast<size_t>(i * channels + c)] =
                static_cast<int16_t>(std::lrint(v * 32767));
    }
    return pcm;
}

// Deterministic noise that is never digital silence, with a different sequence per channel:
// every frame is recognisable, so a frame out of place shows.
inline Pcm noise(double seconds, int rate = 44100, int channels = 2, uint32_t seed = 12345) {
    Pcm pcm{rate, channels, {}};
    const auto frames = static_cast<int64_t>(std::llround(seconds * rate));
    pcm.samples.resize(static_cast<size_t>(frames * channels));
    uint32_t state = seed;
    for (auto& s : pcm.samples) {
        // Unsigned arithmetic wraps at 32 bits by definition, so a seed gives the same sequence
        // everywhere. The state runs on through the interleaved samples, which is why the channels
        // differ.
        state = state * 1664525u + 1013904223u;
        // Takes 14 of the upper bits, because the low bits of such a generator repeat after short
        // periods. Subtracting 0x2000 then centres the range on zero, from -8192 to 8191.
        auto v = static_cast<int16_t>((state >> 16) & 0x3fff);
        s = static_cast<int16_t>(v - 0x2000);
        if (s == 0)
            s = 1;
    }
    return pcm;
}

// Every frame tells where it is: left counts 0…399 and right the hundreds of frames, in steps
// of 60 above 2000, so that frame i reads back as counterIndex(left, right) == i (up to 160 000
// frames) and is never silence.
inline Pcm counter(double seconds, int rate = 44100) {
    Pcm pcm{rate, 2, {}};
    // 400 steps on each channel give 160 000 distinct frames, so a longer request is cut to that,
    // about 3.6 seconds at 44100.
    const auto frames = std::min<int64_t>(std::llround(seconds * rate), 160'000);
    pcm.samples.resize(static_cast<size_t>(frames * 2));
    for (int64_t i = 0; i < frames; ++i) {
        // Frame 1234 becomes left 2000 + 34 * 60 = 4040 and right 2000 + 3 * 60 = 2180. The
        // highest value, 25940, still fits 16 bits.
        pcm.samples[static_cast<size_t>(2 * i)] = static_cast<int16_t>(2000 + (i % 400) * 60);
        pcm.samples[static_cast<size_t>(2 * i + 1)] = static_cast<int16_t>(2000 + (i / 400) * 60);
    }
    return pcm;
}

// The frame a counter() frame played back as floats came from; -1 when it is not one.
inline int64_t counterIndex(float left, float right) {
    // Undoes the scaling of 16-bit samples to floats and then the encoding, so a genuine frame
    // gives two whole numbers.
    const double l = (static_cast<double>(left) * 32768 - 2000) / 60;
    const double r = (static_cast<double>(right) * 32768 - 2000) / 60;
    // One sample unit is 1/60 of a step, about 0.017, so a value off by even one unit is refused,
    // as is nearly any mix of neighbouring frames.
    if (std::abs(l - std::round(l)) > 0.01 || std::abs(r - std::round(r)) > 0.01 || l < 0 ||
        l >= 400 || r < 0)
        return -1;
    return std::llround(r) * 400 + std::llround(l);
}

// Lowest byte first: 44100 is 0xAC44 and goes out in four bytes as 44 AC 00 00. Bits beyond the
// requested bytes are dropped, and at most four bytes may be asked for.
inline void putLe(QByteArray& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A canonical 16-bit PCM WAV, optionally with a LIST/INFO chunk naming title and artist.
inline QByteArray wavBytes(const Pcm& pcm, const QByteArray& title = {},
                           const QByteArray& artist = {}) {
    QByteArray info;
    auto addInfo = [&info](const char* id, QByteArray text) {
        if (text.isEmpty())
            return;
        // The text gets its terminating zero and then, if needed, one more to keep the chunk even:
        // "Solo" grows from 4 to 5 to 6 bytes, and 6 is the size written.
        text.append('\0');
        if (text.size() % 2)
            text.append('\0');
        info.append(id, 4);
        putLe(info, static_cast<uint32_t>(text.size()), 4);
        info.append(text);
    };
    addInfo("INAM", title);
    addInfo("IART", artist);
    QByteArray list;
    if (!info.isEmpty()) {
        list.append("LIST", 4);
        // The size counts the four letters INFO as well as the entries.
        putLe(list, static_cast<uint32_t>(info.size() + 4), 4);
        list.append("INFO", 4);
        list.append(info);
    }
    const auto dataSize = static_cast<uint32_t>(pcm.samples.size() * 2);
    QByteArray out;
    out.append("RIFF", 4);
    // RIFF leaves its own first 8 bytes out of the size. The 36 is 4 for WAVE, 24 for the format
    // chunk with its header, and 8 for the header of the data chunk.
    putLe(out, 36 + dataSize + static_cast<uint32_t>(list.size()), 4);
    out.append("WAVEfmt ", 8);
    putLe(out, 16, 4);
    putLe(out, 1, 2);
    putLe(out, static_cast<uint32_t>(pcm.channels), 2);
    putLe(out, static_cast<uint32_t>(pcm.rate), 4);
    // Bytes per second, then bytes per frame: 176400 and 4 for 44100 Hz stereo.
    putLe(out, static_cast<uint32_t>(pcm.rate * pcm.channels * 2), 4);
    putLe(out, static_cast<uint32_t>(pcm.channels * 2), 2);
    putLe(out, 16, 2);
    out.append(list);
    out.append("data", 4);
    putLe(out, dataSize, 4);
    // Samples are copied as they lie in memory, which matches the format on little-endian
    // machines.
    out.append(reinterpret_cast<const char*>(pcm.samples.data()), static_cast<qsizetype>(dataSize));
    return out;
}

// Replaces an existing file, and counts a short write as failure.
inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// The muxer and encoder are FFmpeg names and have to suit each other, so changing one usually
// means changing both. Options marked for one format have no effect on the others.
struct EncodeOptions {
    const char* muxer = "mp3"; // mp3, ipod (M4A), flac, wav, mp4
    const char* encoder = "libmp3lame";
    int64_t bitRate = 128000;
    bool variableBitRate = false; // MP3: VBR quality 4 instead of a bit rate
    bool xingHeader = true;       // MP3: the Xing/LAME frame that states the length
    bool moovFirst = true;        // MP4: the index before the data
    QByteArray title;
    QByteArray artist;
    bool addVideo = false;          // MP4: a small video track
    bool audio = true;              // false: video only
    bool noiseSubstitution = false; // AAC: perceptual noise substitution
};

// Writes `frames` interleaved 16-bit frames starting at frame `at` into `out`.
using Generator = std::function<void(int64_t at, int16_t* out, int frames)>;

// Encodes `totalFrames` frames from `generate` into a file with the FFmpeg libraries, without
// holding the whole signal in memory. Returns an empty string on success, or what went wrong.
inline std::string encodeGenerated(int rate, int channels, int64_t totalFrames,
                                   const Generator& generate, const QString& path,
                                   const EncodeOptions& options);

// Encodes `pcm` into a file with the FFmpeg libraries. Returns an empty string on success, or
// what went wrong.
inline std::string encode(const Pcm& pcm, const QString& path, const EncodeOptions& options) {
    return encodeGenerated(
        pcm.rate, pcm.channels, pcm.frames(),
        [&pcm](int64_t at, int16_t* out, int frames) {
            // Positions count frames, so they are multiplied by the channels to index samples.
            std::memcpy(out, pcm.samples.data() + at * pcm.channels,
                        sizeof(int16_t) * static_cast<size_t>(frames * pcm.channels));
        },
        path, options);
}

// Encoders are opened first because the streams copy their parameters, and the header needs the
// streams. The whole video is encoded before the audio, and the trailer comes once both are
// flushed.
inline std::string encodeGenerated(int rate, int channels, int64_t totalFrames,
                                   const Generator& generate, const QString& path,
                                   const EncodeOptions& options) {
    // Carries only the rate and the channel count here; the samples come from the generator.
    const Pcm pcm{rate, channels, {}};
    const QByteArray native = QFile::encodeName(path);
    AVFormatContext* fmt = nullptr;
    if (avformat_alloc_output_context2(&fmt, nullptr, options.muxer, native.constData()) < 0)
        return "no muxer";
    if (options.title.size())
        av_dict_set(&fmt->metadata, "title", options.title.constData(), 0);
    if (options.artist.size())
        av_dict_set(&fmt->metadata, "artist", options.artist.constData(), 0);

    AVCodecContext* enc = nullptr;
    AVStream* audioStream = nullptr;
    AVCodecContext* venc = nullptr;
    AVStream* videoStream = nullptr;
    std::string failure;
    // Records the message and returns it. A run that reaches the end returns the string still
    // empty, which means success.
    auto fail = [&](std::string why) {
        failure = std::move(why);
        return failure;
    };

    if (options.audio) {
        const AVCodec* codec = avcodec_find_encoder_by_name(options.encoder);
        if (!codec)
            return fail("no encoder");
        enc = avcodec_alloc_context3(codec);
        enc->sample_rate = pcm.rate;
        av_channel_layout_default(&enc->ch_layout, pcm.channels);
        // Starts from the encoder's first format and prefers interleaved 16-bit if it is listed.
        // AAC takes planar floats, for example, so the samples are converted further down.
        enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == AV_SAMPLE_FMT_S16)
                enc->sample_fmt = AV_SAMPLE_FMT_S16;
        // One tick is one frame, so a timestamp is simply the frame index.
        enc->time_base = AVRational{1, pcm.rate};
        if (options.variableBitRate) {
            enc->flags |= AV_CODEC_FLAG_QSCALE;
            enc->global_quality = FF_QP2LAMBDA * 4;
        } else {
            enc->bit_rate = options.bitRate;
        }
        // Containers such as MP4 store the codec setup once in their header. The encoder has to
        // know this before it is opened.
        if (fmt->oformat->flags & AVFMT_GLOBALHEADER)
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* codecOptions = nullptr;
        // Without noise substitution AAC decodes to the same samples after a seek.
        if (std::strcmp(options.encoder, "aac") == 0 && !options.noiseSubstitution)
            av_dict_set(&codecOptions, "aac_pns", "0", 0);
        const int opened = avcodec_open2(enc, codec, &codecOptions);
        // Opening leaves the options it did not use in the dictionary, so it is freed on success
        // and failure alike.
        av_dict_free(&codecOptions);
        if (opened < 0)
            return fail("cannot open encoder");
        audioStream = avformat_new_stream(fmt, nullptr);
        avcodec_parameters_from_context(audioStream->codecpar, enc);
        audioStream->time_base = enc->time_base;
    }
    // Turning audio off brings in the video track even if addVideo is false, so the file has at
    // least one stream.
    if (options.addVideo || !options.audio) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        venc = avcodec_alloc_context3(codec);
        venc->width = 64;
        venc->height = 48;
        venc->pix_fmt = AV_PIX_FMT_YUV420P;
        venc->time_base = AVRational{1, 10};
        venc->framerate = AVRational{10, 1};
        if (fmt->oformat->flags & AVFMT_GLOBALHEADER)
            venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(venc, codec, nullptr) < 0)
            return fail("cannot open video encoder");
        videoStream = avformat_new_stream(fmt, nullptr);
        avcodec_parameters_from_context(videoStream->codecpar, venc);
        videoStream->time_base = venc->time_base;
    }

    AVDictionary* muxOptions = nullptr;
    if (std::strcmp(options.muxer, "mp3") == 0 && !options.xingHeader)
        av_dict_set(&muxOptions, "write_xing", "0", 0);
    if (options.moovFirst &&
        (std::strcmp(options.muxer, "ipod") == 0 || std::strcmp(options.muxer, "mp4") == 0))
        av_dict_set(&muxOptions, "movflags", "+faststart", 0);
    if (avio_open(&fmt->pb, native.constData(), AVIO_FLAG_WRITE) < 0)
        return fail("cannot create file");
    // The muxer may choose other time bases for the streams here, so packets can only be rescaled
    // after this call.
    if (avformat_write_header(fmt, &muxOptions) < 0)
        return fail("cannot write header");
    av_dict_free(&muxOptions);

    AVPacket* pkt = av_packet_alloc();
    // Takes packets until the encoder wants more input or is finished. Writing hands over the
    // packet's data and leaves it blank, so one packet serves both streams.
    auto drain = [&](AVCodecContext* c, AVStream* s) {
        while (avcodec_receive_packet(c, pkt) == 0) {
            av_packet_rescale_ts(pkt, c->time_base, s->time_base);
            pkt->stream_index = s->index;
            av_interleaved_write_frame(fmt, pkt);
        }
    };

    const double seconds = static_cast<double>(totalFrames) / pcm.rate;
    if (venc) {
        AVFrame* picture = av_frame_alloc();
        picture->format = venc->pix_fmt;
        picture->width = venc->width;
        picture->height = venc->height;
        av_frame_get_buffer(picture, 0);
        // Ten pictures a second and at least one, so even a very short file has a picture.
        const int pictures = std::max(1, static_cast<int>(seconds * 10));
        for (int i = 0; i < pictures; ++i) {
            // The encoder may still hold the previous picture's buffer, which must not be painted
            // over.
            av_frame_make_writable(picture);
            // The first plane has full height and the two colour planes half. Picture 3 is filled
            // with 21, 71 and 121, so each picture differs from the one before.
            for (int p = 0; p < 3; ++p)
                std::memset(picture->data[p], (i * 7 + p * 50) & 0xff,
                            static_cast<size_t>(picture->linesize[p]) *
                                static_cast<size_t>(p ? venc->height / 2 : venc->height));
            picture->pts = i;
            avcodec_send_frame(venc, picture);
            drain(venc, videoStream);
        }
        avcodec_send_frame(venc, nullptr);
        drain(venc, videoStream);
        av_frame_free(&picture);
    }
    if (enc) {
        // Encoders that accept any frame length, such as PCM, report zero here and get 1024.
        const int frameSize = enc->frame_size > 0 ? enc->frame_size : 1024;
        AVFrame* frame = av_frame_alloc();
        SwrContext* swr = nullptr;
        AVChannelLayout layout{};
        av_channel_layout_default(&layout, pcm.channels);
        // The rate is the same on both sides, so only the sample format changes and n frames in
        // give n frames out.
        swr_alloc_set_opts2(&swr, &enc->ch_layout, enc->sample_fmt, pcm.rate, &layout,
                            AV_SAMPLE_FMT_S16, pcm.rate, 0, nullptr);
        swr_init(swr);
        std::vector<int16_t> chunk(static_cast<size_t>(frameSize * pcm.channels));
        for (int64_t at = 0; at < totalFrames; at += frameSize) {
            // Just the last chunk may be shorter: 2500 frames in steps of 1152 go out as 1152,
            // 1152 and 196.
            const int n = static_cast<int>(std::min<int64_t>(frameSize, totalFrames - at));
            generate(at, chunk.data(), n);
            frame->nb_samples = n;
            frame->format = enc->sample_fmt;
            av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
            frame->sample_rate = pcm.rate;
            // Allocates from the length, format and layout set above. The unref below clears those
            // fields too, so they are set anew for every chunk.
            av_frame_get_buffer(frame, 0);
            const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(chunk.data())};
            swr_convert(swr, frame->data, n, in, n);
            frame->pts = at;
            avcodec_send_frame(enc, frame);
            av_frame_unref(frame);
            drain(enc, audioStream);
        }
        // A null frame ends the input and makes the encoder release what it has held back; without
        // it the end of the sound would be lost.
        avcodec_send_frame(enc, nullptr);
        drain(enc, audioStream);
        swr_free(&swr);
        av_channel_layout_uninit(&layout);
        av_frame_free(&frame);
    }
    // Writes out the packets still queued for interleaving and completes the file, so it needs the
    // output open.
    av_write_trailer(fmt);
    av_packet_free(&pkt);
    avcodec_free_context(&enc);
    avcodec_free_context(&venc);
    // The file was opened separately and has to be closed before its context is freed.
    avio_closep(&fmt->pb);
    avformat_free_context(fmt);
    return failure;
}

// Cuts a file to `fraction` of its length.
inline bool truncateFile(const QString& path, double fraction) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    // Rounds down, so half of 1001 bytes is 500. Headers still state the old length, as in a
    // download that broke off.
    return file.resize(static_cast<qint64>(static_cast<double>(file.size()) * fraction));
}

} // namespace lentara::fixtures
