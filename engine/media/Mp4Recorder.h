#pragma once
// Records RGBA pictures and PCM sound into an MP4 file: H.264 (yuv420p) and AAC, encoded on a
// worker thread behind a bounded queue. The file is fragmented while it is written, so a crash or
// kill leaves a file that plays up to its last fragment (one per second); finishing turns it
// into a plain MP4 with its index in front.
//
//     engine::RealtimeClock clock;
//     engine::Mp4Recorder recorder;
//     recorder.start(folder, {.width = w, .height = h});
//     recorder.commitFrame(pixels, w * 4, clock.now());          // every rendered frame
//     recorder.commitAudio(std::span<const float>(mix), clock.now()); // every mixed block
//     std::string path = co_await recorder.finishWriting(); // on the main thread
#include "engine/core/Task.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace engine {

class Mp4Recorder {
public:
    // What the earlier recordings on this device learned about the encoder's pace: the rung
    // the next recording given it starts on. A file keeps one picture size from its first frame
    // to its last (its video track has one sample description, and players set up their decoder
    // from it once), so the picture size is stepped down for the next recording, not in the
    // middle of one:
    //   0: the asked size and the full encoder, made faster mid-recording when it falls behind;
    //   1: the asked size, the faster encoder from the first picture;
    //   2, 3: 2/3 and 1/2 of the asked size (never below 360 lines), the faster encoder.
    // A real-time recording that dropped pictures at the full queue (1 % of its frames or more)
    // moves the next one a rung down; one that never fell behind, with its encoding worker idle
    // most of the time, moves it a rung up. Off-line recordings (waitWhenFull) neither use nor
    // change it. Shared between threads.
    class Pace {
    public:
        static constexpr int Rungs = 4;
        int rung() const { return _rung.load(); }
        void setRung(int rung) { _rung = rung < 0 ? 0 : rung >= Rungs ? Rungs - 1 : rung; }

    private:
        std::atomic<int> _rung{0};
    };

    struct Settings {
        int width = 0; // odd sizes are rounded down to even
        int height = 0;
        int frameRate = 30;
        int audioSampleRate = 48000;
        int audioChannels = 2;               // 1 or 2
        std::int64_t videoBitRate = 5909760; // bit/s
        double keyFrameInterval = 3;         // seconds
        // Pictures waiting for the encoder. When half of them wait, the encoder is made faster
        // (less search, same stream) for the rest of the recording; a picture that still finds
        // the queue full is dropped (and the previous one repeated), unless waitWhenFull, which
        // makes commitFrame wait instead (for off-line rendering, where no frame may be lost,
        // and which keeps the full encoder).
        int queueFrames = 8;
        bool waitWhenFull = false;
        // Learned across recordings (see Pace); none: every recording starts on rung 0.
        std::shared_ptr<Pace> pace = nullptr;
    };

    enum class State { Idle, Recording, Finishing };
    enum class Rows { TopDown, BottomUp };

    // Counts of the current or last recording.
    struct Stats {
        std::int64_t framesCommitted = 0; // pictures taken into the queue
        std::int64_t framesSkipped = 0;   // came for a frame slot that had one (input too fast)
        std::int64_t framesDropped = 0;   // found the queue full (encoder behind)
        std::int64_t framesRepeated = 0;  // slots filled with the previous picture (input slow)
        std::int64_t framesWritten = 0;   // frames in the file
        std::int64_t framesEncoded = 0;   // slots of the file that got a picture of their own
        // The repeated slots by what happened to them (they add up to framesRepeated):
        std::int64_t repeatsNotDrawn = 0;    // no frame was drawn in the slot's time
        std::int64_t repeatsNotReadBack = 0; // drawn, but its picture never reached commit
        std::int64_t repeatsDropped = 0;     // drawn, dropped at the full queue
        std::int64_t repeatsLost = 0;        // queued, but another slot's picture was written
        std::int64_t soundBlocksDropped = 0;
        int encoderSteps = 0;            // times the encoder was made faster because it fell behind
        std::int64_t stepSlot = -1;      // the first slot encoded faster after the step
        std::int64_t firstDropSlot = -1; // the slot of the first picture dropped
        int fragments = 0;               // fragments flushed to the file
        // Where the recording started (Settings::pace): the rung, whether the faster encoder
        // ran from the first picture, and how many size steps below the asked size it codes.
        int rung = 0;
        bool fasterFromStart = false;
        int sizeSteps = 0;
        // Share of the recording's time the encoding worker was not waiting for pictures or
        // sound (conversion, scaling, encoding, writing), once finished.
        double workerBusy = 0;
    };

