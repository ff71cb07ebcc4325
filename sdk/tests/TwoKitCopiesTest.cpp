// The settings menu loads the presets library beside its own copy of the
// kit. Creating the context manager silences the presets library's log; the
// menu's log must stay as the menu set it.
#include "psdk/presets/ContextFactory.h"
#include "psdk/presets/ContextManager.h"

#include "pndk/core/Logger.h"

#include <devicepath/DevicePath.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace {

using psdk::presets::ContextFactory;
using psdk::presets::ContextManager;

TEST(TwoKitCopiesTest, PresetsLibraryKeepsItsOwnLoggerThreshold)
{
    // The device always has /var/local; the library makes its folder below.
    std::filesystem::create_directories(devicepath::path("/var/local"));
    const std::string store = devicepath::path("/var/local/wpp/psdk-contexts.db");

    pndk::core::Logger::SetLogLevel(4); // the menu's kit, dravel

    testing::internal::CaptureStdout();
    auto manager = ContextManager::CreateInstance(ContextFactory::DefaultDeviceContext(),
                                                  ContextFactory::DefaultBookContext(),
                                                  ContextFactory::DefaultViewContext());
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->SetDeviceContext({3, 300, 1.0f}));
    EXPECT_TRUE(manager->SetUserContext(ContextFactory::DefaultUserContext()));
    EXPECT_TRUE(manager->SetBookContext({6, 10, "de", 0x18}));
    EXPECT_TRUE(manager->SetViewContext(ContextFactory::DefaultViewContext()));
    EXPECT_FALSE(manager->SetUserContext({"", 1})); // logged at level 2 by the library
    const std::string presetsOutput = testing::internal::GetCapturedStdout();
    EXPECT_EQ(presetsOutput, "");

    EXPECT_EQ(pndk::core::Logger::GetLogLevel(), 4);
    testing::internal::CaptureStdout();
    pndk::core::Logger::Log(4, "TwoKitCopiesTest", "the menu still logs");
    const std::string menuOutput = testing::internal::GetCapturedStdout();
    EXPECT_NE(menuOutput.find("the menu still logs"), std::string::npos) << menuOutput;

    ContextManager::DeleteInstance();
    manager.reset();

    // Left in place: every context has its record in the build's device root.
    SQLite::Database database(store, SQLite::OPEN_READONLY, 5000);
    SQLite::Statement query(database, "SELECT DISTINCT ID FROM PSDKContexts ORDER BY ID");
    std::set<int> ids;
    while (query.executeStep()) {
        ids.insert(query.getColumn(0).getInt());
    }
    EXPECT_EQ(ids, (std::set<int>{0, 1, 2, 3}));
}

} // namespace
