#pragma once
// Runtime permissions as a policy: the desktop grants everything; tests and a config key can
// make the platform deny them or ask first. Thread-safe.
#include <optional>
#include <string_view>

namespace engine {

enum class PermissionPolicy {
    Granted, // every query answers true (the desktop)
    Denied,  // every query answers false; requests change nothing
    Ask,     // false until the permission has been requested, true from then on
};

class Permissions {
public:
    static bool isGranted(std::string_view permission);
    // Returns at once; under Ask the permission counts as granted from now on.
    static void request(std::string_view permission);

    // Also forgets earlier requests, so Ask starts again from "not granted".
    static void setPolicy(PermissionPolicy policy);
    static PermissionPolicy policy();

    // Requests made for `permission` since the policy was last set.
    static int requestCount(std::string_view permission);

    // "granted", "denied", "ask" (case-insensitive), as a config value names them.
    static std::optional<PermissionPolicy> parsePolicy(std::string_view text);
    static std::string_view policyName(PermissionPolicy policy);
};

} // namespace engine
