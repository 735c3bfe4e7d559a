/*
 * Raises OnError once for each missing file and goes on to the next path.
 */
#include "app/datasets/DatasetActivator.h"

#include "engine/storage/FileSystem.h"

namespace Varnel::DynamicDataset {

void DatasetActivator::Activate(const std::vector<std::string>& XMLpaths) {
    for (const auto& path : XMLpaths)
        if (!engine::FileSystem::fileExists(path)) OnError.raise(MissingFile);
}

} // namespace Varnel::DynamicDataset
