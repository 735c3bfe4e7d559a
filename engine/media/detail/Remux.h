#pragma once
#include <string>

namespace engine::detail {

// Copies every stream of `source` (a fragmented MP4) into `target` as a plain MP4 with its index
// in front. Throws std::runtime_error naming the step; `target` may then be partly written.
void remuxToPlainMp4(const std::string& source, const std::string& target);

} // namespace engine::detail
