#include "engine/media/detail/Mp4Writer.h"

#include "engine/media/detail/AvError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace engine::detail {
namespace {

// FFmpeg's free functions also null the pointer they are given; here that is only the deleter's
// own copy.
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

// FFmpeg's allocators report failure as null and not as a code, so avCheck can't cover them.
template <class T> T* notNull(T* p, const char* what) {
    if (!p) throw std::runtime_error(std::string(what) + ": out of memory");
    return p;
}

} // namespace

struct Mp4Writer::Impl {
    Mp4Format format;
    std::string path;
    AVFormatContext* mux = nullptr;
    CodecPtr video;
    CodecPtr sound;
    AVStream* videoStream = nullptr;
    AVStream* soundStream = nullptr;
    std::unique_ptr<SwsContext, ScaleFree> scale;    // RGBA pictures to the coded YUV
    std::unique_ptr<SwsContext, ScaleFree> yuvScale; // YUV pictures larger than the coded size
    int pictureWidth = 0;
    int pictureHeight = 0;
    FramePtr picture;
    FramePtr soundFrame;
    PacketPtr packet = PacketPtr(av_packet_alloc());
    bool havePicture = false;
    bool steppedDown = false;
    // The encoder given up by a step, drained on a thread of its own: finishing the pictures it
    // holds takes about half a second of a busy machine, and the worker meanwhile goes on with
    // the faster encoder instead of letting pictures pile up. Its packets go to the file first,
    // the faster encoder's are held back until then.
    struct Retiring {
        CodecPtr encoder;
        std::vector<PacketPtr> packets;
        std::string error;
        std::atomic<bool> done{false};
        std::thread thread;
    };
    std::unique_ptr<Retiring> retiring;
    std::vector<PacketPtr> heldBack;
    std::int64_t videoPackets = 0; // written to the muxer
    std::int64_t videoPacketsAtCut = 0;
    int fragments = 0;
    bool closed = false;

    // Samples waiting for a whole encoder frame, one vector per channel.
    std::vector<std::vector<float>> pending;
    // Runs ahead of soundPts, which counts only samples sent to the encoder; until finish pads the
    // end, the difference is what waits in pending.
    std::int64_t soundFramesAppended = 0;
    std::int64_t soundPts = 0;

    ~Impl() {
        if (retiring && retiring->thread.joinable()) retiring->thread.join();
        if (mux) {
            // Not finished: keep what was flushed, write no index.
            if (mux->pb) avio_closep(&mux->pb);
            avformat_free_context(mux);
        }
    }

    void open() {
        // FFmpeg's log level is process-wide, so this affects its other users in the program too.
        static std::once_flag quiet;
        // Errors only: the encoders' statistics would fill stderr on every recording.
        std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
        avCheck(avformat_alloc_output_context2(&mux, nullptr, "mp4", path.c_str()),
                "creating the MP4 muxer");
        // Must follow the muxer's creation, whose format flags both read, and precede the header,
        // which needs both streams described.
        openVideo();
        openSound();
        avCheck(avio_open(&mux->pb, path.c_str(), AVIO_FLAG_WRITE), "opening " + path);
        AVDictionary* options = nullptr;
        // Every fragment is complete on its own, so a file cut off at any point plays up to its
        // last whole fragment. The index goes out with the first fragment, once the encoders'
        // start delays are known, so the first picture and the first sample both start at 0.
        av_dict_set(&options, "movflags", "+frag_custom+delay_moov+default_base_moof", 0);
        int result = avformat_write_header(mux, &options);
        // Freed before the result is checked, so a throw doesn't leak it.
        av_dict_free(&options);
        avCheck(result, "writing the MP4 header of " + path);
        checkFile("writing the MP4 header of " + path);
    }

    // The H.264 encoder; `faster` keeps every setting that shapes the stream's parameter sets
    // (profile, references, B-frames, entropy coding, 8x8 transform, weighted prediction) and
    // cuts only the search: its stream continues the first encoder's under the same headers.
    CodecPtr makeVideoEncoder(bool faster) {
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec) throw std::runtime_error("the libx264 encoder is not available in FFmpeg");
        CodecPtr encoder(notNull(avcodec_alloc_context3(codec), "H.264 encoder"));
        AVCodecContext* c = encoder.get();
        c->width = format.width;
        c->height = format.height;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = AVRational{1, format.frameRate};
        c->framerate = AVRational{format.frameRate, 1};
        c->bit_rate = format.videoBitRate;
        c->gop_size =
            std::max(1, static_cast<int>(std::lround(format.keyFrameSeconds * format.frameRate)));
        c->thread_count = 0;
        // Screen content is full-colour RGB; say which matrix converted it so players agree.
        c->colorspace = AVCOL_SPC_BT709;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        c->color_range = AVCOL_RANGE_MPEG;
        if (mux->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(c->priv_data, "preset", "veryfast", 0);
        if (faster)
            av_opt_set(c->priv_data, "x264-params",
                       "subme=0:me=dia:trellis=0:partitions=none:mixed-refs=0:aq-mode=0:psy=0:"
                       "rc-lookahead=5",
                       0);
        avCheck(avcodec_open2(c, codec, nullptr), "opening the H.264 encoder");
        return encoder;
    }

