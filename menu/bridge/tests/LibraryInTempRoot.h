// Fixtures for tests against the real presets library: a temporary device
// root holding the stores, and the library opened from a fixture book-open
// document as the bridge's first book open does. The test program defines
// GLYPHORA_TEST_DATA_DIR, where the fixture documents are.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "LogCapture.h"
#include "aaMenuApp/AaMenuBridge.h"
#include "aaMenuApp/PagoraSDKWrapper.h"
#include "aaMenuApp/testing/TestHostHooks.h"
#include "testing/Seams.h"
#include "utils/json/JsonContainer.h"

namespace menutest {

// A fixture book-open document.
inline utils::json::JsonContainer fixtureDocument(const std::string& name)
{
    std::ifstream file(std::string(GLYPHORA_TEST_DATA_DIR) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return utils::json::JsonContainer::parseJson(text.str());
}

// A fixture book-open document with its "profile_ID" replaced.
inline utils::json::JsonContainer fixtureForProfile(const std::string& name, const std::string& profile)
{
    utils::json::JsonContainer document = fixtureDocument(name);
    document["params"]["context"].insert("profile_ID", std::string(profile));
    return document;
}

// The "context" object of a fixture book-open document.
inline utils::json::JsonContainer fixtureContext(const std::string& name)
{
    return fixtureDocument(name)["params"]["context"];
}

// A temporary device root for the library's stores, with the host's hooks
// reset. A fixture that opens the library closes it before this TearDown.
class DeviceInTempRoot : public ::testing::Test {
protected:
    // prefix names the temporary folder, so a left-over one shows its test.
    explicit DeviceInTempRoot(std::string prefix) : prefix_(std::move(prefix)) {}

    void SetUp() override
    {
        ::setenv("PSDK_UNIT_TEST", "1", 1);
        std::string pattern = ::testing::TempDir() + prefix_ + ".XXXXXX";
        ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
        root = pattern;
        std::filesystem::create_directories(root + "/var/local");
        psdk::testing::SetDeviceRoot(root);
        aaMenuApp::testing::resetHostHooks();
    }

    void TearDown() override
    {
        psdk::testing::ResetDeviceRoot();
        std::error_code ignored;
        if (!root.empty()) {
            std::filesystem::remove_all(root, ignored);
        }
    }

    std::string root;

private:
    std::string prefix_;
};

class LibraryInTempRoot : public DeviceInTempRoot {
protected:
    explicit LibraryInTempRoot(std::string prefix) : DeviceInTempRoot(std::move(prefix)) {}

    void TearDown() override
    {
        if (holder) {
            holder->prepareForShutdown();
            holder.reset();
        }
        DeviceInTempRoot::TearDown();
    }

    // Opens the library as the bridge's first book open does.
    void openFor(const std::string& fixture)
    {
        using aaMenuApp::AaMenuBridge;
        auto context = fixtureContext(fixture);
        const auto book = AaMenuBridge::createBookContextFromOpenBookParams(context);
        const auto user = AaMenuBridge::createUserContextFromOpenBookParams(context);
        const auto device = AaMenuBridge::createDeviceContextFromOpenBookParams(context);
        const auto view = AaMenuBridge::createViewContextFromOpenBookParams(context);
        holder = std::make_unique<aaMenuApp::PagoraSDKWrapper>();
        holder->createSDKWithContexts(device, user, book, view);
        ASSERT_TRUE(holder->aaSettingsConfiguration.object);
        ASSERT_TRUE(holder->getActivePreset().object);
    }

    LogCapture log;
    std::unique_ptr<aaMenuApp::PagoraSDKWrapper> holder;
};

}  // namespace menutest
