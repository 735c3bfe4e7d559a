/*
 * Answers permission queries from a policy and a table of request counts, both held in one state
 * object for the whole process. Every function that touches this state takes its mutex first, so a
 * policy change and the clearing of the table appear as one step. Requests are counted under every
 * policy, but the table decides the answer only under Ask.
 */
#include "engine/media/Permissions.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <string>

namespace engine {
namespace {

struct PermissionState {
    std::mutex mutex;
    PermissionPolicy policy = PermissionPolicy::Granted;
    // The transparent comparator lets find take a string_view without building a string.
    std::map<std::string, int, std::less<>> requests;
};

PermissionState& state() {
    // Built on first use, so calls made during static initialisation already find it.
    static PermissionState s;
    return s;
}

} // namespace

bool Permissions::isGranted(std::string_view permission) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    switch (s.policy) {
    case PermissionPolicy::Granted:
        return true;
    case PermissionPolicy::Denied:
        return false;
    case PermissionPolicy::Ask:
        return s.requests.find(permission) != s.requests.end();
    }
    // Reached only by a value outside the enum, which counts as not granted.
    return false;
}

void Permissions::request(std::string_view permission) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.requests.find(permission);
    if (it == s.requests.end())
        s.requests.emplace(std::string(permission), 1);
    else
        ++it->second;
}

void Permissions::setPolicy(PermissionPolicy policy) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.policy = policy;
    s.requests.clear();
}

PermissionPolicy Permissions::policy() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.policy;
}

int Permissions::requestCount(std::string_view permission) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.requests.find(permission);
    return it == s.requests.end() ? 0 : it->second;
}

std::optional<PermissionPolicy> Permissions::parsePolicy(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Comparing with policyName keeps parsing and printing in step; surrounding spaces are not
    // trimmed, so " ask" gives nullopt.
    for (auto policy : {PermissionPolicy::Granted, PermissionPolicy::Denied, PermissionPolicy::Ask})
        if (lower == policyName(policy)) return policy;
    return std::nullopt;
}

std::string_view Permissions::policyName(PermissionPolicy policy) {
    switch (policy) {
    case PermissionPolicy::Granted:
        return "granted";
    case PermissionPolicy::Denied:
        return "denied";
    case PermissionPolicy::Ask:
        return "ask";
    }
    return "granted";
}

} // namespace engine
