/*
 * Checks the mapping between JSON text and plain structs in both directions. ENGINE_JSON_RECORD
 * names a struct's fields, json::read fills them by name and returns a result holding either the
 * value or an error text, and json::write produces compact text in declaration order. The structs
 * nest records, arrays and numbers of several widths, so that errors have deep paths to name.
 * Reading tolerates absent, null and unknown members but refuses wrong types, values out of range
 * and malformed text.
 */
#include "engine/json/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace records {

struct Owner {
    std::string DisplayName;
    std::string ID;
    // Compares member by member. The records that contain an Owner need it for their own defaulted
    // comparison.
    bool operator==(const Owner&) const = default;
};
// The fields have to be listed in the order they are declared, a rule that write checks in debug
// builds.
ENGINE_JSON_RECORD(Owner, DisplayName, ID)

struct Meta {
    std::string Key;
    // 64 bits wide because the tests store 5000000000, which does not fit into 32.
    std::int64_t Size = 0;
    Owner owner;
    bool operator==(const Meta&) const = default;
};
ENGINE_JSON_RECORD(Meta, Key, Size, owner)

struct Entry {
    std::string url;
    Meta metadata;
    bool operator==(const Entry&) const = default;
};
ENGINE_JSON_RECORD(Entry, url, metadata)

struct Reply {
    std::int32_t code = 0;
    bool success = false;
    std::string message;
    std::vector<Entry> data;
    bool operator==(const Reply&) const = default;
};
ENGINE_JSON_RECORD(Reply, code, success, message, data)

struct Item {
    std::string assets_name;
    bool operator==(const Item&) const = default;
};
ENGINE_JSON_RECORD(Item, assets_name)

struct Block {
    std::vector<Item> items;
    std::string update;
};
ENGINE_JSON_RECORD(Block, items, update)

struct Catalogue {
    std::vector<Block> data;
};
ENGINE_JSON_RECORD(Catalogue, data)

struct Names {
    std::vector<std::string> images;
};
ENGINE_JSON_RECORD(Names, images)

// Declared out of alphabetical order on purpose.
struct Mixed {
    // The order matters to the write test: a writer that sorted its keys would put alpha first
    // instead of zeta.
    std::string zeta;
    std::int32_t alpha = 0;
    std::vector<std::int64_t> numbers;
    bool mid = false;
    double ratio = 0;
    std::uint16_t port = 0;
    std::vector<std::vector<std::string>> grid;
    Owner owner;
    bool operator==(const Mixed&) const = default;
};
ENGINE_JSON_RECORD(Mixed, zeta, alpha, numbers, mid, ratio, port, grid, owner)

struct Nothing {};
ENGINE_JSON_RECORD(Nothing)

struct OutOfOrder {
    // Declared as first, second but listed below the other way round, to trigger the order check
    // in the death test.
    int first = 0;
    int second = 0;
};
ENGINE_JSON_RECORD(OutOfOrder, second, first)

} // namespace records

namespace {

namespace json = engine::json;
using namespace records;

TEST(JsonRecord, MissingFieldsKeepTheirEmptyValues) {
    auto reply = json::read<Reply>(R"({"message":"partial"})");
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply.value(), (Reply{0, false, "partial", {}}));

    auto entry = json::read<Entry>(R"({"url":"u"})");
    ASSERT_TRUE(entry.ok()) << entry.error();
    // An absent record is left as a default-constructed one, nested owner included.
    EXPECT_EQ(entry.value().metadata, Meta{});
}

