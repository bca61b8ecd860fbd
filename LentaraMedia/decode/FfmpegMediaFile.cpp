// SPDX-License-Identifier: GPL-3.0-or-later
// One file for opening, seeking and reading: all three work on Impl's FFmpeg state (demuxer,
// decoder, resampler, the sample-exact trim counters), which a split would have to publish in a
// header. The length scan of elementary streams, which needs only the demuxer, is StreamLengthScan.
#include "decode/FfmpegMediaFile.h"

#include "decode/FileMessages.h"
#include "decode/MpegFrameScan.h"
#include "decode/StreamLengthScan.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace lentara {

namespace {

constexpr int kIoBufferSize = 64 * 1024;
// Above the fastest rate that recordings use (768 kHz): a damaged header's rate would make the
// resampler build filters of gigabytes for minutes.
constexpr int kMaxSampleRate = 1536000;

// A path without a slash comes back whole; "a/b.mp3" gives "b.mp3".
QString lastPathComponent(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// An absent tag gives nullopt, an empty one an empty string. open() relies on the difference: it
// turns to the stream's tags when the container has none.
std::optional<QString> tag(const AVDictionary* dict, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(dict, key, nullptr, 0);
    if (!entry || !entry->value)
        return std::nullopt;
    return QString::fromUtf8(entry->value);
}

} // namespace

// The reader and interrupt callbacks hold a raw pointer to this object, so it must keep its
// address: it lives on the heap and changes hands by unique_ptr.
struct FfmpegMediaFile::Impl {
    QString path;
    QString fileName;
    QByteArray nativePath;
    int fd = -1;
    // The demuxer's own read offset. pread() leaves the descriptor's offset alone, so other use of
    // fd can't move the demuxer.
    int64_t ioPosition = 0;
    // Size at opening, which presence() and checkStillThere() compare with the current one to
    // notice a file cut short.
    int64_t openedSize = 0;
    // Not owned: the flag must outlive its use here or be cleared with setCancelFlag().
    const std::atomic<bool>* cancel = nullptr;

    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    int streamIndex = -1;
    AVStream* stream = nullptr;
    // Set when the length was counted from the packets and not taken from the container; read()
    // then skips its test for a stream that ends early.
    bool scanned = false;
    Info info;

    // Decoding state.
    AVCodecContext* decoder = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int outputRate = 0;
    int sourceRate = 0;
    int swrInRate = 0;
    int swrInFormat = -1;
    AVChannelLayout swrInLayout{};
    int outChannels = 2;
    // Pts (stream time base) of the first sample a decode from the start produces: time 0.
    int64_t originPts = 0;
    // Seconds to decode ahead of a seek target and throw away, so that the decoder has the history
    // it needs by the time the target comes.
    double preroll = 0;
    // Source samples (from time 0) before this one are decoded but not delivered; -1 for none.
    int64_t discardBefore = -1;
    // Position, in frames at outputRate, of the next frame read() delivers. seek() sets it and
    // convert() advances it.
    int64_t nextOutFrame = 0;
    // Output frame at which the stream ends (the stated length), 0 when unknown.
    int64_t endFrame = 0;
    bool demuxEnded = false;
    bool decoderDrained = false;
    // True while packet holds one that seek() has read but not decoded; read() must send it before
    // it asks the demuxer for more, or the first packet would be lost.
    bool pendingPacket = false;
    std::vector<float> converted;

