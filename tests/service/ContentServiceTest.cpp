/*
 * Drives a running content service over real HTTP and HTTPS connections, in the way the app does:
 * post a form, read the signed URLs, rewrite them, download, and compare bytes and metadata with
 * the files on disk. Tests of the shared fixture use one service per suite and leave its storage
 * and settings alone. Tests that plant links, change files, watch the log or stop the service
 * build a TestContentService of their own. The request log is set before start(), and ports and
 * hosts are asked for after it.
 */
#include "service/AppProtocol.h"
#include "service/Pattern.h"
#include "service/ServiceClient.h"
#include "service/TestContentService.h"

#include "service/Digest.h"
#include "service/StorageLayout.h"
#include "service/UrlSigner.h"
#include "service/detail/HttpText.h"
#include "tools/DevCert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <sys/stat.h>

using namespace service::testing;
using nlohmann::json;

namespace {

// Reads in binary, so the bytes can be compared and hashed. A file that cannot be opened gives an
// empty string and no error.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Whole seconds, with the fraction dropped. The struct starts zeroed, so a failed stat gives 0.
std::int64_t mtimeOf(const std::filesystem::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mtim.tv_sec;
}

// The answer's records exactly as the app's JSON reader fills them: field names and types.
void expectResponseRecords(const json& j, std::size_t entries) {
    // A failed ASSERT leaves this helper only; the calling test goes on after it.
    ASSERT_TRUE(j.is_object());
    // The type is checked as well as the value, because a "200" sent as text would not fill a
    // number field.
    ASSERT_TRUE(j.contains("code") && j["code"].is_number_integer());
    EXPECT_EQ(j["code"], 200);
    ASSERT_TRUE(j.contains("success") && j["success"].is_boolean());
    EXPECT_TRUE(j["success"].get<bool>());
    ASSERT_TRUE(j.contains("message") && j["message"].is_string());
    ASSERT_TRUE(j.contains("data") && j["data"].is_array());
    ASSERT_EQ(j["data"].size(), entries);
    for (auto& d : j["data"]) {
        ASSERT_TRUE(d["url"].is_string());
        auto& m = d["metadata"];
        ASSERT_TRUE(m.is_object());
        ASSERT_TRUE(m["Key"].is_string());
        ASSERT_TRUE(m["LastModified"].is_string());
        // UTC with exactly three digits of milliseconds and a closing Z.
        EXPECT_TRUE(fullMatch(m["LastModified"],
                              "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z"));
        ASSERT_TRUE(m["ETag"].is_string());
        // The quotation marks are part of the value: 32 hex digits between two quotes, 34
        // characters in all.
        EXPECT_TRUE(fullMatch(m["ETag"], "\"[0-9a-f]{32}\""));
        ASSERT_TRUE(m["Size"].is_number_integer());
        ASSERT_TRUE(m["StorageClass"].is_string());
        ASSERT_TRUE(m["Owner"].is_object());
        EXPECT_TRUE(m["Owner"]["DisplayName"].is_string());
        EXPECT_TRUE(m["Owner"]["ID"].is_string());
    }
}

// An error answer: the status, a JSON body with code, success false and a message, no data.
void expectRefusal(const Answer& a, int status, const std::string& what) {
    EXPECT_EQ(a.status, status) << what << ": " << a.body;
    // With another status the body is no error answer, and checking it would bury the real failure
    // under more.
    if (a.status != status) return;
    // Parsing without exceptions turns a body that is not JSON into a discarded value, which the
    // next check reports as a test failure.
    json j = json::parse(a.body, nullptr, false);
    ASSERT_TRUE(j.is_object()) << what << ": " << a.body;
    EXPECT_EQ(j["code"], status) << what;
    EXPECT_EQ(j["success"], false) << what;
    EXPECT_TRUE(j["message"].is_string()) << what;
    EXPECT_FALSE(j.contains("data")) << what;
}

// Holds one service for a whole suite, since starting one per test would be slow. googletest calls
// the two suite functions for each suite built on this class, so BothListeners and
// ContentServiceTest each get a fresh service through the same pointer. Tests here must leave the
// storage as they found it, because later ones read it.
class ContentServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        env = new TestContentService();
        // An empty sink keeps request lines out of the test output.
        env->service().setRequestLog([](std::string_view) {});
        env->service().start();
    }
    static void TearDownTestSuite() {
        delete env;
        env = nullptr;
    }

    static std::string origin(bool tls) {
        return tls ? "https://" + env->httpsHost() : "http://" + env->httpHost();
    }
    // The path defaults to one of the signed-URL endpoints; pass another to try the rest.
    static std::string endpoint(bool tls, std::string_view path = "/api/v1/getFileSignedUrl") {
        return origin(tls) + std::string(path);
    }
    static Answer post(const Form& form, bool tls = true) {
        // The service's certificate comes from a development CA, so its file has to be handed to
        // the client.
        return postForm(endpoint(tls), encodeForm(form), env->caFile());
    }
    static Answer get(const std::string& url, const httplib::Headers& headers = {}) {
        return fetch(url, env->caFile(), headers);
    }
    static std::string storageFile(const std::string& relative) {
        return readFile(env->storage() / relative);
    }
    // Takes the bundle names from the published catalogue, in its order, as the app learns them.
    // Only the first data record is read.
    static std::vector<std::string> catalogueNames() {
        auto catalogue = json::parse(storageFile("convertcsv.json"));
        std::vector<std::string> names;
        for (auto& item : catalogue["data"][0]["items"])
            names.push_back(item["assets_name"]);
        return names;
    }

    static TestContentService* env;
};

TestContentService* ContentServiceTest::env = nullptr;

// The parameter says whether a request goes over TLS, so each TEST_P runs once per listener.
class BothListeners : public ContentServiceTest, public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(Listener, BothListeners, ::testing::Values(false, true),
                         [](auto& info) { return info.param ? "https" : "http"; });

} // namespace

