/*
 * Tests the stages of form parsing separately. decodeBody turns a urlencoded body into ordered
 * fields, parseArrayText turns bracketed list text into names, and fromFields picks the kind of
 * request from the sequence of field names. The first two signal refusal with an empty result,
 * while fromFields returns a variant that holds a string instead of a RequestForm. Two small
 * helpers convert between FormField and plain pairs, so that inputs and expectations can be
 * written as literals.
 */
#include "service/RequestForm.h"

#include <gtest/gtest.h>

using service::FormField;
using service::RequestForm;

namespace {

// Pairs of strings can be compared and printed by GoogleTest as they are. Order and repeated names
// are kept, so a comparison also checks the sequence.
std::vector<std::pair<std::string, std::string>> pairs(const std::vector<FormField>& fields) {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& f : fields)
        out.emplace_back(f.name, f.value);
    return out;
}

// Values come in as C strings, so they end at the first NUL; a field with an embedded NUL cannot
// be built this way.
std::vector<FormField> fields(std::initializer_list<std::pair<const char*, const char*>> list) {
    std::vector<FormField> out;
    for (auto& [n, v] : list)
        out.push_back({n, v});
    return out;
}

} // namespace

TEST(RequestFormDecode, KeepsFieldOrderAndDecodesEscapes) {
    // The last value decodes %5B and %5D to brackets, %22 to a quote, %2F to a slash, %2C to a
    // comma and %20 to the space after it.
    auto decoded = RequestForm::decodeBody(
        "key=_abc&app=VarnelAR&version=v1&filepath=%5B%22MarqenMarkers%2Fa.jpg%22%2C%20%22b%22%5D");
    // ASSERT leaves the test here on failure, before the empty result would be dereferenced below.
    ASSERT_TRUE(decoded);
    std::vector<std::pair<std::string, std::string>> expected = {
        {"key", "_abc"},
        {"app", "VarnelAR"},
        {"version", "v1"},
        {"filepath", "[\"MarqenMarkers/a.jpg\", \"b\"]"}};
    EXPECT_EQ(pairs(*decoded), expected);
}

// An empty body is a success with no fields, which differs from a refusal. Empty pieces between
// ampersands are skipped, "a" and "a=" mean the same, and just the first equals sign splits, so
// "a=b=c" gives the value "b=c". One bad escape refuses the whole body, even after good fields, as
// in "a=1&b=%4".
TEST(RequestFormDecode, TableOfBodies) {
    struct Case {
        const char* body;
        bool ok;
        // std::string rather than const char*, so that the %00 row can expect a value of one NUL
        // character; a literal "\0" would turn into an empty string.
        std::vector<std::pair<std::string, std::string>> fields;
    } cases[] = {
        {"", true, {}},
        {"a=1", true, {{"a", "1"}}},
        {"a=x+y%20z", true, {{"a", "x y z"}}},
        {"a=", true, {{"a", ""}}},
        {"a", true, {{"a", ""}}},
        {"a=1&&b=2", true, {{"a", "1"}, {"b", "2"}}},
        {"a=%00", true, {{"a", std::string(1, '\0')}}},
        {"a=b=c", true, {{"a", "b=c"}}},
        {"a=%2", false, {}},
        {"a=%zz", false, {}},
        {"%=1", false, {}},
        {"a=1&b=%4", false, {}},
    };
    for (auto& c : cases) {
        auto decoded = RequestForm::decodeBody(c.body);
        EXPECT_EQ(bool(decoded), c.ok) << c.body;
        // Rows that should fail have no fields to compare; a wrong success has already been
        // reported by the check above.
        if (decoded && c.ok) {
            EXPECT_EQ(pairs(*decoded), c.fields) << c.body;
        }
    }
}

// Items are separated by a comma and one space, and a comma inside quotes belongs to the name, so
// "c,d" stays one item. Backslashes are not unescaped: the last row holds two of them in the text
// and expects both back.
TEST(RequestFormArrayText, ParsesExactlyWhatTheAppWrites) {
    struct Case {
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {"[]", {}},
        {"[\"a\"]", {"a"}},
        {"[\"MarqenMarkers/a.jpg\", \"MarqenMarkers/b.jpg\"]",
         {"MarqenMarkers/a.jpg", "MarqenMarkers/b.jpg"}},
        {"[\"a b\", \"c,d\", \"e\"]", {"a b", "c,d", "e"}},
        {"[\"\"]", {""}},
        {"[\"a\", \"\"]", {"a", ""}},
        {"[\"..\\\\x\"]", {"..\\\\x"}},
    };
    for (auto& c : cases) {
        auto names = RequestForm::parseArrayText(c.text);
        ASSERT_TRUE(names) << c.text;
        EXPECT_EQ(*names, c.names) << c.text;
    }
}

