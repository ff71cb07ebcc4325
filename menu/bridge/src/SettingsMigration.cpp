// The reader's earlier settings, handed over once after a system update,
// turned into the presets library's migration document.
#include "aaMenuApp/SettingsMigration.h"

#include <exception>
#include <string>
#include <unordered_map>

#include "PagoraUtils/Logger.h"
#include "aaMenuApp/AaMenuBridge.h"
#include "aaMenuApp/GlossaLanguageSettingInfo.h"
#include "aaMenuApp/LineSpacingSettingInfo.h"
#include "aaMenuApp/OrientationSettingInfo.h"
#include "aaMenuApp/PageMarginSettingInfo.h"
#include "aaMenuApp/PagoraSDKWrapper.h"
#include "aaMenuApp/ReadingProgressSettingInfo.h"
#include "psdk/presets/AaSettingTypes.h"

namespace aaMenuApp {
namespace {

namespace psdkp = psdk::presets;
using utils::json::JsonContainer;

// The library reads its enumerations back by these upper-case names; the
// public API prints only some of them, so the rest are spelled here.
std::string lineSpacingName(psdkp::LineSpacingModeType mode)
{
    switch (mode) {
    case psdkp::LineSpacingModeType::NARROW:
        return "NARROW";
    case psdkp::LineSpacingModeType::NORMAL:
        return "NORMAL";
    case psdkp::LineSpacingModeType::WIDE:
        return "WIDE";
    default:
        return "INVALID";
    }
}

std::string marginName(psdkp::PageMarginModeType mode)
{
    switch (mode) {
    case psdkp::PageMarginModeType::NARROW:
        return "NARROW";
    case psdkp::PageMarginModeType::NORMAL:
        return "NORMAL";
    case psdkp::PageMarginModeType::WIDE:
        return "WIDE";
    default:
        return "INVALID";
    }
}

std::string readingProgressName(psdkp::ReadingProgressModeType mode)
{
    switch (mode) {
    case psdkp::ReadingProgressModeType::LOCATION:
        return "LOCATION";
    case psdkp::ReadingProgressModeType::PAGE_NUMBER:
        return "PAGE_NUMBER";
    case psdkp::ReadingProgressModeType::TIME_LEFT:
        return "TIME_LEFT";
    case psdkp::ReadingProgressModeType::TIME_LEFT_IN_CHAPTER:
        return "TIME_LEFT_IN_CHAPTER";
    case psdkp::ReadingProgressModeType::NONE:
        return "NONE";
    default:
        return "INVALID";
    }
}

std::string hintLanguageName(psdkp::LanguageForHintsType language)
{
    switch (language) {
    case psdkp::LanguageForHintsType::ENGLISH:
        return "ENGLISH";
    case psdkp::LanguageForHintsType::CHINESE:
        return "CHINESE";
    default:
        return "INVALID";
    }
}

// A member that must hold an array: the container's getters would take an
// object or a text for one and walk it silently.
JsonContainer arrayMember(JsonContainer& object, const std::string& key)
{
    JsonContainer member = object[key];
    JsonContainer::assertOperationAllowed(key, JsonContainer::ARRAY, member.getType());
    return member;
}

// The reading features are global in the reader; every preset carries them.
struct ReaderFeatures {
    bool highlightMenu;
    bool popularHighlights;
    bool aboutThisBook;
    bool bookMentions;
    bool virtualPanel;
    bool doublePageSpread;
    bool animation;
    bool pageRefresh;
    bool fitToScreen;
    bool cropMargin;
    bool pinyin;
    bool glossa;
    bool glossaLowConfidence;
    std::string glossaLanguage;
};

ReaderFeatures readFeatures(JsonContainer& settings)
{
    ReaderFeatures features;
    features.highlightMenu = settings["highlightMenu"].getValue<bool>();
    features.popularHighlights = settings["popularHighlights"].getValue<bool>();
    features.aboutThisBook = settings["aboutThisBook"].getValue<bool>();
    features.bookMentions = settings["bookMentions"].getValue<bool>();
    features.virtualPanel = settings["virtualPanel"].getValue<bool>();
    features.doublePageSpread = settings["dps"].getValue<bool>();
    features.animation = settings["animation"].getValue<bool>();
    features.pageRefresh = settings["pageRefresh"].getValue<bool>();
    features.fitToScreen = settings["fit2Screen"].getValue<bool>();
    features.cropMargin = settings["cropMargin"].getValue<bool>();
    features.pinyin = settings["pinyin"].getValue<bool>();
    features.glossa = settings["glossa"].getValue<bool>();
    features.glossaLowConfidence = settings["glossaLowConfidence"].getValue<bool>();
    features.glossaLanguage =
        hintLanguageName(GlossaLanguageSettingInfo::getHintLanguageFromValue(settings["glossaLang"].getValue<std::string>()));
    return features;
}

// One reader preset with the global features: all 27 members the menu
// writes. "active" is left to the caller. (The container inserts only
// non-const lvalues or temporaries, hence no const locals.)
JsonContainer fullEntry(JsonContainer& preset, ReaderFeatures& features, std::string& internalName)
{
    int fontSizeIndex = preset["fontSizeIndex"].getValue<int>();
    int boldIndex = preset["boldIndex"].getValue<int>();
    int justificationIndex = preset["justificationIndex"].getValue<int>();
    int lineSpacingIndex = preset["lineSpacingIndex"].getValue<int>();
    int marginIndex = preset["marginIndex"].getValue<int>();
    int orientationIndex = preset["orientationIndex"].getValue<int>();
    std::string readingProgress = preset["readingProgressString"].getValue<std::string>();
    bool hasClock = preset["hasClock"].getValue<bool>();
    bool isShown = preset["isShown"].getValue<bool>();
    internalName = preset["presetInternalName"].getValue<std::string>();
    std::string displayName = preset["presetDisplayName"].getValue<std::string>();
    const std::unordered_map<std::string, std::string> fontLangMap =
        preset["fontLangMap"].getValuesToMap<std::string>();

    JsonContainer entry = JsonContainer::createJsonObject();
    entry.insert("font_size_index", fontSizeIndex);
    entry.insert("font_boldness_index", boldIndex);
    entry.insert("justification_mode", std::string(justificationIndex == 0 ? "NOT_JUSTIFIED" : "JUSTIFIED"));
    entry.insert("line_spacing", lineSpacingName(LineSpacingSettingInfo::getLineSpacingModeFromValue(int(lineSpacingIndex))));
    entry.insert("margin_mode", marginName(PageMarginSettingInfo::getPageMarginModeFromValue(marginIndex)));
    entry.insert("reading_progress_mode",
                 readingProgressName(ReadingProgressSettingInfo::getReadingProgressFromValue(readingProgress)));
    entry.insert("orientation_mode",
                 psdkp::PageOrientationModeTypeToString(OrientationSettingInfo::getOrientationFromValue(int(orientationIndex))));
    entry.insert("reading_clock_shown", hasClock);
    entry.insert("visible", isShown);
    entry.insert("preset_type", presetTypeKeyFromName(internalName));
    entry.insert("name", displayName);
    entry.insert("fit_to_screen", features.fitToScreen);
    entry.insert("crop_margin", features.cropMargin);
    entry.insert("page_refresh", features.pageRefresh);
    entry.insert("double_page_spread", features.doublePageSpread);
    entry.insert("animation", features.animation);
    entry.insert("virtual_panel", features.virtualPanel);
    entry.insert("glossa", features.glossa);
    entry.insert("glossa_lang", features.glossaLanguage);
    entry.insert("glossa_low_confidence", features.glossaLowConfidence);
    entry.insert("pinyin", features.pinyin);
    entry.insert("highlight_menu", features.highlightMenu);
    entry.insert("popular_highlights", features.popularHighlights);
    entry.insert("about_this_book", features.aboutThisBook);
    entry.insert("book_mentions", features.bookMentions);

    JsonContainer fontFamily = JsonContainer::createJsonArray();
    for (const auto& font : fontLangMap) {
        JsonContainer element = JsonContainer::createJsonObject();
        element.insert("language", std::string(font.first));
        element.insert("name", std::string(font.second));
        fontFamily.insert(std::move(element));
    }
    entry.insert("font_family", std::move(fontFamily));
    return entry;
}

// Reads the whole request first, so that nothing reaches the library from a
// request that turns out to be unreadable half-way.
JsonContainer buildMigrationDocument(JsonContainer& settings)
{
    ReaderFeatures features = readFeatures(settings);
    std::string activePreset = settings["activePreset"].getValue<std::string>();
    JsonContainer presets = arrayMember(settings, "presets");
    JsonContainer themes = arrayMember(settings, "systemThemeVisibility");

    JsonContainer output = JsonContainer::createJsonArray();
    bool foundActive = false;
    for (unsigned int index = 0; index < presets.size(); ++index) {
        JsonContainer preset = presets[index];
        std::string internalName;
        JsonContainer entry = fullEntry(preset, features, internalName);
        bool active = internalName == activePreset;
        foundActive = foundActive || active;
        entry.insert("active", active);
        output.insert(std::move(entry));
    }
    for (unsigned int index = 0; index < themes.size(); ++index) {
        JsonContainer theme = themes[index];
        std::string internalName = theme["presetInternalName"].getValue<std::string>();
        bool isShown = theme["isShown"].getValue<bool>();
        bool active = internalName == activePreset;
        foundActive = foundActive || active;
        JsonContainer entry = JsonContainer::createJsonObject();
        entry.insert("preset_type", presetTypeKeyFromName(internalName));
        entry.insert("visible", isShown);
        entry.insert("active", active);
        output.insert(std::move(entry));
    }
    // The library must still learn which preset is active when the reader's
    // choice is in neither list.
    if (!foundActive) {
        JsonContainer entry = JsonContainer::createJsonObject();
        entry.insert("active", true);
        entry.insert("preset_type", presetTypeKeyFromName(activePreset));
        output.insert(std::move(entry));
    }
    return output;
}

} // namespace

std::string presetTypeKeyFromName(const std::string& name)
{
    if (name.compare(0, 5, "theme") == 0) {
        return "USER_DEFINED";
    }
    if (name == "custom") {
        return "CUSTOM";
    }
    if (name == "compact") {
        return "COMPACT";
    }
    if (name == "standard") {
        return "STANDARD";
    }
    if (name == "large") {
        return "LARGE";
    }
    if (name == "lowVision") {
        return "LOW_VISION";
    }
    return "INVALID";
}

bool AaMenuBridge::migrateSettings(JsonContainer settings)
{
    if (!settings.isValue()) {
        return false;
    }
    // A failed hand-over is reported as a failure too: the reader then
    // knows that its settings did not arrive.
    try {
        JsonContainer output = buildMigrationDocument(settings);
        PagoraUtils::Logger::logCritical("migrateSettings output json : " + output.toJson(), "AaMenuBridge", __LINE__,
                                         10);
        sdkWrapper->migrateSettingsToSDK(std::move(output));
    } catch (const std::exception& error) {
        PagoraUtils::Logger::logError(std::string("Data migration from Java to SDK failed: ") + error.what(),
                                      "AaMenuBridge", __LINE__, 10);
        return false;
    }
    return true;
}

} // namespace aaMenuApp
