// The change flow against the real presets library, its stores in a
// temporary device root: what the screens and the reader hear of a change.
#include "aaMenuApp/AaMenuBridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "LibraryInTempRoot.h"
#include "LogCapture.h"
#include "psdk/presets/AaSettingTypes.h"
#include "utils/json/JsonContainer.h"

namespace {

namespace fs = std::filesystem;
namespace psdkp = psdk::presets;
using aaMenuApp::AaMenuBridge;
using menutest::fixtureDocument;
using utils::json::JsonContainer;

// Everything the bridge sends, in order; the reader's part arrives from the
// bridge's worker.
class RecordingHost : public aaMenuApp::AaMenuBridgeCallbackInterface {
public:
    void onDataChangedToUI(const char* key, JsonContainer&& data) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ui_.emplace_back(key, data.toJson());
    }
    void onAaSettingChangedToJava(JsonContainer&& params) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reader_.push_back(params.toJson());
    }
    std::vector<std::pair<std::string, std::string>> ui()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return ui_;
    }
    std::vector<std::string> reader()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return reader_;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ui_.clear();
        reader_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> ui_;
    std::vector<std::string> reader_;
};

std::set<std::string> keysOf(JsonContainer object)
{
    std::set<std::string> keys;
    if (object.getType() != JsonContainer::OBJECT) {
        return keys;
    }
    for (auto it = object.begin(); it != object.end(); ++it) {
        keys.insert(*it);
    }
    return keys;
}

// The reader keys of one "OnAaSettingChanged" array.
std::set<std::string> readerKeys(const std::string& text)
{
    std::set<std::string> keys;
    JsonContainer array = JsonContainer::parseJson(text);
    for (unsigned int i = 0; i < array.size(); ++i) {
        for (const std::string& key : keysOf(array[i])) {
            keys.insert(key);
        }
    }
    return keys;
}

// One preset of the "presets" data, by name.
struct PresetEntry {
    bool found = false;
    long long id = 0;
    int type = 0;
    bool visible = false;
    bool active = false;
};

PresetEntry presetNamed(JsonContainer data, const std::string& name)
{
    PresetEntry entry;
    JsonContainer list = data["list"];
    for (unsigned int i = 0; i < list.size(); ++i) {
        JsonContainer preset = list[i];
        if (preset["name"].getValue<std::string>() == name) {
            entry.found = true;
            entry.id = preset["id"].getValue<long long>();
            entry.type = preset["type"].getValue<int>();
            entry.visible = preset["visible"].getValue<bool>();
            entry.active = preset["active"].getValue<bool>();
        }
    }
    return entry;
}

class ChangeFlowLibraryTest : public menutest::DeviceInTempRoot {
protected:
    ChangeFlowLibraryTest() : DeviceInTempRoot("menu-flow") {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DeviceInTempRoot::SetUp());
        bridge = std::make_shared<AaMenuBridge>(&host);
        bridge->onBookOpen(fixtureDocument("book-open-reflowable.json"));
        host.clear();
    }

    void TearDown() override
    {
        if (bridge) {
            bridge->prepareForShutdown();
            bridge.reset();
        }
        DeviceInTempRoot::TearDown();
    }

    // Sends the reader everything queued and closes the library.
    void shutDown() { bridge->prepareForShutdown(); }

    long long shownFontSize() { return bridge->getData("active")["fontSize"].getValue<long long>(); }

    // The keys of the screen messages sent since the last clear, in order.
    std::vector<std::string> uiKeys()
    {
        std::vector<std::string> keys;
        for (const auto& sent : host.ui()) {
            keys.push_back(sent.first);
        }
        return keys;
    }

    // A new bridge on the library reopened from its stores.
    void reopen()
    {
        bridge->prepareForShutdown();
        bridge.reset();
        bridge = std::make_shared<AaMenuBridge>(&host);
        bridge->onBookOpen(fixtureDocument("book-open-reflowable.json"));
        host.clear();
    }

    RecordingHost host;
    std::shared_ptr<AaMenuBridge> bridge;
};

TEST_F(ChangeFlowLibraryTest, ScreenFontSizeChangeReachesTheReaderOnce)
{
    const long long shown = shownFontSize();
    const long long chosen = shown == 3 ? 4 : 3;
    bridge->changeSetting(static_cast<long long>(psdkp::AaSettingType::FONT_SIZE), chosen);
    EXPECT_EQ(chosen, shownFontSize());
    // The screens chose it: any "settings" they get is about other settings.
    for (const auto& sent : host.ui()) {
        if (sent.first == "settings") {
            EXPECT_FALSE(keysOf(JsonContainer::parseJson(sent.second)["active"]).count("fontSize")) << sent.second;
        }
    }
    shutDown();
    const auto reader = host.reader();
    ASSERT_EQ(1u, reader.size());
    EXPECT_TRUE(readerKeys(reader[0]).count("fontSize")) << reader[0];
}

