// The video codecs, opened when the first recording (or remux) starts: 85 libraries that a run
// which records nothing never loads.
#include "engine/lazy/LazyLibrary.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

using engine::lazy::resolve;

namespace {
// Stands in for the FFmpeg functions the program calls, so that code written against the FFmpeg
// headers links to the definitions here instead of to the libraries. Each forwarder passes one of
// the four library handles and its own name to resolve, keeps the resulting pointer in a
// function-local static, and hands its arguments on unchanged. The lookup therefore happens on a
// forwarder's first call, and C++ makes that initialisation happen once even when threads race.
// The pointer is never refreshed, so a library has to stay loaded once a forwarder has used it.
engine::lazy::Library avcodec{AVCODEC_SONAME};
engine::lazy::Library avformat{AVFORMAT_SONAME};
engine::lazy::Library avutil{AVUTIL_SONAME};
engine::lazy::Library swscale{SWSCALE_SONAME};
} // namespace

namespace engine::lazy {
// One open library is enough for true, so the result does not mean that all four are ready. It
// only queries the handles and calls no forwarder.
bool codecsLoaded() {
    return isOpen(avcodec) || isOpen(avformat) || isOpen(avutil) || isOpen(swscale);
}
} // namespace engine::lazy

extern "C" {

AVPacket* av_packet_alloc() {
    // decltype takes the pointer type from the function itself without calling it, so type and
    // signature cannot drift apart. The name string has no such check: it must be spelled exactly
    // as the library exports it, and the handle must be that of the library that exports it.
    // Packet functions live in avcodec despite their plain av_ prefix.
    static const auto f = resolve<decltype(&av_packet_alloc)>(avcodec, "av_packet_alloc");
    return f();
}
void av_packet_free(AVPacket** a0) {
    static const auto f = resolve<decltype(&av_packet_free)>(avcodec, "av_packet_free");
    f(a0);
}
// Converts the packet's timestamps and duration from the first time base to the second. For
// example, a pts of 3 in 1/30 becomes 1536 in 1/15360, both being 0.1 s.
void av_packet_rescale_ts(AVPacket* a0, AVRational a1, AVRational a2) {
    static const auto f = resolve<decltype(&av_packet_rescale_ts)>(avcodec, "av_packet_rescale_ts");
    f(a0, a1, a2);
}
// Drops the packet's data but keeps the packet itself, so one allocation can serve a whole read or
// encode loop.
void av_packet_unref(AVPacket* a0) {
    static const auto f = resolve<decltype(&av_packet_unref)>(avcodec, "av_packet_unref");
    f(a0);
}
AVCodecContext* avcodec_alloc_context3(const AVCodec* a0) {
    static const auto f =
        resolve<decltype(&avcodec_alloc_context3)>(avcodec, "avcodec_alloc_context3");
    return f(a0);
}
const AVCodec* avcodec_find_encoder(enum AVCodecID a0) {
    static const auto f = resolve<decltype(&avcodec_find_encoder)>(avcodec, "avcodec_find_encoder");
    return f(a0);
}
const AVCodec* avcodec_find_encoder_by_name(const char* a0) {
    static const auto f =
        resolve<decltype(&avcodec_find_encoder_by_name)>(avcodec, "avcodec_find_encoder_by_name");
    return f(a0);
}
void avcodec_free_context(AVCodecContext** a0) {
    static const auto f = resolve<decltype(&avcodec_free_context)>(avcodec, "avcodec_free_context");
    f(a0);
}
// Options are consumed from the dictionary; entries the codec did not recognise are left in it,
// and the caller still has to free it with av_dict_free.
int avcodec_open2(AVCodecContext* a0, const AVCodec* a1, AVDictionary** a2) {
    static const auto f = resolve<decltype(&avcodec_open2)>(avcodec, "avcodec_open2");
    return f(a0, a1, a2);
}
int avcodec_parameters_copy(AVCodecParameters* a0, const AVCodecParameters* a1) {
    static const auto f =
        resolve<decltype(&avcodec_parameters_copy)>(avcodec, "avcodec_parameters_copy");
    return f(a0, a1);
}
int avcodec_parameters_from_context(AVCodecParameters* a0, const AVCodecContext* a1) {
    static const auto f = resolve<decltype(&avcodec_parameters_from_context)>(
        avcodec, "avcodec_parameters_from_context");
    return f(a0, a1);
}
// A negative result is not always a failure: AVERROR(EAGAIN) means the encoder wants another frame
// first, and AVERROR_EOF that it is fully drained.
int avcodec_receive_packet(AVCodecContext* a0, AVPacket* a1) {
    static const auto f =
        resolve<decltype(&avcodec_receive_packet)>(avcodec, "avcodec_receive_packet");
    return f(a0, a1);
}
// A null frame starts draining; the packets still buffered then come out of
// avcodec_receive_packet.
int avcodec_send_frame(AVCodecContext* a0, const AVFrame* a1) {
    static const auto f = resolve<decltype(&avcodec_send_frame)>(avcodec, "avcodec_send_frame");
    return f(a0, a1);
}
// Takes over the packet's reference and may hold the packet back to order streams by dts, whereas
// av_write_frame writes without interleaving and leaves the reference with the caller.
int av_interleaved_write_frame(AVFormatContext* a0, AVPacket* a1) {
    static const auto f =
        resolve<decltype(&av_interleaved_write_frame)>(avformat, "av_interleaved_write_frame");
    return f(a0, a1);
}
int av_read_frame(AVFormatContext* a0, AVPacket* a1) {
    static const auto f = resolve<decltype(&av_read_frame)>(avformat, "av_read_frame");
    return f(a0, a1);
}
int av_write_frame(AVFormatContext* a0, AVPacket* a1) {
    static const auto f = resolve<decltype(&av_write_frame)>(avformat, "av_write_frame");
    return f(a0, a1);
}
int av_write_trailer(AVFormatContext* a0) {
    static const auto f = resolve<decltype(&av_write_trailer)>(avformat, "av_write_trailer");
    return f(a0);
}
int avformat_alloc_output_context2(AVFormatContext** a0, const AVOutputFormat* a1, const char* a2,
                                   const char* a3) {
    static const auto f = resolve<decltype(&avformat_alloc_output_context2)>(
        avformat, "avformat_alloc_output_context2");
    return f(a0, a1, a2, a3);
}
void avformat_close_input(AVFormatContext** a0) {
    static const auto f =
        resolve<decltype(&avformat_close_input)>(avformat, "avformat_close_input");
    f(a0);
}
int avformat_find_stream_info(AVFormatContext* a0, AVDictionary** a1) {
    static const auto f =
        resolve<decltype(&avformat_find_stream_info)>(avformat, "avformat_find_stream_info");
    return f(a0, a1);
}
void avformat_free_context(AVFormatContext* a0) {
    static const auto f =
        resolve<decltype(&avformat_free_context)>(avformat, "avformat_free_context");
    f(a0);
}
AVStream* avformat_new_stream(AVFormatContext* a0, const AVCodec* a1) {
    static const auto f = resolve<decltype(&avformat_new_stream)>(avformat, "avformat_new_stream");
    return f(a0, a1);
}
int avformat_open_input(AVFormatContext** a0, const char* a1, const AVInputFormat* a2,
                        AVDictionary** a3) {
    static const auto f = resolve<decltype(&avformat_open_input)>(avformat, "avformat_open_input");
    return f(a0, a1, a2, a3);
}
// The muxer may replace a stream's time base here, so packet timestamps have to be rescaled to the
// value found after this call.
int avformat_write_header(AVFormatContext* a0, AVDictionary** a1) {
    static const auto f =
        resolve<decltype(&avformat_write_header)>(avformat, "avformat_write_header");
    return f(a0, a1);
}
int avio_closep(AVIOContext** a0) {
    static const auto f = resolve<decltype(&avio_closep)>(avformat, "avio_closep");
    return f(a0);
}
void avio_flush(AVIOContext* a0) {
    static const auto f = resolve<decltype(&avio_flush)>(avformat, "avio_flush");
    f(a0);
}
int avio_open(AVIOContext** a0, const char* a1, int a2) {
    static const auto f = resolve<decltype(&avio_open)>(avformat, "avio_open");
    return f(a0, a1, a2);
}
int av_channel_layout_copy(AVChannelLayout* a0, const AVChannelLayout* a1) {
    static const auto f =
        resolve<decltype(&av_channel_layout_copy)>(avutil, "av_channel_layout_copy");
    return f(a0, a1);
}
void av_channel_layout_default(AVChannelLayout* a0, int a1) {
    static const auto f =
        resolve<decltype(&av_channel_layout_default)>(avutil, "av_channel_layout_default");
    f(a0, a1);
}
void av_dict_free(AVDictionary** a0) {
    static const auto f = resolve<decltype(&av_dict_free)>(avutil, "av_dict_free");
    f(a0);
}
int av_dict_set(AVDictionary** a0, const char* a1, const char* a2, int a3) {
    static const auto f = resolve<decltype(&av_dict_set)>(avutil, "av_dict_set");
    return f(a0, a1, a2, a3);
}
AVFrame* av_frame_alloc() {
    static const auto f = resolve<decltype(&av_frame_alloc)>(avutil, "av_frame_alloc");
    return f();
}
void av_frame_free(AVFrame** a0) {
    static const auto f = resolve<decltype(&av_frame_free)>(avutil, "av_frame_free");
    f(a0);
}
int av_frame_get_buffer(AVFrame* a0, int a1) {
    static const auto f = resolve<decltype(&av_frame_get_buffer)>(avutil, "av_frame_get_buffer");
    return f(a0, a1);
}
// Copies the frame's data if its buffers are shared. An encoder can still hold a reference to a
// frame sent earlier, so call this before drawing into the same frame again.
int av_frame_make_writable(AVFrame* a0) {
    static const auto f =
        resolve<decltype(&av_frame_make_writable)>(avutil, "av_frame_make_writable");
    return f(a0);
}
void av_log_set_level(int a0) {
    static const auto f = resolve<decltype(&av_log_set_level)>(avutil, "av_log_set_level");
    f(a0);
}
int av_opt_set(void* a0, const char* a1, const char* a2, int a3) {
    static const auto f = resolve<decltype(&av_opt_set)>(avutil, "av_opt_set");
    return f(a0, a1, a2, a3);
}
int av_strerror(int a0, char* a1, size_t a2) {
    static const auto f = resolve<decltype(&av_strerror)>(avutil, "av_strerror");
    return f(a0, a1, a2);
}
// Takes the pointer by value, unlike the av_*_free functions here, so the caller's own pointer is
// not cleared.
void sws_freeContext(struct SwsContext* a0) {
    static const auto f = resolve<decltype(&sws_freeContext)>(swscale, "sws_freeContext");
    f(a0);
}
// The table belongs to swscale and must not be freed; it is in the form sws_setColorspaceDetails
// takes.
const int* sws_getCoefficients(int a0) {
    static const auto f = resolve<decltype(&sws_getCoefficients)>(swscale, "sws_getCoefficients");
    return f(a0);
}
struct SwsContext* sws_getContext(int a0, int a1, enum AVPixelFormat a2, int a3, int a4,
                                  enum AVPixelFormat a5, int a6, SwsFilter* a7, SwsFilter* a8,
                                  const double* a9) {
    static const auto f = resolve<decltype(&sws_getContext)>(swscale, "sws_getContext");
    return f(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9);
}
// The two plain integers are the first row and the height of the source slice, so a whole 720-row
// picture passes 0 and 720.
int sws_scale(struct SwsContext* a0, const uint8_t* const a1[], const int a2[], int a3, int a4,
              uint8_t* const a5[], const int a6[]) {
    static const auto f = resolve<decltype(&sws_scale)>(swscale, "sws_scale");
    return f(a0, a1, a2, a3, a4, a5, a6);
}
// The last three arguments are brightness, contrast and saturation in 16.16 fixed point: neutral
// is 0, 65536 and 65536. A negative result means the conversion does not support these settings.
int sws_setColorspaceDetails(struct SwsContext* a0, const int a1[4], int a2, const int a3[4],
                             int a4, int a5, int a6, int a7) {
    static const auto f =
        resolve<decltype(&sws_setColorspaceDetails)>(swscale, "sws_setColorspaceDetails");
    return f(a0, a1, a2, a3, a4, a5, a6, a7);
}

} // extern "C"
