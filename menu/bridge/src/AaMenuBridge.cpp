// The bridge's skeleton: the shared registry and menu order, the getData
// dispatch, and the JSON the screens and the reader get after a book open.
#include "aaMenuApp/AaMenuBridge.h"

#include <algorithm>
#include <utility>

#include "PagoraUtils/Logger.h"
#include "aaMenuApp/FontFamilySettingInfo.h"
#include "aaMenuApp/GlossaLanguageSettingInfo.h"
#include "aaMenuApp/JustificationSettingInfo.h"
#include "aaMenuApp/LineSpacingSettingInfo.h"
#include "aaMenuApp/OrientationSettingInfo.h"
#include "aaMenuApp/PageMarginPDFSettingInfo.h"
#include "aaMenuApp/PageMarginSettingInfo.h"
#include "aaMenuApp/PagoraSDKWrapper.h"
#include "aaMenuApp/RampSettingInfo.h"
#include "aaMenuApp/ReadingProgressSettingInfo.h"
#include "aaMenuApp/ToggleSettingInfo.h"
#include "wppUtils/JsonUtils.h"

namespace aaMenuApp {
namespace {

namespace psdkp = psdk::presets;
using utils::json::JsonContainer;

const char* const kTag = "AaMenuBridge";

// The menu order: every walk over the settings and every array the bridge
// sends follows it, whatever order the rule book lists them in.
const psdkp::AaSettingType kMenuOrder[] = {
    psdkp::AaSettingType::FONT_ID,
    psdkp::AaSettingType::FONT_BOLDNESS,
    psdkp::AaSettingType::FONT_SIZE,
    psdkp::AaSettingType::ANIMATION,
    psdkp::AaSettingType::CROP_MARGINS,
    psdkp::AaSettingType::FIT_TO_SCREEN,
    psdkp::AaSettingType::PAGE_REFRESH,
    psdkp::AaSettingType::VIRTUAL_PANEL,
    psdkp::AaSettingType::PREVIEW_DOUBLE_PAGE_SPREAD,
    psdkp::AaSettingType::PAGE_ORIENTATION_MODE,
    psdkp::AaSettingType::PAGE_MARGIN_MODE,
    psdkp::AaSettingType::JUSTIFICATION_MODE,
    psdkp::AaSettingType::LINE_SPACING_MODE,
    psdkp::AaSettingType::HYPHENATION,
    psdkp::AaSettingType::PAGE_MARGIN_MODE_PDF,
    psdkp::AaSettingType::CONTRAST,
    psdkp::AaSettingType::READING_PROGRESS_MODE,
    psdkp::AaSettingType::READING_CLOCK,
    psdkp::AaSettingType::BOOK_MENTIONS,
    psdkp::AaSettingType::ABOUT_THIS_BOOK,
    psdkp::AaSettingType::POPULAR_HIGHLIGHTS,
    psdkp::AaSettingType::HIGHLIGHT_MENU,
    psdkp::AaSettingType::GLOSSA,
    psdkp::AaSettingType::MULTI_CHOICE_HINTS,
    psdkp::AaSettingType::LANGUAGE_FOR_HINTS,
    psdkp::AaSettingType::PINYIN,
};

template <typename Info>
void addDescriptor(AaMenuBridge::SettingInfoMap& map)
{
    std::unique_ptr<AaMenuSettingInfo> info = std::make_unique<Info>();
    const psdkp::AaSettingType type = info->settingType;
    // A type already present keeps its first descriptor.
    map.emplace(type, std::move(info));
}

bool isNullOrEmpty(JsonContainer& value)
{
    return value.getType() == JsonContainer::NULLT || value.size() == 0;
}

} // namespace

std::weak_ptr<AaMenuBridge::SettingInfoMap> AaMenuBridge::g_settingInfoMapping;
std::weak_ptr<AaMenuBridge::SettingOrder> AaMenuBridge::g_settingOrder;

AaMenuBridge::AaMenuBridge(AaMenuBridgeCallbackInterface* callbackInterface)
    : callbackInterface(callbackInterface), executor("AaMenuBridge", 1)
{
    buildSettingInfoMap();
    buildSettingOrderArray();
    buildGetDataHandlerMapping();
    sdkWrapper = std::make_shared<PagoraSDKWrapper>();
}

AaMenuBridge::~AaMenuBridge()
{
    // Queued flushes reach the bridge by its address: none may run once
    // this body has started, and the host may already be going away, so
    // they are dropped rather than run.
    executor.stop(false);
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        for (const auto& value : javaPendingChanges) {
            PagoraUtils::Logger::logWarn("Dropped setting for the reader: " + value->toJson().toJson(), kTag, __LINE__,
                                         2);
        }
        javaPendingChanges.clear();
    }
    sdkWrapper.reset();
    PagoraUtils::Logger::logInfo("Terminate AaMenuBridge", kTag, __LINE__, 2);
}