TEST_P(BothListeners, CatalogueRequestLeadsTheAppToTheCatalogue) {
    // The app asks for "convertcsv.json" by the single-path form, lower-casing the name.
    Answer a = post(singlePathForm(env->apiKey(), "ConvertCSV.json"), GetParam());
    ASSERT_EQ(a.status, 200) << a.body;
    json j = a.json();
    expectResponseRecords(j, 1);

    auto& meta = j["data"][0]["metadata"];
    std::string bytes = storageFile("convertcsv.json");
    EXPECT_EQ(meta["Key"], "VarnelApps/VarnelAR/convertcsv.json");
    // The tag is the MD5 of the file's bytes, wrapped in quotes.
    EXPECT_EQ(meta["ETag"], "\"" + service::md5Hex(bytes) + "\"");
    EXPECT_EQ(meta["Size"], bytes.size());
    EXPECT_EQ(meta["LastModified"],
              service::detail::isoTime(mtimeOf(env->storage() / "convertcsv.json")));

    // The catalogue gets a plain http URL on its own CDN host, unlike the https URLs of markers
    // and bundles.
    std::string url = j["data"][0]["url"];
    EXPECT_TRUE(fullMatch(
        url, "http://" + std::string(kCatalogueCdn) +
                 "/VarnelApps/VarnelAR/convertcsv\\.json\\?expires=[0-9]+&signature=[0-9a-f]{64}"))
        << url;

    // What the app then downloads: the rewritten URL, from the production storage over TLS.
    std::string download =
        catalogueUrl(url, kCatalogueCdn, env->httpsHost(), kContentCdn, env->serverPath());
    // Rewriting swaps the host and drops the query, so the signature is not used: the file comes
    // from the static route.
    EXPECT_EQ(download, "https://" + env->httpsHost() + "/VarnelApps/VarnelAR/convertcsv.json");
    Answer file = get(download);
    ASSERT_EQ(file.status, 200);
    EXPECT_EQ(file.body, bytes);
    json catalogue = json::parse(file.body);
    ASSERT_TRUE(catalogue["data"].is_array());
    EXPECT_EQ(catalogue["data"][0]["update"], env->published().update);
    EXPECT_EQ(catalogue["data"][0]["items"].size(), env->sample().bundles.size());
}

TEST_P(BothListeners, MarkerRequestListsEveryMarkerImageInOrder) {
    // The marker list first, from the server path + "v1/MarkerData.json".
    Answer list = get(env->serverPath() + "v1/MarkerData.json");
    ASSERT_EQ(list.status, 200);
    std::vector<std::string> images = list.json()["images"];
    // Must hold before the loop below, which would otherwise cover too few markers and still pass.
    ASSERT_EQ(images.size(), env->sample().markers.size());

    Answer a = post(markerForm(env->apiKey(), images), GetParam());
    ASSERT_EQ(a.status, 200) << a.body;
    json j = a.json();
    expectResponseRecords(j, images.size());
    // Answers are matched by position: entry i belongs to the i-th name of the request.
    for (std::size_t i = 0; i < images.size(); ++i) {
        auto& entry = j["data"][i];
        std::string key = entry["metadata"]["Key"];
        EXPECT_EQ(key, "VarnelApps/VarnelAR/MarqenMarkers/" + images[i]);
        std::string fileName = lastSegment(key);
        EXPECT_EQ(fileName, images[i]);
        std::string url = entry["url"];
        // rfind with start 0 tests for a prefix, so the result 0 means that the URL begins this
        // way.
        EXPECT_EQ(url.rfind("https://" + std::string(kContentCdn) + "/" + key + "?expires=", 0), 0u)
            << url;

        // The file name is appended behind the query and cut off with it: ".../a.jpg?expires=1" +
        // "a.jpg" ends up as ".../a.jpg".
        Answer file = get(downloadUrl(url, fileName, kContentCdn, env->serverPath()));
        ASSERT_EQ(file.status, 200) << url;
        // Compared with the publisher's source, not the storage, so a publish that altered the
        // bytes would show as well.
        EXPECT_EQ(file.body, readFile(env->source() / "markers" / images[i]));
        EXPECT_EQ(entry["metadata"]["Size"], file.body.size());
        EXPECT_EQ(entry["metadata"]["ETag"], "\"" + service::md5Hex(file.body) + "\"");
    }
}

TEST_P(BothListeners, BulkRequestAnswersEveryContentFileByItsFifthSegment) {
    auto names = catalogueNames();
    Answer a = post(bulkForm(env->apiKey(), names), GetParam());
    ASSERT_EQ(a.status, 200) << a.body;
    json j = a.json();
    expectResponseRecords(j, names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string key = j["data"][i]["metadata"]["Key"];
        // In "VarnelApps/VarnelAR/content/bundles/varnelar_tidegrid" the fifth segment is the
        // bundle name. One more folder level in the key would make the app read a folder as the
        // name.
        EXPECT_EQ(fifthSegment(key), names[i]) << key;
        Answer file = get(
            downloadUrl(j["data"][i]["url"], fifthSegment(key), kContentCdn, env->serverPath()));
        ASSERT_EQ(file.status, 200) << key;
        EXPECT_EQ(file.body, readFile(env->source() / "bundles" / names[i]));
    }
}

TEST_P(BothListeners, EveryEndpointAcceptsEveryForm) {
    auto names = catalogueNames();
    std::vector<std::string> images;
    for (auto& m : env->sample().markers)
        images.push_back(m + ".jpg");
    struct FormCase {
        Form form;
        std::size_t entries;
    } forms[] = {{singlePathForm(env->apiKey(), "convertcsv.json"), 1},
                 {markerForm(env->apiKey(), images), images.size()},
                 {bulkForm(env->apiKey(), names), names.size()}};
    // Every endpoint is tried with all three forms, so the kind of request has to follow from the
    // fields and not from the path.
    for (auto path : service::layout::kSignedUrlEndpoints) {
        for (auto& f : forms) {
            Answer a = postForm(endpoint(GetParam(), path), encodeForm(f.form), env->caFile());
            ASSERT_EQ(a.status, 200) << path << ": " << a.body;
            // The number of entries tells whether the form was read as the right kind: one for a
            // single path, one per name for the lists.
            EXPECT_EQ(a.json()["data"].size(), f.entries) << path;
        }
    }
}