    // The order matters: the demuxer reads through io, and io through fd, so they go in that
    // order. With custom I/O avformat_close_input leaves io to us. Its buffer is freed through
    // io->buffer because libavformat may have replaced the one allocated in open().
    ~Impl() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&swr);
        av_channel_layout_uninit(&swrInLayout);
        avcodec_free_context(&decoder);
        if (format)
            avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (fd >= 0)
            ::close(fd);
    }

    // FFmpeg's read callback: a short read is fine, but the end must be reported as AVERROR_EOF
    // and not as 0. A read broken off by a signal is tried again.
    static int readPacket(void* opaque, uint8_t* buffer, int size) {
        auto* self = static_cast<Impl*>(opaque);
        for (;;) {
            const ssize_t n =
                ::pread(self->fd, buffer, static_cast<size_t>(size), self->ioPosition);
            if (n > 0) {
                self->ioPosition += n;
                return static_cast<int>(n);
            }
            if (n == 0)
                return AVERROR_EOF;
            if (errno != EINTR)
                return AVERROR(errno);
        }
    }

    // FFmpeg's seek callback. AVSEEK_SIZE asks for the size and must not move the position;
    // AVSEEK_FORCE is a hint that may be combined with whence, so it is masked off first. Moving
    // touches ioPosition alone, and a position past the end shows up as the end of the file at the
    // next read.
    static int64_t seekStream(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<Impl*>(opaque);
        struct stat st {};
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            if (::fstat(self->fd, &st) != 0)
                return AVERROR(errno);
            return st.st_size;
        case SEEK_SET:
            self->ioPosition = offset;
            return offset;
        case SEEK_CUR:
            self->ioPosition += offset;
            return self->ioPosition;
        case SEEK_END:
            if (::fstat(self->fd, &st) != 0)
                return AVERROR(errno);
            self->ioPosition = st.st_size + offset;
            return self->ioPosition;
        default:
            return AVERROR(EINVAL);
        }
    }

    // FFmpeg polls this during blocking work and gives up on a nonzero answer. Relaxed order is
    // enough, as just the flag's own value matters here.
    static int interrupted(void* opaque) {
        auto* self = static_cast<Impl*>(opaque);
        return self->cancel && self->cancel->load(std::memory_order_relaxed) ? 1 : 0;
    }

    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }

    // Needs stream to be set. With a time base of 1/16000, 48000 ticks are 3 seconds.
    double secondsOf(int64_t pts) const {
        return static_cast<double>(pts) * av_q2d(stream->time_base);
    }

    // Seconds at which decoding the last packets ends, measured by decoding them; none when
    // that fails. Leaves no decoder behind.
    std::optional<double> decodedEnd() {
        std::optional<double> end;
        if (!openDecoder()) {
            closeDecoder();
            return end;
        }
        const int64_t origin = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        // Two seconds before the stated end, in ticks: 96000 of them at a time base of 1/48000.
        // For a shorter stream the maximum below starts at its origin instead.
        const int64_t from =
            stream->duration - static_cast<int64_t>(2.0 / av_q2d(stream->time_base));
        if (av_seek_frame(format, streamIndex, std::max<int64_t>(from, origin),
                          AVSEEK_FLAG_BACKWARD) >= 0) {
            bool draining = false;
            for (;;) {
                const int rc = avcodec_receive_frame(decoder, frame);
                if (rc == 0) {
                    // Each frame overwrites the last, so the final one decides. At 48 kHz with a
                    // time base of 1/48000, a last frame 96000 ticks after the origin with 1024
                    // samples ends at 2.0213 seconds.
                    if (frame->pts != AV_NOPTS_VALUE)
                        end = secondsOf(frame->pts - origin) +
                              static_cast<double>(frame->nb_samples) / frame->sample_rate;
                    av_frame_unref(frame);
                    continue;
                }
                // EAGAIN means that the decoder wants input; any other code, the end after
                // draining included, finishes the measurement. After a cancel the value may come
                // from an earlier frame, so the caller must check for that.
                if (rc != AVERROR(EAGAIN) || cancelled())
                    break;
                if (draining)
                    break;
                // At the end of the input a null packet makes the decoder hand out the frames it
                // still holds; without it they would be missing from the length.
                if (av_read_frame(format, packet) < 0) {
                    avcodec_send_packet(decoder, nullptr);
                    draining = true;
                    continue;
                }
                if (packet->stream_index == streamIndex)
                    avcodec_send_packet(decoder, packet);
                av_packet_unref(packet);
            }
        }
        closeDecoder();
        return end;
    }

    // Leaves the demuxer and the resampler as they are. The FFmpeg calls set the pointers to null,
    // so calling this twice does no harm, and seek() and read() see from the null decoder that
    // there is none.
    void closeDecoder() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
    }

    // Overwrites decoder, packet and frame without freeing them, so closeDecoder() must come first
    // where they exist, as it does in seek().
    bool openDecoder() {
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec)
            return false;
        decoder = avcodec_alloc_context3(codec);
        if (!decoder || avcodec_parameters_to_context(decoder, stream->codecpar) < 0)
            return false;
        // Lets the decoder shift a frame's pts when it trims encoder delay from its front;
        // originPts and the trimming in read() count on that pts.
        decoder->pkt_timebase = stream->time_base;
        decoder->thread_count = 1;
        if (avcodec_open2(decoder, codec, nullptr) < 0)
            return false;
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        return packet && frame;
    }

    // Clears what is left from the old position: frames in the decoder, the resampler's tail and a
    // packet not yet sent, which would otherwise sound after the seek. The flush also lets a
    // drained decoder take packets again. Needs an open decoder.
    void resetDecoding() {
        avcodec_flush_buffers(decoder);
        swr_free(&swr);
        swrInRate = 0;
        demuxEnded = false;
        decoderDrained = false;
        pendingPacket = false;
        av_packet_unref(packet);
    }

    // Keeps the resampler while rate, sample format and channel layout stay the same, since a new
    // one would lose the filter's history between frames. A stream may change them midway, and
    // then it is built anew from the frame, not from the header.
    bool ensureResampler(const AVFrame* f) {
        if (swr && f->sample_rate == swrInRate && f->format == swrInFormat &&
            av_channel_layout_compare(&f->ch_layout, &swrInLayout) == 0)
            return true;
        if (f->sample_rate <= 0 || f->sample_rate > kMaxSampleRate)
            return false;
        swr_free(&swr);
        av_channel_layout_uninit(&swrInLayout);
        if (av_channel_layout_copy(&swrInLayout, &f->ch_layout) < 0)
            return false;
        AVChannelLayout in{};
        // Some files give a channel count but no speaker positions. The mix to stereo needs
        // positions, so the usual layout for that count is assumed: six channels become 5.1.
        if (swrInLayout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&in, swrInLayout.nb_channels);
        else
            av_channel_layout_copy(&in, &swrInLayout);
        // Mono stays mono here and is copied to both sides below, at full level.
        outChannels = in.nb_channels == 1 ? 1 : 2;
        AVChannelLayout out{};
        av_channel_layout_default(&out, outChannels);
        // The output is interleaved float at outputRate, which is why convert() needs a single
        // output plane. More than two channels are mixed down to stereo here.
        const int rc =
            swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_FLT, outputRate, &in,
                                static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        if (rc < 0 || swr_init(swr) < 0) {
            swr_free(&swr);
            return false;
        }
        swrInRate = f->sample_rate;
        swrInFormat = f->format;
        return true;
    }

    // Converts `count` samples of `f` from `offset` on (or, with f null, what the resampler still
    // holds) and appends them to `out` as stereo.
    bool convert(const AVFrame* f, int offset, int count, std::vector<float>& out) {
        const uint8_t* planes[AV_NUM_DATA_POINTERS] = {};
        int inCount = 0;
        if (f) {
            const int bytes = av_get_bytes_per_sample(static_cast<AVSampleFormat>(f->format));
            const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(f->format));
            const int channels = f->ch_layout.nb_channels;
            // planes has AV_NUM_DATA_POINTERS entries; a planar frame with more channels would
            // overrun it.
            if (planar && channels > AV_NUM_DATA_POINTERS)
                return false;
            // Planar audio has one plane per channel, interleaved audio a single one with all
            // channels in turn. Skipping 100 samples of 16-bit stereo is thus 200 bytes in each
            // plane, or 400 bytes in the interleaved one.
            for (int c = 0; c < (planar ? channels : 1); ++c)
                planes[c] = f->extended_data[c] +
                            static_cast<ptrdiff_t>(offset) * bytes * (planar ? 1 : channels);
            inCount = count;
        }
        // An upper bound that counts what the resampler already holds as well as the new input;
        // the true number comes from swr_convert.
        const int capacity = swr_get_out_samples(swr, inCount) + 16;
        if (capacity <= 0)
            return true;
        converted.resize(static_cast<size_t>(capacity) * static_cast<size_t>(outChannels));
        uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(converted.data())};
        // A null input tells swresample to give out the tail its filter has kept back.
        const int produced = swr_convert(swr, outPlanes, capacity, f ? planes : nullptr, inCount);
        if (produced < 0)
            return false;
        // The container's length ends the stream: MP4 edit lists end before the padding that
        // the decoder still delivers.
        int keep = produced;
        // With endFrame 48000 and nextOutFrame 47500, 500 of 1024 produced frames are kept. Past
        // the end the clamp gives 0, not a negative count.
        if (endFrame > 0)
            keep = static_cast<int>(std::clamp<int64_t>(endFrame - nextOutFrame, 0, produced));
        // A damaged floating-point file can hold NaN and infinities: they would upset the
        // stretchers and turn into full-scale noise at the output, so they play as silence.
        for (size_t i = 0; i < static_cast<size_t>(keep) * static_cast<size_t>(outChannels); ++i)
            if (!std::isfinite(converted[i]))
                converted[i] = 0.0f;
        const size_t base = out.size();
        out.resize(base + static_cast<size_t>(keep) * 2);
        if (outChannels == 1) {
            for (int i = 0; i < keep; ++i) {
                out[base + 2 * static_cast<size_t>(i)] = converted[static_cast<size_t>(i)];
                out[base + 2 * static_cast<size_t>(i) + 1] = converted[static_cast<size_t>(i)];
            }
        } else {
            std::copy_n(converted.data(), static_cast<size_t>(keep) * 2, out.data() + base);
        }
        // Counts the kept frames and not the produced ones, so the position comes to rest exactly
        // on endFrame, where read() reports the end.
        nextOutFrame += keep;
        return true;
    }

    QString readFailure() const {
        return QStringLiteral("Couldn\u2019t read ") + quotedFileName(fileName) +
               QStringLiteral(": the file is damaged or no longer readable.");
    }
};

