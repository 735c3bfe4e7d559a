#include "engine/media/Mp4Recorder.h"

#include "engine/core/Log.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/Runtime.h"
#include "engine/media/detail/AudioTimeline.h"
#include "engine/media/detail/Mp4Writer.h"
#include "engine/media/detail/RecordingName.h"
#include "engine/media/detail/Remux.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {
namespace {

std::string sizeText(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// Sound that runs this far behind the pictures is taken as missing and filled with silence, so
// the sound track keeps up in the fragments when no sound comes in.
constexpr double MaxSoundLagSeconds = 1.0;
// Sound ahead of the pictures waits for them, up to this much; more is written anyway.
constexpr double MaxSoundLeadSeconds = 5.0;
// Timing offsets up to this are jitter, not gaps (well under what viewers notice as lip-sync).
constexpr double SoundToleranceSeconds = 0.04;
// Sound waiting for the worker; more is dropped.
constexpr double MaxQueuedSoundSeconds = 2.0;
} // namespace

struct Mp4Recorder::Session {
    // Fixed at start.
    Settings settings;
    detail::Mp4Format format;
    int inputWidth = 0;
    int inputHeight = 0;
    int pictureWidth = 0; // the input rounded down to even: what the queue holds
    int pictureHeight = 0;
    int rung = 0; // where the pace put this recording
    std::string path;
    std::unique_ptr<detail::Mp4Writer> writer; // worker only, after start

    struct Item {
        bool picture = false;
        bool yuv = false; // pixels are YUV 4:2:0 planes, else RGBA
        std::int64_t slot = 0;
        std::vector<std::uint8_t> pixels; // tight, top-down, picture size
        std::vector<float> samples;       // interleaved
        double time = 0;
    };

    mutable std::mutex mutex;
    std::condition_variable wake; // worker: items or finish
    std::condition_variable room; // waiting committers
    std::deque<Item> queue;
    std::vector<std::vector<std::uint8_t>> freePictures;
    int queuedPictures = 0;
    std::int64_t queuedSoundFrames = 0;
    std::int64_t lastCommittedSlot = -1;
    std::int64_t lastHeldSlot = -1; // promised to a picture on its way (wantsFrame)
    // Slots whose pictures are on their way (copies arrive in order, a frame or two late), each
    // holding a queue place in real-time recordings: a copy that was started always finds room,
    // and a full queue turns frames away before they are copied.
    std::deque<std::int64_t> held;
    // Pictures in the queue or being copied into it, without the places held for copies still
    // on the GPU: those are bounded by the read-back's few buffers, and count once they arrive.
    int waitingPictures() const { return queuedPictures - static_cast<int>(held.size()); }
    // Places held for pictures before `slot` are given back: those copies are not coming.
    void releaseHeldBefore(std::int64_t slot) {
        while (!held.empty() && held.front() < slot) {
            held.pop_front();
            --queuedPictures;
        }
    }
    // What happened in every frame slot, for the counts: a drawn frame, one held for a
    // picture, its picture committed or dropped at the queue, the slot encoded or repeated.
    enum Fate : std::uint8_t { Drawn = 1, Committed = 2, Dropped = 4, Encoded = 8, Repeated = 16 };
    std::vector<std::uint8_t> fates;
    void mark(std::int64_t slot, std::uint8_t fate) {
        if (slot < 0) return;
        if (static_cast<std::size_t>(slot) >= fates.size())
            fates.resize(static_cast<std::size_t>(slot) + 1 + 256, 0);
        fates[static_cast<std::size_t>(slot)] |= fate;
    }
    // Takes a queue place for a picture of `slot` (false: skipped or dropped, and counted).
    bool reserve(std::unique_lock<std::mutex>& lock, std::int64_t slot,
                 std::vector<std::uint8_t>& pixels);
    void push(std::int64_t slot, bool yuv, std::vector<std::uint8_t> pixels, double time);
    void noteDropped(std::unique_lock<std::mutex>& lock, std::int64_t slot);
    bool finishRequested = false;
    bool hasEnd = false;
    double endTime = 0;
    FinishHandler done;
    // Where finish handlers run: the main thread of the runtime the recording started under.
    MainThreadQueueHandle mainThread;
    bool errorReported = false; // a failure reaches exactly one finish handler
    bool warnedDropping = false;
    std::string error;
    Stats stats;
    std::atomic<State> state{State::Idle};
    std::thread worker;

