/*
 * Builds the version tag from the component's fields, shows it on the label if there is one, and
 * then refreshes the time stamp.
 */
#include "app/foundation/AppsVersion.h"

#include "engine/core/Operations.h"

#include <chrono>

namespace varnelar {

std::string_view stagingName(Staging staging) {
    switch (staging) {
    case Staging::I:
        return "I";
    case Staging::II:
        return "II";
    case Staging::III:
        return "III";
    }
    // A number outside the enum, as a cast could produce, is named "I".
    return "I";
}

void AppsVersion::SetVersion() {
    _VersionText = "v.";
    _VersionText.append(_applicationVersion).append(".");
    _VersionText.append(".").append(std::to_string(_VersionParluneAPI));
    _VersionText.append(".").append(std::to_string(_VersionGetFileAPI));
    _VersionText.append(".").append(stagingName(_Staging));
    if (_UIText) _UIText->setText(_VersionText);
    GenerateTime = Generate();
}

std::string AppsVersion::generateStamp(const std::tm& t) {
    // tm_year counts from 1900 and tm_mon from 0, so 100 and 0 become "2000" and "1".
    return std::to_string(t.tm_year + 1900) + std::to_string(t.tm_mon + 1) +
           std::to_string(t.tm_mday) + std::to_string(t.tm_hour) + std::to_string(t.tm_min);
}

std::string AppsVersion::Generate() {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    GenerateTime = generateStamp(local);
    return GenerateTime;
}

namespace {
const auto operations =
    engine::operationsOf<AppsVersion>("AppsVersion").add("SetVersion", &AppsVersion::SetVersion);
} // namespace

} // namespace varnelar
