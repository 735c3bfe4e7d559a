// The sound system, opened when the first sound device is: a run that plays nothing (a start, a
// sync, a render) never loads OpenAL and the audio back-ends behind it.
#include "engine/lazy/LazyLibrary.h"

#include <AL/al.h>
#include <AL/alc.h>

using engine::lazy::resolve;

namespace {
// Shared by the forwarders below, so whichever is called first opens the library for the rest.
// Only the name is set here: the handle starts null and constructing this loads nothing.
engine::lazy::Library openal{OPENAL_SONAME};
} // namespace

namespace engine::lazy {
// Asking does not load the library. Nothing here closes it again, so the answer stays true after
// the first forwarded call, even once the device is closed.
bool soundSystemLoaded() {
    return isOpen(openal);
}
} // namespace engine::lazy

extern "C" {

// The pattern of the forwarders here: the static is initialised once, even with several threads
// calling, so later calls skip the lookup. decltype takes the type of the forwarder itself, while
// dlsym searches the opened library and so finds the real function, not this one.
ALenum AL_APIENTRY alGetError() {
    static const auto f = resolve<decltype(&alGetError)>(openal, "alGetError");
    return f();
}
// The compiler does not check the quoted name: a misspelt one builds and ends the process at the
// first call.
ALboolean AL_APIENTRY alIsExtensionPresent(const ALchar* a0) {
    static const auto f = resolve<decltype(&alIsExtensionPresent)>(openal, "alIsExtensionPresent");
    return f(a0);
}
void AL_APIENTRY alDistanceModel(ALenum a0) {
    static const auto f = resolve<decltype(&alDistanceModel)>(openal, "alDistanceModel");
    f(a0);
}
void AL_APIENTRY alListenerf(ALenum a0, ALfloat a1) {
    static const auto f = resolve<decltype(&alListenerf)>(openal, "alListenerf");
    f(a0, a1);
}
// The library writes a0 names through a1, so the caller's array needs room for that many.
void AL_APIENTRY alGenBuffers(ALsizei a0, ALuint* a1) {
    static const auto f = resolve<decltype(&alGenBuffers)>(openal, "alGenBuffers");
    f(a0, a1);
}
void AL_APIENTRY alDeleteBuffers(ALsizei a0, const ALuint* a1) {
    static const auto f = resolve<decltype(&alDeleteBuffers)>(openal, "alDeleteBuffers");
    f(a0, a1);
}
// a3 (the size in bytes) and a4 (the sample rate) have the same type, so swapping them here would
// still compile.
void AL_APIENTRY alBufferData(ALuint a0, ALenum a1, const ALvoid* a2, ALsizei a3, ALsizei a4) {
    static const auto f = resolve<decltype(&alBufferData)>(openal, "alBufferData");
    f(a0, a1, a2, a3, a4);
}
void AL_APIENTRY alGenSources(ALsizei a0, ALuint* a1) {
    static const auto f = resolve<decltype(&alGenSources)>(openal, "alGenSources");
    f(a0, a1);
}
void AL_APIENTRY alDeleteSources(ALsizei a0, const ALuint* a1) {
    static const auto f = resolve<decltype(&alDeleteSources)>(openal, "alDeleteSources");
    f(a0, a1);
}
void AL_APIENTRY alSourcei(ALuint a0, ALenum a1, ALint a2) {
    static const auto f = resolve<decltype(&alSourcei)>(openal, "alSourcei");
    f(a0, a1, a2);
}
void AL_APIENTRY alSourcef(ALuint a0, ALenum a1, ALfloat a2) {
    static const auto f = resolve<decltype(&alSourcef)>(openal, "alSourcef");
    f(a0, a1, a2);
}
void AL_APIENTRY alSource3f(ALuint a0, ALenum a1, ALfloat a2, ALfloat a3, ALfloat a4) {
    static const auto f = resolve<decltype(&alSource3f)>(openal, "alSource3f");
    f(a0, a1, a2, a3, a4);
}
// The value comes back through a2; the forwarder itself returns nothing.
void AL_APIENTRY alGetSourcei(ALuint a0, ALenum a1, ALint* a2) {
    static const auto f = resolve<decltype(&alGetSourcei)>(openal, "alGetSourcei");
    f(a0, a1, a2);
}
void AL_APIENTRY alGetSourcef(ALuint a0, ALenum a1, ALfloat* a2) {
    static const auto f = resolve<decltype(&alGetSourcef)>(openal, "alGetSourcef");
    f(a0, a1, a2);
}
void AL_APIENTRY alSourcePlay(ALuint a0) {
    static const auto f = resolve<decltype(&alSourcePlay)>(openal, "alSourcePlay");
    f(a0);
}
void AL_APIENTRY alSourceStop(ALuint a0) {
    static const auto f = resolve<decltype(&alSourceStop)>(openal, "alSourceStop");
    f(a0);
}
void AL_APIENTRY alSourceRewind(ALuint a0) {
    static const auto f = resolve<decltype(&alSourceRewind)>(openal, "alSourceRewind");
    f(a0);
}
// Null here means that the library could not open the device. A missing library does not get that
// far, because resolve aborts first.
ALCdevice* AL_APIENTRY alcOpenDevice(const ALCchar* a0) {
    static const auto f = resolve<decltype(&alcOpenDevice)>(openal, "alcOpenDevice");
    return f(a0);
}
ALCboolean AL_APIENTRY alcCloseDevice(ALCdevice* a0) {
    static const auto f = resolve<decltype(&alcCloseDevice)>(openal, "alcCloseDevice");
    return f(a0);
}
ALCcontext* AL_APIENTRY alcCreateContext(ALCdevice* a0, const ALCint* a1) {
    static const auto f = resolve<decltype(&alcCreateContext)>(openal, "alcCreateContext");
    return f(a0, a1);
}
void AL_APIENTRY alcDestroyContext(ALCcontext* a0) {
    static const auto f = resolve<decltype(&alcDestroyContext)>(openal, "alcDestroyContext");
    f(a0);
}
ALCboolean AL_APIENTRY alcMakeContextCurrent(ALCcontext* a0) {
    static const auto f =
        resolve<decltype(&alcMakeContextCurrent)>(openal, "alcMakeContextCurrent");
    return f(a0);
}
ALCboolean AL_APIENTRY alcIsExtensionPresent(ALCdevice* a0, const ALCchar* a1) {
    static const auto f =
        resolve<decltype(&alcIsExtensionPresent)>(openal, "alcIsExtensionPresent");
    return f(a0, a1);
}
// The address returned points straight into the library, so calls through it bypass these
// forwarders. An unknown name gives null here instead of ending the process.
void* AL_APIENTRY alcGetProcAddress(ALCdevice* a0, const ALCchar* a1) {
    static const auto f = resolve<decltype(&alcGetProcAddress)>(openal, "alcGetProcAddress");
    return f(a0, a1);
}

} // extern "C"
