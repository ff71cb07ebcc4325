#include "migration/AppPrefs.h"

#include "migration/MigrationUser.h"

namespace psdk {
namespace presets {
namespace {

template <typename Value>
const Value* UserOrGuestEntry(const std::map<std::string, Value>& entries, const std::string& userId)
{
    auto found = entries.find(userId);
    if (found == entries.end()) {
        found = entries.find(MigrationUser::kGuestId);
    }
    return found == entries.end() ? nullptr : &found->second;
}

ToggleStatus Toggle(const std::map<std::string, bool>& entries, const std::string& userId)
{
    const bool* enabled = UserOrGuestEntry(entries, userId);
    if (enabled == nullptr) {
        return ToggleStatus::INVALID;
    }
    return *enabled ? ToggleStatus::ON : ToggleStatus::OFF;
}

} // namespace

ToggleStatus AppPrefs::GlossaEnabled(const std::string& userId) const
{
    return Toggle(glossa_enabled, userId);
}

ToggleStatus AppPrefs::MultiChoiceHintsEnabled(const std::string& userId) const
{
    return Toggle(multi_choice_hints_enabled, userId);
}

ToggleStatus AppPrefs::PinyinEnabled(const std::string& userId) const
{
    return Toggle(pinyin_enabled, userId);
}

ToggleStatus AppPrefs::HighlightMenuEnabled(const std::string& userId) const
{
    return Toggle(highlight_menu_enabled, userId);
}

std::string AppPrefs::TargetLanguage(const std::string& userId) const
{
    const std::string* language = UserOrGuestEntry(target_language, userId);
    return language == nullptr ? std::string() : *language;
}

bool AppPrefs::DiffersFromDefaults(const std::string& userId) const
{
    const std::string language = TargetLanguage(userId);
    return GlossaEnabled(userId) == ToggleStatus::ON || MultiChoiceHintsEnabled(userId) == ToggleStatus::OFF ||
           PinyinEnabled(userId) == ToggleStatus::ON || HighlightMenuEnabled(userId) == ToggleStatus::OFF ||
           popular_highlights == ToggleStatus::OFF || about_this_book == ToggleStatus::OFF ||
           book_mentions == ToggleStatus::OFF || (!language.empty() && language != "en");
}

} // namespace presets
} // namespace psdk