FfmpegMediaFile::FfmpegMediaFile(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl)) {}
FfmpegMediaFile::~FfmpegMediaFile() = default;

// The interrupt callback reads the pointer through Impl, so the change counts from the next poll
// on. The pointer itself isn't atomic: don't change it while another thread works on the file.
// Null means that nothing can cancel.
void FfmpegMediaFile::setCancelFlag(const std::atomic<bool>* cancel) {
    m_impl->cancel = cancel;
}
const FfmpegMediaFile::Info& FfmpegMediaFile::info() const {
    return m_impl->info;
}
const QString& FfmpegMediaFile::fileName() const {
    return m_impl->fileName;
}
int FfmpegMediaFile::outputRate() const {
    return m_impl->outputRate;
}
int64_t FfmpegMediaFile::nextFrame() const {
    return m_impl->nextOutFrame;
}

// There are three kinds of result: no file and a message for a failure, no file and an empty
// message for a cancel, and a file for anything readable. The last may still have isPlayable
// false, so callers must look at that as well. Decoding needs startDecoding() first.
FfmpegMediaFile::OpenResult FfmpegMediaFile::open(const QString& path,
                                                  const std::atomic<bool>* cancel,
                                                  MediaIndexCache* indexCache) {
    static std::once_flag quiet;
    // The program keeps no log; the libraries' diagnostics would go to the terminal.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->fileName = lastPathComponent(path);
    impl->nativePath = QFile::encodeName(path);
    impl->cancel = cancel;
    const QString name = quotedFileName(impl->fileName);

    struct stat st {};
    // The kind of file is checked before opening, because opening a named pipe for reading would
    // block until something writes to it.
    if (::stat(impl->nativePath.constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {nullptr, name + QStringLiteral(" can\u2019t be found.")};
        if (errno == EACCES)
            return {nullptr, QStringLiteral("You don\u2019t have permission to open ") + name +
                                 QStringLiteral(".")};
        return {nullptr, QStringLiteral("Couldn\u2019t open ") + name + QStringLiteral(": ") +
                             QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(".")};
    }
    if (S_ISDIR(st.st_mode))
        return {nullptr, name + QStringLiteral(" is a folder, not an audio file.")};
    if (!S_ISREG(st.st_mode))
        return {nullptr, name + QStringLiteral(" isn\u2019t a regular file.")};

    impl->fd = ::open(impl->nativePath.constData(), O_RDONLY | O_CLOEXEC);
    if (impl->fd < 0) {
        if (errno == EACCES || errno == EPERM)
            return {nullptr, QStringLiteral("You don\u2019t have permission to open ") + name +
                                 QStringLiteral(".")};
        if (errno == ENOENT)
            return {nullptr, name + QStringLiteral(" can\u2019t be found.")};
        return {nullptr, QStringLiteral("Couldn\u2019t open ") + name + QStringLiteral(": ") +
                             QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(".")};
    }
    // Asks the descriptor, not the path, so that the size belongs to the file that was opened even
    // if the name has since come to mean another.
    if (::fstat(impl->fd, &st) == 0)
        impl->openedSize = st.st_size;

    // The buffer passes to the I/O context when that is created; it is freed by hand just where
    // the creation fails.
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    impl->io = avio_alloc_context(buffer, kIoBufferSize, 0, impl.get(), &Impl::readPacket, nullptr,
                                  &Impl::seekStream);
    if (!impl->io) {
        av_free(buffer);
        return {nullptr, QStringLiteral("Couldn\u2019t open ") + name + QStringLiteral(".")};
    }
    impl->format = avformat_alloc_context();
    impl->format->pb = impl->io;
    impl->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Set before avformat_open_input, so that probing a slow file can already be cancelled.
    impl->format->interrupt_callback = AVIOInterruptCB{&Impl::interrupted, impl.get()};

    // The name only guides the format probe (by extension); the bytes come through our reader.
    const int openRc =
        avformat_open_input(&impl->format, impl->nativePath.constData(), nullptr, nullptr);
    if (openRc < 0) {
        impl->format = nullptr; // freed by avformat_open_input
        if (impl->cancelled())
            return {nullptr, QString()};
        // Readable, but nothing we know how to play.
        return {std::unique_ptr<FfmpegMediaFile>(new FfmpegMediaFile(std::move(impl))), QString()};
    }
    // A failure here doesn't end the opening unless it comes from a cancel: the streams found so
    // far may still be described well enough, and the checks below decide on that.
    if (avformat_find_stream_info(impl->format, nullptr) < 0 && impl->cancelled())
        return {nullptr, QString()};
    if (impl->cancelled())
        return {nullptr, QString()};

    AVFormatContext* fmt = impl->format;
    Info& info = impl->info;
    bool anyDecodable = false;
    // Audio tracks are counted whether or not they can be decoded, while anyDecodable looks at
    // streams of every type. It settles isPlayable for files without a usable audio stream.
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVCodecParameters* par = fmt->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO)
            ++info.audioTrackCount;
        if (avcodec_find_decoder(par->codec_id))
            anyDecodable = true;
    }
    const AVCodec* codec = nullptr;
    // Since a decoder is asked for, audio streams without one are passed over. A negative index
    // therefore means no audio or none that can be decoded.
    impl->streamIndex = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    // The demuxer may then drop the other streams' packets itself. The read loops compare
    // stream_index all the same.
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        fmt->streams[i]->discard =
            static_cast<int>(i) == impl->streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    info.title = tag(fmt->metadata, "title");
    info.artist = tag(fmt->metadata, "artist");

    if (impl->streamIndex < 0) {
        // No audio (a video without sound, say): recognised and playable as a container.
        info.isPlayable = anyDecodable;
        return {std::unique_ptr<FfmpegMediaFile>(new FfmpegMediaFile(std::move(impl))), QString()};
    }
    AVStream* stream = fmt->streams[impl->streamIndex];
    impl->stream = stream;
    // The container's tags win; formats such as Ogg keep them on the stream instead.
    if (!info.title)
        info.title = tag(stream->metadata, "title");
    if (!info.artist)
        info.artist = tag(stream->metadata, "artist");
    info.sampleRate = stream->codecpar->sample_rate;
    info.channels = stream->codecpar->ch_layout.nb_channels;
    // The same rate limit as in ensureResampler(), so that a file with a damaged header is refused
    // here and not at the first read.
    info.isPlayable = codec != nullptr && info.sampleRate > 0 && info.sampleRate <= kMaxSampleRate;

    const QByteArray formatName(fmt->iformat->name);
    const bool elementary = formatName == "mp3" || formatName == "aac";
    // A Layer III frame may use bits stored in the frames before it, so decoding must begin some
    // way ahead of a seek target, and at least 0.2 seconds. Codecs not named here keep a preroll
    // of 0 and start from the packet at or before the target.
    if (stream->codecpar->codec_id == AV_CODEC_ID_MP3)
        impl->preroll = std::max(0.2, MpegFrameScan::layer3Preroll(info.sampleRate, info.channels));
    else if (formatName == "mp3")
        impl->preroll = 0.2;
    else if (stream->codecpar->codec_id == AV_CODEC_ID_AAC)
        impl->preroll = 0.05;

    if (elementary && info.isPlayable) {
        // The length these containers state is a guess from the bitrate, unless a header gives
        // the frame count; only the packets themselves tell.
        const bool stated = fmt->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE &&
                            stream->duration != AV_NOPTS_VALUE;
        const double statedSeconds = stated ? impl->secondsOf(stream->duration) : 0;
        int64_t samples = 0;
        StreamLengthScan scan(impl->format, impl->stream, impl->streamIndex, impl->fd,
                              impl->openedSize, impl->cancel);
        if (scan.run(formatName, indexCache, samples) == StreamLengthScan::Outcome::cancelled)
            return {nullptr, QString()};
        impl->scanned = true;
        // 441000 samples counted at 44100 Hz make 10 seconds.
        info.duration = static_cast<double>(samples) / info.sampleRate;
        if (samples == 0) {
            // Not a single frame: a text file with an audio extension, say.
            info.isPlayable = false;
        } else if (stated && statedSeconds - info.duration > std::max(1.0, 0.02 * statedSeconds)) {
            // The tolerance is 2 percent, but at least a second. For a stated 200 seconds it is 4,
            // so 197 counted seconds pass and 195 don't; for a stated 30 seconds it is 1.
            return {nullptr, name + QStringLiteral(" is incomplete: it ends before the length its "
                                                   "header gives.")};
        }
    } else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        // The stream's own length comes first; the container's, in units of AV_TIME_BASE, covers
        // all streams and may be longer than the audio.
        info.duration = impl->secondsOf(stream->duration);
    } else if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0) {
        info.duration = static_cast<double>(fmt->duration) / AV_TIME_BASE;
    }
    // If the measurement yields nothing, the stated length stays. It moves the demuxer, which does
    // no harm because startDecoding() goes back to the start. The cancel check has to follow it,
    // as a cancelled measurement can return too early an end.
    if (formatName == "caf" && info.isPlayable && info.duration > 0) {
        // CAF states whole packets; the last one is often shorter.
        if (const std::optional<double> end = impl->decodedEnd())
            info.duration = *end;
        if (impl->cancelled())
            return {nullptr, QString()};
    }
    return {std::unique_ptr<FfmpegMediaFile>(new FfmpegMediaFile(std::move(impl))), QString()};
}

