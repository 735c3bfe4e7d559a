// The sound file codecs, opened when the first sound file is read or written: a run that decodes
// no sound never loads libsndfile and its FLAC, Vorbis, Opus and MP3 libraries.
#include "engine/lazy/LazyLibrary.h"

#include <sndfile.h>

using engine::lazy::resolve;

namespace {
engine::lazy::Library sndfile{SNDFILE_SONAME};
} // namespace

namespace engine::lazy {
bool soundFilesLoaded() {
    return isOpen(sndfile);
}
} // namespace engine::lazy

extern "C" {

SNDFILE* sf_open(const char* a0, int a1, SF_INFO* a2) {
    static const auto f = resolve<decltype(&sf_open)>(sndfile, "sf_open");
    return f(a0, a1, a2);
}
SNDFILE* sf_open_virtual(SF_VIRTUAL_IO* a0, int a1, SF_INFO* a2, void* a3) {
    static const auto f = resolve<decltype(&sf_open_virtual)>(sndfile, "sf_open_virtual");
    return f(a0, a1, a2, a3);
}
int sf_close(SNDFILE* a0) {
    static const auto f = resolve<decltype(&sf_close)>(sndfile, "sf_close");
    return f(a0);
}
int sf_error(SNDFILE* a0) {
    static const auto f = resolve<decltype(&sf_error)>(sndfile, "sf_error");
    return f(a0);
}
const char* sf_strerror(SNDFILE* a0) {
    static const auto f = resolve<decltype(&sf_strerror)>(sndfile, "sf_strerror");
    return f(a0);
}
int sf_command(SNDFILE* a0, int a1, void* a2, int a3) {
    static const auto f = resolve<decltype(&sf_command)>(sndfile, "sf_command");
    return f(a0, a1, a2, a3);
}
sf_count_t sf_readf_float(SNDFILE* a0, float* a1, sf_count_t a2) {
    static const auto f = resolve<decltype(&sf_readf_float)>(sndfile, "sf_readf_float");
    return f(a0, a1, a2);
}
sf_count_t sf_writef_float(SNDFILE* a0, const float* a1, sf_count_t a2) {
    static const auto f = resolve<decltype(&sf_writef_float)>(sndfile, "sf_writef_float");
    return f(a0, a1, a2);
}

} // extern "C"