    // Steps the encoder down for the rest of the recording; false when the faster encoder's
    // stream headers would differ (the file keeps one set), and the current one goes on.
    Step stepDown() {
        if (steppedDown || format.fasterEncoder) return Step::Impossible;
        if (videoPackets == 0) return Step::NotYet;
        steppedDown = true;
        CodecPtr faster = makeVideoEncoder(true);
        const AVCodecParameters* now = videoStream->codecpar;
        if (faster->extradata_size != now->extradata_size ||
            std::memcmp(faster->extradata, now->extradata, std::size_t(now->extradata_size)) != 0)
            return Step::Impossible;
        // Everything the first encoder holds goes out first; the next picture starts the
        // faster one's stream with a key frame.
        avCheck(avcodec_send_frame(video.get(), nullptr), "draining the H.264 encoder");
        retiring = std::make_unique<Retiring>();
        retiring->encoder = std::move(video);
        retiring->thread = std::thread([r = retiring.get()] {
            for (;;) {
                PacketPtr p(av_packet_alloc());
                if (!p) {
                    r->error = "draining the H.264 encoder: out of memory";
                    break;
                }
                const int result = avcodec_receive_packet(r->encoder.get(), p.get());
                if (result == AVERROR_EOF || result == AVERROR(EAGAIN)) break;
                if (result < 0) {
                    r->error = "draining the H.264 encoder: " + avErrorText(result);
                    break;
                }
                r->packets.push_back(std::move(p));
            }
            r->done = true;
        });
        video = std::move(faster);
        return Step::Done;
    }

    // Once the given-up encoder is drained (or at once when `wait`), its packets and then the
    // ones held back go to the file.
    void settleRetiring(bool wait) {
        if (!retiring || (!wait && !retiring->done)) return;
        retiring->thread.join();
        auto done = std::move(retiring);
        if (!done->error.empty()) throw std::runtime_error(done->error);
        for (auto& p : done->packets)
            writeVideo(p.get());
        for (auto& p : heldBack)
            writeVideo(p.get());
        heldBack.clear();
    }

    void writeVideo(AVPacket* p) {
        av_packet_rescale_ts(p, video->time_base, videoStream->time_base);
        p->stream_index = videoStream->index;
        ++videoPackets;
        avCheck(av_interleaved_write_frame(mux, p), "writing " + path);
    }

