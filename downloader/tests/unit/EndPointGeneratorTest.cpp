#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "TestSupport.h"
#include "pncdm/EndPointGenerator.h"
#include "pncdm/FilePathGenerator.h"

namespace {

TEST(EndPointGeneratorTest, StampWrapsTo32BitsSigned) {
    struct Case {
        std::int64_t seconds;
        std::int64_t microseconds;
        std::int32_t stamp;
    };
    const Case cases[] = {
        {0, 0, 0},
        {1, 999999, 1999},
        {2147483, 647999, 2147483647},             // the last value before the wrap
        {2147483, 648000, -2147483647 - 1},        // the first one after it
        {2147484, 0, -2147483296},                 // seconds x 1000 beyond the 32-bit range
        {4294967, 296000, 0},                      // a full turn
        {1796000000, 123456, 703670395},           // a date of these years, wrapped to positive
        {1790000000, 0, -1001362432},              // and to negative
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pncdm::EndPointGenerator::StampOf(c.seconds, c.microseconds), c.stamp) << c.seconds;
    }
    const std::string now = pncdm::EndPointGenerator::MillisecondStamp();
    EXPECT_NO_THROW(std::stoi(now)) << now;
    EXPECT_EQ(std::to_string(std::stoi(now)), now) << "decimal without padding";
}

TEST(EndPointGeneratorTest, SidecarUrlComesFromTheUrlBuilder) {
    std::string url = "old";
    pncdm::EndPointGenerator().GenerateUrl("B00 K", "EBOK", "g/1", url);
    const std::string prefix = "http://127.0.0.1/cmd.get.sidecar?device_lto=";
    ASSERT_EQ(url.compare(0, prefix.size(), prefix), 0) << url;
    const std::string rest = url.substr(prefix.size());
    const auto amp = rest.find('&');
    ASSERT_NE(amp, std::string::npos) << url;
    EXPECT_NO_THROW(std::stoi(rest.substr(0, amp))) << url;
    EXPECT_EQ(rest.substr(amp), "&guid=g%2F1&key=B00%20K&type=EBOK");
}

TEST(EndPointGeneratorTest, AllHeadersReplaceWhatTheMapHeld) {
    std::map<std::string, std::string> headers = {{"Accept", "text/plain"}, {"User-Agent", "mine"}};
    pncdm::EndPointGenerator().GetAllHeaders(headers);
    const std::map<std::string, std::string> expected = {{"User-Agent", "Routecraft/1.0"},
                                                         {"X-Zntr-Client", "pagora-reader"}};
    EXPECT_EQ(headers, expected);
    // The scratch map starts empty again: a second call gives the same.
    headers.clear();
    pncdm::EndPointGenerator().GetAllHeaders(headers);
    EXPECT_EQ(headers, expected);
}

TEST(FilePathGeneratorTest, JoinsDirectoryNameAndExtensionAsGiven) {
    struct Case {
        const char* directory;
        const char* name;
        const char* path;
    };
    const Case cases[] = {
        {"/mnt/us/documents", "B00K_EBOK", "/mnt/us/documents/B00K_EBOK.temp_content"},
        {"/mnt/us/documents/", "asset", "/mnt/us/documents//asset.temp_content"},
        {"", "", "/.temp_content"},
    };
    for (const Case& c : cases) {
        std::string path = "old";
        pncdm::FilePathGenerator().GenerateFilePath(c.directory, c.name, path);
        EXPECT_EQ(path, c.path);
    }
}

}  // namespace
