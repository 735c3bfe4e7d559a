#pragma once
// The deployment stage and the version tag, the text that names this build.
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/ui/Text.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace varnelar {

enum class Staging { I = 0, II = 1, III = 2 };
std::string_view stagingName(Staging staging);
inline std::string_view enumLabel(Staging staging) {
    return stagingName(staging);
} // for dumps

class AppsVersion : public engine::BehaviourComponent<AppsVersion> {
public:
    static inline engine::Ref<AppsVersion> instance;

    Staging _Staging = Staging::I;
    std::int32_t _VersionParluneAPI = 0;
    std::int32_t _VersionGetFileAPI = 0;
    std::string _VersionText;          // the tag kept with the scene; the one that is compared
    std::string _applicationVersion;   // the application's version string, as set for the build
    engine::Ref<engine::Text> _UIText; // the label that shows the tag
    std::string GenerateTime;

    Staging staging() const { return _Staging; }
    const std::string& versionText() const { return _VersionText; }

    // Rebuilds the tag: "v." + version + "." + "." + parlune + "." + getFile + "." + stage.
    void SetVersion();
    // Year, month, day, hour and minute of local time, joined without separators or padding.
    std::string Generate();
    static std::string generateStamp(const std::tm& local);

protected:
    void onCreate() override { instance = this; }

    ENGINE_FIELDS(_Staging, _VersionParluneAPI, _VersionGetFileAPI, _VersionText,
                  _applicationVersion, _UIText, GenerateTime)
};

} // namespace varnelar
