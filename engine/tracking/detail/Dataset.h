#pragma once
#include "engine/tracking/detail/Target.h"

namespace engine::tracking::detail {

bool writeDataset(const std::string& datPath, const std::string& xmlPath,
                  const std::vector<std::shared_ptr<const PreparedTarget>>& targets);
// Logs a warning naming the file when either is missing, malformed or they disagree.
std::optional<std::vector<PreparedTarget>> readDataset(const std::string& datPath,
                                                       const std::string& xmlPath);

} // namespace engine::tracking::detail