TEST_F(ChangeFlowLibraryTest, ReaderFontSizeRequestReachesTheScreensOnly)
{
    const long long index = shownFontSize() - 1;
    const int requested = index == 2 ? 3 : 2;
    bridge->onJavaFontSizeChangeRequest(requested);
    // The write may also turn a built-in preset into the custom one, which
    // changes the preset list; the settings come in one message.
    std::vector<std::string> settings;
    for (const auto& sent : host.ui()) {
        if (sent.first == "settings") {
            settings.push_back(sent.second);
        }
    }
    ASSERT_EQ(1u, settings.size());
    EXPECT_EQ(requested + 1, JsonContainer::parseJson(settings[0])["active"]["fontSize"].getValue<long long>())
        << settings[0];
    shutDown();
    EXPECT_TRUE(host.reader().empty());
}

TEST_F(ChangeFlowLibraryTest, BuiltInPresetSwitchTellsBothSides)
{
    JsonContainer presets = bridge->getData("presets");
    const PresetEntry large = presetNamed(presets, "Large");
    ASSERT_TRUE(large.found) << presets.toJson();
    ASSERT_FALSE(large.active);
    const long long before = shownFontSize();

    bridge->changePreset(static_cast<int>(large.id));
    EXPECT_TRUE(presetNamed(bridge->getData("presets"), "Large").active);
    const auto keys = uiKeys();
    EXPECT_NE(keys.end(), std::find(keys.begin(), keys.end(), "settings"));
    EXPECT_NE(keys.end(), std::find(keys.begin(), keys.end(), "presets"));
    EXPECT_NE(before, shownFontSize());
    // Nobody had these values: the reader gets them too.
    shutDown();
    const auto reader = host.reader();
    ASSERT_EQ(1u, reader.size());
    EXPECT_TRUE(readerKeys(reader[0]).count("fontSize")) << reader[0];
}

TEST_F(ChangeFlowLibraryTest, PresetOperationsPersistAcrossReopen)
{
    // A fresh store starts on a built-in preset; a change makes the custom
    // one, which is what a save stores.
    const auto toggleFontSize = [this] {
        bridge->changeSetting(static_cast<long long>(psdkp::AaSettingType::FONT_SIZE), shownFontSize() == 3 ? 4 : 3);
    };
    toggleFontSize();
    host.clear();
    const long long evening = bridge->saveNewPreset("Evening");
    PresetEntry saved = presetNamed(bridge->getData("presets"), "Evening");
    ASSERT_TRUE(saved.found);
    EXPECT_EQ(saved.id, evening);
    EXPECT_TRUE(saved.active);
    EXPECT_EQ(std::vector<std::string>{"presets"}, uiKeys());

    // A second user preset, saved from changed values.
    toggleFontSize();
    const long long night = bridge->saveNewPreset("Night");
    ASSERT_TRUE(presetNamed(bridge->getData("presets"), "Night").found);
    ASSERT_NE(evening, night);

    // Refused: no preset has that id. The screens get nothing.
    host.clear();
    bridge->updatePresetName(987654, "Morning");
    EXPECT_TRUE(host.ui().empty());

    bridge->changePresetVisibility(evening, false);
    EXPECT_FALSE(presetNamed(bridge->getData("presets"), "Evening").visible);
    bridge->deletePreset(static_cast<int>(night));
    EXPECT_FALSE(presetNamed(bridge->getData("presets"), "Night").found);
    EXPECT_EQ((std::vector<std::string>{"presets", "presets"}), uiKeys());

    reopen();
    JsonContainer presets = bridge->getData("presets");
    saved = presetNamed(presets, "Evening");
    EXPECT_TRUE(saved.found) << presets.toJson();
    EXPECT_FALSE(saved.visible);
    EXPECT_FALSE(presetNamed(presets, "Night").found) << presets.toJson();
    EXPECT_FALSE(presetNamed(presets, "Morning").found) << presets.toJson();
}

// What changed while no book was open is owed to the reader until the next
// open sends it, even when the screens read their data in between.
TEST_F(ChangeFlowLibraryTest, ChangeWithoutABookReachesTheReaderAfterTheScreensRead)
{
    bridge->getInitData();
    const PresetEntry large = presetNamed(bridge->getData("presets"), "Large");
    ASSERT_TRUE(large.found);
    ASSERT_FALSE(large.active);

    bridge->onBookClosed();
    bridge->changePreset(static_cast<int>(large.id));
    bridge->getData("init");
    JsonContainer report = bridge->onBookOpen(fixtureDocument("book-open-reflowable.json"));

    ASSERT_EQ(JsonContainer::ARRAY, report.getType()) << report.toJson();
    long long boldness = -1;
    long long fontSize = -1;
    for (unsigned int i = 0; i < report.size(); ++i) {
        const std::set<std::string> keys = keysOf(report[i]);
        if (keys.count("boldness")) {
            boldness = report[i]["boldness"]["index"].getValue<long long>();
        }
        if (keys.count("fontSize")) {
            fontSize = report[i]["fontSize"]["index"].getValue<long long>();
        }
    }
    EXPECT_EQ(1, boldness) << report.toJson();
    EXPECT_EQ(6, fontSize) << report.toJson();
}

} // namespace
