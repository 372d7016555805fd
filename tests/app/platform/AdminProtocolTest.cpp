/*
 * Checks the line format spoken between the app and its companion by encoding argument vectors and
 * reply headers, decoding them again and feeding the decoders malformed lines. The encoders end a
 * line with a newline, which is taken off before decoding.
 */
#include <gtest/gtest.h>

#include "app/platform/AdminProtocol.h"

using brelvaro::platform::AdminProtocol;

TEST(AdminProtocol, argumentVectorsSurviveTheLineUnchanged)
{
    const std::vector<std::vector<std::string>> vectors = {
        {"brelvaro-diskutil", "unmount", "force", "/media/Backup 'alt'"},
        {"kelmscan", "check", "/dev/sdb1; rm -rf / # $(id) `id` \"x\""},
        {"umount", "", "a\nb", "%41", "tab\there", "\xc3\x9c" "bung"},
    };
    for (const auto& argv : vectors) {
        std::string line = AdminProtocol::encodeRequest(argv);
        // The newline ends a request, so the one inside "a\nb" has to travel escaped.
        ASSERT_EQ(line.find('\n'), line.size() - 1);
        line.pop_back();
        EXPECT_EQ(AdminProtocol::decodeRequest(line), argv) << line;
    }
}

TEST(AdminProtocol, malformedRequestsAreRefused)
{
    // Empty arguments are legal, as the second argument of umount above shows, yet two spaces in a
    // row do not stand for one.
    for (const char* line : {"", " ", "umount  x", "umount %4", "umount %zz", "umount a;b", "%- x", "umount x "})
        EXPECT_FALSE(AdminProtocol::decodeRequest(line)) << line;
}

TEST(AdminProtocol, replyHeadersCarryStatusAndLength)
{
    std::string header = AdminProtocol::encodeReplyHeader(126, 4096);
    ASSERT_EQ(header, "126 4096\n");
    header.pop_back();
    auto reply = AdminProtocol::decodeReplyHeader(header);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 126);
    EXPECT_EQ(reply->outputBytes, 4096u);
    for (const char* line : {"", "1", "x 2", "1 -2", "1 2 3"})
        EXPECT_FALSE(AdminProtocol::decodeReplyHeader(line)) << line;
}
