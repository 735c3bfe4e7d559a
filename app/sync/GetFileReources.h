#pragma once
// Second half of the start-up chain: the catalogue, its generation check, and the bulk download
// of every listed content file when the stamp changed.
#include "app/sync/Records.h"
#include "app/sync/SignedUrls.h"
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/net/FormData.h"
#include "engine/net/WebRequest.h"

#include <optional>
#include <string>
#include <vector>

namespace varnelar {

class APIGetFileSample;

class GetFileReources : public engine::BehaviourComponent<GetFileReources> {
public:
    static inline engine::Ref<GetFileReources> instance;

    engine::Ref<APIGetFileSample> aPIGetFileSample;
    std::optional<std::string> generation; // the stamp stored when the scene started

    const std::vector<std::string>& IsfileName() const { return _IsFileName; }
    void setIsfileName(std::vector<std::string> names) { _IsFileName = std::move(names); }

    void LoadAssets();
    void FinishLoad(const std::string& text);
    void checkAssets(const engine::WebRequest& body, const std::string& fileName);
    void FinishCheckAsset(const engine::WebRequest& body);

    // The stamp of the catalogue being downloaded; stored once its last file is saved and on the
    // disk. Files the disk did not take for sure earn no stamp: the next start fetches them again.
    void commitGeneration(bool filesOnDisk);
    // The stamp is unchanged: the bulk batch fetches only the listed files that are missing or
    // not their listed size.
    bool repairing() const { return _repairing; }

protected:
    void onCreate() override { instance = this; }
    void beforeFirstFrame() override;

private:
    std::vector<std::string> _IsFileName;
    std::optional<std::string> _pendingGeneration;
    bool _repairing = false;

    ENGINE_FIELDS(aPIGetFileSample, generation, _IsFileName, _pendingGeneration, _repairing)
};

class APIGetFileSample : public engine::BehaviourComponent<APIGetFileSample> {
public:
    Response _Response;
    std::string logDevice;

    void GetAPIData();
    // The bulk batch: the signed-URL request, then the files one at a time.
    engine::Routine GetAPIRoutine();
    // The download half, over a copy of the last answer's list.
    engine::Routine OnReloadData();
    void FinishDownload(const engine::WebRequest& body, const std::string& fileName);

    engine::FormData GetFormSample4();
    static std::string FormatingMultipleInput(const std::vector<std::string>& paths);
    static std::string Splitter(const std::string& strSplit);

private:
    void finishBatch();
    signedUrls::Batch batch();

    ENGINE_FIELDS(_Response, logDevice)
};

} // namespace varnelar
