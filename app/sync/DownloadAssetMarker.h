#pragma once
// First half of the start-up chain: the marker list, one signed-URL request for every marker
// image, then the images one at a time into the marker folder (those already there as listed
// are not fetched again).
#include "app/sync/NotifyScript.h"
#include "app/sync/Records.h"
#include "app/sync/SignedUrls.h"
#include "app/ui/Widgets.h"
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/net/FormData.h"
#include "engine/net/WebRequest.h"

#include <string>
#include <vector>

namespace varnelar {

class DownloadAssetMarker : public engine::BehaviourComponent<DownloadAssetMarker> {
public:
    engine::Ref<ClickButton> _uiButtonCaution;
    Response _Response;
    std::vector<std::string> datasetName;
    std::string downloadedPath;
    // The control that starts the chain (GetAPIData); not interactable once the chain runs.
    engine::Ref<ClickButton> startControl;

    void GetAPIData();
    engine::Routine GetDataMarker();
    // The marker batch: the signed-URL request, then the images one at a time.
    engine::Routine GetAPIRoutine();
    // The download half, over a copy of the last answer's list.
    engine::Routine OnReloadData();
    void FinishDownload(const engine::WebRequest& body, const std::string& fileName);

    engine::FormData GetFormSample4() const;
    static std::string FormatingMultipleInput(const std::vector<std::string>& paths);
    static std::string Splitter(const std::string& strSplit);

    // The chain writes into the data folder only while it holds the folder's lock, so that two
    // starts (a window and a `sync`, two `sync`s) never delete or fetch under each other: a
    // second one waits, frame by frame, until the first has ended. Held until the notice goes up
    // or the start-up scene ends.
    engine::Routine holdDataFolder();

protected:
    void beforeFirstFrame() override { startRoutine(GetDataMarker()); }
    void onDestroyed() override;

    ENGINE_FIELDS(_uiButtonCaution, _Response, datasetName, downloadedPath, startControl,
                  _markerListFailure)

private:
    signedUrls::Batch batch();
    std::string _markerListFailure; // why the last marker list fetch failed; empty when it did not
    FailureCause _markerListCause = FailureCause::NoConnection;
    int _batchesStarted = 0;
};

// Authoring: writes a marker list file into the packaged assets folder.
class MarkerDataGenerator : public engine::BehaviourComponent<MarkerDataGenerator> {
public:
    MarkerData _markerData;
    bool Generate() const;

    ENGINE_FIELDS(_markerData)
};

} // namespace varnelar
