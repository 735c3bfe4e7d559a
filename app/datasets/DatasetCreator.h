#pragma once
// Copies a tracking dataset's data file into its "Marker/" subfolder and has its description
// file checked.
#include "app/datasets/DatasetActivator.h"
#include "engine/core/Component.h"
#include "engine/core/Fields.h"

#include <memory>
#include <string>
#include <vector>

namespace ModuleCore {

struct DatasetData {
    std::string Name;
    std::string MarkerName;
    float ObjectScale = 1;
};
ENGINE_FIELD_RECORD(DatasetData, Name, MarkerName, ObjectScale)

class DatasetCreator : public engine::BehaviourComponent<DatasetCreator> {
public:
    static constexpr const char* MarkerFolder = "Marker/";

    std::vector<DatasetData> _DatasetAttribute;
    std::string folder_path = MarkerFolder;
    std::string path_xml;
    std::string path_xml_rawname;
    std::string path_dat;
    std::string path_dat_rawname;
    std::string path_dat_filename;
    // Shared by copies of the component, as a reference field is.
    std::shared_ptr<Varnel::DynamicDataset::DatasetActivator> activator =
        std::make_shared<Varnel::DynamicDataset::DatasetActivator>();

    const std::vector<DatasetData>& DatasetAttribute() const { return _DatasetAttribute; }

    // Ends at the copy when the source is missing or the copy is already there.
    void ActivateDataset();

    ENGINE_FIELDS(_DatasetAttribute, folder_path, path_xml, path_xml_rawname, path_dat,
                  path_dat_rawname, path_dat_filename, activator)
};

} // namespace ModuleCore
