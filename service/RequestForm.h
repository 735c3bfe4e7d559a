#pragma once
// The signed-URL request as the app posts it: a URL-encoded form whose field order tells the
// three forms apart, and the array text that lists several names.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace service {

struct FormField {
    std::string name;
    std::string value;
};

class RequestForm {
public:
    enum class Kind {
        Single, // key, app, version, device, filepath = one name
        Marker, // key, app, version, filepath = array text
        Bulk,   // key, app, device, version, filepath = array text
    };

    Kind kind = Kind::Single;
    std::string key;
    std::string app;
    std::string version;
    std::string device; // empty for Marker
    std::vector<std::string> names;

    // Fields in body order ("+" is a space); nothing when a "%" escape is broken.
    static std::optional<std::vector<FormField>> decodeBody(std::string_view body);

    // The value of the first field of that name, or null.
    static const std::string* find(const std::vector<FormField>& fields, std::string_view name);

    // Names of array text: "[" + "\"name\"" joined by ", " + "]", names unescaped. Nothing
    // when the text is not of that exact shape (a name holding a double quote cannot be told
    // apart from a separator, so it is refused too).
    static std::optional<std::vector<std::string>> parseArrayText(std::string_view text);

    // Recognises one of the three forms by its exact field sequence; otherwise an error text.
    static std::variant<RequestForm, std::string> fromFields(std::vector<FormField> fields);
};

} // namespace service
