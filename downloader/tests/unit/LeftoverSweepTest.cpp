#include "fetchwell/LeftoverSweep.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using fetchwell::LeftoverSweep;

constexpr int kDetail = 4;

// Every path below `root` (links not followed), relative to it.
std::set<std::string> Tree(const std::string& root) {
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        paths.insert(entry.path().lexically_relative(root).string());
    }
    return paths;
}

TEST(LeftoverSweepTest, RemovesOnlyFilesOfTheServicesOwnNamingAtAnyDepth) {
    fetchwelltest::TempDir dir;
    fetchwelltest::TempDir outside;
    const std::string docs = dir.file("documents");
    const std::string sdr = "Harbour Lights_K1.sdr";
    fs::create_directories(docs + "/" + sdr + "/assets/opt_attachables");
    fs::create_directories(docs + "/shelf/K2.temp_content");  // a folder of that name
    fs::create_directories(outside.file("elsewhere"));
    const std::set<std::string> leftovers = {
        "K1-main.temp_content",
        "K1-main.temp_content.partial",
        "shelf/K3-voucher.temp_content.partial",
        sdr + "/.K1.mf.moving-a1B2c3",
        sdr + "/assets/.metadata.zvx.moving-ZZ9zz9",
        sdr + "/assets/opt_attachables/.K1-map.png.moving-000000",
    };
    const std::set<std::string> others = {
        "Harbour Lights_K1.zvx",
        sdr + "/K1.mf",
        ".temp_content",               // no name before the suffix
        "K1.temp_content.old",         // not the transfer engine's suffix
        "K1.partial",                  // a body of some other program
        "notes.temp_contents",
        sdr + "/K1.mf.moving-a1B2c3",  // no leading dot
        sdr + "/.moving-a1B2c3",       // no name between dot and marker
        sdr + "/.K1.mf.moving-a1B2c",  // five characters, not six
        sdr + "/.K1.mf.moving-a1B2c3d",
        sdr + "/.K1.mf.moving-a1B_c3",
    };
    for (const std::string& name : leftovers) {
        dir.write("documents/" + name, "left");
    }
    for (const std::string& name : others) {
        dir.write("documents/" + name, "kept");
    }
    // Links of a leftover name stay, and so do their targets; a linked
    // folder is not entered.
    const std::string target = outside.write("elsewhere/K4.temp_content", "not below the documents");
    ASSERT_EQ(symlink(target.c_str(), (docs + "/K4.temp_content").c_str()), 0);
    ASSERT_EQ(symlink(outside.file("elsewhere").c_str(), (docs + "/linked").c_str()), 0);

    fetchwelltest::LogCapture log;
    EXPECT_EQ(LeftoverSweep::RemoveLeftovers(docs), leftovers.size());

    std::set<std::string> expected = {sdr, sdr + "/assets", sdr + "/assets/opt_attachables", "shelf",
                                      "shelf/K2.temp_content", "K4.temp_content", "linked"};
    expected.insert(others.begin(), others.end());
    EXPECT_EQ(Tree(docs), expected);
    EXPECT_EQ(fetchwelltest::Content(target), "not below the documents");
    for (const std::string& name : leftovers) {
        EXPECT_EQ(log.count("removed what an earlier run left: " + docs + "/" + name, "LeftoverSweep", kDetail), 1u)
            << name;
    }
}

TEST(LeftoverSweepTest, AMissingFolderRemovesNothing) {
    fetchwelltest::TempDir dir;
    EXPECT_EQ(LeftoverSweep::RemoveLeftovers(dir.file("no-such-folder")), 0u);
}

}  // namespace
