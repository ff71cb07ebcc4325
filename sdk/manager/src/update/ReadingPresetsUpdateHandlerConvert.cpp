// The earlier reading application's settings, as its migration data file
// holds them, turned into the entries of the presets import.
#include "update/ReadingPresetsUpdateHandler.h"

#include <string>
#include <vector>

namespace psdk {
namespace presets {
namespace {

using pndk::format::JsonArray;
using pndk::format::JsonObject;
using pndk::format::JsonValue;

// The JSON readers give false, 0 or "" for a member of another type, so an
// entry is complete even when the file lacks a member.
bool Flag(const JsonObject& object, const char* key)
{
    return object.Get(key).ToBoolean();
}

int Number(const JsonObject& object, const char* key)
{
    return object.Get(key).ToInteger();
}

std::string Text(const JsonObject& object, const char* key)
{
    return object.Get(key).ToString();
}

// Exact, case-sensitive: the earlier application wrote these names itself.
std::string PresetTypeOf(const std::string& internalName)
{
    if (internalName.compare(0, 5, "theme") == 0) {
        return "USER_DEFINED";
    }
    static const struct {
        const char* internal;
        const char* type;
    } kBuiltIn[] = {
        {"custom", "CUSTOM"}, {"compact", "COMPACT"}, {"standard", "STANDARD"},
        {"large", "LARGE"},   {"lowVision", "LOW_VISION"},
    };
    for (const auto& entry : kBuiltIn) {
        if (internalName == entry.internal) {
            return entry.type;
        }
    }
    return "INVALID";
}

// The name at `index`, "INVALID" past the end or below 0.
std::string IndexName(int index, const std::vector<const char*>& names)
{
    if (index < 0 || static_cast<std::size_t>(index) >= names.size()) {
        return "INVALID";
    }
    return names[static_cast<std::size_t>(index)];
}

std::string ReadingProgressMode(const std::string& text)
{
    static const struct {
        const char* earlier;
        const char* mode;
    } kModes[] = {
        {"LOCATION_IN_BOOK", "LOCATION"},
        {"PAGE_IN_BOOK", "PAGE_NUMBER"},
        {"TIME_LEFT_IN_CHAPTER", "TIME_LEFT_IN_CHAPTER"},
        {"TIME_LEFT_IN_BOOK", "TIME_LEFT"},
        {"NONE", "NONE"},
    };
    for (const auto& entry : kModes) {
        if (text == entry.earlier) {
            return entry.mode;
        }
    }
    return "INVALID";
}

std::string HintLanguage(const std::string& text)
{
    if (text == "en") {
        return "ENGLISH";
    }
    if (text == "zh") {
        return "CHINESE";
    }
    return "INVALID";
}

// One {"language", "name"} per member, in the file's order. Members are
// taken off a copy one by one because the object's lookup ignores letter
// case: two languages differing only in case still give two entries.
JsonArray FontFamily(const JsonObject& fontLangMap)
{
    JsonObject rest(fontLangMap);
    JsonArray family;
    for (const std::string& language : fontLangMap.Keys()) {
        JsonObject font;
        font.Set("language", JsonValue(language));
        font.Set("name", JsonValue(rest.Get(language).ToString()));
        rest.Remove(language);
        family.Append(JsonValue(font));
    }
    return family;
}

// What every preset of the earlier application shared.
struct SharedSettings {
    explicit SharedSettings(const JsonObject& data)
        : about_this_book(Flag(data, "aboutThisBook")),
          book_mentions(Flag(data, "bookMentions")),
          animation(Flag(data, "animation")),
          crop_margin(Flag(data, "cropMargin")),
          double_page_spread(Flag(data, "dps")),
          fit_to_screen(Flag(data, "fit2Screen")),
          highlight_menu(Flag(data, "highlightMenu")),
          page_refresh(Flag(data, "pageRefresh")),
          pinyin(Flag(data, "pinyin")),
          popular_highlights(Flag(data, "popularHighlights")),
          glossa(Flag(data, "glossa")),
          glossa_low_confidence(Flag(data, "glossaLowConfidence")),
          virtual_panel(Flag(data, "virtualPanel")),
          contrast(Number(data, "contrast")),
          glossa_lang(HintLanguage(Text(data, "glossaLang"))),
          active_preset(Text(data, "activePreset"))
    {
    }

