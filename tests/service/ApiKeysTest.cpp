/*
 * Checks that a key is accepted only when it matches character for character, and that reading a
 * key file yields the keys in order and throws if it finds none.
 */
#include "service/ApiKeys.h"

#include "service/TestContentService.h"

#include <gtest/gtest.h>

#include <fstream>

using service::ApiKeys;

TEST(ApiKeys, AcceptsOnlyExactKeys) {
    ApiKeys keys({"_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "_bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"});
    EXPECT_TRUE(keys.accepts("_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"));
    EXPECT_TRUE(keys.accepts("_bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"));
    // Near misses of the first key: empty, one character short, one too long, last letter in upper
    // case, and a leading space.
    for (const char* wrong :
         {"", "_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
          "_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaA", " _aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})
        EXPECT_FALSE(keys.accepts(wrong)) << wrong;
}

TEST(ApiKeys, FileHoldsOneKeyPerLineWithCommentsAndBlankLines) {
    service::testing::TempDir dir;
    auto file = dir.path() / "keys.txt";
    std::ofstream(file) << "# production app\n_first\r\n\n   \n  _second  \n#_disabled\n";
    EXPECT_EQ(ApiKeys::readFile(file), (std::vector<std::string>{"_first", "_second"}));

    // A file that exists but holds no key throws just as a missing one does.
    std::ofstream(file, std::ios::trunc) << "# nothing\n\n";
    EXPECT_THROW(ApiKeys::readFile(file), std::runtime_error);
    EXPECT_THROW(ApiKeys::readFile(dir.path() / "missing.txt"), std::runtime_error);
}