    void openVideo() {
        video = makeVideoEncoder(format.fasterEncoder);
        AVCodecContext* c = video.get();

        videoStream = notNull(avformat_new_stream(mux, nullptr), "video stream");
        avCheck(avcodec_parameters_from_context(videoStream->codecpar, c),
                "describing the video stream");
        videoStream->time_base = c->time_base;
        videoStream->avg_frame_rate = c->framerate;

        picture.reset(notNull(av_frame_alloc(), "picture"));
        picture->format = c->pix_fmt;
        picture->width = c->width;
        picture->height = c->height;
        picture->colorspace = c->colorspace;
        picture->color_range = c->color_range;
        avCheck(av_frame_get_buffer(picture.get(), 0), "allocating the picture");

        pictureWidth = format.pictureWidth > 0 ? format.pictureWidth : c->width;
        pictureHeight = format.pictureHeight > 0 ? format.pictureHeight : c->height;
        if (pictureWidth < c->width || pictureHeight < c->height)
            throw std::runtime_error("pictures smaller than the coded size");
        const bool scaled = pictureWidth != c->width || pictureHeight != c->height;
        // Scaling down, bilinear filters over the whole footprint of each coded pixel (as
        // sharp as bicubic at these ratios, and cheaper).
        const int filter = scaled ? SWS_BILINEAR : SWS_BICUBIC;
        scale.reset(sws_getContext(pictureWidth, pictureHeight, AV_PIX_FMT_RGBA, c->width,
                                   c->height, AV_PIX_FMT_YUV420P, filter, nullptr, nullptr,
                                   nullptr));
        if (!scale) throw std::runtime_error("creating the RGBA to YUV converter failed");
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(scale.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
        if (scaled) {
            yuvScale.reset(sws_getContext(pictureWidth, pictureHeight, AV_PIX_FMT_YUV420P, c->width,
                                          c->height, AV_PIX_FMT_YUV420P, filter, nullptr, nullptr,
                                          nullptr));
            if (!yuvScale) throw std::runtime_error("creating the YUV scaler failed");
        }
    }

    void openSound() {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec) throw std::runtime_error("no AAC encoder is available in FFmpeg");
        sound.reset(notNull(avcodec_alloc_context3(codec), "AAC encoder"));
        AVCodecContext* c = sound.get();
        // Planar floats: each channel has its own plane, hence one pending vector per channel.
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->sample_rate = format.sampleRate;
        av_channel_layout_default(&c->ch_layout, format.channels);
        c->bit_rate = 64000LL * format.channels;
        c->time_base = AVRational{1, format.sampleRate};
        if (mux->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        avCheck(avcodec_open2(c, codec, nullptr), "opening the AAC encoder");

        soundStream = notNull(avformat_new_stream(mux, nullptr), "sound stream");
        avCheck(avcodec_parameters_from_context(soundStream->codecpar, c),
                "describing the sound stream");
        soundStream->time_base = c->time_base;

        soundFrame.reset(notNull(av_frame_alloc(), "sound frame"));
        soundFrame->format = c->sample_fmt;
        soundFrame->sample_rate = c->sample_rate;
        avCheck(av_channel_layout_copy(&soundFrame->ch_layout, &c->ch_layout), "sound layout");
        // The encoder sets frame_size when it is opened, so the buffer can't be sized earlier.
        soundFrame->nb_samples = c->frame_size;
        avCheck(av_frame_get_buffer(soundFrame.get(), 0), "allocating the sound frame");
        pending.assign(static_cast<std::size_t>(format.channels), {});
    }

    // A write error is latched in the I/O context; surface it where it happened.
    void checkFile(const std::string& what) {
        if (mux->pb && mux->pb->error < 0) avCheck(mux->pb->error, what);
    }

    void drain(AVCodecContext* codec, AVStream* stream, const char* what) {
        for (;;) {
            int result = avcodec_receive_packet(codec, packet.get());
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
            avCheck(result, what);
            if (stream == videoStream) {
                if (retiring) {
                    heldBack.push_back(std::move(packet));
                    packet.reset(notNull(av_packet_alloc(), "packet"));
                } else {
                    writeVideo(packet.get());
                }
                continue;
            }
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            avCheck(av_interleaved_write_frame(mux, packet.get()), "writing " + path);
        }
    }

    void sendPicture(std::int64_t slot) {
        settleRetiring(false);
        picture->pts = slot;
        avCheck(avcodec_send_frame(video.get(), picture.get()), "encoding a picture");
        drain(video.get(), videoStream, "encoding a picture");
        // About a second of encoded pictures per fragment (the encoder gives them out late).
        if (videoPackets - videoPacketsAtCut >= format.frameRate) cut();
    }

    // Needs at least `samples` waiting in every channel, and no more than the encoder's frame
    // size.
    void encodeSound(int samples) {
        AVFrame* f = soundFrame.get();
        // The encoder may still refer to the buffer sent last; this replaces it with a copy in
        // that case.
        avCheck(av_frame_make_writable(f), "sound frame");
        // Set after the call above, which sizes a replacement by the old count. Only the last
        // frame can be shorter.
        f->nb_samples = samples;
        for (int ch = 0; ch < format.channels; ++ch) {
            auto& queue = pending[static_cast<std::size_t>(ch)];
            std::memcpy(f->data[ch], queue.data(),
                        sizeof(float) * static_cast<std::size_t>(samples));
            queue.erase(queue.begin(), queue.begin() + samples);
        }
        // Time is the running sample count: with frames of 1024, the third starts at 2048.
        f->pts = soundPts;
        soundPts += samples;
        avCheck(avcodec_send_frame(sound.get(), f), "encoding sound");
        drain(sound.get(), soundStream, "encoding sound");
    }

    void encodeWholeSoundFrames() {
        const int size = sound->frame_size;
        // 2500 waiting samples at a frame size of 1024 give two frames, and 452 stay for the next
        // call.
        while (static_cast<int>(pending[0].size()) >= size)
            encodeSound(size);
    }

    void cut() {
        // Everything the encoders gave so far goes out now, then the fragment is closed.
        avCheck(av_interleaved_write_frame(mux, nullptr), "writing " + path);
        // With frag_custom the muxer closes a fragment when it gets a null packet here.
        avCheck(av_write_frame(mux, nullptr), "writing a fragment of " + path);
        // The first flush writes only the delayed index; the samples go out with the next one.
        if (fragments == 0) avCheck(av_write_frame(mux, nullptr), "writing a fragment of " + path);
        // Pushes out the buffered bytes first, so that the check below sees their write errors.
        avio_flush(mux->pb);
        checkFile("writing a fragment of " + path);
        videoPacketsAtCut = videoPackets;
        ++fragments;
    }
};

Mp4Writer::Mp4Writer(const std::string& path, const Mp4Format& format)
    : _impl(std::make_unique<Impl>()) {
    _impl->format = format;
    _impl->path = path;
    _impl->open();
}

Mp4Writer::~Mp4Writer() = default;

void Mp4Writer::encodePicture(const std::uint8_t* rgba, int strideBytes, std::int64_t slot) {
    Impl& m = *_impl;
    avCheck(av_frame_make_writable(m.picture.get()), "picture");
    const std::uint8_t* source[1] = {rgba};
    int stride[1] = {strideBytes};
    sws_scale(m.scale.get(), source, stride, 0, m.pictureHeight, m.picture->data,
              m.picture->linesize);
    m.havePicture = true;
    m.sendPicture(slot);
}

void Mp4Writer::encodeYuv420(const std::uint8_t* planes, std::int64_t slot) {
    Impl& m = *_impl;
    avCheck(av_frame_make_writable(m.picture.get()), "picture");
    if (m.yuvScale) {
        const int w = m.pictureWidth, h = m.pictureHeight;
        const std::size_t area = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
        const std::uint8_t* source[3] = {planes, planes + area, planes + area + area / 4};
        int stride[3] = {w, w / 2, w / 2};
        sws_scale(m.yuvScale.get(), source, stride, 0, h, m.picture->data, m.picture->linesize);
        m.havePicture = true;
        m.sendPicture(slot);
        return;
    }
    const std::size_t w = static_cast<std::size_t>(m.format.width);
    const std::size_t h = static_cast<std::size_t>(m.format.height);
    const std::uint8_t* from = planes;
    for (int plane = 0; plane < 3; ++plane) {
        const std::size_t rowBytes = plane ? w / 2 : w, rows = plane ? h / 2 : h;
        std::uint8_t* to = m.picture->data[plane];
        for (std::size_t y = 0; y < rows; ++y, from += rowBytes)
            std::memcpy(to + y * static_cast<std::size_t>(m.picture->linesize[plane]), from,
                        rowBytes);
    }
    m.havePicture = true;
    m.sendPicture(slot);
}

Mp4Writer::Step Mp4Writer::stepDown() {
    return _impl->stepDown();
}

// Skips the conversion and changes only the timestamp; before the first encodePicture the frame
// has no defined content.
void Mp4Writer::repeatPicture(std::int64_t slot) {
    _impl->sendPicture(slot);
}

bool Mp4Writer::hasPicture() const {
    return _impl->havePicture;
}

void Mp4Writer::appendSound(const float* interleaved, std::int64_t frames) {
    Impl& m = *_impl;
    const int channels = m.format.channels;
    for (int ch = 0; ch < channels; ++ch) {
        auto& queue = m.pending[static_cast<std::size_t>(ch)];
        queue.reserve(queue.size() + static_cast<std::size_t>(frames));
        // In stereo, channel 1 takes elements 1, 3, 5 and so on.
        for (std::int64_t i = 0; i < frames; ++i)
            queue.push_back(interleaved[i * channels + ch]);
    }
    m.soundFramesAppended += frames;
    m.encodeWholeSoundFrames();
}

// Silence takes the same way as sound, so later samples keep their place in time.
void Mp4Writer::appendSilence(std::int64_t frames) {
    Impl& m = *_impl;
    for (auto& queue : m.pending)
        queue.resize(queue.size() + static_cast<std::size_t>(frames), 0.0f);
    m.soundFramesAppended += frames;
    m.encodeWholeSoundFrames();
}

std::int64_t Mp4Writer::soundFrames() const {
    return _impl->soundFramesAppended;
}

void Mp4Writer::cutFragment() {
    _impl->cut();
}

int Mp4Writer::fragments() const {
    return _impl->fragments;
}

void Mp4Writer::finish() {
    Impl& m = *_impl;
    if (!m.pending[0].empty()) {
        int rest = static_cast<int>(m.pending[0].size());
        if (!(m.sound->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) {
            for (auto& queue : m.pending)
                queue.resize(static_cast<std::size_t>(m.sound->frame_size), 0.0f);
            rest = m.sound->frame_size;
        }
        m.encodeSound(rest);
    }
    m.settleRetiring(true);
    avCheck(avcodec_send_frame(m.video.get(), nullptr), "draining the H.264 encoder");
    m.drain(m.video.get(), m.videoStream, "draining the H.264 encoder");
    avCheck(avcodec_send_frame(m.sound.get(), nullptr), "draining the AAC encoder");
    m.drain(m.sound.get(), m.soundStream, "draining the AAC encoder");
    m.cut();
    avCheck(av_write_trailer(m.mux), "writing the end of " + m.path);
    m.checkFile("writing the end of " + m.path);
    avCheck(avio_closep(&m.mux->pb), "closing " + m.path);
    avformat_free_context(m.mux);
    m.mux = nullptr;
}

} // namespace engine::detail
