#pragma once
// H.264 + AAC encoders and a fragmented MP4 muxer on one file, used by the recorder's worker
// thread only. Every failure throws std::runtime_error naming the step; the file is then left as
// far as it was flushed.
#include <cstdint>
#include <memory>
#include <string>

namespace engine::detail {

struct Mp4Format {
    int width = 0;  // coded size, even
    int height = 0; // even
    // Size of the pictures given to encode (even; 0: the coded size). Larger pictures are
    // scaled down to the coded size as they are converted.
    int pictureWidth = 0;
    int pictureHeight = 0;
    bool fasterEncoder = false; // start with the faster encoder (stepDown is then Impossible)
    int frameRate = 30;
    int sampleRate = 48000;
    int channels = 2;
    std::int64_t videoBitRate = 5909760;
    double keyFrameSeconds = 3;
};

class Mp4Writer {
public:
    Mp4Writer(const std::string& path, const Mp4Format& format);
    ~Mp4Writer();
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    // Converts an RGBA picture of the format's picture size (top row first, rows `strideBytes`
    // apart) and encodes it as output frame `slot`. Slots must increase.
    void encodePicture(const std::uint8_t* rgba, int strideBytes, std::int64_t slot);
    // The same for a picture already converted: YUV 4:2:0 planes of the format's picture size,
    // top row first, one after the other without padding.
    void encodeYuv420(const std::uint8_t* planes, std::int64_t slot);
    // Encodes the last picture again as frame `slot`; needs a picture first.
    void repeatPicture(std::int64_t slot);
    bool hasPicture() const;
    // Once: a faster encoder (less search, same stream headers) for the rest of the file, for
    // when pictures come faster than they are encoded. False when it cannot continue the
    // stream; encoding then goes on as before.
    enum class Step { Done, NotYet, Impossible };
    // NotYet while the current encoder has given out no packet: until then its time stamps'
    // B-frame offset is not settled, and the next encoder's first time stamp could fall behind
    // its last (the muxer refuses that). Impossible: once it has been done, or when the headers
    // would differ.
    Step stepDown();

    // Appends interleaved samples (format's channel count) to the sound track.
    void appendSound(const float* interleaved, std::int64_t frames);
    void appendSilence(std::int64_t frames);
    // Sample frames appended so far: the sound track's length.
    std::int64_t soundFrames() const;

    // Writes what the encoders have given as one fragment and flushes it to the file.
    void cutFragment();
    int fragments() const;

    // Drains both encoders, writes the last fragment and the index, closes the file.
    void finish();

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

} // namespace engine::detail