void AaMenuBridge::buildSettingInfoMap()
{
    settingInfoMapping = g_settingInfoMapping.lock();
    if (settingInfoMapping) {
        return;
    }
    settingInfoMapping = std::make_shared<SettingInfoMap>();
    g_settingInfoMapping = settingInfoMapping;
    SettingInfoMap& map = *settingInfoMapping;
    addDescriptor<FontFamilySettingInfo>(map);
    addDescriptor<FontBoldnessSettingInfo>(map);
    addDescriptor<FontSizeSettingInfo>(map);
    addDescriptor<AnimationSettingInfo>(map);
    addDescriptor<CropMarginSettingInfo>(map);
    addDescriptor<FitToScreenSettingInfo>(map);
    addDescriptor<PageRefreshSettingInfo>(map);
    addDescriptor<VirtualPanelSettingInfo>(map);
    addDescriptor<DPSSettingInfo>(map);
    addDescriptor<OrientationSettingInfo>(map);
    addDescriptor<PageMarginSettingInfo>(map);
    addDescriptor<JustificationSettingInfo>(map);
    addDescriptor<LineSpacingSettingInfo>(map);
    addDescriptor<HyphenationSettingInfo>(map);
    addDescriptor<PageMarginPDFSettingInfo>(map);
    addDescriptor<ContrastSettingInfo>(map);
    addDescriptor<ReadingProgressSettingInfo>(map);
    addDescriptor<ReadingClockSettingInfo>(map);
    addDescriptor<BookMentionSettingInfo>(map);
    addDescriptor<AboutThisBookSettingInfo>(map);
    addDescriptor<PopularHighlightSettingInfo>(map);
    addDescriptor<HighlightMenuSettingInfo>(map);
    addDescriptor<GlossaSettingInfo>(map);
    addDescriptor<GlossaMultiChoiceSettingInfo>(map);
    addDescriptor<GlossaLanguageSettingInfo>(map);
    addDescriptor<PinYinSettingInfo>(map);
}

void AaMenuBridge::buildSettingOrderArray()
{
    settingOrder = g_settingOrder.lock();
    if (settingOrder) {
        return;
    }
    settingOrder = std::make_shared<SettingOrder>(std::begin(kMenuOrder), std::end(kMenuOrder));
    g_settingOrder = settingOrder;
}

void AaMenuBridge::buildGetDataHandlerMapping()
{
    getDataHandlers["active"] = [this] { return getUIActive(); };
    getDataHandlers["enable"] = [this] { return getEnable(); };
    getDataHandlers["init"] = [this] { return getInitData(); };
    getDataHandlers["presets"] = [this] { return getPresetsData(); };
    getDataHandlers["fonts"] = [this] { return getFontList(); };
}

bool AaMenuBridge::libraryOpen() const
{
    return sdkWrapper->contextManager.object && sdkWrapper->aaSettingsConfiguration.object &&
           sdkWrapper->presetManager.object;
}

JsonContainer AaMenuBridge::getData(std::string key)
{
    const auto found = getDataHandlers.find(key);
    if (found != getDataHandlers.end() && found->second) {
        JsonContainer result = found->second();
        PagoraUtils::Logger::logCritical("getData(" + key + ") returns " + result.toJson(), kTag, __LINE__, 10);
        return result;
    }
    PagoraUtils::Logger::logWarn("getData(" + key + ") NOT IMPLEMENTED ", kTag, __LINE__, 2);
    return JsonContainer::createJsonObject();
}

