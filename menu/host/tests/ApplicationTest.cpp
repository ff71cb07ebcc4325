// The options holder, the option getters and the process singleton.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "MenuTestSupport.h"
#include "aaMenuApp/DebugConfig.h"
#include "aaMenuApp/Glyphora.h"
#include "utils/Exception.h"
#include "wppLauncherUtils/ConfigParser.h"

namespace {

using aaMenuApp::DebugConfig;
using aaMenuApp::Glyphora;

// A mutable argument vector, as main gets it.
class Args {
public:
    Args(std::initializer_list<std::string> words) : Args(std::vector<std::string>(words)) {}
    explicit Args(std::vector<std::string> words) : words_(std::move(words)) {
        for (std::string& word : words_) {
            pointers_.push_back(&word[0]);
        }
        pointers_.push_back(nullptr);
    }
    Args(const Args&) = delete;
    Args& operator=(const Args&) = delete;
    int argc() const { return static_cast<int>(words_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

TEST(DebugConfigTest, DefaultHolderHasNoParser) {
    DebugConfig config;
    EXPECT_EQ(config.getConfigParser(), nullptr);
    EXPECT_FALSE(config.removeDeprecated);
    EXPECT_TRUE(config.logEachSdkCall);
}

TEST(DebugConfigTest, OptionsSetTheFlags) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool removeDeprecated;
        bool logEachSdkCall;
    };
    const Case cases[] = {
        {"no option", {}, false, true},
        {"log-sdk turns the per-call log off", {"--log-sdk"}, false, false},
        {"remove-deprecated is only recorded", {"--remove-deprecated"}, true, true},
        {"both", {"--remove-deprecated", "--log-sdk"}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words = {"/usr/bin/Glyphora", "--skip-config"};
        words.insert(words.end(), c.options.begin(), c.options.end());
        Args args(words);

        std::unique_ptr<DebugConfig> config = DebugConfig::createNewInstance(args.argc(), args.argv());
        ASSERT_NE(config->getConfigParser(), nullptr);
        EXPECT_EQ(config->getConfigParser()->appName, "Glyphora");
        EXPECT_EQ(config->removeDeprecated, c.removeDeprecated);
        EXPECT_EQ(config->logEachSdkCall, c.logEachSdkCall);
    }
}

TEST(DebugConfigTest, UnknownOptionFailsWithTheParserText) {
    Args args{"Glyphora", "--skip-config", "--no-such-option"};
    try {
        DebugConfig::createNewInstance(args.argc(), args.argv());
        FAIL() << "an unknown option was accepted";
    } catch (const utils::Exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Command line option parsing failed.", 0), 0u) << e.what();
    }
}

class GlyphoraOptionsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(menutest::haveDisplay()) << "gtk_init needs DISPLAY (scripts/test starts Xvfb)"; }
};

TEST_F(GlyphoraOptionsTest, GettersBeforeAndAfterRegistration) {
    Glyphora application;
    EXPECT_TRUE(application.getLogEachSDKCall());
    EXPECT_FALSE(application.getStackdumpd());
    EXPECT_EQ(application.getApplicationName(), "");

    std::string folder = ::testing::TempDir() + "glyphora-options-XXXXXX";
    ASSERT_NE(mkdtemp(&folder[0]), nullptr);
    const std::string configPath = std::string(folder) + "/config";
    std::ofstream(configPath) << R"({"stackdumpd": true})";

    Args args{"/usr/bin/Glyphora", "--name", "MenuUnderTest", "--config", configPath, "--log-sdk"};
    application.registerCommandLineOptions(args.argc(), args.argv());
    EXPECT_FALSE(application.getLogEachSDKCall());
    EXPECT_TRUE(application.getStackdumpd());
    EXPECT_EQ(application.getApplicationName(), "MenuUnderTest");

    // Registering again replaces the options as a whole.
    Args again{"/usr/bin/Glyphora", "--skip-config"};
    application.registerCommandLineOptions(again.argc(), again.argv());
    EXPECT_TRUE(application.getLogEachSDKCall());
    EXPECT_FALSE(application.getStackdumpd());
    EXPECT_EQ(application.getApplicationName(), "Glyphora");

    // A failed registration keeps what was there.
    Args bad{"/usr/bin/Glyphora", "--skip-config", "--bogus"};
    EXPECT_THROW(application.registerCommandLineOptions(bad.argc(), bad.argv()), utils::Exception);
    EXPECT_EQ(application.getApplicationName(), "Glyphora");

    unlink(configPath.c_str());
    rmdir(folder.c_str());
}

// The only test in this program that makes the process's singleton.
TEST_F(GlyphoraOptionsTest, SingletonIsCreatedOnce) {
    try {
        Glyphora::getApplication();
        FAIL() << "getApplication answered before createApplication";
    } catch (const utils::Exception& e) {
        EXPECT_STREQ(e.what(), "Glyphora is not created, please create before calling this API");
    }

    Glyphora* first = Glyphora::createApplication();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Glyphora::getApplication(), first);

    try {
        Glyphora::createApplication();
        FAIL() << "a second application object was created";
    } catch (const utils::Exception& e) {
        EXPECT_STREQ(e.what(), "Glyphora instance exists, re-creation is not allowed!");
    }
    EXPECT_EQ(Glyphora::getApplication(), first);
}

}  // namespace
