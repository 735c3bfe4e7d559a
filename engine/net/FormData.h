#pragma once
// Fields for a form POST, kept in the order added and sent as
// application/x-www-form-urlencoded: name=value pairs joined by "&", UTF-8 bytes, a space as
// "+", A-Z a-z 0-9 - . _ ~ as they are, every other byte as %XX in upper-case hex.
#include <string>
#include <string_view>

namespace engine {

class FormData {
public:
    void addField(std::string_view name, std::string_view value);

    // The exact bytes that a POST sends.
    const std::string& body() const { return _body; }
    static constexpr std::string_view contentType = "application/x-www-form-urlencoded";

    static std::string escape(std::string_view text);

private:
    std::string _body;
};

} // namespace engine
