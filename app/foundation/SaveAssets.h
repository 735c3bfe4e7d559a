#pragma once
// Writes downloaded bytes to a file, replacing it whole: through a temporary file and a rename,
// so that a crash never leaves half a file. Creates no folders.
#include "engine/core/Component.h"

#include <cstdint>
#include <span>
#include <string>

namespace engine {
class WebRequest;
}

namespace varnelar {

class SaveAssets : public engine::BehaviourComponent<SaveAssets> {
public:
    static inline engine::Ref<SaveAssets> saveAssets;

    // False, with a warning naming the path, when the file could not be written.
    bool save(std::span<const std::uint8_t> data, const std::string& paths);
    // Keeps a finished download at `paths`. One that streamed there as it arrived
    // (WebRequest::setDownloadFile) is already in place and is adopted as it is; a body held in
    // memory is written as by save.
    bool keep(const engine::WebRequest& body, const std::string& paths);

protected:
    void onCreate() override { saveAssets = this; }
};

} // namespace varnelar
