#include "aaMenuApp/PagoraSDKWrapper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "LibraryDoubles.h"
#include "LogCapture.h"
#include "aaMenuApp/SdkFactories.h"
#include "aaMenuApp/testing/PresetsLibraryMocks.h"
#include "aaMenuApp/testing/TestHostHooks.h"
#include "utils/Exception.h"
#include "utils/json/JsonContainer.h"

namespace {

namespace psdkp = psdk::presets;
using aaMenuApp::PagoraSDKWrapper;
using aaMenuApp::testing::MockAaSettingsConfiguration;
using aaMenuApp::testing::MockContextManager;
using aaMenuApp::testing::MockReadingPreset;
using aaMenuApp::testing::MockReadingPresetsManager;
using ::testing::_;
using ::testing::AllOf;
using ::testing::Field;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::StrictMock;

MATCHER_P2(UserIs, id, type, "")
{
    return arg.direct_id == id && arg.user_type == type;
}

// The holder with doubles of the library: its five factories and the two
// managers strict, so that any call the holder should not make fails.
class HolderTest : public ::testing::Test, protected menutest::StrictFactories {
protected:
    ~HolderTest() override
    {
        aaMenuApp::testing::resetHostHooks();
        std::error_code ignored;
        if (!folder.empty()) {
            std::filesystem::remove_all(folder, ignored);
        }
    }

    // A cached book-open document with this text; returns nothing.
    void cacheText(const std::string& text)
    {
        if (folder.empty()) {
            std::string pattern = ::testing::TempDir() + "menu-bridge.XXXXXX";
            ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
            folder = pattern;
        }
        const std::string path = folder + "/getBookOpenParams.json";
        std::ofstream(path) << text;
        aaMenuApp::testing::setCachedContextFile(path);
    }

    void expectOpenForMigration()
    {
        EXPECT_CALL(create, Call(AllOf(Field(&psdkp::DeviceContext::device_type, 3),
                                       Field(&psdkp::DeviceContext::display_dpi, 300),
                                       Field(&psdkp::DeviceContext::scale_factor, 1.0f)),
                                 AllOf(Field(&psdkp::BookContext::book_format_type, 1),
                                       Field(&psdkp::BookContext::book_content_type, 11),
                                       Field(&psdkp::BookContext::book_language, "en"),
                                       Field(&psdkp::BookContext::book_flags, 24)),
                                 AllOf(Field(&psdkp::ViewContext::view_width, 1264),
                                       Field(&psdkp::ViewContext::view_height, 1680),
                                       Field(&psdkp::ViewContext::orientation_mode, 1))))
            .WillOnce(Return(contexts));
        EXPECT_CALL(*contexts, SetPresetThemesEnabled(true));
        EXPECT_CALL(createManager, Call(std::shared_ptr<psdkp::ContextManager>(contexts))).WillOnce(Return(manager));
    }

    LogCapture log;

    std::shared_ptr<StrictMock<MockContextManager>> contexts = std::make_shared<StrictMock<MockContextManager>>();
    std::shared_ptr<StrictMock<MockReadingPresetsManager>> manager =
        std::make_shared<StrictMock<MockReadingPresetsManager>>();
    std::shared_ptr<StrictMock<MockAaSettingsConfiguration>> rules =
        std::make_shared<StrictMock<MockAaSettingsConfiguration>>();
    std::string folder;
};

TEST_F(HolderTest, ConstructionNamesTheMembersAndCopiesTheSwitch)
{
    for (bool on : {true, false}) {
        aaMenuApp::testing::setLogEachSDKCall(on);
        PagoraSDKWrapper holder;
        EXPECT_EQ(holder.presetManager.name, "PresetManager");
        EXPECT_EQ(holder.contextManager.name, "ContextManager");
        EXPECT_EQ(holder.aaSettingsConfiguration.name, "AaSettingsConfiguration");
        EXPECT_EQ(holder.readingPreset.name, "ReadingPreset");
        for (bool member : {holder.presetManager.logEachCall, holder.contextManager.logEachCall,
                            holder.aaSettingsConfiguration.logEachCall, holder.readingPreset.logEachCall}) {
            EXPECT_EQ(member, on);
        }
        EXPECT_FALSE(holder.presetManager.object || holder.contextManager.object ||
                     holder.aaSettingsConfiguration.object || holder.readingPreset.object);
    }
}

TEST_F(HolderTest, ConstructionNeedsTheApplication)
{
    aaMenuApp::testing::setApplicationMissing(true);
    try {
        PagoraSDKWrapper holder;
        FAIL() << "constructed without the application";
    } catch (const utils::Exception& error) {
        EXPECT_STREQ(error.what(), "Glyphora is not created, please create before calling this API");
    }
}

TEST_F(HolderTest, OpenCallsInOrderAndNothingElse)
{
    PagoraSDKWrapper holder;
    const psdkp::DeviceContext device{3, 212, 1.5f};
    const psdkp::UserContext user{"u1", 1};
    const psdkp::BookContext book{6, 1, "fr", 8};
    const psdkp::ViewContext view{1072, 1448, 1};
    {
        InSequence order;
        EXPECT_CALL(createWithUser,
                    Call(Field(&psdkp::DeviceContext::display_dpi, 212), UserIs("u1", 1),
                         Field(&psdkp::BookContext::book_language, "fr"), Field(&psdkp::ViewContext::view_width, 1072)))
            .WillOnce(Return(contexts));
        EXPECT_CALL(*contexts, SetPresetThemesEnabled(true));
        EXPECT_CALL(createManager, Call(std::shared_ptr<psdkp::ContextManager>(contexts))).WillOnce(Return(manager));
        EXPECT_CALL(*manager, AaSettings()).WillOnce(Return(rules));
    }
    holder.createSDKWithContexts(device, user, book, view);

    EXPECT_EQ(holder.contextManager.object, contexts);
    EXPECT_EQ(holder.presetManager.object, manager);
    EXPECT_EQ(holder.aaSettingsConfiguration.object, rules);
    EXPECT_FALSE(holder.readingPreset.object);
    const auto lines = log.linesOf("ObjectWrapper");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0].message, ::testing::HasSubstr("ContextManager::SetPresetThemesEnabled(1) Return Void"));
    EXPECT_THAT(lines[1].message,
                ::testing::HasSubstr(
                    "PresetManager::AaSettings() Return <St10shared_ptrIN4psdk7presets23AaSettingsConfigurationEE>"));
}

