#pragma once
// Checks that the description files of a tracking dataset are there.
#include "engine/core/Event.h"

#include <string>
#include <vector>

namespace Varnel::DynamicDataset {

using DatasetErrorEvent = engine::Event<const std::string&>;

class DatasetActivator {
public:
    static constexpr const char* MissingFile = "file doesn't exist";

    DatasetErrorEvent OnError;

    void Activate(const std::vector<std::string>& XMLpaths);
};

} // namespace Varnel::DynamicDataset
