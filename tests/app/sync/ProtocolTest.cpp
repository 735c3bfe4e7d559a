/*
 * Checks the text formats shared with the content service: request forms, rewritten download
 * addresses and file names taken from storage keys. Each test calls free functions on literal
 * values, with no shared state or network.
 */
#include "app/sync/Protocol.h"

#include <gtest/gtest.h>

using namespace varnelar::protocol;

TEST(Protocol, ArrayTextHasNoEscapingAndCommaSpaceSeparators) {
    EXPECT_EQ(arrayText({}, "MarqenMarkers/"), "[]");
    EXPECT_EQ(arrayText({"Reef"}, "MarqenMarkers/"), "[\"MarqenMarkers/Reef\"]");
    EXPECT_EQ(arrayText({"a", "b c", "d\"e"}, ""), "[\"a\", \"b c\", \"d\"e\"]");
}

TEST(Protocol, SinglePathFormOrderAndLowerCase) {
    auto form = singlePathForm("_key", "v1", "ConvertCSV.json");
    EXPECT_EQ(form.body(),
              "key=_key&app=VarnelAR&version=v1&device=Android&filepath=convertcsv.json");
}

// The first row swaps the host and cuts the query. In the second, with no folder after VarnelAR/,
// the file name is appended to the path, giving a.jpga.jpg. An unknown host stays.
TEST(Protocol, UrlRewriting) {
    const struct {
        const char *url, *file, *expected;
    } downloads[] = {
        {"https://cdn.x/VarnelApps/VarnelAR/MarqenMarkers/a.jpg?sig=1", "a.jpg",
         "https://dev.x/VarnelApps/VarnelAR/MarqenMarkers/a.jpg"},
        {"https://cdn.x/VarnelApps/VarnelAR/a.jpg", "a.jpg",
         "https://dev.x/VarnelApps/VarnelAR/a.jpga.jpg"},
        {"https://other/VarnelApps/VarnelAR/b?x", "", "https://other/VarnelApps/VarnelAR/b"},
    };
    for (auto& c : downloads)
        EXPECT_EQ(downloadUrl(c.url, c.file, "cdn.x", "https://dev.x/VarnelApps/VarnelAR/"),
                  c.expected);
    EXPECT_EQ(
        catalogueUrl("http://cat.x/VarnelApps/VarnelAR/convertcsv.json?e=1&s=2", "cat.x", "prod.x"),
        "https://prod.x/VarnelApps/VarnelAR/convertcsv.json");
}

TEST(Protocol, FileNamesFromKeys) {
    EXPECT_EQ(lastSegment("MarqenMarkers/Reef.jpg"), "Reef.jpg");
    EXPECT_EQ(lastSegment("sea.jpg"), "sea.jpg");
    EXPECT_EQ(fifthSegment("a/b/c/d/file1"), "file1");
    EXPECT_EQ(fifthSegment("a/b/c/d/file1/more"), "file1");
    // Four segments have no fifth, so the result is empty, which isSafeFileName refuses.
    EXPECT_EQ(fifthSegment("a/b/c/d"), "");
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "/abs"})
        EXPECT_FALSE(isSafeFileName(bad)) << bad;
    // The explicit length keeps the NUL and the b; a plain literal would end at "a" and test an
    // ordinary name.
    EXPECT_FALSE(isSafeFileName(std::string_view("a\0b", 3)));
    EXPECT_TRUE(isSafeFileName("varnelar_tidegrid"));
}
