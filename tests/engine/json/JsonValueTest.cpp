/*
 * Exercises json::Value, the untyped view of a parsed document. json::parse returns a tree,
 * indexing by key or position gives a further handle that knows its path, and the typed getters
 * return a result with either the value or an error naming that path. A failed lookup does not
 * stop the chain: it yields a handle that carries the failure until a getter reports it. Most
 * tests share one response text and a helper that parses it.
 */
#include "engine/json/Json.h"
#include "engine/json/Value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace json = engine::json;
using Kind = json::Value::Kind;

// Its keys are not in alphabetical order, so the test can tell that keys() follows the text.
const char* const response = R"({"code":200,"message":null,"zeta":true,"alpha":[1,2.5,"x"],
    "data":[{"url":"https://store.example/convertcsv.json?sig=abc","metadata":{"Key":"k"}}]})";

// Uses EXPECT because the fatal ASSERT macros need a function returning void. After a failed parse
// it returns a null Value, so callers have something to index while the failure is already
// recorded.
json::Value parsed(std::string_view text) {
    auto tree = json::parse(text);
    EXPECT_TRUE(tree.ok()) << tree.error();
    return tree.ok() ? tree.value() : json::Value();
}

TEST(JsonValue, IndexesByKeyAndPosition) {
    json::Value tree = parsed(response);
    EXPECT_EQ(tree["data"][0]["url"].asString().value(),
              "https://store.example/convertcsv.json?sig=abc");
    EXPECT_EQ(tree["data"][0]["url"].path(), "data[0].url");
    EXPECT_EQ(tree["code"].asInt().value(), 200);
    EXPECT_EQ(tree["zeta"].asBool().value(), true);
    EXPECT_EQ(tree["alpha"][1].asDouble().value(), 2.5);
    EXPECT_EQ(tree["alpha"].size(), 3u);
    EXPECT_EQ(tree.keys(), (std::vector<std::string>{"code", "message", "zeta", "alpha", "data"}));
}

TEST(JsonValue, KindsAreReported) {
    json::Value tree = parsed(response);
    EXPECT_EQ(tree.kind(), Kind::Object);
    EXPECT_EQ(tree["message"].kind(), Kind::Null);
    EXPECT_EQ(tree["zeta"].kind(), Kind::Boolean);
    EXPECT_EQ(tree["code"].kind(), Kind::Number);
    EXPECT_EQ(tree["alpha"][2].kind(), Kind::String);
    EXPECT_EQ(tree["alpha"].kind(), Kind::Array);
    // Missing is distinct from Null: the message member exists and holds null, while nope does not
    // exist.
    EXPECT_EQ(tree["nope"].kind(), Kind::Missing);
    EXPECT_EQ(json::Value().kind(), Kind::Null);
    // A number has no elements, and its size is 0 rather than an error.
    EXPECT_EQ(tree["code"].size(), 0u);
}

struct LookupCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    json::Result<std::string> (*lookup)(const json::Value&);
    const char* error;
};

// The error names the first step that failed, not the end of the chain: data[5]["url"] reports
// data[5]. Where the step has the wrong kind, the container is named, so a key used on the array
// data reports data itself.
const LookupCase lookupCases[] = {
    {"MissingMember", [](const json::Value& t) { return t["nope"].asString(); },
     "field 'nope': missing"},
    {"IndexPastTheEnd", [](const json::Value& t) { return t["data"][5]["url"].asString(); },
     "field 'data[5]': missing (the array has size 1)"},
    {"KeyIntoAnArray", [](const json::Value& t) { return t["data"]["url"].asString(); },
     "field 'data': expected object, got array"},
    {"PositionIntoAnObject", [](const json::Value& t) { return t["data"][0][0].asString(); },
     "field 'data[0]': expected array, got object"},
    {"NumberAsText", [](const json::Value& t) { return t["code"].asString(); },
     "field 'code': expected string, got number"},
    {"NullAsText", [](const json::Value& t) { return t["message"].asString(); },
     "field 'message': expected string, got null"},
    {"KeyIntoAText", [](const json::Value& t) { return t["alpha"][2]["x"].asString(); },
     "field 'alpha[2]': expected object, got string"},
};

void PrintTo(const LookupCase& c, std::ostream* os) {
    *os << c.name;
}

class JsonLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(JsonLookup, FailsCleanlyNamingThePath) {
    // The temporary tree is gone after this statement; the result holds its own string.
    auto result = GetParam().lookup(parsed(response));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), GetParam().error);
    EXPECT_EQ(result.valueOr("fallback"), "fallback");
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonLookup, testing::ValuesIn(lookupCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JsonValue, TypedNumberGettersFailCleanly) {
    json::Value tree = parsed(response);
    EXPECT_EQ(tree["data"][0]["url"].asInt().error(),
              "field 'data[0].url': expected integer, got string");
    EXPECT_EQ(tree["alpha"][1].asInt().error(),
              "field 'alpha[1]': expected integer, got number 2.5");
    EXPECT_EQ(tree["zeta"].asDouble().error(), "field 'zeta': expected number, got boolean");
    EXPECT_EQ(tree["code"].asBool().error(), "field 'code': expected boolean, got number");
}

TEST(JsonValue, IntegersCoverTheWhole64BitRange) {
    // The third number is one more than INT64_MAX and must not wrap. 1e3 and -0.0 have no fraction
    // and convert, while 1e19 lies beyond the limit of about 9.22e18.
    json::Value tree = parsed(R"([9223372036854775807,-9223372036854775808,9223372036854775808,
                                  1e3,-0.0,1e19])");
    EXPECT_EQ(tree[0].asInt().value(), INT64_MAX);
    EXPECT_EQ(tree[1].asInt().value(), INT64_MIN);
    EXPECT_EQ(tree[2].asInt().error(),
              "field '[2]': 9223372036854775808 is out of range for a 64-bit integer");
    EXPECT_EQ(tree[3].asInt().value(), 1000);
    EXPECT_EQ(tree[4].asInt().value(), 0);
    EXPECT_FALSE(tree[5].asInt().ok());
}

TEST(JsonValue, DumpIsCompact) {
    EXPECT_EQ(parsed(" { \"b\" : [ 1 , 2.5 , null ] ,\n \"a\" : \"\\u00fc\" } ").dump(),
              "{\"b\":[1,2.5,null],\"a\":\"\xc3\xbc\"}");
    EXPECT_EQ(parsed("{}")["nope"].dump(), "");
}

TEST(JsonValue, AHandleKeepsItsDocumentAlive) {
    json::Value url;
    {
        json::Value tree = parsed(response);
        // The handle must share ownership of the document, because tree is destroyed at the
        // closing brace and url is read after it.
        url = tree["data"][0]["url"];
    }
    EXPECT_EQ(url.asString().value(), "https://store.example/convertcsv.json?sig=abc");
}

TEST(JsonValue, NestingIsLimited) {
    // Exactly maxDepth levels are accepted, and the pair of brackets added below makes one too
    // many.
    const std::string deepest = std::string(json::maxDepth, '[') + std::string(json::maxDepth, ']');
    EXPECT_TRUE(json::parse(deepest).ok());
    const std::string tooDeep = "[" + deepest + "]";
    EXPECT_EQ(json::parse(tooDeep).error(), "malformed JSON: nested deeper than 512 levels");
    // Brackets inside a string are not nesting. The escaped quote before the last brace checks
    // that it is not mistaken for the end of the string.
    const std::string bracketsInText = "[\"" + std::string(10000, '[') + "\\\"{\"]";
    EXPECT_TRUE(json::parse(bracketsInText).ok());
}

// Lives in the unnamed namespace, so it cannot clash with a record of the same name in another
// test source.
struct Item {
    std::string assets_name;
};
ENGINE_JSON_RECORD(Item, assets_name)

TEST(JsonValue, ARecordIsReadFromAPartOfTheTree) {
    json::Value tree = parsed(R"({"data":[{"items":[{"assets_name":"Reef"}]}]})");
    auto item = json::read<Item>(tree["data"][0]["items"][0]);
    ASSERT_TRUE(item.ok()) << item.error();
    EXPECT_EQ(item.value().assets_name, "Reef");
    // The path still starts at the document's root, although read is handed only a part of the
    // tree.
    EXPECT_EQ(json::read<Item>(tree["data"][1]).error(),
              "field 'data[1]': missing (the array has size 1)");
}

} // namespace
