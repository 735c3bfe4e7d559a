/*
 * Drives WebRequest with file URLs and checks how the path is decoded, what the errors say, how
 * progress moves over frames and that a POST is refused. The fixture writes two files whose
 * folders differ only in a space against a literal "%20", so the text that comes back tells how
 * often the path was decoded. Each test sends a request and then steps the runtime until it is
 * done.
 */
#include "engine/net/WebRequest.h"

#include "Stepping.h"
#include "TempDir.h"

#include "engine/core/Runtime.h"
#include "engine/net/FormData.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

namespace {

using engine::WebRequest;

void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

class FileUrlRequestTest : public ::testing::Test {
protected:
    FileUrlRequestTest() {
        writeFile(folder.path() / "my folder" / "a.txt", "from the spaced folder");
        // A folder whose name holds a literal "%20", as Android's escaped storage root does.
        writeFile(folder.path() / "my%20folder" / "a.txt", "from the escaped folder");
    }

    // The expectations are not fatal, so a request that hits the frame cap is still returned and
    // the caller's own checks run on it.
    std::unique_ptr<WebRequest> fetch(const std::string& url) {
        auto request = WebRequest::get(url);
        request->send();
        EXPECT_FALSE(request->isDone()) << "a file request finishes in a frame, not in send()";
        EXPECT_TRUE(nettest::stepUntilDone(runtime, *request)) << url;
        return request;
    }

    // The order of these members matters: root is built from folder, and the runtime, declared
    // last, is destroyed before the folder is removed.
    nettest::TempDir folder;
    const std::string root = folder.path().string();
    engine::Runtime runtime{std::make_unique<engine::ManualClock>()};
};

TEST_F(FileUrlRequestTest, DecodesThePathExactlyOnce) {
    // In the third case "%2520" decodes to "%20", which names the folder with the literal escape.
    // A second decode would turn that into a space and return the other file's text.
    const struct {
        std::string url;
        const char* content;
    } cases[] = {
        {"file://" + root + "/my folder/a.txt", "from the spaced folder"},
        {"file://" + root + "/my%20folder/a.txt", "from the spaced folder"},
        {"file://" + root + "/my%2520folder/a.txt", "from the escaped folder"},
        {"file://localhost" + root + "/my%20folder/a.txt", "from the spaced folder"},
        {"FILE://" + root + "/my folder/%61.txt", "from the spaced folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto request = fetch(c.url);
        EXPECT_FALSE(request->isNetworkError()) << request->error();
        EXPECT_FALSE(request->isHttpError());
        // A file has no HTTP status, so success comes with code 0.
        EXPECT_EQ(request->responseCode(), 0);
        EXPECT_EQ(request->text(), c.content);
        EXPECT_EQ(request->downloadProgress(), 1);
    }
}

TEST_F(FileUrlRequestTest, AnUnreadablePathIsANetworkError) {
    // The first two cases fail on opening and quote the decoded path. The last two are refused as
    // URLs, so their message quotes the URL as given, "%00" included.
    const struct {
        std::string url;
        std::string error;
    } cases[] = {
        {"file://" + root + "/my folder/missing.txt",
         "Cannot open file '" + root + "/my folder/missing.txt': No such file or directory"},
        {"file://" + root + "/my folder",
         "Cannot open file '" + root + "/my folder': not a regular file"},
        {"file://elsewhere" + root + "/my folder/a.txt",
         "Not a local file URL: file://elsewhere" + root + "/my folder/a.txt"},
        {"file://" + root + "/my%00folder/a.txt",
         "Not a local file URL: file://" + root + "/my%00folder/a.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto request = fetch(c.url);
        EXPECT_TRUE(request->isNetworkError());
        EXPECT_FALSE(request->isHttpError());
        EXPECT_EQ(request->error(), c.error);
        EXPECT_EQ(request->text(), "");
    }
}

TEST_F(FileUrlRequestTest, ReadsALargeFileOverSeveralFrames) {
    std::string content(24 * 1024 * 1024, '\0');
    // The period of 253 does not divide the usual block sizes, so lost or swapped blocks show:
    // byte 4096 holds 4096 % 253 = 48, not 0 again.
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i % 253);
    writeFile(folder.path() / "my folder" / "big.bin", content);

    auto request = WebRequest::get("file://" + root + "/my folder/big.bin");
    request->send();
    // Stays true once one check between frames has seen progress strictly between 0 and 1; a file
    // read whole in a single frame would leave it false.
    bool sawPart = false;
    ASSERT_TRUE(nettest::stepUntil(runtime, [&] {
        float progress = request->downloadProgress();
        sawPart = sawPart || (progress > 0 && progress < 1);
        return request->isDone();
    }));
    EXPECT_TRUE(sawPart);
    EXPECT_FALSE(request->isNetworkError());
    EXPECT_EQ(request->downloadedBytes(), content.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print two 24 MiB strings.
    EXPECT_TRUE(request->text() == content);
}

TEST_F(FileUrlRequestTest, PostingToAFileIsRefused) {
    engine::FormData form;
    form.addField("a", "b");
    // The target exists and is readable, so the error can only come from the method.
    auto request = WebRequest::post("file://" + root + "/my folder/a.txt", form);
    request->send();
    ASSERT_TRUE(nettest::stepUntilDone(runtime, *request));
    EXPECT_TRUE(request->isNetworkError());
    EXPECT_EQ(request->text(), "");
}

} // namespace
