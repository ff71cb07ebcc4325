// A stand-in for the settings bridge, for the data module's tests: the real
// class's header, with bodies that record and obey fakebridge's controls.
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

#include "aaMenuApp/testing/FakeBridge.h"
#include "aaMenuApp/AaMenuBridge.h"
#include "utils/json/JsonContainer.h"

namespace fakebridge {
namespace {

struct Controls {
    std::vector<std::pair<std::string, std::string>> notices;
    std::string throwing;
    std::string hanging;
    std::string bookOpenResult = "null";
    std::string initData = "{}";
    std::string fonts = "[]";
    bool migrateResult = true;
    std::vector<std::string> calls;
};

std::mutex g_mutex;
Controls g_controls;
std::atomic<bool> g_echo{false};

Controls snapshot() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_controls;
}

}  // namespace

void setNotices(std::vector<std::pair<std::string, std::string>> notices) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_controls.notices = std::move(notices);
}
void throwOn(const std::string& method) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_controls.throwing = method;
}
void hangOn(const std::string& method) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_controls.hanging = method;
}
void setBookOpenResult(const std::string& json) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_controls.bookOpenResult = json;
}
void setInitData(const std::string& json) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_controls.initData = json;
}
void setFonts(const std::string& json) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_controls.fonts = json;
}
void setMigrateResult(bool ok) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_controls.migrateResult = ok;
}
void echoCalls(bool on) { g_echo = on; }

std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_controls.calls;
}

int countCalls(const std::string& prefix) {
    int count = 0;
    for (const std::string& call : calls()) {
        count += call.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    }
    return count;
}

void reset() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_controls = Controls();
}

}  // namespace fakebridge

namespace aaMenuApp {
namespace {

void say(const std::string& text) {
    ssize_t ignored = write(STDOUT_FILENO, text.data(), text.size());
    (void)ignored;
}

// Records the call, then reports the notices and throws or hangs as told.
void enter(AaMenuBridgeCallbackInterface* callback, const std::string& method, const std::string& arguments) {
    if (fakebridge::g_echo) {
        say(method + "\n");
    }
    fakebridge::Controls controls;
    {
        std::lock_guard<std::mutex> lock(fakebridge::g_mutex);
        fakebridge::g_controls.calls.push_back(method + "(" + arguments + ")");
        controls = fakebridge::g_controls;
    }
    for (const auto& notice : controls.notices) {
        callback->onDataChangedToUI(notice.first.c_str(), utils::json::JsonContainer::parseJson(notice.second));
    }
    if (controls.hanging == method) {
        say(method + " hangs\n");
        for (;;) {
            pause();
        }
    }
    if (controls.throwing == method || controls.throwing == "*") {
        throw std::runtime_error("fake bridge failure");
    }
}

}  // namespace

AaMenuBridge::AaMenuBridge(AaMenuBridgeCallbackInterface* callback) : callbackInterface(callback) {}

AaMenuBridge::~AaMenuBridge() = default;

utils::json::JsonContainer AaMenuBridge::getData(std::string key) {
    enter(callbackInterface, "getData", key);
    auto data = utils::json::JsonContainer::createJsonObject();
    data.insert("key", key);
    return data;
}

utils::json::JsonContainer AaMenuBridge::getInitData() {
    enter(callbackInterface, "getInitData", "");
    return utils::json::JsonContainer::parseJson(fakebridge::snapshot().initData);
}

utils::json::JsonContainer AaMenuBridge::onBookOpen(utils::json::JsonContainer document) {
    enter(callbackInterface, "onBookOpen", document.toJson());
    return utils::json::JsonContainer::parseJson(fakebridge::snapshot().bookOpenResult);
}

void AaMenuBridge::onBookClosed() { enter(callbackInterface, "onBookClosed", ""); }

void AaMenuBridge::prepareForShutdown() { enter(callbackInterface, "prepareForShutdown", ""); }

void AaMenuBridge::changeSetting(long long settingType, long long value) {
    enter(callbackInterface, "changeSetting", std::to_string(settingType) + "," + std::to_string(value));
}

void AaMenuBridge::onJavaFontSizeChangeRequest(int fontSizeIndex) {
    enter(callbackInterface, "onJavaFontSizeChangeRequest", std::to_string(fontSizeIndex));
}

void AaMenuBridge::onJavaGlossaEnableRequest(bool enable) {
    enter(callbackInterface, "onJavaGlossaEnableRequest", enable ? "true" : "false");
}

void AaMenuBridge::onJavaReadingProgressChangeRequest(std::string progress) {
    enter(callbackInterface, "onJavaReadingProgressChangeRequest", progress);
}

void AaMenuBridge::onJustificationEnableStateChange(std::string state) {
    enter(callbackInterface, "onJustificationEnableStateChange", state);
    // The real bridge reads the text as std::stoi does.
    (void)std::stoi(state);
}

void AaMenuBridge::updateSideloadableFontList(utils::json::JsonContainer& batch) {
    enter(callbackInterface, "updateSideloadableFontList", "");
    batch.insert("fonts", utils::json::JsonContainer::parseJson(fakebridge::snapshot().fonts));
}

void AaMenuBridge::syncOrientationMode(PagoraIpc::VeskWrapper* bus) {
    enter(callbackInterface, "syncOrientationMode", bus != nullptr ? "bus" : "none");
}

void AaMenuBridge::OnPresetsListChanged() {}
void AaMenuBridge::OnPresetInfoChanged(const std::vector<int>&) {}
void AaMenuBridge::OnAaSettingsChanged(const std::vector<psdk::presets::AaSettingType>&) {}

void AaMenuBridge::changePreset(int id) { enter(callbackInterface, "changePreset", std::to_string(id)); }

void AaMenuBridge::updateExistingPreset(int id) {
    enter(callbackInterface, "updateExistingPreset", std::to_string(id));
}

void AaMenuBridge::deletePreset(int id) { enter(callbackInterface, "deletePreset", std::to_string(id)); }

void AaMenuBridge::updatePresetName(long long id, std::string name) {
    enter(callbackInterface, "updatePresetName", std::to_string(id) + "," + name);
}

void AaMenuBridge::changePresetVisibility(long long id, bool visible) {
    enter(callbackInterface, "changePresetVisibility", std::to_string(id) + (visible ? ",true" : ",false"));
}

long long AaMenuBridge::saveNewPreset(std::string name) {
    enter(callbackInterface, "saveNewPreset", name);
    return 100;
}

bool AaMenuBridge::migrateSettings(utils::json::JsonContainer settings) {
    enter(callbackInterface, "migrateSettings", settings.toJson());
    return fakebridge::snapshot().migrateResult;
}

}  // namespace aaMenuApp
