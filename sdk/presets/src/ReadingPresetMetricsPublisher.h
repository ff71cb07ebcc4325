#pragma once

#include "psdk/presets/AaSettingTypes.h"
#include "psdk/presets/AaSettingsConfiguration.h"
#include "psdk/presets/ReadingPreset.h"

#include "pndk/metrics/Client.h"
#include "pndk/metrics/Metrics.h"

#include <cstddef>
#include <memory>
#include <string>

namespace psdk {
namespace presets {

// The names of the library's metric records. The daemon files records by
// name, so these never change. Indexed by setting number; nullptr for the
// settings that send no record (INVALID, AUTO_BRIGHTNESS, HYPHENATION and
// READING_PRESETS).
inline constexpr const char* kSettingRecordNames[] = {
    nullptr,
    "pagora_aa_settings_brightness",
    "pagora_aa_settings_reading_ruler_opacity",
    "pagora_aa_settings_contrast",
    "pagora_aa_settings_boldness",
    "pagora_aa_settings_font_sizing",
    "pagora_aa_settings_column_mode_v2",
    "pagora_aa_settings_column_mode_periodicals_v2",
    "pagora_aa_settings_font",
    "pagora_aa_settings_alignment",
    "pagora_aa_settings_language_for_hints",
    "pagora_aa_settings_line_spacing",
    "pagora_aa_settings_color_mode",
    "pagora_aa_settings_margin_size",
    "pagora_aa_settings_margin_size_pdf",
    "pagora_aa_settings_orientation",
    "pagora_aa_settings_reading_progress_mode",
    "pagora_aa_settings_reading_ruler_color",
    "pagora_aa_settings_reading_ruler_style",
    "pagora_aa_settings_animations",
    "pagora_aa_settings_about_this_book",
    nullptr, // AUTO_BRIGHTNESS
    "pagora_aa_settings_auto_playing_media",
    "pagora_aa_settings_book_mentions",
    "pagora_aa_settings_continuous_scroll",
    "pagora_aa_settings_crop_margins",
    "pagora_aa_settings_fit_to_screen",
    nullptr, // HYPHENATION
    "pagora_aa_settings_highlight_menu",
    "pagora_aa_settings_multi_choice_hints",
    "pagora_aa_settings_page_orientation_lock",
    "pagora_aa_settings_page_refresh",
    "pagora_aa_settings_page_turn_animation",
    "pagora_aa_settings_pinyin",
    "pagora_aa_settings_popular_highlights",
    "pagora_aa_settings_preview_double_page_spread",
    "pagora_aa_settings_reading_clock",
    nullptr, // READING_PRESETS
    "pagora_aa_settings_reading_ruler_toggle",
    "pagora_aa_settings_real_time_text_highlighting",
    "pagora_aa_settings_show_media",
    "pagora_aa_settings_vertical_scroll",
    "pagora_aa_settings_virtual_panel",
    "pagora_aa_settings_glossa",
};
static_assert(sizeof(kSettingRecordNames) / sizeof(kSettingRecordNames[0]) ==
                  static_cast<std::size_t>(AaSettingType::GLOSSA) + 1,
              "one entry per setting number");

// The records of presets and snapshots.
inline constexpr const char kThemesRecord[] = "pagora_aa_settings_themes";
inline constexpr const char kThemesSavedRecord[] = "pagora_aa_settings_themes_saved";
inline constexpr const char kThemesHiddenOrShownRecord[] = "pagora_aa_settings_themes_hidden_or_shown";
inline constexpr const char kSideloadedFontsRecord[] = "pagora_aa_settings_num_sideloaded_fonts";

// Who caused a record: the reader through a library operation, or a book
// context change (snapshots).
inline constexpr const char kUserModifier[] = "user";
inline constexpr const char kBookContextModifier[] = "bookContext";

// The record name of `type`'s change; nullptr when it has none.
constexpr const char* SettingRecordName(AaSettingType type)
{
    const auto index = static_cast<int32_t>(type);
    return index < 0 || index > static_cast<int32_t>(AaSettingType::GLOSSA) ? nullptr : kSettingRecordNames[index];
}

// The one sender of the library's metric records, shared by the presets
// manager and every preset it makes. Records are built and handed to the
// process-wide metrics emitter on the calling thread before an operation
// returns; each is schema version 0 with the properties "prev_value",
// "new_value", "modifier" and "is_snapshot" (the font-sizing record adds
// the two indexes).
//
// Senders test IsEnabled() themselves; the emitting operations send
// regardless. No operation reports a failure; cases without a record send
// nothing.
//
// Not thread-safe: one thread at a time (the flag is set while presets are
// made and read afterwards).
class ReadingPresetMetricsPublisher {
public:
    // Bound to the process-wide emitter, which is created on the default
    // sink when nobody created it before.
    ReadingPresetMetricsPublisher();
    // The same, but an emitter created here is bound to `client`, which
    // must outlive it; an existing emitter keeps its own sink.
    explicit ReadingPresetMetricsPublisher(pndk::metrics::Client& client);