    struct Result {
        bool ok = false;
        std::string path;  // the file, also when it failed but was left in place
        std::string error; // why it failed
    };
    using FinishHandler = std::function<void(const Result&)>;

    Mp4Recorder();
    // Finishes a recording still running (no handler is called for that) without waiting: the
    // file is completed in the background, so leaving a scene mid-save stalls no frame.
    ~Mp4Recorder();
    Mp4Recorder(const Mp4Recorder&) = delete;
    Mp4Recorder& operator=(const Mp4Recorder&) = delete;

    // Creates `folder` when missing and starts writing "recording_<local time>.mp4" in it. Only
    // while idle. False (and a log line) when the file or the encoders cannot be opened.
    bool start(const std::string& folder, const Settings& settings);

    // One picture of the size given to start (scaled to the encoded size by the worker, when
    // the pace made that smaller), RGBA 8 bits each, rows `strideBytes` apart, and
    // its time in seconds since the recording's clock began. The picture is copied; the call
    // does not wait for the encoder. Pictures are kept to the frame rate: a picture for a slot
    // that has one is skipped, a slot without one repeats the previous picture. Ignored unless
    // recording.
    void commitFrame(const std::uint8_t* rgba, int strideBytes, double time,
                     Rows rows = Rows::TopDown);
    // The same picture already converted: planar YUV 4:2:0 (BT.709, limited range) of the size
    // given to start (rounded down to even), top row first, planes Y (width x height), U, V (half
    // width x half height) one after the other without padding.
    void commitYuv420(const std::uint8_t* planes, double time);

    // Whether a picture drawn at `time` would get a slot of its own, for inputs that must copy a
    // picture before they can commit it (a GPU read-back): false when its slot already has one
    // (or one on its way) or when the queue is full, so the copy is not made. Every call counts
    // a frame drawn for that slot; a true answer holds the slot for the picture.
    bool wantsFrame(double time);

    // Interleaved samples at the recording's rate and channel count; `time` is the first
    // sample's time on the same clock as the pictures. Gaps become silence, overlaps are cut.
    void commitAudio(std::span<const float> interleaved, double time);
    void commitAudio(std::span<const std::int16_t> interleaved, double time);

    // Ends the recording after the last committed picture (or at `endTime`, repeating the last
    // picture up to it) and writes the plain MP4. `done` is called exactly once: on the main
    // thread in a later frame when the recording started under a Runtime (posted to its queue,
    // dropped if the runtime is gone), on the worker thread without one, or at once on this
    // thread when there is nothing to finish. The recorder is idle when `done` runs, so it may
    // start the next recording.
    void finish(FinishHandler done);
    void finish(double endTime, FinishHandler done);

    // The same as a task for the main thread: the full path of the written file, or a failed
    // task (std::runtime_error with the reason). Completes in a later frame; needs the Runtime.
    Task<std::string> finishWriting();
    Task<std::string> finishWriting(double endTime);

    // Waits for the recordings that were still being written when their recorder went away.
    // Also done when the program ends.
    static void waitForUnfinished();

    State state() const;
    bool isRecording() const { return state() == State::Recording; }
    // Of the current or last recording: its file, encoded size, failure and counts.
    std::string path() const;
    int width() const;
    int height() const;
    std::string error() const;
    Stats stats() const;

private:
    struct Session;
    void finishAt(double endTime, bool hasEnd, FinishHandler done);
    Task<std::string> finishTask(double endTime, bool hasEnd);
    std::shared_ptr<Session> _session;
};

} // namespace engine