void AaMenuBridge::updateSettingMetadata()
{
    std::vector<psdkp::AaSettingType> visible = sdkWrapper->aaSettingsConfiguration.invoke(
        "VisibleSettings", &psdkp::AaSettingsConfiguration::VisibleSettings);
    std::sort(visible.begin(), visible.end());
    const auto contains = [&visible](psdkp::AaSettingType type) {
        return std::binary_search(visible.begin(), visible.end(), type);
    };

    visibleSettingOrder.clear();
    for (const psdkp::AaSettingType type : *settingOrder) {
        if (contains(type)) {
            visibleSettingOrder.push_back(type);
        }
    }
    presetsVisible = contains(psdkp::AaSettingType::READING_PRESETS);
    fontsVisible = contains(psdkp::AaSettingType::FONT_ID);
    orientationVisible = contains(psdkp::AaSettingType::PAGE_ORIENTATION_MODE);

    // The font list may have changed with the contexts: make the next update
    // send the font family to both sides even when its id is the same.
    if (fontsVisible) {
        AaMenuSettingInfo& font = *settingInfoMapping->at(psdkp::AaSettingType::FONT_ID);
        font.activeValue = -1;
        font.lastJavaValue = -1;
        font.enabled = false;
    }
}

JsonContainer AaMenuBridge::updateActiveSettingAndEnabledState()
{
    ObjectWrapper<psdkp::ReadingPreset>& preset = sdkWrapper->getActivePreset();
    std::vector<std::unique_ptr<AaMenuSettingValue>> values;
    for (const psdkp::AaSettingType type : visibleSettingOrder) {
        // The orientation reaches the reader through the orientation sync.
        if (type == psdkp::AaSettingType::PAGE_ORIENTATION_MODE) {
            continue;
        }
        auto update = settingInfoMapping->at(type)->updateActive(preset, nullptr);
        if (update.second) {
            values.push_back(std::move(update.second));
        }
    }
    if (values.empty()) {
        return JsonContainer();
    }
    JsonContainer report = JsonContainer::createJsonArray();
    for (const auto& value : values) {
        report.insert(value->toJson());
    }
    return report;
}

JsonContainer AaMenuBridge::getInitData()
{
    if (!libraryOpen()) {
        return JsonContainer::createJsonObject();
    }
    JsonContainer result = JsonContainer::createJsonObject();
    JsonContainer config = JsonContainer::createJsonObject();

    const psdkp::BookContext book =
        sdkWrapper->contextManager.invoke("BookContext", &psdkp::ContextManager::BookContext);
    buildBookContext(config, book);

    JsonContainer tabs = JsonContainer::createJsonArray();
    if (presetsVisible) {
        tabs.insert(std::string("theme"));
        getThemesTabData(config);
    }
    buildOtherTabs(config, tabs);
    config.insert("tabs", std::move(tabs));
    result.insert("config", std::move(config));

    result.insert("active", getUIActive());
    result.insert("enable", getEnable());
    if (fontsVisible) {
        result.insert("fonts", getFontList());
    }
    if (presetsVisible) {
        result.insert("presets", getPresetsData());
    }
    PagoraUtils::Logger::logCritical("InitJson: " + result.toJson(), kTag, __LINE__, 10);
    return result;
}

void AaMenuBridge::getThemesTabData(JsonContainer& config) const
{
    JsonContainer type = JsonContainer::createJsonObject();
    type.insert("BUILT_IN", static_cast<int>(psdkp::PresetType::BUILT_IN));
    type.insert("CUSTOM", static_cast<int>(psdkp::PresetType::CUSTOM));
    type.insert("USER_DEFINED", static_cast<int>(psdkp::PresetType::USER_DEFINED));
    config.insert("themeConfig", wppUtils::buildJsonObj("type", std::move(type)));
}