// Must succeed before seek() and read() can work. The first call opens the decoder, decodes one
// frame to learn originPts and ends at time 0. Later calls just change the output rate.
bool FfmpegMediaFile::startDecoding(int outputRate) {
    Impl& d = *m_impl;
    if (d.decoder) {
        // A new device rate: the caller seeks again before reading on.
        if (outputRate <= 0)
            return false;
        d.outputRate = outputRate;
        // For 10.5 seconds at 48000 Hz this is frame 504000. It must follow each change of rate,
        // as it is compared with nextOutFrame.
        d.endFrame = std::llround(d.info.duration * outputRate);
        // Without a resampler the next frame makes ensureResampler() build one for the new rate.
        // nextOutFrame still counts at the old rate until the caller seeks.
        swr_free(&d.swr);
        d.swrInRate = 0;
        return true;
    }
    if (!d.stream || !d.info.isPlayable || outputRate <= 0)
        return false;
    d.outputRate = outputRate;
    d.endFrame = std::llround(d.info.duration * outputRate);
    d.sourceRate = d.stream->codecpar->sample_rate;
    if (!d.openDecoder())
        return false;

    // Time 0 is the first sample a decode from the start delivers, after the encoder delay that
    // the container or the decoder removes.
    d.originPts = d.stream->start_time != AV_NOPTS_VALUE ? d.stream->start_time : 0;
    // The smallest timestamp asks for the very beginning, including packets with negative times.
    // Demuxers that refuse this way of seeking get a second chance through avformat_seek_file.
    if (av_seek_frame(d.format, d.streamIndex, INT64_MIN, AVSEEK_FLAG_BACKWARD) < 0)
        avformat_seek_file(d.format, d.streamIndex, INT64_MIN, INT64_MIN, INT64_MIN, 0);
    d.resetDecoding();
    // Feeds packets until the first frame comes out. The bound stops a stream that yields none;
    // originPts then stays at the stream's stated start.
    for (int guard = 0; guard < 10000; ++guard) {
        const int rc = avcodec_receive_frame(d.decoder, d.frame);
        if (rc == 0) {
            if (d.frame->pts != AV_NOPTS_VALUE)
                d.originPts = d.frame->pts;
            av_frame_unref(d.frame);
            break;
        }
        if (rc != AVERROR(EAGAIN))
            break;
        const int readRc = av_read_frame(d.format, d.packet);
        if (readRc < 0) {
            avcodec_send_packet(d.decoder, nullptr);
            continue;
        }
        if (d.packet->stream_index == d.streamIndex)
            avcodec_send_packet(d.decoder, d.packet);
        av_packet_unref(d.packet);
    }
    QString ignored;
    // The search for the origin has used up the first packets, so go back for them. The message is
    // dropped: the caller learns of a failure from the result alone.
    return seek(0, ignored);
}

