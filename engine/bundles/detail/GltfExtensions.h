#pragma once
// What a GLB declares beyond core glTF, looked at before the file is parsed: extensions it
// requires that the loader cannot honour refuse it with what to do instead, optional ones that
// are ignored give one warning each, and compressed meshes and buffer views are decoded into
// plain ones so that the rest of the loader only ever sees plain glTF.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine::detail {

struct ExtensionUse {
    std::vector<std::string> used, required, unsupported; // unsupported: used but ignored
};

// Whether the loader reads the extension (and so honours it when it is required).
bool extensionSupported(std::string_view name);

// Checks the declared extensions and decodes what is compressed. `decoded` is left empty when
// `bytes` can be parsed as they are, else it holds the rewritten GLB. False with `error` set
// when the file cannot be loaded; `warnings` gets one line per ignored extension.
bool prepareGlb(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& decoded,
                ExtensionUse& use, std::vector<std::string>& warnings, std::string& error);

} // namespace engine::detail
