/*
 * Opens a shared library at the first lookup made through it and finds its functions by name; a
 * failure of either step prints a message and aborts the process, so callers never receive null.
 */
#include "engine/lazy/LazyLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace engine::lazy {

void* symbol(Library& library, const char* name) {
    std::call_once(library.opened, [&] {
        library.handle = dlopen(library.soname, RTLD_NOW | RTLD_LOCAL);
        if (!library.handle) {
            std::fprintf(stderr, "cannot load %s: %s\n", library.soname, dlerror());
            std::abort();
        }
    });
    void* fn = dlsym(library.handle, name);
    if (!fn) {
        std::fprintf(stderr, "%s has no %s\n", library.soname, name);
        std::abort();
    }
    return fn;
}

bool isOpen(const Library& library) {
    return library.handle != nullptr;
}

} // namespace engine::lazy