    bool about_this_book;
    bool book_mentions;
    bool animation;
    bool crop_margin;
    bool double_page_spread;
    bool fit_to_screen;
    bool highlight_menu;
    bool page_refresh;
    bool pinyin;
    bool popular_highlights;
    bool glossa;
    bool glossa_low_confidence;
    bool virtual_panel;
    int contrast;
    std::string glossa_lang;
    std::string active_preset;
};

JsonObject VisibilityEntry(const JsonObject& element, const SharedSettings& shared)
{
    const std::string type = PresetTypeOf(Text(element, "presetInternalName"));
    JsonObject entry;
    // The earlier application may name the active built-in differently from
    // its visibility entry; the kind of preset is what counts.
    if (type == PresetTypeOf(shared.active_preset)) {
        entry.Set("active", JsonValue(true));
    }
    entry.Set("visible", JsonValue(Flag(element, "isShown")));
    entry.Set("preset_type", JsonValue(type));
    return entry;
}

JsonObject PresetEntry(const JsonObject& preset, const SharedSettings& shared)
{
    const std::string internalName = Text(preset, "presetInternalName");
    JsonObject entry;
    entry.Set("about_this_book", JsonValue(shared.about_this_book));
    entry.Set("animation", JsonValue(shared.animation));
    entry.Set("book_mentions", JsonValue(shared.book_mentions));
    entry.Set("contrast", JsonValue(shared.contrast));
    entry.Set("crop_margin", JsonValue(shared.crop_margin));
    entry.Set("double_page_spread", JsonValue(shared.double_page_spread));
    entry.Set("fit_to_screen", JsonValue(shared.fit_to_screen));
    entry.Set("font_boldness_index", JsonValue(Number(preset, "boldIndex")));
    entry.Set("font_size_index", JsonValue(Number(preset, "fontSizeIndex")));
    entry.Set("highlight_menu", JsonValue(shared.highlight_menu));
    entry.Set("justification_mode",
              JsonValue(std::string(Number(preset, "justificationIndex") != 0 ? "JUSTIFIED" : "NOT_JUSTIFIED")));
    entry.Set("line_spacing", JsonValue(IndexName(Number(preset, "lineSpacingIndex"), {"NARROW", "NORMAL", "WIDE"})));
    // The earlier application counted margins from the widest.
    entry.Set("margin_mode", JsonValue(IndexName(Number(preset, "marginIndex"), {"WIDE", "NORMAL", "NARROW"})));
    entry.Set("name", JsonValue(Text(preset, "presetDisplayName")));
    entry.Set("orientation_mode",
              JsonValue(IndexName(Number(preset, "orientationIndex"), {"PORTRAIT", "LANDSCAPE"})));
    entry.Set("page_refresh", JsonValue(shared.page_refresh));
    entry.Set("pinyin", JsonValue(shared.pinyin));
    entry.Set("popular_highlights", JsonValue(shared.popular_highlights));
    entry.Set("preset_type", JsonValue(PresetTypeOf(internalName)));
    entry.Set("reading_clock_shown", JsonValue(Flag(preset, "hasClock")));
    entry.Set("reading_progress_mode", JsonValue(ReadingProgressMode(Text(preset, "readingProgressString"))));
    entry.Set("virtual_panel", JsonValue(shared.virtual_panel));
    entry.Set("visible", JsonValue(Flag(preset, "isShown")));
    entry.Set("glossa", JsonValue(shared.glossa));
    entry.Set("glossa_lang", JsonValue(shared.glossa_lang));
    entry.Set("glossa_low_confidence", JsonValue(shared.glossa_low_confidence));
    const JsonValue fontLangMap = preset.Get("fontLangMap");
    if (fontLangMap.IsObject() && fontLangMap.InspectObject().Size() > 0) {
        entry.Set("font_family", JsonValue(FontFamily(fontLangMap.InspectObject())));
    }
    entry.Set("active", JsonValue(shared.active_preset == internalName));
    return entry;
}

} // namespace

JsonArray ReadingPresetsUpdateHandler::ConvertPresetData(const JsonObject& preset_data)
{
    const SharedSettings shared(preset_data);
    JsonArray converted;
    const JsonArray visibility = preset_data.Get("systemThemeVisibility").InspectArray();
    for (int i = 0; i < visibility.Size(); ++i) {
        converted.Append(JsonValue(VisibilityEntry(visibility.At(i).InspectObject(), shared)));
    }
    const JsonArray presets = preset_data.Get("presets").InspectArray();
    for (int i = 0; i < presets.Size(); ++i) {
        converted.Append(JsonValue(PresetEntry(presets.At(i).InspectObject(), shared)));
    }
    return converted;
}

} // namespace presets
} // namespace psdk