    // Worker state.
    bool steppedDown = false;
    bool everBehind = false;
    double workerBusy = 0; // share of the recording's time, set when the queue is done
    // Worker state.
    std::int64_t lastSlot = -1;
    // Kept apart from the writer because fail() needs the count after it has destroyed the writer.
    int fragments = 0;            // complete fragments in the file
    std::vector<float> heldSound; // placed on the track, not yet given to the writer

    // Works from the total slot count and multiplies before dividing, so rounding never adds up:
    // at 44100 Hz and 24 fps one slot gives 1837 frames (1837.5 cut) but two give 3675.
    std::int64_t soundFramesForSlots(std::int64_t slots) const {
        return slots * format.sampleRate / format.frameRate;
    }
    std::int64_t heldFrames() const {
        return static_cast<std::int64_t>(heldSound.size()) / format.channels;
    }

    void run();
    void stepDown(std::int64_t slot);
    void handle(Item& item);
    void encodeUpTo(std::int64_t slot, const Item* picture);
    void releaseSound(std::int64_t upToFrame);
    void padSound(std::int64_t toFrame);
    Result complete();
    void learnPace(const Stats& final);
    void fail(const std::string& what);
    void deliver(FinishHandler handler, Result result);
};

void Mp4Recorder::Session::deliver(FinishHandler handler, Result result) {
    if (!handler) return;
    if (!mainThread) {
        handler(result); // no frame loop to hand it to (tools, benchmarks)
        return;
    }
    mainThread->post(
        [handler = std::move(handler), result = std::move(result)] { handler(result); });
}

void Mp4Recorder::Session::run() {
    using Clock = std::chrono::steady_clock;
    const auto began = Clock::now();
    Clock::duration waited{};
    for (;;) {
        Item item;
        bool behind = false;
        {
            std::unique_lock lock(mutex);
            const auto waitFrom = Clock::now();
            wake.wait(lock, [&] { return !queue.empty() || finishRequested; });
            waited += Clock::now() - waitFrom;
            if (queue.empty()) {
                const double total = std::chrono::duration<double>(Clock::now() - began).count();
                workerBusy =
                    total > 0 ? 1.0 - std::chrono::duration<double>(waited).count() / total : 0;
                break;
            }
            item = std::move(queue.front());
            queue.pop_front();
            if (item.picture) {
                --queuedPictures;
                // Pictures pile up: the encoder cannot keep the frame rate (places held for
                // copies still on the GPU are not pictures waiting). Off-line recordings
                // (waitWhenFull) lose nothing by waiting and keep the full encoder.
                behind = waitingPictures() >= std::max(2, settings.queueFrames / 2);
                everBehind = everBehind || behind;
                behind = behind && !settings.waitWhenFull && !steppedDown;
            } else
                queuedSoundFrames -=
                    static_cast<std::int64_t>(item.samples.size()) / format.channels;
        }
        room.notify_all();
        try {
            if (behind) stepDown(item.slot);
            handle(item);
        } catch (const std::exception& e) {
            fail(e.what());
            return;
        }
        if (item.picture) {
            std::lock_guard lock(mutex);
            freePictures.push_back(std::move(item.pixels));
        }
    }
    Result result;
    try {
        result = complete();
    } catch (const std::exception& e) {
        fail(e.what());
        return;
    }
    FinishHandler handler;
    {
        std::lock_guard lock(mutex);
        handler = std::move(done);
        state = State::Idle;
    }
    room.notify_all();
    deliver(std::move(handler), std::move(result));
}

// Once per recording, rather than dropping pictures: a faster encoder for the rest of it.
void Mp4Recorder::Session::stepDown(std::int64_t slot) {
    const auto began = std::chrono::steady_clock::now();
    const auto step = writer->stepDown();
    if (step == detail::Mp4Writer::Step::NotYet) return; // asked again with the next picture
    steppedDown = true;
    if (step == detail::Mp4Writer::Step::Impossible) {
        Log::warning("Mp4Recorder: the encoder is behind and cannot be made faster");
        return;
    }
    {
        std::lock_guard lock(mutex);
        ++stats.encoderSteps;
        stats.stepSlot = slot;
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - began);
    Log::info("Mp4Recorder: the encoder is behind; encoding faster for the rest of the recording "
              "(the switch took " +
              std::to_string(took.count()) + " ms)");
}

void Mp4Recorder::Session::handle(Item& item) {
    if (item.picture) {
        encodeUpTo(item.slot, &item);
        return;
    }
    const int channels = format.channels;
    std::int64_t frames = static_cast<std::int64_t>(item.samples.size()) / channels;
    // Where the next sample would land on the track: frames already written plus those still held.
    std::int64_t placed = writer->soundFrames() + heldFrames();
    // Where the block belongs by its own time. At 48000 Hz a block at 1.5 s starts at frame 72000,
    // and the tolerance is 1920 frames.
    std::int64_t start = std::llround(item.time * format.sampleRate);
    auto tolerance = static_cast<std::int64_t>(SoundToleranceSeconds * format.sampleRate);
    auto placement = detail::placeAudio(placed, start, frames, tolerance);
    // Silence goes in first, then the block without its first `skip` frames. Both counts are in
    // frames, hence the factor of channels.
    heldSound.resize(
        heldSound.size() + static_cast<std::size_t>(placement.silenceBefore * channels), 0.0f);
    heldSound.insert(heldSound.end(), item.samples.begin() + placement.skip * channels,
                     item.samples.end());
    // Sound is released only up to the end of the last encoded slot. Before the first picture that
    // end is frame 0, so sound is held until a picture comes or the lead limit is passed.
    releaseSound(soundFramesForSlots(lastSlot + 1));
}

// Writes frame slots lastSlot+1 .. slot: the new picture at `slot` (when given), the previous
// picture repeated before it. The first picture also covers the slots before it.
void Mp4Recorder::Session::encodeUpTo(std::int64_t slot, const Item* picture) {
    const int stride = pictureWidth * 4;
    auto encode = [&](std::int64_t at) {
        if (picture->yuv)
            writer->encodeYuv420(picture->pixels.data(), at);
        else
            writer->encodePicture(picture->pixels.data(), stride, at);
    };
    std::int64_t repeated = 0;
    // The first picture also stands in for the slots before it: those count as repeats.
    const std::int64_t from = writer->hasPicture() ? lastSlot + 1 : 0;
    if (picture && !writer->hasPicture()) {
        encode(0);
        for (std::int64_t s = 1; s <= slot; ++s, ++repeated)
            writer->repeatPicture(s);
    } else {
        for (std::int64_t s = lastSlot + 1; s < slot + (picture ? 0 : 1); ++s, ++repeated)
            writer->repeatPicture(s);
        if (picture) encode(slot);
    }
    lastSlot = slot;
    {
        std::lock_guard lock(mutex);
        for (std::int64_t s = from; s < slot; ++s)
            mark(s, Repeated);
        mark(slot, picture ? Encoded : Repeated);
        stats.framesRepeated += repeated;
        stats.framesWritten = lastSlot + 1;
        stats.fragments = fragments = writer->fragments();
    }
    std::int64_t videoFrames = soundFramesForSlots(lastSlot + 1);
    padSound(videoFrames - static_cast<std::int64_t>(MaxSoundLagSeconds * format.sampleRate));
    releaseSound(videoFrames);
}

// Counts held sound as present and does nothing when the track already reaches `toFrame`, so it
// never shortens it.
void Mp4Recorder::Session::padSound(std::int64_t toFrame) {
    std::int64_t missing = toFrame - (writer->soundFrames() + heldFrames());
    if (missing > 0)
        heldSound.resize(heldSound.size() + static_cast<std::size_t>(missing * format.channels),
                         0.0f);
}

void Mp4Recorder::Session::releaseSound(std::int64_t upToFrame) {
    std::int64_t room = upToFrame - writer->soundFrames();
    // Keeps heldSound bounded when pictures stop coming: above 5 s, which is 240000 frames at
    // 48000 Hz, everything held is written. After that the written sound can be ahead of the
    // pictures, `room` turns negative and nothing more is released until they catch up or the
    // limit is passed again.
    if (heldFrames() > static_cast<std::int64_t>(MaxSoundLeadSeconds * format.sampleRate))
        room = heldFrames();
    std::int64_t frames = std::min(room, heldFrames());
    if (frames <= 0) return;
    writer->appendSound(heldSound.data(), frames);
    heldSound.erase(heldSound.begin(), heldSound.begin() + frames * format.channels);
}

Mp4Recorder::Result Mp4Recorder::Session::complete() {
    if (!writer->hasPicture()) throw std::runtime_error("no picture was committed");
    std::int64_t endSlot = lastSlot + 1;
    if (hasEnd) endSlot = std::max<std::int64_t>(endSlot, std::llround(endTime * format.frameRate));
    if (endSlot > lastSlot + 1) encodeUpTo(endSlot - 1, nullptr);
    std::int64_t soundEnd = soundFramesForSlots(endSlot);
    padSound(soundEnd);
    releaseSound(soundEnd);
    writer->finish();
    fragments = writer->fragments();
    writer.reset();

    // The plain copy replaces the fragmented file in one rename, so the name never shows a
    // half-written file.
    std::filesystem::path file(path);
    std::string plain = file.parent_path().string();
    plain += "/.";
    plain += file.filename().string();
    plain += ".part";
    try {
        detail::remuxToPlainMp4(path, plain);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(plain, ignored);
        throw;
    }
    std::error_code renameError;
    std::filesystem::rename(plain, path, renameError);
    if (renameError) {
        std::filesystem::remove(plain, renameError);
        throw std::runtime_error("replacing " + path + ": " + renameError.message());
    }

    Stats final;
    {
        std::lock_guard lock(mutex);
        stats.workerBusy = workerBusy;
        final = stats;
    }
    learnPace(final);
    if (final.framesDropped > 0)
        Log::warning("Mp4Recorder: " + std::to_string(final.framesDropped) +
                     " frames dropped because the encoder was behind");
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(endSlot) / format.frameRate);
    Log::info("Mp4Recorder: saved " + path + " (" + std::to_string(endSlot) + " frames, " +
              seconds + " s)");
    return Result{true, path, {}};
}

