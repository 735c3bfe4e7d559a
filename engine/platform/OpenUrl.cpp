#include "engine/platform/OpenUrl.h"

#include "engine/core/Log.h"

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace engine {

namespace {

// Runs xdg-open without a shell and without waiting for the browser: the link is one argument,
// never parsed as a command.
bool systemOpen(const std::string& url) {
    pid_t child = 0;
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const int error = posix_spawnp(&child, "xdg-open", &actions, nullptr,
                                   const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        Log::warning("OpenUrl: xdg-open could not be started; the link was not opened");
        return false;
    }
    // xdg-open hands the link on and exits; reap it so no zombie stays behind.
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

OpenUrl::Opener& opener() {
    static OpenUrl::Opener current;
    return current;
}

} // namespace

bool OpenUrl::isWebLink(std::string_view url) {
    std::string lower(url.substr(0, std::min<std::size_t>(url.size(), 8)));
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool web = lower.starts_with("https://") || lower.starts_with("http://");
    // No control characters or spaces: such a link is malformed, whatever opens it.
    return web && std::none_of(url.begin(), url.end(),
                               [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

bool OpenUrl::open(std::string_view url) {
    if (!isWebLink(url)) {
        Log::warning("OpenUrl: only http and https links are opened, not \"" + std::string(url) +
                     "\"");
        return false;
    }
    const std::string link(url);
    return opener() ? opener()(link) : systemOpen(link);
}

void OpenUrl::setOpener(Opener o) {
    opener() = std::move(o);
}

} // namespace engine
