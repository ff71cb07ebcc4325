// The holder against the real presets library, its stores in a temporary
// device root.
#include "aaMenuApp/PagoraSDKWrapper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "aaMenuApp/testing/TestHostHooks.h"
#include "psdk/presets/ContextFactory.h"
#include "testing/Seams.h"

namespace {

namespace fs = std::filesystem;
namespace psdkp = psdk::presets;

class PresetsLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("PSDK_UNIT_TEST", "1", 1);
        std::string pattern = ::testing::TempDir() + "menu-presets.XXXXXX";
        ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
        root = pattern;
        fs::create_directories(root + "/var/local");
        psdk::testing::SetDeviceRoot(root);
        aaMenuApp::testing::resetHostHooks();
        holder = std::make_unique<aaMenuApp::PagoraSDKWrapper>();
    }

    void TearDown() override
    {
        // Closes the library, so that nothing of it outlives the test.
        if (holder) {
            holder->prepareForShutdown();
            holder.reset();
        }
        psdk::testing::ResetDeviceRoot();
        std::error_code ignored;
        if (!root.empty()) {
            fs::remove_all(root, ignored);
        }
    }

    void open(const psdkp::UserContext& user)
    {
        holder->createSDKWithContexts(psdkp::ContextFactory::DefaultDeviceContext(), user,
                                      psdkp::ContextFactory::DefaultBookContext(),
                                      psdkp::ContextFactory::DefaultViewContext());
    }

    std::string cachePath() const { return root + "/var/local/wpp/"; }

    LogCapture log;
    std::string root;
    std::unique_ptr<aaMenuApp::PagoraSDKWrapper> holder;
};

TEST_F(PresetsLibraryTest, OpenActivePresetShutdownReopen)
{
    open(psdkp::ContextFactory::DefaultUserContext());
    ASSERT_TRUE(holder->contextManager.object);
    ASSERT_TRUE(holder->presetManager.object);
    ASSERT_TRUE(holder->aaSettingsConfiguration.object);
    auto& preset = holder->getActivePreset();
    ASSERT_TRUE(preset.object);
    // A first start with preset themes begins on the built-in Standard.
    const int guestPreset = preset.invoke("Id", &psdkp::ReadingPreset::Id);
    EXPECT_EQ(guestPreset, -1000);

    holder->prepareForShutdown();
    EXPECT_FALSE(holder->presetManager.object);
    EXPECT_FALSE(holder->contextManager.object);

    open(psdkp::UserContext{"u1", 1});
    ASSERT_TRUE(holder->getActivePreset().object);
    EXPECT_EQ(holder->contextManager.invoke("UserContext", &psdkp::ContextManager::UserContext).direct_id, "u1");

    EXPECT_TRUE(fs::exists(cachePath() + "psdk-presets.db"));
    EXPECT_TRUE(fs::exists(cachePath() + "u1psdk-presets.db"));
    // The compile-time root (the device's own folders when empty) stays
    // untouched.
    const std::string deviceCache = std::string(GLYPHORA_TEST_DEVICE_ROOT) + "/var/local/wpp/";
    EXPECT_FALSE(fs::exists(deviceCache + "u1psdk-presets.db"));

    for (const auto& line : log.linesOf("ObjectWrapper")) {
        EXPECT_NE(line.level, 10) << line.message;
    }
}

} // namespace