// What the next recording's start learns from this one (see Pace).
void Mp4Recorder::Session::learnPace(const Stats& final) {
    if (!settings.pace || settings.waitWhenFull) return;
    // Up only with plenty of room: the rung above costs the encoder about 1.5 to 2 times as
    // much (measured in bench/capture).
    constexpr double RoomToStepUp = 0.3;
    const bool dropped =
        final.framesDropped > 0 && final.framesDropped * 100 >= final.framesWritten;
    int next = rung;
    if (dropped)
        next = rung + 1;
    else if (!everBehind && final.workerBusy < RoomToStepUp)
        next = rung - 1;
    settings.pace->setRung(next);
    if (settings.pace->rung() != rung)
        Log::info("Mp4Recorder: the next recording starts on rung " +
                  std::to_string(settings.pace->rung()) + " (this one: " + std::to_string(rung) +
                  (dropped ? ", dropped " + std::to_string(final.framesDropped) + " pictures)"
                           : ", kept up with room)"));
}

void Mp4Recorder::Session::fail(const std::string& what) {
    writer.reset();
    // The fragments written so far play; a file without one holds nothing worth keeping.
    std::error_code ignored;
    bool exists = std::filesystem::exists(path, ignored);
    bool keep = exists && fragments > 0;
    std::string outcome;
    if (keep) {
        outcome = path + " left playable up to its last fragment";
    } else if (exists) {
        std::filesystem::remove(path, ignored);
        outcome = path + " removed";
    } else {
        outcome = path + " is gone";
    }
    std::string text = "recording failed: " + what + "; " + outcome;
    Log::warning("Mp4Recorder: " + text);
    FinishHandler handler;
    {
        std::lock_guard lock(mutex);
        error = text;
        state = State::Idle;
        queue.clear();
        queuedPictures = 0;
        held.clear();
        queuedSoundFrames = 0;
        if (done) {
            handler = std::move(done);
            errorReported = true;
        }
    }
    room.notify_all();
    deliver(std::move(handler), Result{false, keep ? path : std::string(), text});
}

