// The annotation file is named after the household's active profile, read
// from the device bus under the fixed names "com.zentro.download" and
// "com.tamsel.household".
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "ChildProcess.h"
#include "TestSupport.h"
#include "pncdm/ContentReplacer.h"
#include "vesk/vesk.h"

namespace {

using fetchwelltest::Content;
std::shared_ptr<ftm::FileTransferRequest> AnnotationRequest(const std::string& path) {
    auto request = std::make_shared<ftm::FileTransferRequest>();
    request->SetPath(path);
    request->SetClientData({{"title", "Book"}, {"assetid", "N1"}, {"assettype", "PAGORA_USER_ANOT"}});
    return request;
}

std::shared_ptr<ftm::FileTransferStatus> TextStatus() {
    auto status = std::make_shared<ftm::FileTransferStatus>();
    status->SetFileTransferResponseHeaders({{"Content-Type", "text/plain; charset=utf-8"}});
    return status;
}

class ProfileAnnotationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("VESK_BUS_ADDRESS"), nullptr) << "needs the device bus that scripts/test starts";
        base = dir.file("books");
        ASSERT_EQ(mkdir(base.c_str(), 0777), 0);
    }

    fetchwelltest::TempDir dir;
    std::string base;
};

TEST_F(ProfileAnnotationTest, AnnotationsAreNamedAfterTheActiveProfile) {
    fetchwelltest::ChildProcess household({VESK_CLI, "own", "com.tamsel.household"});
    ASSERT_TRUE(household.started());
    ASSERT_EQ(household.ReadLine(), "ready");
    {
        VeskHandleStruct* setter = VeskOpen("com.zentro.fetchwelltest.profile");
        ASSERT_NE(setter, nullptr);
        EXPECT_EQ(VeskSetStringProperty(setter, "com.tamsel.household", "activeProfile", "Profile-7"), VESK_OK);
        VeskClose(setter);
        ASSERT_EQ(household.ReadLine(), "set\tactiveProfile\ts:Profile-7");
    }

    fetchwelltest::LogCapture log;
    pncdm::ContentReplacer replacer("K1", "EBOK", base);
    const std::string source = dir.write("notes.part", "notes");
    EXPECT_TRUE(replacer.ReplaceAsset(TextStatus(), AnnotationRequest(source)));
    // MD5 of "Profile-7".
    EXPECT_EQ(Content(base + "/Book_K1.sdr/b36fcd96ca9e595f8901b07ee36ef2c5.txt"), "notes");
    EXPECT_EQ(log.count("Asset file replaced succesfully", "ContentReplacer", 2), 1u);
}

TEST_F(ProfileAnnotationTest, WithoutTheHouseholdServiceNothingMoves) {
    fetchwelltest::LogCapture log;
    pncdm::ContentReplacer replacer("K1", "EBOK", base);
    const std::string source = dir.write("notes.part", "notes");
    EXPECT_FALSE(replacer.ReplaceAsset(TextStatus(), AnnotationRequest(source)));
    EXPECT_EQ(Content(source), "notes");
    EXPECT_EQ(log.count("Exception occured in moving file: Failed to get user profile", "ContentReplacer", 10), 1u);
    // The handle opened; it is the read that failed, and failed again when
    // tried once more.
    EXPECT_EQ(log.count("error in getting vesk handler", "ContentReplacerHelper", 10), 0u);
    EXPECT_EQ(log.count("error in reading activeProfile, status 81", "ContentReplacerHelper", 10), 2u);
}

}  // namespace
