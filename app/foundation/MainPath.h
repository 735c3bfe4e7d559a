#pragma once
// The storage root: the one local folder of all downloaded content, and the same folder as a
// file:// URL. Resolved once on creation for the running platform.
#include "engine/core/Component.h"
#include "engine/core/Fields.h"

#include <string>

namespace varnelar {

class MainPath : public engine::BehaviourComponent<MainPath> {
public:
    static inline engine::Ref<MainPath> _CurrentPath;

    // Always ends with "/".
    const std::string& TmpDataPath() const { return _TmpDataPath; }
    const std::string& LinkTmpDataPath() const { return _LinkTmpDataPath; }
    // The storage root with every "Resources" replaced by "Marqen", where marker images live.
    std::string markerFolder() const;

    struct Paths {
        std::string storageRoot, storageRootUrl;
    };
    // The storage root and its URL for the platform and folders engine::Application reports.
    static Paths resolve();
    static std::string markerFolderOf(const std::string& storageRoot);

protected:
    void onCreate() override;

private:
    std::string _TmpDataPath;
    std::string _LinkTmpDataPath;

    ENGINE_FIELDS(_TmpDataPath, _LinkTmpDataPath)
};

} // namespace varnelar