namespace {

// Workers of recordings whose recorder went away while they were still being written: they
// finish in the background (the main thread must not wait for a file to be encoded and
// rewritten) and are joined here, at the latest when the program ends.
struct UnfinishedWorkers {
    std::mutex mutex;
    std::vector<std::thread> threads;
    void adopt(std::thread thread) {
        std::lock_guard lock(mutex);
        threads.push_back(std::move(thread));
    }
    void joinAll() {
        std::vector<std::thread> waiting;
        {
            std::lock_guard lock(mutex);
            waiting.swap(threads);
        }
        for (auto& t : waiting)
            t.join();
    }
    ~UnfinishedWorkers() { joinAll(); }
};

UnfinishedWorkers& unfinishedWorkers() {
    static UnfinishedWorkers workers;
    return workers;
}

// Without a runtime the finish handler runs on the worker, which cannot join itself: it ends
// right after the handler and holds its session until then.
void endWorker(std::thread& worker) {
    // Not joinable when start() was refused, because no thread was launched then.
    if (!worker.joinable()) return;
    if (worker.get_id() == std::this_thread::get_id())
        worker.detach();
    else
        worker.join();
}

} // namespace

void Mp4Recorder::waitForUnfinished() {
    unfinishedWorkers().joinAll();
}

Mp4Recorder::Mp4Recorder() = default;

