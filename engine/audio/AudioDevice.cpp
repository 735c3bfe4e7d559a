/*
 * Plays and mixes sound through OpenAL, on the speakers, on a loopback device that renders into
 * memory, or on a silent one when neither opens. The device's state owns the context and a cache
 * of clip buffers, and is handed to each voice created. OpenAL calls act on the current context,
 * so the state binds itself before making them. advanceTo() turns clock time into a number of
 * sample frames, and render() moves the position on, fills the block and passes it to the readers.
 */
#include "engine/audio/AudioDevice.h"

#include "engine/audio/AudioVoice.h"
#include "engine/audio/SoundClip.h"
#include "engine/audio/detail/AudioDeviceState.h"
#include "engine/core/Log.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>

namespace engine {
namespace detail {
namespace {

// The state whose context was made current last, which lets bind() skip needless switches. It
// stays true only if contexts are switched through bind() and the destructor.
AudioDeviceState* g_bound = nullptr;

} // namespace

// The order matters: buffers are deleted while their context is current, the context is released
// before it is destroyed, and the device closes last. Clearing g_bound keeps a later state at the
// same address from being taken for bound.
AudioDeviceState::~AudioDeviceState() {
    if (!context) return;
    bind();
    for (auto& [key, buffer] : buffers)
        alDeleteBuffers(1, &buffer.id);
    alcMakeContextCurrent(nullptr);
    g_bound = nullptr;
    alcDestroyContext(context);
    alcCloseDevice(device);
}

void AudioDeviceState::bind() {
    if (g_bound == this) return;
    alcMakeContextCurrent(context);
    g_bound = this;
}

// Returns the clip's buffer, uploading it on first use. 0 means silence: no clip, an empty one, no
// mixer, too much data or a failed upload.
ALuint AudioDeviceState::bufferFor(const std::shared_ptr<const SoundClip>& clip) {
    if (!clip || clip->empty() || !hasMixer()) return 0;
    bind();
    // Buffers of clips nobody holds any more go; no source can still use them.
    for (auto it = buffers.begin(); it != buffers.end();) {
        if (it->second.clip.expired()) {
            alDeleteBuffers(1, &it->second.id);
            it = buffers.erase(it);
        } else {
            ++it;
        }
    }
    // Keys are clip addresses, and a new clip may get the address of a freed one. The sweep above
    // has to come first, or this lookup could return the old clip's sound.
    auto found = buffers.find(clip.get());
    if (found != buffers.end()) return found->second.id;

    const auto& samples = clip->samples();
    std::vector<short> pcm16;
    const void* data = samples.data();
    std::size_t bytes = samples.size() * sizeof(float);
    ALenum format = clip->channels() == 2 ? AL_FORMAT_STEREO_FLOAT32 : AL_FORMAT_MONO_FLOAT32;
    // Without float support the samples become 16-bit: 0.5 turns into 16384, and 1.5 is clamped to
    // 32767 instead of overflowing. pcm16 is declared outside this block because data points into
    // it until the upload.
    if (!floatBuffers) {
        pcm16.resize(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i)
            pcm16[i] = short(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
        data = pcm16.data();
        bytes = pcm16.size() * sizeof(short);
        format = clip->channels() == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
    }
    // alBufferData() takes the size as a 32-bit signed integer.
    if (bytes > std::size_t(INT_MAX)) {
        Log::warning("Sound clip \"" + clip->name() + "\" is too large to play; it stays silent");
        return 0;
    }
    ALuint id = 0;
    // Reading the error clears it, so the check below sees only what these two calls caused.
    alGetError();
    alGenBuffers(1, &id);
    alBufferData(id, format, data, ALsizei(bytes), clip->sampleRate());
    if (alGetError() != AL_NO_ERROR) {
        if (id) alDeleteBuffers(1, &id);
        Log::warning("Sound clip \"" + clip->name() + "\" cannot be played; it stays silent");
        return 0;
    }
    // The entry does not keep the clip alive; once its last owner lets go, the sweep removes the
    // buffer.
    buffers[clip.get()] = {clip, id};
    return id;
}

// Returns 0 when no source can be had, with one warning per device state rather than one per
// voice.
ALuint AudioDeviceState::newSource() {
    if (!hasMixer()) return 0;
    bind();
    ALuint id = 0;
    alGetError();
    alGenSources(1, &id);
    if (alGetError() != AL_NO_ERROR) {
        if (!warnedNoSource)
            Log::warning("Audio: no free voice on the device; further voices stay silent");
        warnedNoSource = true;
        return 0;
    }
    // Pins the source to the listener and turns distance attenuation off, so position does not
    // colour the sound.
    alSourcei(id, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(id, AL_POSITION, 0, 0, 0);
    alSourcef(id, AL_ROLLOFF_FACTOR, 0);
    if (directChannels) alSourcei(id, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    return id;
}

void AudioDeviceState::applyListener() {
    if (!hasMixer()) return;
    bind();
    // Muting sets only the gain; the stored volume survives and returns on unmuting.
    alListenerf(AL_GAIN, listenerMuted ? 0.0f : listenerVolume);
}

} // namespace detail

namespace {

// Takes over the device: it is closed here if no context can be made, so callers must not close it
// after a nullptr.
std::shared_ptr<detail::AudioDeviceState> withContext(AudioOutput output, ALCdevice* device,
                                                      const ALCint* attributes) {
    ALCcontext* context = alcCreateContext(device, attributes);
    if (!context) {
        alcCloseDevice(device);
        return nullptr;
    }
    auto state = std::make_shared<detail::AudioDeviceState>();
    state->output = output;
    state->device = device;
    state->context = context;
    // The extension queries and the distance model below need this context to be current.
    state->bind();
    state->floatBuffers = alIsExtensionPresent("AL_EXT_FLOAT32");
    state->directChannels = alIsExtensionPresent("AL_SOFT_direct_channels");
    alDistanceModel(AL_NONE);
    return state;
}

std::shared_ptr<detail::AudioDeviceState> nullState() {
    return std::make_shared<detail::AudioDeviceState>();
}

} // namespace

AudioDevice::AudioDevice(std::shared_ptr<detail::AudioDeviceState> state)
    : _state(std::move(state)) {}

AudioDevice::~AudioDevice() = default;

std::unique_ptr<AudioDevice> AudioDevice::openSpeakers(std::string_view name) {
    // A string_view need not end in a zero byte, which alcOpenDevice() relies on.
    std::string wanted(name);
    ALCdevice* device = alcOpenDevice(wanted.empty() ? nullptr : wanted.c_str());
    auto state = device ? withContext(AudioOutput::Speakers, device, nullptr) : nullptr;
    if (!state) {
        Log::warning("No audio device (\"" + (wanted.empty() ? std::string("default") : wanted) +
                     "\"): the app runs silent");
        state = nullState();
    }
    return std::unique_ptr<AudioDevice>(new AudioDevice(std::move(state)));
}

std::unique_ptr<AudioDevice> AudioDevice::openLoopback() {
    std::shared_ptr<detail::AudioDeviceState> state;
    if (alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
        auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
            alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        auto supported = reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(
            alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
        auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
            alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        // The device is opened only if all three extension functions were found.
        ALCdevice* device = open && supported && render ? open(nullptr) : nullptr;
        if (device && supported(device, Rate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT)) {
            // No HRTF and no limiter: the rendered samples are the plain sum of the voices.
            const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                         ALC_STEREO_SOFT,
                                         ALC_FORMAT_TYPE_SOFT,
                                         ALC_FLOAT_SOFT,
                                         ALC_FREQUENCY,
                                         Rate,
                                         ALC_HRTF_SOFT,
                                         ALC_FALSE,
                                         ALC_OUTPUT_LIMITER_SOFT,
                                         ALC_FALSE,
                                         0};
            state = withContext(AudioOutput::Loopback, device, attributes);
            if (state) state->renderSamples = render;
        } else if (device) {
            // Closes a device that opened but cannot render stereo float at Rate; withContext()
            // sees to its own failures.
            alcCloseDevice(device);
        }
    }
    if (!state) {
        Log::warning("No loopback audio device: the mix stays silent");
        state = nullState();
    }
    return std::unique_ptr<AudioDevice>(new AudioDevice(std::move(state)));
}

std::unique_ptr<AudioDevice> AudioDevice::openNull() {
    return std::unique_ptr<AudioDevice>(new AudioDevice(nullState()));
}

AudioOutput AudioDevice::output() const {
    return _state->output;
}

std::unique_ptr<AudioVoice> AudioDevice::createVoice() {
    // A source id of 0 still makes a voice, so callers get an object even when the device has none
    // free.
    return std::unique_ptr<AudioVoice>(new AudioVoice(_state, _state->newSource()));
}

void AudioDevice::setListenerVolume(float volume) {
    // Written so that NaN fails the comparison and gives 0, as negative values do.
    _state->listenerVolume = volume >= 0 ? std::min(volume, 1.0f) : 0.0f;
    _state->applyListener();
}

float AudioDevice::listenerVolume() const {
    return _state->listenerVolume;
}

void AudioDevice::setListenerMuted(bool muted) {
    _state->listenerMuted = muted;
    _state->applyListener();
}

bool AudioDevice::listenerMuted() const {
    return _state->listenerMuted;
}

const MixBlock& AudioDevice::advanceTo(double seconds, std::int64_t frame) {
    // The target is counted from zero, not added up frame by frame, so rounding errors do not pile
    // up. If Rate were 48000, 0.5 seconds at position 23000 would render 1000 sample frames; a
    // clock behind the position renders none.
    auto target = std::int64_t(std::llround(seconds * Rate));
    return render(std::max<std::int64_t>(0, target - _state->position), frame);
}

// The returned block lives in the shared state and is overwritten by the next call.
const MixBlock& AudioDevice::render(std::int64_t sampleFrames, std::int64_t frame) {
    assert(sampleFrames >= 0);
    auto& s = *_state;
    auto& block = s.last;
    block.firstSample = s.position;
    block.frame = frame;
    s.position += sampleFrames;
    // Speakers are fed by OpenAL itself, so only the position and the block's labels move; readers
    // receive nothing.
    if (s.output == AudioOutput::Speakers) {
        block.samples.clear();
        return block;
    }
    // Zeros first: without a loopback mix the block stays silence of the right length.
    block.samples.assign(std::size_t(sampleFrames) * Channels, 0.0f);
    if (s.output == AudioOutput::Loopback) {
        s.bind();
        // Slices keep each count small enough for ALCsizei: 100000 sample frames are rendered as
        // 65536 and then 34464.
        constexpr std::int64_t slice = 1 << 16;
        for (std::int64_t done = 0; done < sampleFrames; done += slice)
            s.renderSamples(s.device, block.samples.data() + done * Channels,
                            ALCsizei(std::min(slice, sampleFrames - done)));
    }
    // Readers are not sent empty blocks, and those whose owner has let go are removed first.
    if (sampleFrames > 0) {
        std::erase_if(s.readers, [](auto& r) { return r.expired(); });
        for (auto& weak : s.readers)
            if (auto reader = weak.lock()) reader->push(block);
    }
    return block;
}

std::int64_t AudioDevice::samplePosition() const {
    return _state->position;
}

// The device does not keep the reader alive, so the caller must hold the returned pointer; it
// receives blocks rendered from now on.
std::shared_ptr<MixReader> AudioDevice::addReader(std::int64_t capacityFrames) {
    auto reader = std::make_shared<MixReader>(capacityFrames);
    _state->readers.push_back(reader);
    return reader;
}

} // namespace engine