TEST_P(BothListeners, RefusesAMissingOrWrongApiKey) {
    std::string good = env->apiKey();
    std::string flipped = good;
    // Picks a digit that differs from the present last one, so the key is wrong whatever it ends
    // in.
    flipped.back() = flipped.back() == '2' ? '3' : '2';
    // An empty key, one changed character, one too many, a prefix and a mere "_". The prefix case
    // needs a key longer than 32 characters, or substr would return the good key.
    for (std::string key :
         {std::string(""), flipped, good + "x", good.substr(0, 32), std::string("_")}) {
        // The file name is good in each request, so the 401 can only be about the key. Both a
        // single and a list form are tried.
        expectRefusal(post(singlePathForm(key, "convertcsv.json"), GetParam()), 401, "key " + key);
        expectRefusal(post(bulkForm(key, catalogueNames()), GetParam()), 401, "bulk key " + key);
    }
    Form noKey = singlePathForm(good, "convertcsv.json");
    // The key is the first field of the form.
    noKey.erase(noKey.begin());
    expectRefusal(post(noKey, GetParam()), 401, "no key field");
}

TEST_F(ContentServiceTest, RefusesAnotherApp) {
    for (std::string app : {"varnelar", "Other", ""}) {
        Form form = singlePathForm(env->apiKey(), "convertcsv.json");
        // The second field is the app name. "varnelar" differs from the accepted "VarnelAR" in
        // case alone, so the comparison has to respect case. The key is good, which is why this is
        // 403 and not 401.
        form[1].second = app;
        expectRefusal(post(form), 403, "app " + app);
    }
}

TEST_F(ContentServiceTest, RefusesNamesThatWouldLeaveTheStorage) {
    // The length is given because the name holds a NUL: 14 characters of folder, "a", the NUL and
    // ".jpg" make 20. Without it the string would end at "a".
    const std::string nul("MarqenMarkers/a\0.jpg", 20);
    // Parent steps, absolute paths, backslashes, escapes, a NUL, and empty or "." segments.
    // encodeForm escapes the percent signs too, so after one decoding the service still sees
    // "%2e%2e" as text and has to refuse it.
    std::vector<std::string> names = {"..",
                                      "../service.json",
                                      "MarqenMarkers/../../etc/passwd",
                                      "/etc/passwd",
                                      "MarqenMarkers\\..\\x.jpg",
                                      "%2e%2e/convertcsv.json",
                                      "MarqenMarkers/%2E%2E/%2e%2e/x",
                                      "%2fetc/passwd",
                                      nul,
                                      "",
                                      "./convertcsv.json",
                                      "MarqenMarkers//varnelar_tidegrid.jpg"};
    for (auto& name : names) {
        // 400 and not 404: the name is refused for its form, whether or not such a file exists.
        expectRefusal(post(singlePathForm(env->apiKey(), name)), 400, "single " + name);
        // A good name stands first, so one bad name must refuse the whole list. The added "../../"
        // would climb out of the marker folder.
        expectRefusal(post(markerForm(env->apiKey(), {"varnelar_tidegrid.jpg", "../../" + name})),
                      400, "marker " + name);
        expectRefusal(post(bulkForm(env->apiKey(), {"varnelar_tidegrid", name})), 400,
                      "bulk " + name);
    }
}

TEST_F(ContentServiceTest, AbsentNamesAre404) {
    expectRefusal(post(singlePathForm(env->apiKey(), "nothing.json")), 404, "single");
    // One missing file makes the whole request a 404; there is no partial answer with the files
    // that exist.
    expectRefusal(post(markerForm(env->apiKey(), {"varnelar_tidegrid.jpg", "varnelar_none.jpg"})),
                  404, "marker");
    expectRefusal(post(bulkForm(env->apiKey(), {"varnelar_tidegrid", "varnelar_none"})), 404,
                  "bulk");
    // A folder is not a file, and a marker image is not a content file.
    expectRefusal(post(singlePathForm(env->apiKey(), "MarqenMarkers")), 404, "folder");
    // This name exists among the markers, but the bulk form looks in the content folder.
    expectRefusal(post(bulkForm(env->apiKey(), {"varnelar_tidegrid.jpg"})), 404,
                  "marker as content");
}

TEST_F(ContentServiceTest, EmptyListsGetAnEmptyAnswer) {
    // No names at all is a valid request with the array text "[]", unlike a list holding an empty
    // name, which is refused.
    Answer a = post(bulkForm(env->apiKey(), {}));
    ASSERT_EQ(a.status, 200);
    expectResponseRecords(a.json(), 0);
}

TEST_F(ContentServiceTest, OversizedBodiesAndListsAre413) {
    // One name over the limit, all of them the same existing bundle, so that the count is the sole
    // reason to refuse.
    std::vector<std::string> many(env->config().maxFiles + 1, "varnelar_tidegrid");
    std::string body = encodeForm(bulkForm(env->apiKey(), many));
    // Makes sure that the limit on names is what is hit; a body over the byte limit would also
    // give 413.
    ASSERT_LT(body.size(), env->config().maxBodyBytes);
    expectRefusal(postForm(endpoint(true), body, env->caFile()), 413, "too many names");

    // 400 names of 200 characters are 80,000 bytes before the encoding adds its share.
    std::vector<std::string> longNames(400, std::string(200, 'a'));
    std::string big = encodeForm(bulkForm(env->apiKey(), longNames));
    ASSERT_GT(big.size(), env->config().maxBodyBytes);
    expectRefusal(postForm(endpoint(true), big, env->caFile()), 413, "body over the limit");
    expectRefusal(postForm(endpoint(false), big, env->caFile()), 413, "body over the limit, http");

    // The service still answers afterwards.
    EXPECT_EQ(post(singlePathForm(env->apiKey(), "convertcsv.json")).status, 200);
}