Mp4Recorder::~Mp4Recorder() {
    if (!_session) return;
    if (state() == State::Recording) finish([](const Result&) {});
    // The worker holds its session; whatever it still has to write, it writes on its own.
    if (_session->worker.joinable()) {
        if (_session->state == State::Idle ||
            _session->worker.get_id() == std::this_thread::get_id())
            endWorker(_session->worker); // done or about to be: nothing to wait for
        else
            unfinishedWorkers().adopt(std::move(_session->worker));
    }
}

bool Mp4Recorder::start(const std::string& folder, const Settings& settings) {
    if (_session && _session->state != State::Idle) {
        Log::warning("Mp4Recorder: start ignored: a recording is still " +
                     std::string(_session->state == State::Recording ? "running" : "finishing"));
        return false;
    }
    if (_session) endWorker(_session->worker);

    auto session = std::make_shared<Session>();
    session->settings = settings;
    session->inputWidth = settings.width;
    session->inputHeight = settings.height;
    session->pictureWidth = settings.width & ~1;
    session->pictureHeight = settings.height & ~1;
    auto& format = session->format;
    format.width = settings.width & ~1;
    format.height = settings.height & ~1;
    // The pace's rung: the faster encoder from the start, then a smaller coded size. The
    // pictures are scaled as they are converted, so the file has that size throughout.
    const int rung = settings.pace && !settings.waitWhenFull ? settings.pace->rung() : 0;
    session->rung = rung;
    session->stats.rung = rung;
    format.fasterEncoder = session->stats.fasterFromStart = rung >= 1;
    for (int steps = std::max(0, rung - 1); steps > 0; --steps) {
        // 2/3, then 1/2 of the asked size; below 360 lines a recording loses too much.
        const int num = steps == 1 ? 2 : 1, den = steps == 1 ? 3 : 2;
        const int w = (format.width * num / den) & ~1, h = (format.height * num / den) & ~1;
        if (std::min(w, h) < 360) continue;
        format.width = w;
        format.height = h;
        session->stats.sizeSteps = steps;
        break;
    }
    format.pictureWidth = session->pictureWidth;
    format.pictureHeight = session->pictureHeight;
    format.frameRate = settings.frameRate;
    format.sampleRate = settings.audioSampleRate;
    format.channels = settings.audioChannels;
    format.videoBitRate = settings.videoBitRate;
    format.keyFrameSeconds = settings.keyFrameInterval;

    auto refuse = [&](const std::string& why) {
        Log::warning("Mp4Recorder: cannot start recording: " + why);
        session->error = why;
        _session = session;
        return false;
    };
    if (format.width < 2 || format.height < 2)
        return refuse("the picture size " + sizeText(settings.width, settings.height) +
                      " is too small (at least 2x2)");
    if (settings.frameRate < 1 || settings.frameRate > 240)
        return refuse("frame rate " + std::to_string(settings.frameRate) + " is outside 1..240");
    if (settings.audioChannels < 1 || settings.audioChannels > 2)
        return refuse(std::to_string(settings.audioChannels) + " sound channels (1 or 2)");
    if (settings.audioSampleRate < 8000 || settings.audioSampleRate > 96000)
        return refuse("sample rate " + std::to_string(settings.audioSampleRate) +
                      " is outside 8000..96000");
    if (settings.queueFrames < 1) return refuse("the queue must hold at least one picture");
    if (session->pictureWidth != settings.width || session->pictureHeight != settings.height)
        Log::info("Mp4Recorder: " + sizeText(settings.width, settings.height) +
                  " is odd; recording " + sizeText(session->pictureWidth, session->pictureHeight) +
                  " (H.264 needs even sizes)");

    std::error_code folderError;
    std::filesystem::create_directories(folder, folderError);
    std::string why;
    auto path = detail::claimRecordingFile(folder, std::chrono::system_clock::now(), why);
    if (!path) return refuse(why);
    session->path = *path;
    try {
        session->writer = std::make_unique<detail::Mp4Writer>(*path, format);
    } catch (const std::exception& e) {
        std::error_code ignored;
        std::filesystem::remove(*path, ignored);
        return refuse(e.what());
    }
    if (Runtime* runtime = Runtime::tryCurrent()) session->mainThread = runtime->mainThreadQueue();
    session->state = State::Recording;
    session->worker = std::thread([session] { session->run(); });
    _session = session;
    std::string pace;
    if (rung > 0)
        pace = " (rung " + std::to_string(rung) + ": faster encoder" +
               (session->stats.sizeSteps > 0
                    ? ", scaled from " + sizeText(session->pictureWidth, session->pictureHeight)
                    : std::string()) +
               ")";
    Log::info("Mp4Recorder: recording " + sizeText(format.width, format.height) + pace + " at " +
              std::to_string(format.frameRate) + " fps to " + *path);
    return true;
}

