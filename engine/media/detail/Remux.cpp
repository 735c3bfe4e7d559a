/*
 * Copies the encoded video and audio packets of one file into a new MP4 with its index in front,
 * without encoding anything again. Streams are matched through a map, and each packet gets the
 * target's stream number and time base on its way. Input and Output release their contexts when a
 * step throws; a target begun by then stays on disk, incomplete.
 */
#include "engine/media/detail/Remux.h"

#include "engine/media/detail/AvError.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <memory>
#include <vector>

namespace engine::detail {
namespace {

struct Input {
    AVFormatContext* context = nullptr;
    ~Input() { avformat_close_input(&context); }
};

struct Output {
    AVFormatContext* context = nullptr;
    ~Output() {
        if (!context) return;
        // Still open only when the copy was abandoned; the normal path closes it itself to check
        // the result.
        if (context->pb) avio_closep(&context->pb);
        avformat_free_context(context);
    }
};

struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

} // namespace

void remuxToPlainMp4(const std::string& source, const std::string& target) {
    Input in;
    avCheck(avformat_open_input(&in.context, source.c_str(), nullptr, nullptr),
            "reading " + source);
    avCheck(avformat_find_stream_info(in.context, nullptr), "reading " + source);

    Output out;
    avCheck(avformat_alloc_output_context2(&out.context, nullptr, "mp4", target.c_str()),
            "creating the MP4 muxer");
    // Source stream number to target number, -1 for streams left out. If the source held data,
    // video and audio, the map would be -1, 0, 1.
    std::vector<int> streamMap(in.context->nb_streams, -1);
    for (unsigned i = 0; i < in.context->nb_streams; ++i) {
        AVStream* from = in.context->streams[i];
        AVMediaType type = from->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) continue;
        AVStream* to = avformat_new_stream(out.context, nullptr);
        if (!to) throw std::runtime_error("remuxing " + source + ": out of memory");
        avCheck(avcodec_parameters_copy(to->codecpar, from->codecpar), "remuxing " + source);
        // Zero lets the MP4 muxer choose its own tag; the source's may not suit it.
        to->codecpar->codec_tag = 0;
        to->time_base = from->time_base;
        to->avg_frame_rate = from->avg_frame_rate;
        streamMap[i] = to->index;
    }
    avCheck(avio_open(&out.context->pb, target.c_str(), AVIO_FLAG_WRITE), "creating " + target);
    AVDictionary* options = nullptr;
    // The muxer moves the index to the front while writing the trailer, which needs a second pass
    // over the file.
    av_dict_set(&options, "movflags", "+faststart", 0);
    int result = avformat_write_header(out.context, &options);
    av_dict_free(&options);
    avCheck(result, "writing " + target);

    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    for (;;) {
        result = av_read_frame(in.context, packet.get());
        if (result == AVERROR_EOF) break;
        avCheck(result, "reading " + source);
        int index = packet->stream_index;
        if (index < 0 || index >= static_cast<int>(streamMap.size()) || streamMap[index] < 0) {
            av_packet_unref(packet.get());
            continue;
        }
        AVStream* to = out.context->streams[streamMap[index]];
        // Needed although the time base was copied above, because writing the header may have
        // changed the target's.
        av_packet_rescale_ts(packet.get(), in.context->streams[index]->time_base, to->time_base);
        packet->stream_index = to->index;
        // The byte position belongs to the source; -1 marks it unknown.
        packet->pos = -1;
        avCheck(av_interleaved_write_frame(out.context, packet.get()), "writing " + target);
    }
    avCheck(av_write_trailer(out.context), "writing " + target);
    // Catches a write failure kept in the I/O context.
    if (out.context->pb->error < 0) avCheck(out.context->pb->error, "writing " + target);
    avCheck(avio_closep(&out.context->pb), "closing " + target);
}

} // namespace engine::detail