TEST_F(ContentServiceTest, AFormUpToTheDocumentedLimitIsAnswered) {
    // About 300 bundles, as a large catalogue asks for in one go: well over 8 KB of form.
    std::vector<std::string> names(300, "varnelar_tidegrid");
    std::string body = encodeForm(bulkForm(env->apiKey(), names));
    // Each name takes at least 29 bytes: 17 characters, 6 for the two encoded quotes and 6 for the
    // encoded comma and blank. 300 of them come to about 8,700, just over 8,192.
    ASSERT_GT(body.size(), 8u * 1024);
    ASSERT_LT(body.size(), env->config().maxBodyBytes);
    for (bool tls : {false, true}) {
        Answer a = postForm(endpoint(tls), body, env->caFile());
        ASSERT_EQ(a.status, 200) << a.body.substr(0, 200);
        // Repeated names are not merged: one file asked for 300 times gives 300 entries.
        expectResponseRecords(a.json(), names.size());
    }
}

TEST_F(ContentServiceTest, MalformedFormsAre400AndOtherBodies415) {
    std::string key = env->apiKey();
    std::string good = encodeForm(singlePathForm(key, "convertcsv.json"));
    // These bodies carry the good key, so a 400 speaks about the form itself. An escape with one
    // hex digit, the right fields in another order and an unknown extra field are all refused. The
    // array text wants a comma and a blank between names, so compact JSON without the blank does
    // not pass.
    struct Case {
        std::string what, body;
    } cases[] = {
        {"broken escape", good + "%4"},
        {"field order",
         "key=" + key + "&app=VarnelAR&filepath=convertcsv.json&version=v1&device=Android"},
        {"extra field", good + "&x=1"},
        {"marker form without array text",
         "key=" + key + "&app=VarnelAR&version=v1&filepath=MarqenMarkers%2Fa.jpg"},
        {"JSON instead of array text",
         "key=" + key + "&app=VarnelAR&version=v1&filepath=" + "%5B%22a.jpg%22%2C%22b.jpg%22%5D"},
    };
    for (auto& c : cases)
        expectRefusal(postForm(endpoint(true), c.body, env->caFile()), 400, c.what);
    // The body is the good one and just the content type differs, which pins the 415 to the
    // header.
    expectRefusal(postForm(endpoint(true), good, env->caFile(), "application/json"), 415,
                  "JSON body");
    expectRefusal(get(endpoint(true)), 405, "GET on the endpoint");
}

TEST_F(ContentServiceTest, StaticFilesCarryLengthETagLastModifiedAndRanges) {
    const std::string relative = "content/bundles/varnelar_tidegrid";
    const std::string url = env->serverPath() + relative;
    const std::string bytes = storageFile(relative);
    const std::string etag = "\"" + service::md5Hex(bytes) + "\"";
    const auto size = std::to_string(bytes.size());

    // The last argument makes this a HEAD request. It must report the full length while sending no
    // body.
    Answer head = fetch(url, env->caFile(), {}, true);
    ASSERT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Length"), size);
    EXPECT_EQ(head.header("ETag"), etag);
    EXPECT_EQ(head.header("Last-Modified"),
              service::detail::httpDate(mtimeOf(env->storage() / relative)));
    EXPECT_EQ(head.header("Accept-Ranges"), "bytes");
    EXPECT_TRUE(head.body.empty());

    Answer whole = get(url);
    ASSERT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, bytes);
    EXPECT_EQ(whole.header("Content-Type"), "application/octet-stream");

    // Signed, so that the offsets in the table can be computed without unsigned wrap.
    const std::int64_t n = std::int64_t(bytes.size());
    // `first` and `length` describe the slice expected back. "-7" means the last seven bytes, an
    // end beyond the file is clipped to its last byte, and a start equal to the size lies just
    // past the end, hence 416. Two ranges at once are answered with the whole file.
    struct Case {
        std::string range;
        int status;
        std::int64_t first, length;
    } cases[] = {
        {"bytes=0-9", 206, 0, 10},          {"bytes=100-", 206, 100, n - 100},
        {"bytes=-7", 206, n - 7, 7},        {"bytes=10-99999999", 206, 10, n - 10},
        {"bytes=" + size + "-", 416, 0, 0}, {"bytes=0-1,4-5", 200, 0, n},
    };
    for (auto& c : cases) {
        Answer a = get(url, {{"Range", c.range}});
        ASSERT_EQ(a.status, c.status) << c.range;
        if (c.status == 416) {
            // A range that cannot be met is answered with the file's size, so the client can ask
            // again within it.
            EXPECT_EQ(a.header("Content-Range"), "bytes */" + size);
            continue;
        }
        EXPECT_EQ(a.body, bytes.substr(std::size_t(c.first), std::size_t(c.length))) << c.range;
        if (c.status == 206) {
            // The end is inclusive: first 0 and length 10 give "bytes 0-9/" and the size.
            EXPECT_EQ(a.header("Content-Range"), "bytes " + std::to_string(c.first) + "-" +
                                                     std::to_string(c.first + c.length - 1) + "/" +
                                                     size);
        }
    }

    // The client's copy is current, so the answer is 304 without a body; with any other tag the
    // file is sent again.
    Answer cached = get(url, {{"If-None-Match", etag}});
    EXPECT_EQ(cached.status, 304);
    EXPECT_TRUE(cached.body.empty());
    EXPECT_EQ(get(url, {{"If-None-Match", "\"other\""}}).status, 200);
}

TEST_F(ContentServiceTest, RangesFollowIfRangeAndIgnoreOtherUnits) {
    const std::string relative = "content/bundles/varnelar_tidegrid";
    const std::string url = env->serverPath() + relative;
    const std::string bytes = storageFile(relative);
    const std::string etag = "\"" + service::md5Hex(bytes) + "\"";
    const std::string date = service::detail::httpDate(mtimeOf(env->storage() / relative));
    // If-Range lets a client resume a download only while the file is unchanged. Otherwise it gets
    // the whole file with 200, so that old and new bytes are not joined. A weak tag does not count
    // as a match even when its text is the current one, and a date must be the file's own: one
    // minute off is enough to fail.
    struct Case {
        std::string what, range, ifRange;
        int status;
    } cases[] = {
        {"current tag", "bytes=0-9", etag, 206},
        {"stale tag", "bytes=0-9", "\"0123456789abcdef0123456789abcdef\"", 200},
        {"weak tag", "bytes=0-9", "W/" + etag, 200},
        {"current date", "bytes=0-9", date, 206},
        {"another date", "bytes=0-9",
         service::detail::httpDate(mtimeOf(env->storage() / relative) - 60), 200},
        {"unknown unit", "items=0-9", "", 200},
        {"unknown unit, current tag", "items=0-9", etag, 200},
    };
    for (auto& c : cases) {
        httplib::Headers headers{{"Range", c.range}};
        // An empty entry means that the header is left out, not sent without a value.
        if (!c.ifRange.empty()) headers.emplace("If-Range", c.ifRange);
        Answer a = get(url, headers);
        ASSERT_EQ(a.status, c.status) << c.what;
        EXPECT_EQ(a.body, c.status == 206 ? bytes.substr(0, 10) : bytes) << c.what;
        // Content-Range must be there with 206 and missing with 200; a client could take a whole
        // file for a slice otherwise.
        EXPECT_EQ(a.header("Content-Range").empty(), c.status == 200) << c.what;
    }
}