void Mp4Recorder::Session::noteDropped(std::unique_lock<std::mutex>& lock, std::int64_t slot) {
    ++stats.framesDropped;
    if (stats.firstDropSlot < 0) stats.firstDropSlot = slot;
    mark(slot, Dropped);
    if (warnedDropping) return;
    warnedDropping = true;
    lock.unlock();
    Log::warning("Mp4Recorder: the encoder is behind; dropping frames");
    lock.lock();
}

bool Mp4Recorder::Session::reserve(std::unique_lock<std::mutex>& lock, std::int64_t slot,
                                   std::vector<std::uint8_t>& pixels) {
    mark(slot, Drawn | Committed);
    if (slot <= lastCommittedSlot) {
        ++stats.framesSkipped;
        return false;
    }
    releaseHeldBefore(slot);
    if (!held.empty() && held.front() == slot) {
        held.pop_front(); // the place is this picture's
    } else if (waitingPictures() >= settings.queueFrames) {
        if (!settings.waitWhenFull) {
            noteDropped(lock, slot);
            return false;
        }
        room.wait(lock, [&] {
            return queuedPictures < settings.queueFrames || state != State::Recording;
        });
        if (state != State::Recording) return false;
        ++queuedPictures; // the place is taken now; the copy runs without the lock
    } else {
        ++queuedPictures;
    }
    if (!freePictures.empty()) {
        pixels = std::move(freePictures.back());
        freePictures.pop_back();
    }
    lastCommittedSlot = slot;
    return true;
}

void Mp4Recorder::Session::push(std::int64_t slot, bool yuv, std::vector<std::uint8_t> pixels,
                                double time) {
    {
        std::lock_guard lock(mutex);
        if (state != State::Recording) {
            --queuedPictures;
            return;
        }
        Item item;
        item.picture = true;
        item.yuv = yuv;
        item.slot = slot;
        item.pixels = std::move(pixels);
        item.time = time;
        queue.push_back(std::move(item));
        ++stats.framesCommitted;
    }
    wake.notify_one();
}

