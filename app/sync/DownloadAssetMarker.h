#pragma once
// First half of the start-up chain: the marker list, one signed-URL request for every marker
// image, then the images one at a time into the marker folder.
#include "app/sync/Records.h"
#include "app/ui/Widgets.h"
#include "engine/core/Component.h"
#include "engine/net/FormData.h"
#include "engine/net/WebRequest.h"

#include <string>
#include <vector>

namespace varnelar {

class DownloadAssetMarker : public engine::Behaviour<DownloadAssetMarker> {
public:
    engine::Ref<ClickButton> _uiButtonCaution;
    Response _Response;
    std::vector<std::string> datasetName;
    std::string downloadedPath;

    void GetAPIData();
    engine::Routine GetDataMarker();
    engine::Routine GetAPIRoutine();
    engine::Routine OnReloadData();
    void FinishDownload(const engine::WebRequest& body, const std::string& fileName);

    engine::FormData GetFormSample4() const;
    static std::string FormatingMultipleInput(const std::vector<std::string>& paths);
    static std::string Splitter(const std::string& strSplit);

    void onCloned(const engine::CloneMap& map) override {
        _uiButtonCaution = map.map(_uiButtonCaution);
    }

protected:
    void beforeFirstFrame() override { startRoutine(GetDataMarker()); }
};

// Authoring: writes a marker list file into the packaged assets folder.
class MarkerDataGenerator : public engine::Behaviour<MarkerDataGenerator> {
public:
    MarkerData _markerData;
    bool Generate() const;
};

} // namespace varnelar
