#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "devicepath/DevicePath.h"
#include "tunable/tunable.h"

namespace {

class TunableTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(devicepath::root()).empty()) {
            GTEST_SKIP() << "needs a build with DEVICE_ROOT set; it would write the device's configuration";
        }
        path_ = devicepath::path("/var/local/dynconfig.json");
        std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
        std::filesystem::remove(path_);
    }
    void TearDown() override {
        if (!path_.empty()) {
            std::filesystem::remove(path_);
        }
    }
    void writeConfig(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }

    // The stored text, or "<null>"; checks that the result code agrees.
    static std::string lookup(const char* key) {
        char* value = reinterpret_cast<char*>(0x1);  // must be overwritten
        const int rc = getDynamicConfigValue(key, &value);
        if (value == nullptr) {
            EXPECT_EQ(rc, -1);
            return "<null>";
        }
        EXPECT_EQ(rc, 0);
        std::string text(value);
        std::free(value);
        return text;
    }

    std::string path_;
};

TEST_F(TunableTest, ReadsStringMembersOnly) {
    writeConfig(R"({"cor.id": "COR-1", "escaped": "a\u00e9\"b", "empty": "", "number": 5,
                   "flag": true, "nothing": null, "object": {"cor.id": "inner"}})");
    EXPECT_EQ(lookup("cor.id"), "COR-1");
    EXPECT_EQ(lookup("escaped"), "a\xC3\xA9\"b");
    EXPECT_EQ(lookup("empty"), "");
    for (const char* key : {"number", "flag", "nothing", "object", "missing", "COR.ID"}) {
        EXPECT_EQ(lookup(key), "<null>") << key;
    }
    EXPECT_EQ(lookup(nullptr), "<null>");
    EXPECT_EQ(getDynamicConfigValue("cor.id", nullptr), -1);
}

TEST_F(TunableTest, AnythingButAnObjectGivesNull) {
    EXPECT_EQ(lookup("cor.id"), "<null>") << "no file";
    for (const char* text : {"", "not json", R"(["cor.id", "COR-1"])", R"({"cor.id": "COR-1")", "\"COR-1\""}) {
        writeConfig(text);
        EXPECT_EQ(lookup("cor.id"), "<null>") << text;
    }
}

TEST_F(TunableTest, ReadsTheFileAfreshOnEveryCall) {
    writeConfig(R"({"cor.id": "first"})");
    EXPECT_EQ(lookup("cor.id"), "first");
    writeConfig(R"({"cor.id": "second"})");
    EXPECT_EQ(lookup("cor.id"), "second");
}

}  // namespace