void Mp4Recorder::commitFrame(const std::uint8_t* rgba, int strideBytes, double time, Rows rows) {
    Session* s = _session.get();
    if (!s || s->state != State::Recording) return;
    assert(rgba && strideBytes >= s->inputWidth * 4 &&
           "Mp4Recorder::commitFrame(): the picture must be RGBA of the size given to start");
    assert(std::isfinite(time) && "Mp4Recorder::commitFrame(): time must be a number");
    if (!rgba || strideBytes < s->inputWidth * 4 || !std::isfinite(time)) return;
    std::int64_t slot = std::max<std::int64_t>(0, std::llround(time * s->format.frameRate));

    std::vector<std::uint8_t> pixels;
    {
        std::unique_lock lock(s->mutex);
        if (!s->reserve(lock, slot, pixels)) return;
    }

    const int width = s->pictureWidth;
    const int height = s->pictureHeight;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    pixels.resize(rowBytes * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        int sourceRow = rows == Rows::TopDown ? y : s->inputHeight - 1 - y;
        std::memcpy(pixels.data() + rowBytes * static_cast<std::size_t>(y),
                    rgba + static_cast<std::ptrdiff_t>(strideBytes) * sourceRow, rowBytes);
    }
    s->push(slot, false, std::move(pixels), time);
}

void Mp4Recorder::commitYuv420(const std::uint8_t* planes, double time) {
    Session* s = _session.get();
    if (!s || s->state != State::Recording) return;
    assert(planes && std::isfinite(time) && "Mp4Recorder::commitYuv420(): planes and a time");
    if (!planes || !std::isfinite(time)) return;
    std::int64_t slot = std::max<std::int64_t>(0, std::llround(time * s->format.frameRate));
    std::vector<std::uint8_t> pixels;
    {
        std::unique_lock lock(s->mutex);
        if (!s->reserve(lock, slot, pixels)) return;
    }
    const auto area = static_cast<std::size_t>(s->pictureWidth) * s->pictureHeight;
    pixels.resize(area + area / 2);
    std::memcpy(pixels.data(), planes, pixels.size());
    s->push(slot, true, std::move(pixels), time);
}

bool Mp4Recorder::wantsFrame(double time) {
    Session* s = _session.get();
    if (!s || s->state != State::Recording || !std::isfinite(time)) return false;
    std::int64_t slot = std::max<std::int64_t>(0, std::llround(time * s->format.frameRate));
    std::unique_lock lock(s->mutex);
    s->mark(slot, Session::Drawn);
    if (slot <= s->lastCommittedSlot || slot <= s->lastHeldSlot) return false;
    if (s->settings.waitWhenFull) { // the commit waits for room
        s->lastHeldSlot = slot;
        return true;
    }
    if (s->waitingPictures() >= s->settings.queueFrames) {
        // It would be dropped when it arrives: not worth its copy. A later frame of the same
        // slot may still find room.
        s->noteDropped(lock, slot);
        return false;
    }
    s->lastHeldSlot = slot;
    s->held.push_back(slot);
    ++s->queuedPictures;
    return true;
}

void Mp4Recorder::commitAudio(std::span<const float> interleaved, double time) {
    Session* s = _session.get();
    if (!s || s->state != State::Recording || !std::isfinite(time)) return;
    const auto channels = static_cast<std::size_t>(s->format.channels);
    // Whole frames only: 5 stereo samples give 2 frames and the last sample is left out.
    std::size_t frames = interleaved.size() / channels;
    if (frames == 0) return;
    {
        std::lock_guard lock(s->mutex);
        // Sound never waits, even with waitWhenFull: a block that would bring the queue above 2 s
        // (96000 frames at 48000 Hz) is dropped whole and counted.
        if (s->queuedSoundFrames + static_cast<std::int64_t>(frames) >
            static_cast<std::int64_t>(MaxQueuedSoundSeconds * s->format.sampleRate)) {
            ++s->stats.soundBlocksDropped;
            return;
        }
        Session::Item item;
        item.samples.assign(interleaved.begin(), interleaved.begin() + frames * channels);
        item.time = time;
        s->queue.push_back(std::move(item));
        s->queuedSoundFrames += static_cast<std::int64_t>(frames);
    }
    s->wake.notify_one();
}

