// The reader's earlier settings handed to the real presets library, its
// stores in a temporary device root.
#include "aaMenuApp/AaMenuBridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "BridgeHosts.h"
#include "LibraryInTempRoot.h"
#include "aaMenuApp/testing/TestHostHooks.h"
#include "psdk/presets/AaSettingTypes.h"
#include "utils/json/JsonContainer.h"

namespace {

namespace psdkp = psdk::presets;
using aaMenuApp::AaMenuBridge;
using menutest::NullCallbacks;
using utils::json::JsonContainer;

// A reader preset of the request, with `name` shown to the user.
std::string readerPreset(const std::string& internalName, const std::string& name, int fontSizeIndex)
{
    return R"({"fontSizeIndex": )" + std::to_string(fontSizeIndex) +
           R"(, "boldIndex": 1, "justificationIndex": 0, "lineSpacingIndex": 1, "marginIndex": 1,
              "orientationIndex": 0, "readingProgressString": "PAGE_IN_BOOK", "hasClock": false, "isShown": true,
              "presetInternalName": ")" +
           internalName + R"(", "presetDisplayName": ")" + name + R"(", "fontLangMap": {}})";
}

JsonContainer request(const std::string& activePreset, const std::vector<std::string>& presets)
{
    std::string list;
    for (const auto& preset : presets) {
        list += (list.empty() ? "" : ", ") + preset;
    }
    return JsonContainer::parseJson(
        R"({"highlightMenu": true, "popularHighlights": true, "aboutThisBook": true, "bookMentions": true,
            "virtualPanel": false, "dps": false, "animation": true, "pageRefresh": false, "fit2Screen": false,
            "cropMargin": false, "pinyin": false, "glossa": false, "glossaLowConfidence": false,
            "glossaLang": "en", "activePreset": ")" +
        activePreset + R"(", "presets": [)" + list + R"(],
            "systemThemeVisibility": [{"presetInternalName": "compact", "isShown": true},
                                      {"presetInternalName": "large", "isShown": true}]})");
}

struct Listed {
    std::string name;
    int type;
    bool active;
};

class MigrationLibraryTest : public menutest::LibraryInTempRoot {
protected:
    MigrationLibraryTest() : LibraryInTempRoot("menu-migration") {}

    void SetUp() override
    {
        LibraryInTempRoot::SetUp();
        // The migration names the user of the cached book-open document;
        // the book opens below are for the same user.
        aaMenuApp::testing::setCachedContextFile(std::string(GLYPHORA_TEST_DATA_DIR) + "/book-open-reflowable.json");
        openBook();
    }

    void TearDown() override
    {
        closeBook();
        LibraryInTempRoot::TearDown();
    }

    void openBook()
    {
        bridge = std::make_shared<AaMenuBridge>(&callbacks);
        JsonContainer document = fixtureDocument();
        bridge->onBookOpen(document);
    }

    void closeBook()
    {
        if (bridge) {
            bridge->prepareForShutdown();
            bridge.reset();
        }
    }

    static JsonContainer fixtureDocument()
    {
        JsonContainer document = JsonContainer::createJsonObject();
        JsonContainer params = JsonContainer::createJsonObject();
        params.insert("context", menutest::fixtureContext("book-open-reflowable.json"));
        document.insert("params", std::move(params));
        return document;
    }

    // The presets as the screens see them.
    std::vector<Listed> listed()
    {
        std::vector<Listed> result;
        JsonContainer list = bridge->getPresetsData()["list"];
        for (unsigned int index = 0; index < list.size(); ++index) {
            JsonContainer entry = list[index];
            result.push_back({entry["name"].getValue<std::string>(), entry["type"].getValue<int>(),
                              entry["active"].getValue<bool>()});
        }
        return result;
    }

    // Sorted: the list's order is the library's.
    std::vector<std::string> userDefinedNames()
    {
        std::vector<std::string> names;
        for (const Listed& preset : listed()) {
            if (preset.type == static_cast<int>(psdkp::PresetType::USER_DEFINED)) {
                names.push_back(preset.name);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string activeName()
    {
        std::string name;
        for (const Listed& preset : listed()) {
            if (preset.active) {
                EXPECT_TRUE(name.empty()) << "two active presets: " << name << ", " << preset.name;
                name = preset.name;
            }
        }
        return name;
    }

    NullCallbacks callbacks;
    std::shared_ptr<AaMenuBridge> bridge;
};

TEST_F(MigrationLibraryTest, MigratedThemeIsTheActivePresetAcrossARestart)
{
    ASSERT_TRUE(bridge->migrateSettings(request("theme1", {readerPreset("theme1", "Evening", 4)})));
    EXPECT_EQ(userDefinedNames(), std::vector<std::string>{"Evening"});
    EXPECT_EQ(activeName(), "Evening");

    closeBook();
    openBook();
    EXPECT_EQ(userDefinedNames(), std::vector<std::string>{"Evening"});
    EXPECT_EQ(activeName(), "Evening");
}

TEST_F(MigrationLibraryTest, SecondMigrationReplacesTheFirst)
{
    ASSERT_TRUE(bridge->migrateSettings(request("theme1", {readerPreset("theme1", "Evening", 4)})));
    const JsonContainer second =
        request("theme2", {readerPreset("theme1", "Morning", 3), readerPreset("theme2", "Night", 6)});
    ASSERT_TRUE(bridge->migrateSettings(second));
    // The same hand-over once more changes nothing.
    ASSERT_TRUE(bridge->migrateSettings(second));

    closeBook();
    openBook();
    EXPECT_EQ(userDefinedNames(), (std::vector<std::string>{"Morning", "Night"}));
    EXPECT_EQ(activeName(), "Night");
}

TEST_F(MigrationLibraryTest, MalformedRequestLeavesTheStoreAsItWas)
{
    ASSERT_TRUE(bridge->migrateSettings(request("theme1", {readerPreset("theme1", "Evening", 4)})));
    const std::string before = bridge->getPresetsData().toJson();

    JsonContainer broken = request("theme2", {readerPreset("theme2", "Night", 6)});
    broken.insert("presets", JsonContainer::parseJson(R"([{"fontSizeIndex": 6, "presetInternalName": "theme2"}])"));
    EXPECT_FALSE(bridge->migrateSettings(broken));
    EXPECT_EQ(bridge->getPresetsData().toJson(), before);

    closeBook();
    openBook();
    EXPECT_EQ(bridge->getPresetsData().toJson(), before);
}

} // namespace