TEST(ContentServiceStorage, SymbolicLinksInTheStorageAreNotFollowed) {
    // A service of its own, because the links planted here would stay in the shared storage.
    TestContentService env;
    env.service().setRequestLog([](std::string_view) {});
    namespace fs = std::filesystem;
    fs::path outside = env.root() / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "secret.jpg", std::ios::binary) << "not for the app";
    // Links to files, one in each content folder, test the last part of a path; the folder links
    // below test a part in the middle, with an ordinary file behind it.
    fs::create_symlink(outside / "secret.jpg", env.storage() / "MarqenMarkers/leak.jpg");
    fs::create_symlink("/etc/passwd", env.storage() / "content/bundles/leak");
    fs::create_directory_symlink(outside, env.storage() / "linked");
    fs::create_directory_symlink(outside, env.storage() / "content/bundles/linked");
    env.service().start();

    std::string base = "http://" + env.httpHost() + "/VarnelApps/VarnelAR/";
    // Each path is well formed, so the answer is 404 as for an absent name. The signed-URL
    // endpoint must agree with the static route, or it would hand out URLs for files that are not
    // served.
    for (std::string path : {"MarqenMarkers/leak.jpg", "content/bundles/leak", "linked/secret.jpg",
                             "content/bundles/linked/secret.jpg"}) {
        expectRefusal(fetch(base + path, env.caFile()), 404, "GET " + path);
        expectRefusal(postForm("http://" + env.httpHost() + "/api/v1/getFileSignedUrl",
                               encodeForm(singlePathForm(env.apiKey(), path)), env.caFile()),
                      404, "signed URL for " + path);
    }
    // The list forms put their own folder before the name, so these reach the same two links by
    // another way.
    expectRefusal(postForm("http://" + env.httpHost() + "/api/v1/getFileSignedUrl",
                           encodeForm(bulkForm(env.apiKey(), {"leak"})), env.caFile()),
                  404, "bulk leak");
    expectRefusal(postForm("http://" + env.httpHost() + "/api/v1/getFileSignedUrl",
                           encodeForm(markerForm(env.apiKey(), {"leak.jpg"})), env.caFile()),
                  404, "marker leak");
    // The published files beside them are served as ever.
    EXPECT_EQ(fetch(base + "MarqenMarkers/varnelar_tidegrid.jpg", env.caFile()).status, 200);
}

TEST_F(ContentServiceTest, StaticRouteRefusesPathsOutOfTheStorage) {
    std::string base = origin(false) + "/VarnelApps/VarnelAR/";
    expectRefusal(get(base + "nothing.json"), 404, "absent");
    expectRefusal(get(base + "content"), 404, "folder");
    // Escapes in a path are decoded once: "%2e%2e" becomes ".." and "%5c" a backslash, while
    // "%252e" leaves "%2e", which is refused as well. "/etc/passwd" after the base gives an empty
    // segment.
    for (std::string path : {"%2e%2e/%2e%2e/etc/passwd", "MarqenMarkers/%2e%2e/%2e%2e/x",
                             "a%5c..%5cb", "%252e%252e/convertcsv.json", "/etc/passwd"})
        expectRefusal(get(base + path), 400, path);
    // The file would have to lie under the server path; anything beside it is simply not found.
    expectRefusal(get(origin(false) + "/VarnelApps/other.json"), 404, "outside the server path");
}

TEST_F(ContentServiceTest, SignedRouteChecksSignatureAndExpiry) {
    Answer a = post(markerForm(env->apiKey(), {"varnelar_tidegrid.jpg"}));
    ASSERT_EQ(a.status, 200);
    std::string url = a.json()["data"][0]["url"];
    std::string cdn = "https://" + std::string(kContentCdn) + "/";
    ASSERT_EQ(url.rfind(cdn, 0), 0u);
    // Puts the part after the CDN host, query included, behind "/signed/" on the service itself,
    // so no CDN is needed to try the signature.
    std::string signedUrl = "https://" + env->httpsHost() + "/signed/" + url.substr(cdn.size());
    Answer file = get(signedUrl);
    ASSERT_EQ(file.status, 200) << signedUrl;
    EXPECT_EQ(file.body, storageFile("MarqenMarkers/varnelar_tidegrid.jpg"));

    const std::string key = "VarnelApps/VarnelAR/MarqenMarkers/varnelar_tidegrid.jpg";
    const std::string route = "https://" + env->httpsHost() + "/signed/" + key;
    // Built from the service's own key, so the test can make genuine signatures for any name and
    // time.
    service::UrlSigner signer(env->config().signingKey, env->config().urlTtlSeconds);
    // The same method with another key; its signatures look right but must not be accepted.
    service::UrlSigner stranger("another-signing-key-0123456789abcdef0123", 600);
    std::string tampered = signedUrl;
    // The signature ends the URL, so changing the last character changes one hex digit of it.
    tampered.back() = tampered.back() == '0' ? '1' : '0';
    std::int64_t past = service::UrlSigner::now() - 3600;
    // In order: a changed signature, no query, an expiry without a signature, a link that has run
    // out, one signed with another key, and a valid signature put on a different name, here the
    // path without its last four characters.
    for (std::string bad :
         {tampered, route, route + "?expires=99999999999", route + "?" + signer.query(key, past),
          route + "?" + stranger.query(key, service::UrlSigner::now()),
          route.substr(0, route.size() - 4) + "?" + signer.query(key, service::UrlSigner::now())})
        expectRefusal(get(bad), 403, bad);

    // The catalogue's signed URL works on the plain listener too.
    Answer cat = post(singlePathForm(env->apiKey(), "convertcsv.json"), false);
    std::string catUrl = cat.json()["data"][0]["url"];
    std::string catCdn = "http://" + std::string(kCatalogueCdn) + "/";
    // The catalogue's URL is an http one, so it is tried on the plain port.
    Answer catFile = get("http://" + env->httpHost() + "/signed/" + catUrl.substr(catCdn.size()));
    EXPECT_EQ(catFile.status, 200);
}