TEST(RequestFormArrayText, RefusesOtherShapes) {
    // Several texts are one character away from a valid one, such as a missing space after the
    // comma or a space inside the brackets. Empty text is refused although "[]" is a valid empty
    // list.
    for (const char* text :
         {"", "[", "]", "\"a\"", "[a]", "[\"a\",\"b\"]", "[ \"a\" ]", "[\"a\", \"b\", ]",
          "[\"a\"b\"]", "[\"a\"", "\"a\"]", "[\"a\", b]", "[\"]", "x[\"a\"]"}) {
        EXPECT_FALSE(RequestForm::parseArrayText(text)) << text;
    }
}

// The place of "device" decides: after "version" it means Single, before "version" it means Bulk,
// and without it the form is a Marker.
TEST(RequestFormFields, RecognisesTheThreeFormsByFieldOrder) {
    auto single = RequestForm::fromFields(fields({{"key", "k"},
                                                  {"app", "VarnelAR"},
                                                  {"version", "v1"},
                                                  {"device", "Android"},
                                                  {"filepath", "convertcsv.json"}}));
    // std::get throws when the variant holds the other alternative, so the kind of result is
    // asserted first.
    ASSERT_TRUE(std::holds_alternative<RequestForm>(single));
    auto& s = std::get<RequestForm>(single);
    EXPECT_EQ(s.kind, RequestForm::Kind::Single);
    EXPECT_EQ(s.key, "k");
    EXPECT_EQ(s.version, "v1");
    EXPECT_EQ(s.device, "Android");
    EXPECT_EQ(s.names, std::vector<std::string>{"convertcsv.json"});

    auto marker = RequestForm::fromFields(fields({{"key", "k"},
                                                  {"app", "VarnelAR"},
                                                  {"version", "v1"},
                                                  {"filepath", "[\"MarqenMarkers/a.jpg\"]"}}));
    ASSERT_TRUE(std::holds_alternative<RequestForm>(marker));
    EXPECT_EQ(std::get<RequestForm>(marker).kind, RequestForm::Kind::Marker);
    EXPECT_EQ(std::get<RequestForm>(marker).names, std::vector<std::string>{"MarqenMarkers/a.jpg"});

    auto bulk = RequestForm::fromFields(fields({{"key", "k"},
                                                {"app", "VarnelAR"},
                                                {"device", "Android"},
                                                {"version", "v1"},
                                                {"filepath", "[\"a\", \"b\"]"}}));
    ASSERT_TRUE(std::holds_alternative<RequestForm>(bulk));
    auto& b = std::get<RequestForm>(bulk);
    EXPECT_EQ(b.kind, RequestForm::Kind::Bulk);
    EXPECT_EQ(b.device, "Android");
    EXPECT_EQ(b.version, "v1");
    EXPECT_EQ(b.names, (std::vector<std::string>{"a", "b"}));
}

// The field order alone makes this a Single, so its filepath must not go through parseArrayText;
// the brackets and quotes are part of the one name.
TEST(RequestFormFields, SingleNameIsTakenAsItIsEvenWhenItLooksLikeArrayText) {
    auto single = RequestForm::fromFields(fields({{"key", "k"},
                                                  {"app", "VarnelAR"},
                                                  {"version", "v1"},
                                                  {"device", "Android"},
                                                  {"filepath", "[\"a\"]"}}));
    ASSERT_TRUE(std::holds_alternative<RequestForm>(single));
    EXPECT_EQ(std::get<RequestForm>(single).names, std::vector<std::string>{"[\"a\"]"});
}

// Covers missing, swapped, surplus and repeated fields. The last two rows have a valid order but a
// bad filepath: one is no array text, the other lacks the space after the comma, so errors in the
// list must also refuse the form.
TEST(RequestFormFields, RefusesOtherFieldSequences) {
    std::vector<std::vector<FormField>> bad = {
        {},
        fields({{"key", "k"}, {"app", "VarnelAR"}, {"filepath", "x"}}),
        fields({{"app", "VarnelAR"},
                {"key", "k"},
                {"version", "v1"},
                {"device", "Android"},
                {"filepath", "x"}}),
        fields({{"key", "k"},
                {"app", "VarnelAR"},
                {"version", "v1"},
                {"device", "Android"},
                {"filepath", "x"},
                {"x", "y"}}),
        fields({{"key", "k"},
                {"app", "VarnelAR"},
                {"version", "v1"},
                {"device", "Android"},
                {"device", "Android"}}),
        fields({{"key", "k"}, {"app", "VarnelAR"}, {"device", "Android"}, {"filepath", "[]"}}),
        fields({{"key", "k"},
                {"app", "VarnelAR"},
                {"version", "v1"},
                {"filepath", "a"}}), // no array text
        fields({{"key", "k"},
                {"app", "VarnelAR"},
                {"device", "Android"},
                {"version", "v1"},
                {"filepath", "[\"a\",\"b\"]"}}),
    };
    for (auto& f : bad) {
        auto parsed = RequestForm::fromFields(f);
        // The message gives the number of fields as a hint to which row failed.
        EXPECT_TRUE(std::holds_alternative<std::string>(parsed)) << f.size() << " fields";
    }
}