    void SetEnabled(bool enabled);
    bool IsEnabled() const;

    // One record with string values or with int values. Note the argument
    // order: the new value first, while the record lists prev_value first.
    void EmitChangeMetric(const std::string& schema, const std::string& newValue, const std::string& prevValue,
                          const std::string& modifier, bool isSnapshot);
    void EmitChangeMetric(const std::string& schema, const int& newValue, const int& prevValue,
                          const std::string& modifier, bool isSnapshot);

    // The change of a setting to `value`, the previous value read from
    // `preset` now. By value type: int for the indices, BRIGHTNESS and the
    // value enumerations (as names); float for READING_RULER_OPACITY (in
    // hundredths); long long for FONT_ID (as family names, looked up in
    // `ruleBook`'s font offer); ToggleStatus for the on/off settings (1 for
    // ON, else 0). Any other type, or a setting without a record, sends
    // nothing. FONT_SIZE sends the font sizes of `ruleBook`'s ramp and
    // nothing when the rule book is gone, an index is outside the ramp or
    // meets an unset size; its modifier is always "user" and its
    // is_snapshot an int 0.
    void EmitSettingChange(AaSettingType type, int value, ReadingPreset& preset,
                           std::weak_ptr<AaSettingsConfiguration> ruleBook, const std::string& modifier,
                           bool isSnapshot);
    void EmitSettingChange(AaSettingType type, float value, ReadingPreset& preset,
                           std::weak_ptr<AaSettingsConfiguration> ruleBook, const std::string& modifier,
                           bool isSnapshot);
    void EmitSettingChange(AaSettingType type, long long value, ReadingPreset& preset,
                           std::weak_ptr<AaSettingsConfiguration> ruleBook, const std::string& modifier,
                           bool isSnapshot);
    void EmitSettingChange(AaSettingType type, const ToggleStatus& value, ReadingPreset& preset,
                           std::weak_ptr<AaSettingsConfiguration> ruleBook, const std::string& modifier,
                           bool isSnapshot);

    // The snapshots of a book context change: the active preset's kind,
    // then the number of sideloaded fonts, both "bookContext" snapshots.
    // Nothing when `skip` is true or `active` or `ruleBook` is empty; the
    // fonts snapshot only from the library's own rule book (logged
    // otherwise).
    void EmitThemesSnapshot(bool skip, std::shared_ptr<ReadingPreset> active,
                            std::shared_ptr<AaSettingsConfiguration> ruleBook);

private:
    void EmitFontSizing(int value, ReadingPreset& preset, const std::weak_ptr<AaSettingsConfiguration>& ruleBook);
    void Emit(pndk::metrics::Payload& payload);

    std::shared_ptr<pndk::metrics::Metrics> metrics_;
    bool enabled_ = true;
};

} // namespace presets
} // namespace psdk
