// Whatever arrives as a signed-URL request body: it must never crash the parser, and what the
// parser accepts must mean exactly one thing.
#include "service/RequestForm.h"
#include "service/StorageName.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Aborts instead of using assert, so the check also works in builds with NDEBUG and the fuzzer
// records the input as a crash.
void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "content_form: broken property: %s\n", what);
        std::abort();
    }
}

// Names a and b give ["a", "b"]. Nothing is escaped, so a round trip needs names free of quotes.
std::string arrayText(const std::vector<std::string>& names) {
    std::string text = "[";
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i ? ", \"" : "\"") + names[i] + "\"";
    return text + "]";
}

void checkName(std::string_view name) {
    // A result here means the name was rejected, and a rejected name has nothing to prove.
    if (service::storageNameProblem(name)) return;
    // An accepted name stays inside the storage whatever is done with it.
    require(!name.empty() && name.front() != '/', "accepted an empty or absolute name");
    require(name.find('\0') == std::string_view::npos, "accepted a NUL");
    require(name.find('\\') == std::string_view::npos, "accepted a backslash");
    // The added slashes make the first and last segments look like inner ones: .. becomes /../,
    // and the trailing slash of a/ shows up as //.
    std::string padded(1, '/');
    padded.append(name).push_back('/');
    require(padded.find("/../") == std::string::npos && padded.find("/./") == std::string::npos &&
                padded.find("//") == std::string::npos,
            "accepted a dot or empty segment");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    using service::RequestForm;

    if (auto fields = RequestForm::decodeBody(input)) {
        // The last field's raw value is what the parsed names are compared with; back() needs a
        // non-empty list.
        std::string filepath = fields->empty() ? "" : fields->back().value;
        auto parsed = RequestForm::fromFields(*fields);
        if (auto* form = std::get_if<RequestForm>(&parsed)) {
            if (form->kind == RequestForm::Kind::Single) {
                require(form->names.size() == 1 && form->names[0] == filepath,
                        "single name changed");
            } else {
                require(arrayText(form->names) == filepath, "array text does not round-trip");
            }
            for (auto& name : form->names)
                checkName(name);
        }
    }
    if (auto names = RequestForm::parseArrayText(input)) {
        // Equality with the raw input means that no second spelling of the same list is accepted.
        require(arrayText(*names) == input, "array text does not round-trip");
        for (auto& name : *names)
            require(name.find('"') == std::string::npos, "quote in a name");
    }
    // The raw bytes are also tried as a name directly, without having to form a valid body first.
    checkName(input);
    return 0;
}
