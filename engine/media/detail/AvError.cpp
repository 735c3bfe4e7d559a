/*
 * Turns FFmpeg result codes into text or exceptions.
 */
#include "engine/media/detail/AvError.h"

extern "C" {
#include <libavutil/error.h>
}

namespace engine::detail {

std::string avErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // Writes a generic message even for codes it doesn't know.
    av_strerror(code, text, sizeof text);
    return text;
}

int avCheck(int code, const std::string& what) {
    if (code < 0) throw std::runtime_error(what + ": " + avErrorText(code));
    return code;
}

} // namespace engine::detail
