#include "app/datasets/DatasetCreator.h"

#include "engine/core/Log.h"
#include "engine/core/Operations.h"

#include <filesystem>
#include <system_error>

namespace ModuleCore {

void DatasetCreator::ActivateDataset() {
    folder_path = MarkerFolder;
    const std::string from = path_dat + path_dat_filename;
    const std::string to = path_dat + MarkerFolder + path_dat_rawname;
    std::error_code error;
    // Never overwrites: an existing copy is a copy error, and no activation follows.
    if (!std::filesystem::copy_file(from, to, std::filesystem::copy_options::none, error)) return;

    activator = std::make_shared<Varnel::DynamicDataset::DatasetActivator>();
    activator->OnError.add([](const std::string& text) { engine::Log::info("Error " + text); });
    activator->Activate({path_xml + MarkerFolder + path_xml_rawname});
}

namespace {
// What buttons, scripted runs and animation events can call.
const auto operations = engine::operationsOf<DatasetCreator>("DatasetCreator")
                            .add("ActivateDataset", &DatasetCreator::ActivateDataset);
} // namespace

} // namespace ModuleCore
