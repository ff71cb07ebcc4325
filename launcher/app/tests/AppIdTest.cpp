#include <gtest/gtest.h>

#include <string>

#include "wppUIApplication/AppMgrModule.h"

namespace {

using wppUIApplication::AppMgrModule;

TEST(AppIdTest, TextBeforeTheFirstColon) {
    const struct {
        const char* load;
        const char* appId;
    } cases[] = {
        {"com.example.app:12", "com.example.app"},
        {"com.example.app", "com.example.app"},
        {":12", ""},
        {"", ""},
        {"a:b:c", "a"},
        {"trailing:", "trailing"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppMgrModule::extractAppId(c.load), c.appId) << c.load;
    }
}

TEST(AppIdTest, OperationAndResultTexts) {
    using Op = AppMgrModule::LifeCycleOperation;
    using Result = AppMgrModule::OperationResult;
    EXPECT_EQ(AppMgrModule::LifeCycleOperationToString(Op::load), "load");
    EXPECT_EQ(AppMgrModule::LifeCycleOperationToString(Op::go), "go");
    EXPECT_EQ(AppMgrModule::LifeCycleOperationToString(Op::pause), "pause");
    EXPECT_EQ(AppMgrModule::LifeCycleOperationToString(Op::unload), "unload");
    EXPECT_EQ(AppMgrModule::OperationResultToString(Result::run), "runresult");
    EXPECT_EQ(AppMgrModule::OperationResultToString(Result::load), "loadresult");
    EXPECT_EQ(AppMgrModule::OperationResultToString(Result::go), "goresult");
    EXPECT_EQ(AppMgrModule::OperationResultToString(Result::pause), "pauseresult");
    EXPECT_EQ(AppMgrModule::OperationResultToString(Result::unload), "unloadresult");
}

}  // namespace