TEST(JsonRecord, NestedArraysOfRecordsAreFilledByNameIgnoringUnknownMembers) {
    // The members are deliberately not in declaration order: success precedes code, and ID
    // precedes DisplayName. extra and ETag match no field and are skipped, even though extra holds
    // a nested array.
    auto reply = json::read<Reply>(R"({
        "success": true, "code": 200, "message": "OK", "extra": {"ignored": [1, 2]},
        "data": [
            {"url": "https://cdn.example/a.jpg?sig=1",
             "metadata": {"Key": "MarqenMarkers/a.jpg", "Size": 5000000000, "ETag": "\"x\"",
                          "owner": {"ID": "7", "DisplayName": "maker"}}},
            {"metadata": {"Key": "b/c/d/e/file1"}, "url": "https://cdn.example/file1"}
        ]})");
    ASSERT_TRUE(reply.ok()) << reply.error();
    // These initialisers follow the declaration order of the structs, so the owner reads {"maker",
    // "7"} although the text gives ID first.
    EXPECT_EQ(reply.value(), (Reply{200,
                                    true,
                                    "OK",
                                    {{"https://cdn.example/a.jpg?sig=1",
                                      {"MarqenMarkers/a.jpg", 5000000000, {"maker", "7"}}},
                                     {"https://cdn.example/file1", {"b/c/d/e/file1", 0, {}}}}}));
}

TEST(JsonRecord, ArraysOfArraysAndOfRecordsNestTwoDeep) {
    auto catalogue = json::read<Catalogue>(
        R"({"data":[{"items":[{"assets_name":"Reef"},{"assets_name":"Kelp"}],"update":"g7"},
                    {"items":[]}]})");
    ASSERT_TRUE(catalogue.ok()) << catalogue.error();
    // Fatal, because the lines below index both blocks. Block has no comparison operator, so its
    // members are checked one at a time.
    ASSERT_EQ(catalogue.value().data.size(), 2u);
    EXPECT_EQ(catalogue.value().data[0].items, (std::vector<Item>{{"Reef"}, {"Kelp"}}));
    EXPECT_EQ(catalogue.value().data[0].update, "g7");
    EXPECT_TRUE(catalogue.value().data[1].items.empty());

    auto mixed = json::read<Mixed>(R"({"grid":[["a","b"],[],["c"]]})");
    ASSERT_TRUE(mixed.ok()) << mixed.error();
    // The empty row in the middle is kept and does not shift the row after it.
    EXPECT_EQ(mixed.value().grid, (std::vector<std::vector<std::string>>{{"a", "b"}, {}, {"c"}}));
}

TEST(JsonRecord, NullReadsAsTheEmptyValue) {
    auto reply = json::read<Reply>(
        R"({"code":null,"success":null,"message":null,"data":[null,{"url":null,"metadata":null}]})");
    ASSERT_TRUE(reply.ok()) << reply.error();
    // A null array element is not dropped: it becomes a default Entry, so data has two elements
    // that are equal.
    EXPECT_EQ(reply.value(), (Reply{0, false, "", {Entry{}, Entry{}}}));
    auto whole = json::read<Reply>("null");
    ASSERT_TRUE(whole.ok()) << whole.error();
    EXPECT_EQ(whole.value(), Reply{});
}

TEST(JsonRecord, TopLevelArraysAndRecordsWithoutFieldsAreRead) {
    // The root need not be a record; a vector of records is read the same way.
    auto items = json::read<std::vector<Item>>(R"([{"assets_name":"a"},{"assets_name":"b"}])");
    ASSERT_TRUE(items.ok()) << items.error();
    EXPECT_EQ(items.value(), (std::vector<Item>{{"a"}, {"b"}}));
    EXPECT_TRUE(json::read<Nothing>(R"({"any":1})").ok());
    EXPECT_EQ(json::write(Nothing{}), "{}");
}

TEST(JsonRecord, AnIntegralNumberWrittenAsFloatFillsAnIntegerField) {
    // 2e2 is 200 without a fraction, so the notation does not matter. A value such as 3.5 is
    // refused.
    auto reply = json::read<Reply>(R"({"code":2e2})");
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply.value().code, 200);
}

struct WrongCase {
    const char* name;
    const char* text;
    const char* error;
};