// The check a front such as nginx asks for: the client's target in X-Original-URI, 204 exactly
// when the signed route itself would serve the file, 403 otherwise; never a file body.
TEST_F(ContentServiceTest, VerifyRouteJudgesTheOriginalTargetAsTheSignedRouteWould) {
    Answer a = post(markerForm(env->apiKey(), {"varnelar_tidegrid.jpg"}));
    ASSERT_EQ(a.status, 200);
    std::string url = a.json()["data"][0]["url"];
    const std::string cdn = "https://" + std::string(kContentCdn);
    ASSERT_EQ(url.rfind(cdn, 0), 0u);
    // The CDN string has no closing slash here, so the rest of the URL starts with one and
    // "/signed" is enough in front.
    const std::string good = "/signed" + url.substr(cdn.size());
    // Kept apart so that the same signature can be tried on other paths.
    const std::string query = good.substr(good.find('?') + 1);

    service::UrlSigner signer(env->config().signingKey, env->config().urlTtlSeconds);
    const std::int64_t now = service::UrlSigner::now();
    // Signs whatever name it is given, also names the service would not issue a URL for. This
    // shows that a right signature alone does not earn a 204.
    auto signedTarget = [&](const std::string& key, std::int64_t at) {
        return "/signed/" + key + "?" + signer.query(key, at);
    };
    const std::string prefix = "VarnelApps/VarnelAR/";
    struct Case {
        std::string target;
        int status;
    };
    // Targets signed for now + 60 are in date, so a 403 for one of them comes from its name and
    // not from the clock. Targets that reuse `query` fail when their decoded path is not the name
    // that was signed.
    const std::vector<Case> cases = {
        {good, 204},
        // Escapes are decoded once, as on the signed route: the same name, the same signature.
        {"/signed/%56arnelApps/VarnelAR/MarqenMarkers/varnelar_tidegrid.jpg?" + query, 204},
        {good.substr(0, good.find('?')), 403},
        {good.substr(0, good.size() - 1) + (good.back() == '0' ? "1" : "0"), 403},
        {"/signed/" + prefix + "MarqenMarkers/varnelar_orbitdeck.jpg?" + query, 403},
        {signedTarget(prefix + "convertcsv.json", now - 3600), 403},
        {signedTarget(prefix + "convertcsv.json", now + 60), 204},
        // Signed, but a name the storage refuses: a front would normalise it to another file.
        {signedTarget(prefix + "MarqenMarkers/../convertcsv.json", now + 60), 403},
        {signedTarget(prefix + "MarqenMarkers//varnelar_tidegrid.jpg", now + 60), 403},
        {signedTarget(prefix + "%2e%2e/convertcsv.json", now + 60), 403},
        // A front takes a raw "#" for the end of the path and would serve another name.
        {signedTarget(prefix + "convertcsv.json#x", now + 60), 403},
        // The static route needs no check, and a front must not treat it as signed.
        {"/" + prefix + "convertcsv.json?" + signer.query(prefix + "convertcsv.json", now), 403},
        {"", 403},
    };
    const std::string verify = origin(false) + std::string(service::layout::kVerifyRoute);
    for (auto& c : cases) {
        httplib::Headers headers;
        // The empty target stands for a request without the header, which must be refused like a
        // bad one.
        if (!c.target.empty()) headers.emplace("X-Original-URI", c.target);
        Answer check = get(verify, headers);
        EXPECT_EQ(check.status, c.status) << c.target;
        if (c.status == 204) {
            EXPECT_TRUE(check.body.empty()) << c.target;
        } else {
            // A refusal has the same JSON body as elsewhere, whereas a 204 must be empty.
            expectRefusal(check, c.status, c.target);
        }
    }
    EXPECT_EQ(postForm(verify, "a=b", env->caFile()).status, 405);
}

TEST_F(ContentServiceTest, TlsIsVerifiedAgainstTheDevCa) {
    std::string path = "/VarnelApps/VarnelAR/convertcsv.json";
    EXPECT_EQ(fetch("https://" + env->httpsHost() + path, env->caFile()).status, 200);
    // The certificate has to be accepted under the name localhost as well.
    EXPECT_EQ(fetch("https://localhost:" + std::to_string(env->service().httpsPort()) + path,
                    env->caFile())
                  .status,
              200);

    TempDir other;
    // A second CA made by the same tool: it is well formed but did not sign the service's
    // certificate.
    auto strangerCa = tools::writeDevCert(other.path()).ca;
    Answer wrongCa = fetch("https://" + env->httpsHost() + path, strangerCa);
    // Status 0 means that no answer came at all. The error is checked too, since a refused
    // connection would also give 0.
    EXPECT_EQ(wrongCa.status, 0);
    EXPECT_EQ(wrongCa.error, httplib::Error::SSLServerVerification);

    Answer plainOnTls = fetch("http://" + env->httpsHost() + path, env->caFile());
    // Speaking plain HTTP to the TLS port may end in an error answer or in none, so no exact
    // status is expected.
    EXPECT_NE(plainOnTls.status, 200);
}