void Mp4Recorder::commitAudio(std::span<const std::int16_t> interleaved, double time) {
    std::vector<float> samples(interleaved.size());
    // Maps -32768 to -1.0 and 32767 to just under 1.0.
    std::transform(interleaved.begin(), interleaved.end(), samples.begin(),
                   [](std::int16_t v) { return static_cast<float>(v) / 32768.0f; });
    commitAudio(std::span<const float>(samples), time);
}

// Without an end time the movie ends with the slot of the last picture.
void Mp4Recorder::finish(FinishHandler done) {
    finishAt(0, false, std::move(done));
}

void Mp4Recorder::finish(double endTime, FinishHandler done) {
    finishAt(endTime, true, std::move(done));
}

void Mp4Recorder::finishAt(double endTime, bool hasEnd, FinishHandler done) {
    // Held to the end: the worker may end the recording, and a handler start the next one,
    // before this call has woken it.
    std::shared_ptr<Session> held = _session;
    Session* s = held.get();
    Result refused{false, {}, "not recording"};
    if (s) {
        std::unique_lock lock(s->mutex);
        if (s->state == State::Recording) {
            s->state = State::Finishing;
            s->finishRequested = true;
            s->hasEnd = hasEnd && std::isfinite(endTime);
            s->endTime = endTime;
            s->done = std::move(done);
            s->wake.notify_one();
            s->room.notify_all();
            return;
        }
        if (s->state == State::Finishing) {
            refused.error = "already finishing";
        } else if (!s->error.empty() && !s->errorReported) {
            // The recording failed on its own; the finish that follows reports that failure.
            s->errorReported = true;
            refused.error = s->error;
            std::error_code ignored;
            if (std::filesystem::exists(s->path, ignored)) refused.path = s->path;
        }
    }
    if (refused.error == "not recording" || refused.error == "already finishing")
        Log::info("Mp4Recorder: finish ignored: " + refused.error);
    if (done) done(refused);
}

Task<std::string> Mp4Recorder::finishWriting() {
    return finishTask(0, false);
}

Task<std::string> Mp4Recorder::finishWriting(double endTime) {
    return finishTask(endTime, true);
}

// Wraps finishAt() in a task: the handler holds a copy of the source and completes it with the
// path or a runtime_error. On a refused finish that happens before the task is even returned.
Task<std::string> Mp4Recorder::finishTask(double endTime, bool hasEnd) {
    assert(Runtime::tryCurrent() &&
           "Mp4Recorder::finishWriting(): tasks complete through the Runtime; without one, use "
           "finish() with a handler");
    TaskSource<std::string> source;
    finishAt(endTime, hasEnd, [source](const Result& result) {
        if (result.ok)
            source.setResult(result.path);
        else
            source.setError(std::make_exception_ptr(std::runtime_error(result.error)));
    });
    return source.task();
}

Mp4Recorder::State Mp4Recorder::state() const {
    return _session ? _session->state.load() : State::Idle;
}

// Stays readable after the recording ends, until the next start(), even if a failure removed the
// file.
std::string Mp4Recorder::path() const {
    return _session ? _session->path : std::string();
}

// The encoded width, which is one less than the width given to start() when that was odd.
int Mp4Recorder::width() const {
    return _session ? _session->format.width : 0;
}

int Mp4Recorder::height() const {
    return _session ? _session->format.height : 0;
}

std::string Mp4Recorder::error() const {
    if (!_session) return {};
    std::lock_guard lock(_session->mutex);
    return _session->error;
}

Mp4Recorder::Stats Mp4Recorder::stats() const {
    if (!_session) return {};
    std::lock_guard lock(_session->mutex);
    Stats stats = _session->stats;
    const auto& fates = _session->fates;
    const auto written = std::min(fates.size(), static_cast<std::size_t>(stats.framesWritten));
    for (std::size_t i = 0; i < written; ++i) {
        const std::uint8_t f = fates[i];
        if (f & Session::Encoded)
            ++stats.framesEncoded;
        else if (f & Session::Dropped)
            ++stats.repeatsDropped;
        else if (f & Session::Committed)
            ++stats.repeatsLost;
        else if (f & Session::Drawn)
            ++stats.repeatsNotReadBack;
        else
            ++stats.repeatsNotDrawn;
    }
    return stats;
}

} // namespace engine