// Each text is valid JSON that does not fit Reply. Errors start with the path to the field,
// counting array elements from 0, except for the root, which has no path. There are two range
// messages: 3000000000 fits 64 bits but exceeds the 32-bit maximum of 2147483647, while
// 18446744073709551615 already exceeds the signed 64-bit maximum and is reported as such, although
// the field has 32 bits.
const WrongCase wrongCases[] = {
    {"NumberForString", R"({"data":[{"url":5}]})",
     "field 'data[0].url': expected string, got number"},
    {"StringForInteger", R"({"data":[],"code":"200"})",
     "field 'code': expected integer, got string"},
    {"FractionForInteger", R"({"code":3.5})", "field 'code': expected integer, got number 3.5"},
    {"TooBigFor32Bits", R"({"code":3000000000})",
     "field 'code': 3000000000 is out of range for a 32-bit integer"},
    {"TooBigFor64Bits", R"({"code":18446744073709551615})",
     "field 'code': 18446744073709551615 is out of range for a 64-bit integer"},
    {"StringForBool", R"({"success":"true"})", "field 'success': expected boolean, got string"},
    {"ObjectForArray", R"({"data":{}})", "field 'data': expected array, got object"},
    {"NumberForRecord", R"({"data":[1]})", "field 'data[0]': expected object, got number"},
    {"DeepStringForRecord", R"({"data":[{},{"metadata":{"owner":"me"}}]})",
     "field 'data[1].metadata.owner': expected object, got string"},
    {"ArrayForTheRoot", R"([{"code":1}])", "expected object, got array"},
};

// GoogleTest finds this overload through the argument's type and prints the case name instead of
// the struct's raw bytes.
void PrintTo(const WrongCase& c, std::ostream* os) {
    *os << c.name;
}

class JsonWrongType : public testing::TestWithParam<WrongCase> {};

TEST_P(JsonWrongType, IsAnErrorNamingTheField) {
    auto reply = json::read<Reply>(GetParam().text);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), GetParam().error);
}

// The case names become part of the test names, so they must be unique and contain only letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Cases, JsonWrongType, testing::ValuesIn(wrongCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JsonRecord, WrongTypesInOtherRecordsNameTheirField) {
    auto catalogue = json::read<Catalogue>(R"({"data":[{"items":[],"update":20260120}]})");
    ASSERT_FALSE(catalogue.ok());
    EXPECT_EQ(catalogue.error(), "field 'data[0].update': expected string, got number");
    auto names = json::read<Names>(R"({"images":["a.jpg",2]})");
    ASSERT_FALSE(names.ok());
    EXPECT_EQ(names.error(), "field 'images[1]': expected string, got number");
    // -1 is an integer, so the type is accepted and the range of the unsigned field is what
    // refuses it.
    auto port = json::read<Mixed>(R"({"port":-1})");
    ASSERT_FALSE(port.ok());
    EXPECT_EQ(port.error(), "field 'port': -1 is out of range for a 16-bit unsigned integer");
}

struct MalformedCase {
    const char* name;
    // A std::string and not a pointer, because the deep nesting case is assembled at run time and
    // the struct has to own it.
    std::string text;
};

// These fail before any field is looked at. The byte 0xff cannot occur in UTF-8. The 100000 nested
// arrays are balanced, so it is the depth that gets them refused; a parser recursing once per
// level could run out of stack on them.
const MalformedCase malformedCases[] = {
    {"Empty", ""},
    {"Unclosed", R"({"code":1)"},
    {"MissingValue", R"({"code":})"},
    {"TrailingText", R"({} {})"},
    {"SingleQuotes", "{'code':1}"},
    {"InvalidUtf8", "{\"message\":\"\xff\"}"},
    {"Html", "<html>502 Bad Gateway</html>"},
    {"DeepNesting", std::string(100000, '[') + std::string(100000, ']')},
};

void PrintTo(const MalformedCase& c, std::ostream* os) {
    *os << c.name;
}

class JsonMalformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(JsonMalformed, IsAnErrorNotACrash) {
    auto reply = json::read<Reply>(GetParam().text);
    ASSERT_FALSE(reply.ok());
    // The prefix separates broken text from well-formed text of the wrong shape, whose errors name
    // a field or the expected type.
    EXPECT_TRUE(reply.error().starts_with("malformed JSON: ")) << reply.error();
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonMalformed, testing::ValuesIn(malformedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JsonRecord, MalformedTextErrorSaysWhere) {
    // Columns count from 1: {"code": takes up the first eight characters, so the stray brace is at
    // column 9.
    EXPECT_EQ(json::read<Reply>(R"({"code":})").error(),
              "malformed JSON: parse error at line 1, column 9: syntax error while parsing value - "
              "unexpected '}'; expected '[', '{', or a literal");
}

TEST(JsonRecord, WriteIsCompactAndInDeclarationOrder) {
    // The quotes and the newline have to be escaped in the output, while the two bytes of ü pass
    // through as UTF-8.
    Mixed mixed{"say \"hi\"\n\xc3\xbc", -3, {1, -2}, true, 0.5, 8443, {{"a"}, {}}, {"d", "i"}};
    EXPECT_EQ(json::write(mixed),
              R"({"zeta":"say \"hi\"\nü","alpha":-3,"numbers":[1,-2],"mid":true,"ratio":0.5,)"
              R"("port":8443,"grid":[["a"],[]],"owner":{"DisplayName":"d","ID":"i"}})");
    EXPECT_EQ(json::write(Names{{"sea.jpg", "reef.jpg"}}), R"({"images":["sea.jpg","reef.jpg"]})");
    EXPECT_EQ(json::write(Reply{}), R"({"code":0,"success":false,"message":"","data":[]})");
}

TEST(JsonRecord, WriteTurnsWhatJsonCannotHoldIntoNullAndReplacementCharacters) {
    Mixed mixed;
    mixed.zeta = "bad \xff byte";
    mixed.ratio = std::numeric_limits<double>::quiet_NaN();
    std::string text = json::write(mixed);
    // The invalid byte is replaced by U+FFFD, which is EF BF BD in UTF-8. Those bytes sit in an
    // ordinary literal between the raw ones because raw strings do not process escapes.
    EXPECT_TRUE(text.starts_with(R"({"zeta":"bad )"
                                 "\xef\xbf\xbd"
                                 R"( byte",)"))
        << text;
    EXPECT_NE(text.find(R"("ratio":null)"), std::string::npos) << text;
    // The output stays readable because null is accepted for a number field. The original NaN is
    // lost on the way.
    EXPECT_TRUE(json::read<Mixed>(text).ok());
}

#ifndef NDEBUG
// The check exists only in builds without NDEBUG, hence the surrounding condition. EXPECT_DEATH
// runs the statement in a child process and looks for the text in its error output.
TEST(JsonRecordDeathTest, FieldsListedOutOfDeclarationOrderAreCaughtOnWrite) {
    EXPECT_DEATH(json::write(OutOfOrder{}), "in declaration order");
}
#endif

TEST(JsonRecord, RoundTripKeepsEveryValue) {
    // Uses the edges of the number types: the smallest 32-bit integer, the largest 64-bit one and
    // 65535 for the 16-bit port. 0.1 has no exact binary form and returns equal only if enough
    // digits are written.
    Mixed mixed{"z",
                std::numeric_limits<std::int32_t>::min(),
                {std::numeric_limits<std::int64_t>::max(), 0},
                false,
                0.1,
                65535,
                {{"x", "y"}},
                {"", "id"}};
    auto back = json::read<Mixed>(json::write(mixed));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back.value(), mixed);

    // Text survives the round trip byte for byte only when it is compact, names each field and
    // follows declaration order, as this one does.
    const std::string text =
        R"({"code":200,"success":true,"message":"OK","data":[{"url":"u",)"
        R"("metadata":{"Key":"k","Size":12,"owner":{"DisplayName":"","ID":""}}}]})";
    auto reply = json::read<Reply>(text);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(json::write(reply.value()), text);
}

} // namespace