TEST(ContentServiceLog, OneLinePerRequestWithoutKeysOrSignatures) {
    TestContentService env;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    // Called on the service's worker threads, so the list is filled under the mutex and the
    // waiting test is notified.
    env.service().setRequestLog([&](std::string_view line) {
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
        changed.notify_all();
    });
    env.service().start();

    Answer a =
        postForm("https://" + env.httpsHost() + "/api/v1/getFileSignedUrl",
                 encodeForm(markerForm(env.apiKey(), {"varnelar_tidegrid.jpg"})), env.caFile());
    ASSERT_EQ(a.status, 200);
    std::string url = a.json()["data"][0]["url"];
    // "signature=" has 10 characters, and the signature runs to the end of the URL.
    std::string signature = url.substr(url.find("signature=") + 10);
    std::string query = url.substr(url.find('?'));
    fetch("https://" + env.httpsHost() +
              "/signed/VarnelApps/VarnelAR/MarqenMarkers/varnelar_tidegrid.jpg" + query,
          env.caFile());
    // The wrong key is the good one with an "x" behind it, so searching the lines for the good key
    // also finds a refused key written to the log.
    postForm("http://" + env.httpHost() + "/api/v1/getFileSignedUrl",
             encodeForm(singlePathForm(env.apiKey() + "x", "convertcsv.json")), env.caFile());
    fetch("http://" + env.httpHost() + "/VarnelApps/VarnelAR/convertcsv.json", env.caFile(), {},
          true);
    // The path holds an encoded line break. It must be logged as the text "\x0a", or one request
    // could write two lines.
    fetch("http://" + env.httpHost() + "/VarnelApps/VarnelAR/missing%0aline", env.caFile());

    std::unique_lock lock(mutex);
    // Lines are written after each answer has gone out; the guard only bounds a failure.
    ASSERT_TRUE(
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return lines.size() >= 5; }));
    auto size = std::to_string(
        std::filesystem::file_size(env.storage() / "MarqenMarkers/varnelar_tidegrid.jpg"));
    // Beginnings of lines: method, path without its query, status and bytes sent. The entries
    // ending in a blank leave the size of the error body open, and HEAD counts 0 bytes.
    std::vector<std::string> expected = {
        "POST /api/v1/getFileSignedUrl 200 " + std::to_string(a.body.size()),
        "GET /signed/VarnelApps/VarnelAR/MarqenMarkers/varnelar_tidegrid.jpg 200 " + size,
        "POST /api/v1/getFileSignedUrl 401 ",
        "HEAD /VarnelApps/VarnelAR/convertcsv.json 200 0",
        "GET /VarnelApps/VarnelAR/missing\\x0aline 404 ",
    };
    // Exactly five lines for five requests; a repeated or split line fails here.
    ASSERT_EQ(lines.size(), expected.size());
    // Each line is written on the worker that answered, so their order can differ.
    for (auto& prefix : expected)
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](auto& l) { return l.rfind(prefix, 0) == 0; }),
                  1)
            << prefix;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // After the status come the byte count and the time taken in milliseconds with two
        // decimals.
        EXPECT_TRUE(
            fullMatch(lines[i], "(GET|POST|HEAD) [^ ]+ [0-9]{3} [0-9]+ [0-9]+\\.[0-9]{2}ms"))
            << lines[i];
        EXPECT_EQ(lines[i].find(env.apiKey()), std::string::npos) << lines[i];
        EXPECT_EQ(lines[i].find(signature), std::string::npos) << lines[i];
        // Not even the parameter's name may appear, so the query has to be dropped as a whole and
        // not just masked.
        EXPECT_EQ(lines[i].find("signature"), std::string::npos) << lines[i];
    }
}

TEST(ContentServiceLifecycle, StartsStopsAndRefusesABusyPort) {
    TestContentService env;
    env.service().setRequestLog([](std::string_view) {});
    env.service().start();
    // The port is known once start() has returned.
    int port = env.service().httpPort();
    ASSERT_GT(port, 0);
    ASSERT_GT(env.service().httpsPort(), 0);

    auto config = env.config();
    config.http = "127.0.0.1:" + std::to_string(port);
    // With the https address emptied, the taken port is the one thing that can go wrong.
    config.https.clear();
    service::ContentService second(config);
    try {
        second.start();
        FAIL() << "a second service bound a port in use";
    } catch (const std::runtime_error& e) {
        // The message has to name the address, so that whoever starts the service can tell which
        // port is taken.
        EXPECT_NE(std::string(e.what()).find("cannot listen on 127.0.0.1:" + std::to_string(port)),
                  std::string::npos)
            << e.what();
    }

    env.service().stop();
    // A stopped service reports port 0, which is why the old number was kept for the next check.
    EXPECT_EQ(env.service().httpPort(), 0);
    EXPECT_EQ(
        fetch("http://127.0.0.1:" + std::to_string(port) + "/VarnelApps/VarnelAR/convertcsv.json",
              env.caFile())
            .status,
        0);
    env.service().stop();  // twice is fine
    env.service().start(); // and it can start again
    EXPECT_EQ(
        fetch("http://" + env.httpHost() + "/VarnelApps/VarnelAR/convertcsv.json", env.caFile())
            .status,
        200);
}

TEST(ContentServiceLifecycle, StartFailsClearlyOnBadSetup) {
    TestContentService env;
    // Each change spoils one setting. The lambdas capture nothing, so they convert to plain
    // function pointers. `mentions` is a piece of text that the error must contain.
    struct Case {
        const char* what;
        void (*change)(service::ServiceConfig&);
        const char* mentions;
    } cases[] = {
        {"no storage", [](service::ServiceConfig& c) { c.storage /= "missing"; }, "does not exist"},
        {"bad certificate", [](service::ServiceConfig& c) { c.certFile = c.keyFile; },
         "TLS certificate"},
        {"bad address", [](service::ServiceConfig& c) { c.http = "localhost"; }, "host:port"},
        {"no key", [](service::ServiceConfig& c) { c.apiKeys.clear(); }, "no API key"},
    };
    for (auto& c : cases) {
        // A fresh copy per case, so that the mistakes do not add up.
        auto config = env.config();
        c.change(config);
        // Outside the try block: building the service accepts a bad configuration, and the error
        // is expected from start().
        service::ContentService s(config);
        try {
            s.start();
            // Not fatal, so the remaining cases still run.
            ADD_FAILURE() << c.what << ": started";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos)
                << c.what << ": " << e.what();
        }
    }
}

