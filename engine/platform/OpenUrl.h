#pragma once
// Asks the system to open a web link (the desktop's browser, through xdg-open). Only http: and
// https: links are opened; anything else is refused with a warning, since a link is outside
// input. Tests and scripted runs replace the opener to see what would be opened.
#include <functional>
#include <string>
#include <string_view>

namespace engine {

class OpenUrl {
public:
    using Opener = std::function<bool(const std::string& url)>;

    // True when the link was handed to the system.
    static bool open(std::string_view url);
    // Replaces the system's opener; an empty function restores it.
    static void setOpener(Opener opener);
    static bool isWebLink(std::string_view url);
};

} // namespace engine
