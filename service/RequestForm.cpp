/*
 * Turns a posted form body into a typed request in two steps: decodeBody splits it into name and
 * value pairs, and fromFields matches their names against three fixed sequences. Body order is
 * kept throughout because two of the forms carry the same five names and differ only in where
 * device and version stand. Malformed input comes back as an empty optional or an error text, not
 * as an exception.
 */
#include "service/RequestForm.h"

#include "service/detail/HttpText.h"

#include <algorithm>
#include <array>

namespace service {
namespace {

std::optional<std::string> decodeComponent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // Both digits must lie inside the text: "%41" passes with i = 0 and size 3, while "%4"
            // is refused.
            if (i + 2 >= text.size()) return std::nullopt;
            int hi = detail::hexValue(text[i + 1]), lo = detail::hexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            // "%2F" gives 2 * 16 + 15 = 47, a slash. The decoded byte is taken as it is, even a
            // zero byte.
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Lists field names without their values, so the value posted as key stays out of the error text.
// Names over 32 bytes are cut, which bounds what each one adds.
std::string fieldList(const std::vector<FormField>& fields) {
    std::string out;
    for (auto& f : fields) {
        if (!out.empty()) out += ", ";
        out += f.name.size() > 32 ? f.name.substr(0, 32) + "..." : f.name;
    }
    return out.empty() ? "none" : out;
}

} // namespace

std::optional<std::vector<FormField>> RequestForm::decodeBody(std::string_view body) {
    std::vector<FormField> fields;
    if (body.empty()) return fields;
    // An upper bound, as empty pairs are skipped below: "a=1&&b=2" reserves three and stores two.
    fields.reserve(std::size_t(std::count(body.begin(), body.end(), '&')) + 1);
    std::size_t start = 0;
    for (;;) {
        std::size_t end = body.find('&', start);
        std::string_view pair = body.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!pair.empty()) {
            // Splitting comes before decoding, so an escaped "&" or "=" stays part of its name or
            // value. Only the first "=" divides: "a=b=c" gives a value of "b=c", and a pair
            // without one becomes a name with an empty value.
            std::size_t eq = pair.find('=');
            auto name = decodeComponent(pair.substr(0, eq));
            auto value = decodeComponent(eq == std::string_view::npos ? std::string_view{}
                                                                      : pair.substr(eq + 1));
            if (!name || !value) return std::nullopt;
            fields.push_back({std::move(*name), std::move(*value)});
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return fields;
}

// The pointer refers into the vector and is good only while that vector lives unchanged.
const std::string* RequestForm::find(const std::vector<FormField>& fields, std::string_view name) {
    for (auto& f : fields)
        if (f.name == name) return &f.value;
    return nullptr;
}

std::optional<std::vector<std::string>> RequestForm::parseArrayText(std::string_view text) {
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
    std::string_view inner = text.substr(1, text.size() - 2);
    std::vector<std::string> names;
    if (inner.empty()) return names;
    // The size test refuses a lone quote, which would otherwise count as both the opening and the
    // closing one.
    if (inner.size() < 2 || inner.front() != '"' || inner.back() != '"') return std::nullopt;
    inner = inner.substr(1, inner.size() - 2);
    static constexpr std::string_view separator = "\", \"";
    // One name more than separators: ["a", "b"] is now a", "b with one separator, so two names.
    // [""] yields one empty name, whereas [] yielded none.
    std::size_t count = 1;
    for (std::size_t at = inner.find(separator); at != inner.npos;
         at = inner.find(separator, at + separator.size()))
        ++count;
    names.reserve(count);
    std::size_t start = 0;
    for (;;) {
        std::size_t end = inner.find(separator, start);
        std::string_view name = inner.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // A leftover quote means another shape: in ["a","b"] the missing space hides the
        // separator, and the text is refused instead of becoming one odd name.
        if (name.find('"') != std::string_view::npos) return std::nullopt;
        names.emplace_back(name);
        if (end == std::string_view::npos) break;
        start = end + separator.size();
    }
    return names;
}

std::variant<RequestForm, std::string> RequestForm::fromFields(std::vector<FormField> fields) {
    using Order = std::array<std::string_view, 5>;
    static constexpr Order single = {"key", "app", "version", "device", "filepath"};
    static constexpr Order bulk = {"key", "app", "device", "version", "filepath"};
    static constexpr std::array<std::string_view, 4> marker = {"key", "app", "version", "filepath"};
    // Count and position must both agree, so an extra, repeated or swapped field matches nothing.
    auto matches = [&](auto& order) {
        if (fields.size() != order.size()) return false;
        for (std::size_t i = 0; i < order.size(); ++i)
            if (fields[i].name != order[i]) return false;
        return true;
    };

    RequestForm form;
    if (matches(single)) {
        form.kind = Kind::Single;
        // Indexes 2 and 3 follow the matched sequence: version then device here, the reverse for
        // Bulk.
        form.version = std::move(fields[2].value);
        form.device = std::move(fields[3].value);
    } else if (matches(bulk)) {
        form.kind = Kind::Bulk;
        form.device = std::move(fields[2].value);
        form.version = std::move(fields[3].value);
    } else if (matches(marker)) {
        form.kind = Kind::Marker;
        form.version = std::move(fields[2].value);
    } else {
        return "unexpected form fields (" + fieldList(fields) +
               "); expected key, app, version, device, filepath (one file), key, app, version, "
               "filepath (markers) or key, app, device, version, filepath (content files)";
    }
    // In all three sequences key and app come first and filepath last.
    form.key = std::move(fields[0].value);
    form.app = std::move(fields[1].value);
    std::string& filepath = fields.back().value;
    if (form.kind == Kind::Single) {
        // Taken literally, even when it looks like array text or is empty, so this form has
        // exactly one name.
        form.names.push_back(std::move(filepath));
    } else {
        auto names = parseArrayText(filepath);
        if (!names) return std::string("filepath is not array text: [\"name\", \"name\"]");
        form.names = std::move(*names);
    }
    return form;
}

} // namespace service