// Demuxers land on packets, not samples. So this goes to a packet at or before the target less the
// preroll, and leaves it to read() to decode and drop everything up to the exact sample.
bool FfmpegMediaFile::seek(double seconds, QString& error) {
    Impl& d = *m_impl;
    if (!d.decoder)
        return false;
    // NaN, infinities and negative times all become the start.
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    const AVRational sampleBase{1, d.sourceRate};
    const int64_t targetSample = std::llround(seconds * d.sourceRate);
    // In source samples: 0.2 seconds at 44100 Hz are 8820.
    int64_t backoff = std::llround(d.preroll * d.sourceRate);
    for (int attempt = 0;; ++attempt) {
        d.resetDecoding();
        const int64_t from = targetSample - backoff;
        int rc = 0;
        if (from <= 0) {
            // From the start a fresh decoder, as on the first play: a flushed one keeps a little
            // state (AAC's window shape) that changes the first frame slightly.
            d.closeDecoder();
            if (!d.openDecoder()) {
                error = d.readFailure();
                return false;
            }
            rc = av_seek_frame(d.format, d.streamIndex, INT64_MIN, AVSEEK_FLAG_BACKWARD);
            if (rc < 0)
                rc =
                    avformat_seek_file(d.format, d.streamIndex, INT64_MIN, INT64_MIN, INT64_MIN, 0);
        } else {
            // Sample counts start at time 0, the demuxer's timestamps at the stream's origin, so
            // the origin is added after the change of units.
            const int64_t pts = d.originPts + av_rescale_q(from, sampleBase, d.stream->time_base);
            rc = av_seek_frame(d.format, d.streamIndex, pts, AVSEEK_FLAG_BACKWARD);
            if (rc < 0)
                rc = avformat_seek_file(d.format, d.streamIndex, INT64_MIN, pts, pts, 0);
        }
        if (rc < 0) {
            error = d.readFailure();
            return false;
        }
        // Find the first packet of the stream: a demuxer that landed after the target (no
        // index, a coarse seek table) is sent further back.
        bool landedLate = false;
        for (;;) {
            const int readRc = av_read_frame(d.format, d.packet);
            if (readRc < 0) {
                // At the end already: a seek to the very end, or past what the file holds.
                d.demuxEnded = true;
                avcodec_send_packet(d.decoder, nullptr);
                break;
            }
            if (d.packet->stream_index != d.streamIndex) {
                av_packet_unref(d.packet);
                continue;
            }
            // When seeking from the start there is nothing earlier to try, so a late packet is
            // accepted then. A packet without a pts can't be judged and is accepted too.
            if (from > 0 && d.packet->pts != AV_NOPTS_VALUE) {
                const int64_t first =
                    av_rescale_q(d.packet->pts - d.originPts, d.stream->time_base, sampleBase);
                landedLate = first > targetSample;
            }
            d.pendingPacket = true;
            break;
        }
        if (!landedLate || attempt >= 6)
            break;
        // From 8820 samples at 44100 Hz the next tries go back 61740 and 167580. The growth soon
        // reaches the start in short files; in long ones the seventh try is the last. The packet
        // just read is released by resetDecoding() on the next round.
        backoff = backoff * 2 + d.sourceRate;
    }
    // Two units for one moment: at 1.5 seconds, going from 44100 to 48000 Hz, discardBefore is
    // 66150 and nextOutFrame 72000.
    d.discardBefore = targetSample;
    d.nextOutFrame = std::llround(seconds * d.outputRate);
    return true;
}

