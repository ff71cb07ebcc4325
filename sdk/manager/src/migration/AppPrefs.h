#pragma once

#include <map>
#include <string>

#include "psdk/presets/AaSettingTypes.h"

namespace psdk {
namespace presets {

// The earlier application's preferences outside the reader: per-user
// entries keyed by user id ("GUEST" for the guest's, which is also every
// other user's fallback) and three device-wide toggles. Not thread-safe.
struct AppPrefs {
    std::map<std::string, bool> glossa_enabled;
    std::map<std::string, bool> multi_choice_hints_enabled;
    std::map<std::string, std::string> target_language;
    std::map<std::string, bool> pinyin_enabled;
    std::map<std::string, bool> highlight_menu_enabled;
    ToggleStatus popular_highlights = ToggleStatus::INVALID;
    ToggleStatus about_this_book = ToggleStatus::INVALID;
    ToggleStatus book_mentions = ToggleStatus::INVALID;

    // The user's entry, else the guest's, as ON or OFF; INVALID when
    // neither has one.
    ToggleStatus GlossaEnabled(const std::string& userId) const;
    ToggleStatus MultiChoiceHintsEnabled(const std::string& userId) const;
    ToggleStatus PinyinEnabled(const std::string& userId) const;
    ToggleStatus HighlightMenuEnabled(const std::string& userId) const;
    // The user's text, else the guest's, else "".
    std::string TargetLanguage(const std::string& userId) const;
    // True when anything the user would see differs from a fresh device,
    // so that the user needs a custom preset.
    bool DiffersFromDefaults(const std::string& userId) const;
};

} // namespace presets
} // namespace psdk
