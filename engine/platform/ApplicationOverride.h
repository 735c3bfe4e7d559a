#pragma once
// Overrides Application facts for one scope and restores the previous overrides when it ends,
// including any changed through Application's setters meanwhile. Scopes nest.
//
//     engine::ApplicationOverride as;
//     as.platform(engine::Platform::Android).persistentDataFolder(tempFolder);
#include "engine/platform/Application.h"

namespace engine {

class ApplicationOverride {
public:
    ApplicationOverride();
    ~ApplicationOverride();
    ApplicationOverride(const ApplicationOverride&) = delete;
    ApplicationOverride& operator=(const ApplicationOverride&) = delete;

    ApplicationOverride& platform(Platform platform);
    ApplicationOverride& deviceModel(std::string model);
    ApplicationOverride& persistentDataFolder(std::string folder);
    ApplicationOverride& applicationDataFolder(std::string folder);
    ApplicationOverride& packagedAssetsFolder(std::string folder);

private:
    Application::Overrides _saved;
};

} // namespace engine