void AaMenuBridge::buildOtherTabs(JsonContainer& config, JsonContainer& tabs)
{
    ObjectWrapper<psdkp::AaSettingsConfiguration> configuration = sdkWrapper->aaSettingsConfiguration;
    ObjectWrapper<psdkp::ReadingPreset> preset = sdkWrapper->getActivePreset();
    const psdkp::BookContext book =
        sdkWrapper->contextManager.invoke("BookContext", &psdkp::ContextManager::BookContext);

    JsonContainer settingEnum = JsonContainer::createJsonObject();
    for (const psdkp::AaSettingType type : visibleSettingOrder) {
        AaMenuSettingInfo& info = *settingInfoMapping->at(type);
        // The screens start from the preset as it is; the reader was told
        // by the book open, so what this finds new is not sent. Changes made
        // while no book was open are still owed to the reader by the next
        // open, so its cache must not move past them here.
        const long long readerHas = info.lastJavaValue;
        info.updateActive(preset, nullptr);
        if (updatePending) {
            info.lastJavaValue = readerHas;
        }
        info.updateEnabled(preset, configuration, nullptr);

        const std::string tab = info.getTabName(book);
        const std::string tabConfig = tab + "Config";
        JsonContainer tabList = config[tab];
        if (isNullOrEmpty(tabList)) {
            tabs.insert(std::string(tab));
            config.insert(tab, JsonContainer::createJsonArray());
            config.insert(tabConfig, JsonContainer::createJsonObject());
        }
        config[tab].insert(std::string(info.jsKey));
        settingEnum.insert(info.jsKey, static_cast<long long>(info.settingType));

        JsonContainer metadata = info.getMetadata(sdkWrapper.get());
        if (!isNullOrEmpty(metadata)) {
            config[tabConfig].insert(info.jsKey, std::move(metadata));
        }
    }
    config.insert("settingEnum", std::move(settingEnum));
}

JsonContainer AaMenuBridge::getUIActive() const
{
    JsonContainer active = JsonContainer::createJsonObject();
    for (const psdkp::AaSettingType type : visibleSettingOrder) {
        AaMenuSettingInfo& info = *settingInfoMapping->at(type);
        active.insert(info.jsKey, static_cast<long long>(info.getActiveFromCacheForUI()));
    }
    return active;
}

JsonContainer AaMenuBridge::getEnable() const
{
    JsonContainer enable = JsonContainer::createJsonObject();
    for (const psdkp::AaSettingType type : visibleSettingOrder) {
        const AaMenuSettingInfo& info = *settingInfoMapping->at(type);
        enable.insert(info.jsKey, static_cast<bool>(info.enabled));
    }
    return enable;
}

JsonContainer AaMenuBridge::getPresetsData() const
{
    if (!libraryOpen()) {
        return JsonContainer::createJsonObject();
    }
    const std::vector<psdkp::ReadingPresetInfo> presets =
        sdkWrapper->presetManager.invoke("PresetInfoList", &psdkp::ReadingPresetsManager::PresetInfoList);
    JsonContainer list = JsonContainer::createJsonArray();
    for (const psdkp::ReadingPresetInfo& preset : presets) {
        JsonContainer entry = JsonContainer::createJsonObject();
        entry.insert("id", static_cast<int>(preset.id));
        entry.insert("name", std::string(preset.name));
        entry.insert("type", static_cast<int>(preset.type));
        entry.insert("visible", static_cast<bool>(preset.visible));
        entry.insert("active", static_cast<bool>(preset.active));
        list.insert(std::move(entry));
    }
    return wppUtils::buildJsonObj("list", std::move(list));
}

JsonContainer AaMenuBridge::getFontList() const
{
    if (!libraryOpen()) {
        return JsonContainer::createJsonObject();
    }
    const std::vector<psdkp::FontInfo> fonts = sdkWrapper->aaSettingsConfiguration.invoke(
        "getFontOptions", &psdkp::AaSettingsConfiguration::getFontOptions);
    JsonContainer list = JsonContainer::createJsonArray();
    for (const psdkp::FontInfo& font : fonts) {
        JsonContainer entry = JsonContainer::createJsonObject();
        entry.insert("id", static_cast<long long>(font.font_id));
        entry.insert("type", static_cast<int>(font.font_type));
        entry.insert("display_name", std::string(font.display_name));
        entry.insert("family_name", std::string(font.family_name));
        if (!font.bitmap_path.empty()) {
            entry.insert("ap_path", std::string(font.bitmap_path));
        }
        if (!font.bitmap_path_aa_menu.empty()) {
            entry.insert("ap_path_aa_menu", std::string(font.bitmap_path_aa_menu));
        }
        list.insert(std::move(entry));
    }
    return wppUtils::buildJsonObj("list", std::move(list));
}

} // namespace aaMenuApp
