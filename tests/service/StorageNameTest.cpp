/*
 * Runs two tables of names through storageNameProblem, whose result tests as true when a name is
 * refused and as false when it may be used.
 */
#include "service/StorageName.h"

#include <gtest/gtest.h>

using service::storageNameProblem;

TEST(StorageName, AcceptsPlainStoragePaths) {
    // Dots count only as a whole segment, so "a..b" passes. An escape such as "%41" passes too,
    // unlike encoded dots, slashes, backslashes and NUL.
    for (const char* name : {"convertcsv.json", "MarqenMarkers/varnelar_tidegrid.jpg",
                             "content/bundles/varnelar_tidegrid_vr", "v1/MarkerData.json", "a..b",
                             "...x", "%41", "a%2", "name with space"}) {
        EXPECT_FALSE(storageNameProblem(name)) << name;
    }
}

TEST(StorageName, RefusesEveryWayOutOfTheStorage) {
    // The explicit length keeps the NUL and the "b" behind it.
    const std::string nul("a\0b", 3);
    for (std::string name :
         {std::string(""), std::string(".."), std::string("../convertcsv.json"),
          std::string("MarqenMarkers/../../etc/passwd"), std::string("a/.."),
          std::string("/etc/passwd"), std::string("//x"), std::string("a\\b"), std::string("..\\x"),
          nul, std::string("%2e%2e/x"), std::string("%2E%2E/x"), std::string("a/%2e"),
          std::string("a%2fb"), std::string("a%5Cb"), std::string("a%00"), std::string("./x"),
          std::string("a//b"), std::string("a/")}) {
        EXPECT_TRUE(storageNameProblem(name)) << name;
    }
}
