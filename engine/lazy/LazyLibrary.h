#pragma once
// A shared library opened at its first call rather than when the process starts, for the big
// stacks only some runs use (the video codecs when recording, the window system when a window
// opens). The forwarders in this folder define the library's functions with their own
// prototypes (the compiler checks them against the library's headers) and resolve each one
// once. A library that is missing when first needed ends the process with its name, as the
// dynamic linker would have at start.
#include <mutex>

namespace engine::lazy {

struct Library {
    const char* soname;
    std::once_flag opened{};
    void* handle = nullptr;
};

void* symbol(Library& library, const char* name);

template <class F> F resolve(Library& library, const char* name) {
    return reinterpret_cast<F>(symbol(library, name));
}

// True once `library` has been opened (for tests and start-up checks).
bool isOpen(const Library& library);

} // namespace engine::lazy
