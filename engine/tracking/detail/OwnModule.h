#pragma once
// Opens one of this build's modules: next to the executable first (a copied build), then where
// the build wrote it. `table(handle)` gives the module's table, or null when the file is not the
// module this build expects (its handle is then closed and the next place tried). Null when no
// place gives a table; `why` then says why (the first failure to open, or the last refusal).
#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace engine::tracking::detail {

template <class Table, class GetTable>
const Table* openOwnModule(const char* fileName, const char* builtPath, const char* what,
                           GetTable table, std::string& why) {
    std::vector<std::string> places;
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) places.push_back((self.parent_path() / fileName).string());
    places.push_back(builtPath);
    for (const auto& place : places) {
        void* handle = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            if (why.empty()) why = dlerror();
            continue;
        }
        if (const Table* found = table(handle)) return found;
        why = place + " is not the " + what + " this build expects";
        dlclose(handle);
    }
    return nullptr;
}

} // namespace engine::tracking::detail