TEST_F(HolderTest, FailingRuleBookLeavesBothManagersFilled)
{
    PagoraSDKWrapper holder;
    EXPECT_CALL(createWithUser, Call(_, _, _, _)).WillOnce(Return(contexts));
    EXPECT_CALL(*contexts, SetPresetThemesEnabled(true));
    EXPECT_CALL(createManager, Call(_)).WillOnce(Return(manager));
    EXPECT_CALL(*manager, AaSettings()).WillOnce(::testing::Throw(std::runtime_error("no rule book")));

    EXPECT_THROW(holder.createSDKWithContexts({}, {}, {}, {}), std::exception);
    EXPECT_EQ(holder.contextManager.object, contexts);
    EXPECT_EQ(holder.presetManager.object, manager);
    EXPECT_FALSE(holder.aaSettingsConfiguration.object);
    const auto lines = log.linesOf("ObjectWrapper");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().message, "FATAL: exception throw from PresetManager::AaSettings() error:no rule book");
}

TEST_F(HolderTest, ActivePresetIsAskedForEachTime)
{
    PagoraSDKWrapper holder;
    holder.presetManager.object = manager;
    auto first = std::make_shared<NiceMock<MockReadingPreset>>();
    auto second = std::make_shared<NiceMock<MockReadingPreset>>();
    EXPECT_CALL(*manager, ActivePreset()).WillOnce(Return(first)).WillOnce(Return(second));

    auto& one = holder.getActivePreset();
    EXPECT_EQ(one.object, first);
    auto& two = holder.getActivePreset();
    EXPECT_EQ(&one, &two);
    EXPECT_EQ(&two, &holder.readingPreset);
    EXPECT_EQ(two.object, second);
}

TEST_F(HolderTest, MigrationOnClosedHolderOpensWithFixedContextsAndTheCachedUser)
{
    struct Case {
        std::string cached; // "" for no file
        std::string id;
        int type;
    };
    const std::vector<Case> cases = {
        {"", "", 3},
        {R"({"params":{"context":{"profile_ID":"u1"}}})", "u1", 1},
        {R"({"params":{"context":{"profile_ID":""}}})", "", 3},
        {R"({"params":{"context":{"book_language":"de"}}})", "", 3},
        {R"({"method":"GetOpenBookParams"})", "", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cached);
        aaMenuApp::testing::resetHostHooks();
        if (!c.cached.empty()) {
            cacheText(c.cached);
        }
        PagoraSDKWrapper holder;
        {
            InSequence order;
            expectOpenForMigration();
            EXPECT_CALL(*contexts, SetUserContext(UserIs(c.id, c.type))).WillOnce(Return(true));
            EXPECT_CALL(*manager, MigratePresets(R"([{"active":true,"name":"Big \"print\""}])"));
        }
        holder.migrateSettingsToSDK(utils::json::JsonContainer::parseJson(R"([{"name":"Big \"print\"","active":true}])"));

        EXPECT_EQ(holder.contextManager.object, contexts);
        EXPECT_EQ(holder.presetManager.object, manager);
        EXPECT_FALSE(holder.aaSettingsConfiguration.object);
        EXPECT_FALSE(holder.readingPreset.object);
        ::testing::Mock::VerifyAndClearExpectations(contexts.get());
        ::testing::Mock::VerifyAndClearExpectations(manager.get());
        ::testing::Mock::VerifyAndClearExpectations(&create);
        ::testing::Mock::VerifyAndClearExpectations(&createManager);
    }
    const auto lines = log.linesOf("ObjectWrapper");
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back().message,
                ::testing::HasSubstr(R"(PresetManager::migratePresets([{"active":true,"name":"Big \"print\""}]) Return Void)"));
}

