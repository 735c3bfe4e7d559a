/*
 * Pins the exact output of the HTTP text helpers for dates, path escaping, log text, byte ranges
 * and entity tags. Expectations are literal strings and numbers, not values recomputed by the
 * test, so a change of format shows up as a failure.
 */
#include "service/detail/HttpText.h"

#include <gtest/gtest.h>

using namespace service::detail;

TEST(HttpText, FormatsDates) {
    EXPECT_EQ(isoTime(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(isoTime(784111777), "1994-11-06T08:49:37.000Z");
    EXPECT_EQ(httpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST(HttpText, EscapesPathsButKeepsSlashes) {
    EXPECT_EQ(escapePath("VarnelApps/VarnelAR/MarqenMarkers/a_b-c.jpg"),
              "VarnelApps/VarnelAR/MarqenMarkers/a_b-c.jpg");
    // The percent sign itself becomes %25, so an escaped path decodes back without ambiguity.
    EXPECT_EQ(escapePath("a b/%?#&\"x"), "a%20b/%25%3F%23%26%22x");
}

TEST(HttpText, LogTextIsPrintableAndBounded) {
    // The backslash is escaped as well, so input that already contains the characters \x0a cannot
    // pass for an escaped newline.
    EXPECT_EQ(logSafe("/a b\n\x01\\"), "/a\\x20b\\x0a\\x01\\x5c");
    // The limit counts the kept characters and the dots come on top: 10 + 3 = 13 characters.
    EXPECT_EQ(logSafe(std::string(300, 'a'), 10), std::string(10, 'a') + "...");
}

TEST(HttpText, ParsesSingleByteRanges) {
    struct Case {
        const char* header;
        std::int64_t size;
        RangeKind kind;
        std::int64_t first, length;
    } cases[] = {
        {"bytes=0-9", 100, RangeKind::Satisfiable, 0, 10},
        {"bytes=90-", 100, RangeKind::Satisfiable, 90, 10},
        {"bytes=-5", 100, RangeKind::Satisfiable, 95, 5},
        {"bytes=-500", 100, RangeKind::Satisfiable, 0, 100},
        {"bytes=50-5000", 100, RangeKind::Satisfiable, 50, 50},
        {"bytes=99-99", 100, RangeKind::Satisfiable, 99, 1},
        {"bytes=100-", 100, RangeKind::Unsatisfiable, 0, 0},
        {"bytes=100-200", 100, RangeKind::Unsatisfiable, 0, 0},
        {"bytes=-0", 100, RangeKind::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, RangeKind::Unsatisfiable, 0, 0},
        {"bytes=9-0", 100, RangeKind::None, 0, 0},
        {"bytes=0-1,5-6", 100, RangeKind::None, 0, 0},
        {"items=0-1", 100, RangeKind::None, 0, 0},
        {"bytes=a-b", 100, RangeKind::None, 0, 0},
        {"bytes=", 100, RangeKind::None, 0, 0},
        {"bytes=--1", 100, RangeKind::None, 0, 0},
    };
    for (auto& c : cases) {
        // For size 100, "bytes=-5" starts at 100 - 5 = 95, and "bytes=50-5000" is cut to 100 - 50
        // = 50 bytes.
        auto r = parseRange(c.header, c.size);
        EXPECT_EQ(r.kind, c.kind) << c.header;
        // The zeros in the other rows are fillers and are not compared.
        if (c.kind == RangeKind::Satisfiable) {
            EXPECT_EQ(r.range.first, c.first) << c.header;
            EXPECT_EQ(r.range.length, c.length) << c.header;
        }
    }
}

TEST(HttpText, MatchesEntityTags) {
    EXPECT_TRUE(etagMatches("\"abc\"", "\"abc\""));
    // The tag matches as a later list item and despite its weak W/ prefix.
    EXPECT_TRUE(etagMatches("\"x\", W/\"abc\"", "\"abc\""));
    EXPECT_TRUE(etagMatches("*", "\"abc\""));
    EXPECT_FALSE(etagMatches("\"abcd\"", "\"abc\""));
    EXPECT_FALSE(etagMatches("abc", "\"abc\""));
}
