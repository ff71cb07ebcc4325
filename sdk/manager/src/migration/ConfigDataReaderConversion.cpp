// The last step of the legacy migration: what the earlier application knew
// becomes one list of preset models per user.

#include "migration/ConfigDataReader.h"

#include "FontLanguages.h"
#include "fonts/FontManagerImpl.h"
#include "migration/LegacyValues.h"

#include "pndk/core/Logger.h"

#include <utility>

namespace psdk {
namespace presets {
namespace {

using pndk::core::Logger;

constexpr const char* kTag = "ConfigDataReader";
constexpr int kDebug = 5;
constexpr const char* kPublisherFontName = "embedded_font";

std::string DisplayNameFor(const LegacyPresetConfig& preset)
{
    switch (preset.built_in_type) {
    case BuiltInType::COMPACT: return "Compact";
    case BuiltInType::STANDARD: return "Standard";
    case BuiltInType::LARGE: return "Large";
    case BuiltInType::LOW_VISION: return "Low Vision";
    default: return preset.display_name;
    }
}

ToggleStatus Inverted(ToggleStatus status)
{
    switch (status) {
    case ToggleStatus::ON: return ToggleStatus::OFF;
    case ToggleStatus::OFF: return ToggleStatus::ON;
    default: return status;
    }
}

} // namespace

const ReaderPrefs& ConfigDataReader::PrefsOrGuests(const std::string& userId)
{
    auto found = reader_prefs_.find(userId);
    if (found == reader_prefs_.end()) {
        // The guest's record, or an empty one entered for the guest.
        found = reader_prefs_.emplace(MigrationUser::kGuestId, ReaderPrefs()).first;
    }
    return found->second;
}

const ReaderGlobals& ConfigDataReader::GlobalsOrGuests(const std::string& userId)
{
    auto found = reader_globals_.find(userId);
    if (found == reader_globals_.end()) {
        found = reader_globals_.emplace(MigrationUser::kGuestId, ReaderGlobals()).first;
    }
    return found->second;
}

bool ConfigDataReader::ConvertDataToPresetModels(std::shared_ptr<FontManagerImpl> fontManager)
{
    for (const MigrationUser& user : users_) {
        Logger::Log(kDebug, kTag, "ConvertDataToPresetModel user %s", user.id.c_str());
        std::vector<ReadingPresetModel>& list = migration_result_.emplace(user, std::vector<ReadingPresetModel>())
                                                    .first->second;
        // Copies: the fallbacks are entered into the same maps.
        const std::string activeName = PrefsOrGuests(user.id).active_preset;
        const ReaderGlobals globals = GlobalsOrGuests(user.id);

        bool customAdded = false;
        for (const LegacyPresetConfig& preset : legacy_presets_) {
            Logger::Log(kDebug, kTag, "Preset %s, active preset %s", preset.internal_name.c_str(),
                        activeName.c_str());
            if (customAdded && preset.preset_type == PresetType::CUSTOM) {
                continue;
            }
            ReadingPresetModel model(0);
            model.preset_type_ = preset.preset_type;
            model.built_in_type_ = preset.built_in_type;
            model.visible_ = preset.is_shown != ToggleStatus::OFF;
            model.internal_name_ = preset.internal_name;
            model.name_ = DisplayNameFor(preset);

            // A reader who used a built-in preset with settings of their own
            // gets those settings as a custom preset made from it.
            bool makeCustom = false;
            if (preset.internal_name == activeName) {
                if (preset.preset_type != PresetType::BUILT_IN) {
                    model.active_ = true;
                } else if (globals.DiffersFromDefaults() || app_prefs_.DiffersFromDefaults(user.id)) {
                    Logger::Log(kDebug, kTag, "To create new custom theme from %s", preset.internal_name.c_str());
                    makeCustom = true;
                } else {
                    model.active_ = true;
                }
            }

            if (preset.preset_type != PresetType::BUILT_IN) {
                FillPresetModelFromLegacy(model, preset, fontManager, globals, user.id);
                if (preset.preset_type == PresetType::CUSTOM) {
                    customAdded = true;
                }
            }
            Logger::Log(kDebug, kTag, "Adding preset %s to list", model.internal_name_.c_str());
            list.push_back(std::move(model));

            if (makeCustom) {
                ReadingPresetModel custom(0);
                custom.name_ = "Custom";
                custom.internal_name_ = "custom";
                custom.active_ = true;
                custom.visible_ = true;
                custom.preset_type_ = PresetType::CUSTOM;
                custom.built_in_type_ = BuiltInType::INVALID;
                FillPresetModelFromLegacy(custom, preset, fontManager, globals, user.id);
                if (customAdded) {
                    // Models cannot be assigned, so the list is rebuilt
                    // without its first custom model.
                    std::vector<ReadingPresetModel> kept;
                    kept.reserve(list.size());
                    bool removed = false;
                    for (ReadingPresetModel& held : list) {
                        if (!removed && held.preset_type_ == PresetType::CUSTOM) {
                            removed = true;
                            continue;
                        }
                        kept.push_back(std::move(held));
                    }
                    list.swap(kept);
                }
                list.push_back(std::move(custom));
                customAdded = true;
            }
        }
    }
    return true;
}

void ConfigDataReader::FillPresetModelFromLegacy(ReadingPresetModel& model, const LegacyPresetConfig& preset,
                                                 const std::shared_ptr<FontManagerImpl>& fontManager,
                                                 const ReaderGlobals& globals, const std::string& userId)
{
    if (preset.font_size_index != LegacyPresetConfig::kUnsetIndex) {
        model.SetValue<int>(AaSettingType::FONT_SIZE, preset.font_size_index);
    }
    if (preset.bold_index != LegacyPresetConfig::kUnsetIndex) {
        model.SetValue<int>(AaSettingType::FONT_BOLDNESS, preset.bold_index);
    }
    model.SetValue(AaSettingType::JUSTIFICATION_MODE, JustificationModeFromLegacyIndex(preset.justification_index));
    model.SetValue(AaSettingType::LINE_SPACING_MODE, LineSpacingModeFromLegacyIndex(preset.line_spacing_index));
    model.SetValue(AaSettingType::PAGE_MARGIN_MODE, PageMarginModeFromLegacyIndex(preset.margin_index));
    model.SetValue(AaSettingType::PAGE_ORIENTATION_MODE,
                   PageOrientationModeFromLegacyIndex(preset.orientation_index));
    model.SetValue(AaSettingType::READING_PROGRESS_MODE,
                   ReadingProgressModeFromLegacyIndex(preset.reading_progress_index));
    model.SetValue(AaSettingType::READING_CLOCK, preset.has_clock);

    // std::map: languages in ascending order of their tags.
    for (const auto& entry : preset.font_by_language) {
        const std::string& tag = entry.first;
        const std::string& fontName = entry.second;
        if (fontName == kPublisherFontName) {
            model.use_publisher_font_ = true;
        }
        const std::string language = NormalizeFontLanguage(tag);
        long long id = fontManager ? fontManager->GetFontIdForName(fontName, language) : -1;
        if (id == -1) {
            // The maker's bold face is in no language's list.
            const FontInfo bold = fontManager ? fontManager->SolenBoldFontInfo() : FontInfo();
            if (fontManager && bold.family_name == fontName) {
                id = bold.font_id;
            } else {
                Logger::Log(kDebug, kTag, "GetFontIdForName lang:%s name:%s, id:%lld, invalid:%d", language.c_str(),
                            fontName.c_str(), -1LL, -1);
                continue;
            }
        }
        // Books with a font of their own show it; the per-language fonts
        // from here on would never be seen.
        if (model.use_publisher_font_) {
            continue;
        }
        const std::string key = FontIdKeyForLanguage(tag);
        Logger::Log(kDebug, kTag, "Adding font map entry to preset: lang: %s, id: %lld", key.c_str(), id);
        model.font_ids_.emplace(key, id);
    }

    model.SetValue(AaSettingType::CROP_MARGINS, globals.autocrop);
    model.SetValue(AaSettingType::PAGE_REFRESH, globals.page_refresh);
    model.SetValue(AaSettingType::PREVIEW_DOUBLE_PAGE_SPREAD, globals.double_page_spread);
    model.SetValue(AaSettingType::ANIMATION, globals.animate);
    model.SetValue(AaSettingType::VIRTUAL_PANEL, globals.virtual_panel);
    model.SetValue(AaSettingType::FIT_TO_SCREEN, Inverted(globals.show_original));
    model.SetValue(AaSettingType::GLOSSA, app_prefs_.GlossaEnabled(userId));
    model.SetValue(AaSettingType::LANGUAGE_FOR_HINTS,
                   LanguageForHintsFromTargetLang(app_prefs_.TargetLanguage(userId)));
    model.SetValue(AaSettingType::MULTI_CHOICE_HINTS, app_prefs_.MultiChoiceHintsEnabled(userId));
    model.SetValue(AaSettingType::PINYIN, app_prefs_.PinyinEnabled(userId));
    model.SetValue(AaSettingType::ABOUT_THIS_BOOK, app_prefs_.about_this_book);
    Logger::Log(kDebug, kTag, "Setting book mentions, %s", ToggleStatusToString(app_prefs_.book_mentions).c_str());
    model.SetValue(AaSettingType::BOOK_MENTIONS, app_prefs_.book_mentions);
    model.SetValue(AaSettingType::POPULAR_HIGHLIGHTS, app_prefs_.popular_highlights);
    model.SetValue(AaSettingType::HIGHLIGHT_MENU, app_prefs_.HighlightMenuEnabled(userId));
}

} // namespace presets
} // namespace psdk
