// Bridge hosts for tests: one that ignores everything the bridge sends, and
// a mock of what the screens and the reader hear, as texts.
#pragma once

#include <gmock/gmock.h>

#include <string>

#include "aaMenuApp/AaMenuBridgeCallbackInterface.h"
#include "utils/json/JsonContainer.h"

namespace menutest {

class NullCallbacks : public aaMenuApp::AaMenuBridgeCallbackInterface {
public:
    void onDataChangedToUI(const char*, utils::json::JsonContainer&&) override {}
    void onAaSettingChangedToJava(utils::json::JsonContainer&&) override {}
};

class HostCallbacks : public aaMenuApp::AaMenuBridgeCallbackInterface {
public:
    MOCK_METHOD(void, toUI, (std::string key, std::string data));
    MOCK_METHOD(void, toReader, (std::string params));

    void onDataChangedToUI(const char* key, utils::json::JsonContainer&& data) override { toUI(key, data.toJson()); }
    void onAaSettingChangedToJava(utils::json::JsonContainer&& params) override { toReader(params.toJson()); }
};

}  // namespace menutest