// Appends to what is in out, and ok means that at least one frame was added. The end is reported
// by a call of its own, after the last samples have been delivered.
FfmpegMediaFile::ReadResult FfmpegMediaFile::read(std::vector<float>& out, QString& error) {
    Impl& d = *m_impl;
    if (!d.decoder)
        return ReadResult::endOfFile;
    const size_t before = out.size();
    const AVRational sampleBase{1, d.sourceRate};
    // One packet may give no output: its frame can lie before the seek target, or the resampler
    // can hold it back. So this goes on until something is added or the stream ends.
    while (out.size() == before) {
        if (d.endFrame > 0 && d.nextOutFrame >= d.endFrame)
            return ReadResult::endOfFile;
        const int rc = avcodec_receive_frame(d.decoder, d.frame);
        if (rc == 0) {
            AVFrame* f = d.frame;
            int offset = 0;
            // With the target at 66150, a frame of 1024 samples that starts at 65536 loses its
            // first 614 and delivers 410; one that ends at or before the target is dropped whole.
            // A frame that starts late, or has no pts, is played from its beginning.
            if (d.discardBefore >= 0) {
                if (f->pts != AV_NOPTS_VALUE) {
                    const int64_t start =
                        av_rescale_q(f->pts - d.originPts, d.stream->time_base, sampleBase);
                    const int64_t drop = d.discardBefore - start;
                    if (drop >= f->nb_samples) {
                        av_frame_unref(f);
                        continue;
                    }
                    offset = static_cast<int>(std::max<int64_t>(drop, 0));
                }
                // The target is reached, so later frames pass untrimmed until the next seek.
                d.discardBefore = -1;
            }
            const bool ok =
                d.ensureResampler(f) && d.convert(f, offset, f->nb_samples - offset, out);
            av_frame_unref(f);
            if (!ok) {
                error = d.readFailure();
                return ReadResult::failed;
            }
            continue;
        }
        if (rc == AVERROR_EOF) {
            // The resampler's tail is fetched once. If it adds frames the loop ends with ok, and
            // the next call comes here again and reports the end.
            if (!d.decoderDrained) {
                d.decoderDrained = true;
                if (d.swr && !d.convert(nullptr, 0, 0, out)) {
                    error = d.readFailure();
                    return ReadResult::failed;
                }
                continue;
            }
            // Cut short: the demuxer ran out well before the length the container states.
            const double reached = static_cast<double>(d.nextOutFrame) / d.outputRate;
            // With a stated 180 seconds, stopping at 179.6 is a normal end and at 179.4 a failure.
            // A scanned length was counted from the packets themselves, so it isn't tested.
            if (!d.scanned && d.info.duration > 0 && reached < d.info.duration - 0.5) {
                error = quotedFileName(d.fileName) +
                        QStringLiteral(" ends early: the file is incomplete or damaged.");
                return ReadResult::failed;
            }
            return ReadResult::endOfFile;
        }
        if (rc != AVERROR(EAGAIN)) {
            error = d.readFailure();
            return ReadResult::failed;
        }
        if (d.demuxEnded) {
            // Draining was requested and the decoder still asks for input: treat as the end.
            avcodec_send_packet(d.decoder, nullptr);
            continue;
        }
        if (!d.pendingPacket) {
            const int readRc = av_read_frame(d.format, d.packet);
            // Just a true end of file starts the draining; another read error must not pass for
            // the end of the recording.
            if (readRc == AVERROR_EOF) {
                d.demuxEnded = true;
                avcodec_send_packet(d.decoder, nullptr);
                continue;
            }
            if (readRc < 0) {
                error = d.readFailure();
                return ReadResult::failed;
            }
            if (d.packet->stream_index != d.streamIndex) {
                av_packet_unref(d.packet);
                continue;
            }
        }
        d.pendingPacket = false;
        // A damaged packet is skipped; the decoder picks up again at the next one.
        avcodec_send_packet(d.decoder, d.packet);
        av_packet_unref(d.packet);
    }
    return ReadResult::ok;
}

// Works on the open descriptor, so a renamed file is still intact. No links left means that its
// last name is gone, though the data can still be read. A file that has grown counts as intact.
FfmpegMediaFile::Presence FfmpegMediaFile::presence() const {
    struct stat st {};
    if (::fstat(m_impl->fd, &st) != 0 || st.st_nlink == 0)
        return Presence::unlinked;
    if (st.st_size < m_impl->openedSize)
        return Presence::cutShort;
    return Presence::intact;
}

// The same tests in the same order as presence(), but with a message for the user; a change to one
// belongs in the other too.
std::optional<QString> FfmpegMediaFile::checkStillThere() const {
    struct stat st {};
    if (::fstat(m_impl->fd, &st) != 0 || st.st_nlink == 0)
        return deletedWhileOpen(m_impl->fileName);
    if (st.st_size < m_impl->openedSize)
        return cutShortWhileOpen(m_impl->fileName);
    return std::nullopt;
}

} // namespace lentara