TEST(ContentServiceStorage, ANewPublishIsServedAtOnceWithoutRestart) {
    TestContentService env;
    env.service().setRequestLog([](std::string_view) {});
    env.service().start();
    // Gives the metadata by value, so it outlives the parsed answer it was taken from.
    auto ask = [&] {
        Answer a =
            postForm("https://" + env.httpsHost() + "/api/v1/getFileSignedUrl",
                     encodeForm(bulkForm(env.apiKey(), {"varnelar_tidegrid"})), env.caFile());
        return a.json()["data"][0]["metadata"];
    };
    json before = ask();

    std::string changed = tools::sampleBundle("varnelar_tidegrid", tools::SampleModel::Coral, 99);
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // publish() reads them.
    std::ofstream(env.source() / "bundles" / "varnelar_tidegrid",
                  std::ios::binary | std::ios::trunc)
        << changed;
    auto result = tools::publish(env.source(), env.storage());
    // Different content must give a different update mark.
    EXPECT_NE(result.update, env.published().update);

    json after = ask();
    EXPECT_NE(after["ETag"], before["ETag"]);
    EXPECT_EQ(after["ETag"], "\"" + service::md5Hex(changed) + "\"");
    EXPECT_EQ(after["Size"], changed.size());
    // The static route is asked as well, so that the signed-URL facts and the served bytes are
    // shown to change together.
    Answer file = fetch(env.serverPath() + "content/bundles/varnelar_tidegrid", env.caFile());
    EXPECT_EQ(file.body, changed);
}

// The facts of signed-URL answers are remembered between requests; every way a stored file can
// change must show in the very next answer. One I/O thread, so that each second request is
// answered from what the first one left.
TEST(ContentServiceStorage, EveryChangeToAStoredFileShowsInTheNextAnswer) {
    TestContentService env([](service::ServiceConfig& c) { c.threads = 1; });
    env.service().setRequestLog([](std::string_view) {});
    env.service().start();
    const auto bundles = env.storage() / "content" / "bundles";
    // Returns the whole answer and not the metadata, since a removed file is answered with 404 and
    // has none.
    auto ask = [&](const std::string& name) {
        return postForm("http://" + env.httpHost() + "/api/v1/getFileSignedUrl",
                        encodeForm(bulkForm(env.apiKey(), {name})), env.caFile());
    };
    // Truncates and rewrites the same file, so its identity on disk stays; the rename case below
    // puts a different file under the name.
    auto write = [](const std::filesystem::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    };
    std::filesystem::create_directories(env.root() / "elsewhere");
    const std::string newer = "bytes of another version";
    const std::string republished =
        tools::sampleBundle("varnelar_sampletidegrid_vr", tools::SampleModel::Coral, 7);

    // `change` is run between two requests for `name`. Each case has a file of its own, so an
    // earlier change does not disturb a later one.
    struct Case {
        const char* what;
        std::string name;
        std::function<void()> change;
        std::optional<std::string> bytes; // nothing: the file is gone
        std::int64_t mtime = 0;           // 0: not checked
    };
    // The list is built before any change is made, so the readFile in the "touched" case gets the
    // untouched bytes. The publish stands last because cases before it use files that were put
    // into the storage only.
    std::vector<Case> cases = {
        {"rewritten in place", "varnelar_tidegrid",
         [&] { write(bundles / "varnelar_tidegrid", newer); }, newer},
        {"replaced by a rename", "varnelar_reefcards",
         [&] {
             // Written beside the bundles first and moved over the old file in one step, so the
             // name is at no time missing.
             write(env.storage() / "incoming", newer + "!");
             std::filesystem::rename(env.storage() / "incoming", bundles / "varnelar_reefcards");
         },
         newer + "!"},
        {"touched", "varnelar_sampletidegrid",
         [&] {
             // Access and modification time, in that order. The date lies in the past, so the file
             // becomes older: looking just for newer files would miss it, and the size does not
             // change either.
             timespec times[2] = {{1'500'000'000, 0}, {1'500'000'000, 0}};
             ::utimensat(AT_FDCWD, (bundles / "varnelar_sampletidegrid").c_str(), times, 0);
         },
         readFile(bundles / "varnelar_sampletidegrid"), 1'500'000'000},
        {"removed", "varnelar_orbitdeck",
         [&] { std::filesystem::remove(bundles / "varnelar_orbitdeck"); }, std::nullopt},
        {"a file in a folder made after the start, rewritten", "extra/one",
         [&] { write(bundles / "extra" / "one", "second"); }, "second"},
        {"written through a second name outside the storage", "varnelar_tidegrid_vr",
         [&] { write(env.root() / "elsewhere" / "link", "through the link"); }, "through the link"},
        {"a new publish swapping the folder", "varnelar_sampletidegrid_vr",
         [&] {
             write(env.source() / "bundles" / "varnelar_sampletidegrid_vr", republished);
             tools::publish(env.source(), env.storage());
         },
         republished},
    };
    // Made after start(), so the service could not have known this folder when it came up.
    std::filesystem::create_directories(bundles / "extra");
    write(bundles / "extra" / "one", "first");
    // A hard link gives the same file a second name. Writing through it changes the stored bytes
    // without touching any name inside the storage.
    std::filesystem::create_hard_link(bundles / "varnelar_tidegrid_vr",
                                      env.root() / "elsewhere" / "link");

    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ask(c.name).status, 200); // remembered from here on
        ASSERT_EQ(ask(c.name).status, 200);
        c.change();
        Answer a = ask(c.name);
        // A remembered answer must not outlive its file.
        if (!c.bytes) {
            EXPECT_EQ(a.status, 404);
            continue;
        }
        ASSERT_EQ(a.status, 200) << a.body;
        auto m = a.json()["data"][0]["metadata"];
        // Size and tag are checked together; either one left over from before the change fails.
        EXPECT_EQ(m["Size"], c.bytes->size());
        EXPECT_EQ(m["ETag"], "\"" + service::md5Hex(*c.bytes) + "\"");
        // Set for the touched file alone, where the time is the only thing that changed.
        if (c.mtime) {
            EXPECT_EQ(m["LastModified"], service::detail::isoTime(c.mtime));
        }
    }
}
