#include "cli/Session.h"

#include "engine/net/WebRequest.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace session {

std::optional<varnelar::Deployment> prepare(const std::string& configPath) {
    varnelar::Deployment d;
    if (!configPath.empty()) {
        auto loaded = varnelar::loadDeployment(configPath);
        if (!loaded) {
            std::cerr << loaded.error() << "\n";
            return std::nullopt;
        }
        d = loaded.value();
    } else {
        std::string pattern = (std::filesystem::temp_directory_path() / "varnelar-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::cerr << "cannot make a temporary data folder\n";
            return std::nullopt;
        }
        d.persistentData = pattern + "/data";
        d.appData = pattern + "/app";
        d.versionText = varnelar::versionTagOf(d);
    }
    varnelar::applyPlatformOverrides(d);
    if (!d.caFile.empty()) engine::WebRequest::setCaFile(d.caFile);
    return d;
}

} // namespace session
