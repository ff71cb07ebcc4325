// The holder against the real presets library, its stores in a temporary
// device root.
#include "aaMenuApp/PagoraSDKWrapper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LibraryInTempRoot.h"
#include "psdk/presets/ContextFactory.h"

namespace {

namespace fs = std::filesystem;
namespace psdkp = psdk::presets;

// The library is closed at TearDown, so that nothing of it outlives the test.
class PresetsLibraryTest : public menutest::LibraryInTempRoot {
protected:
    PresetsLibraryTest() : LibraryInTempRoot("menu-presets") {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LibraryInTempRoot::SetUp());
        holder = std::make_unique<aaMenuApp::PagoraSDKWrapper>();
    }

    void open(const psdkp::UserContext& user)
    {
        holder->createSDKWithContexts(psdkp::ContextFactory::DefaultDeviceContext(), user,
                                      psdkp::ContextFactory::DefaultBookContext(),
                                      psdkp::ContextFactory::DefaultViewContext());
    }

    std::string cachePath() const { return root + "/var/local/wpp/"; }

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