TEST_F(HolderTest, MigrationOnOpenHolderUsesTheOpenLibrary)
{
    PagoraSDKWrapper holder;
    holder.contextManager.object = contexts;
    holder.presetManager.object = manager;
    holder.aaSettingsConfiguration.object = rules;
    cacheText(R"({"params":{"context":{"profile_ID":"u2"}}})");
    {
        InSequence order;
        EXPECT_CALL(*contexts, SetUserContext(UserIs("u2", 1))).WillOnce(Return(true));
        EXPECT_CALL(*manager, MigratePresets("[]"));
    }
    holder.migrateSettingsToSDK(utils::json::JsonContainer::createJsonArray());
    EXPECT_EQ(holder.aaSettingsConfiguration.object, rules);
}

TEST_F(HolderTest, MalformedCacheStopsMigrationAfterOpening)
{
    cacheText("{\"params\": ");
    PagoraSDKWrapper holder;
    expectOpenForMigration();
    EXPECT_THROW(holder.migrateSettingsToSDK(utils::json::JsonContainer::createJsonArray()), utils::Exception);
    EXPECT_EQ(holder.presetManager.object, manager);
}

TEST_F(HolderTest, ShutdownDeletesThePresetsManagerFirstAndRepeatsOnlyLog)
{
    PagoraSDKWrapper holder;
    auto preset = std::make_shared<NiceMock<MockReadingPreset>>();
    holder.contextManager.object = contexts;
    holder.presetManager.object = manager;
    holder.aaSettingsConfiguration.object = rules;
    holder.readingPreset.object = preset;
    {
        InSequence order;
        EXPECT_CALL(deleteManager, Call()).WillOnce([this] {
            // Released before the library forgets it.
            EXPECT_EQ(manager.use_count(), 1);
        });
        EXPECT_CALL(deleteContexts, Call());
    }
    holder.prepareForShutdown();
    EXPECT_FALSE(holder.presetManager.object);
    EXPECT_FALSE(holder.contextManager.object);
    EXPECT_EQ(holder.aaSettingsConfiguration.object, rules);
    EXPECT_EQ(holder.readingPreset.object, preset);

    holder.prepareForShutdown();
    PagoraSDKWrapper neverOpened;
    neverOpened.prepareForShutdown();

    const auto lines = log.linesOf("PagoraSDKWrapper");
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.message, "PagoraSDKWrapper::prepareForShutdown closing SDK");
        EXPECT_EQ(line.severity, "CRITICAL");
        EXPECT_EQ(line.level, 10);
    }
}

TEST_F(HolderTest, SwitchOffLogsOnlyFailures)
{
    aaMenuApp::testing::setLogEachSDKCall(false);
    PagoraSDKWrapper holder;
    EXPECT_CALL(createWithUser, Call(_, _, _, _)).WillOnce(Return(contexts));
    EXPECT_CALL(*contexts, SetPresetThemesEnabled(true));
    EXPECT_CALL(createManager, Call(_)).WillOnce(Return(manager));
    EXPECT_CALL(*manager, AaSettings()).WillOnce(Return(rules));
    EXPECT_CALL(*manager, ActivePreset()).WillOnce(::testing::Throw(std::runtime_error("store closed")));

    holder.createSDKWithContexts({}, {}, {}, {});
    EXPECT_THROW(holder.getActivePreset(), std::exception);
    const auto lines = log.linesOf("ObjectWrapper");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "FATAL: exception throw from PresetManager::ActivePreset() error:store closed");
}

TEST(SdkFactories, DefaultIsTheLibraryAndScopesRestore)
{
    const auto* library = aaMenuApp::sdkFactories().createContextManager.target<decltype(
        &psdk::presets::ContextManager::CreateInstance)>();
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(*library, &psdk::presets::ContextManager::CreateInstance);
    {
        aaMenuApp::SdkFactories table;
        aaMenuApp::ScopedSdkFactories scope(table);
        EXPECT_FALSE(aaMenuApp::sdkFactories().createContextManager);
    }
    EXPECT_TRUE(aaMenuApp::sdkFactories().createContextManager);
}

} // namespace
