#include "ReadingPresetModel.h"

#include "pndk/core/StdStringUtils.h"

#include <utility>

namespace psdk {
namespace presets {

using pndk::core::StdStringUtils;

ReadingPresetModel::ReadingPresetModel(int id) : id_(id)
{
    // The record's own reset, not an override: a derived preset is not
    // built yet.
    ReadingPresetModel::Reset();
}

ReadingPresetModel::ReadingPresetModel(ReadingPresetModel&& other) noexcept
    : id_(other.id_),
      name_(std::move(other.name_)),
      internal_name_(std::move(other.internal_name_)),
      preset_type_(other.preset_type_),
      built_in_type_(other.built_in_type_),
      active_(other.active_),
      visible_(other.visible_),
      creation_time_(other.creation_time_),
      use_publisher_font_(other.use_publisher_font_),
      values_(std::move(other.values_)),
      // The new owner reads its per-language fonts from its own record.
      font_ids_loaded_(false),
      font_ids_(std::move(other.font_ids_))
{
    // A moved-from string or map is only "valid"; callers rely on empty.
    other.name_.clear();
    other.internal_name_.clear();
    other.values_.clear();
    other.font_ids_.clear();
}

ReadingPresetModel::~ReadingPresetModel() = default;

void ReadingPresetModel::Reset()
{
    name_.clear();
    internal_name_.clear();
    preset_type_ = PresetType::INVALID;
    built_in_type_ = BuiltInType::INVALID;
    active_ = false;
    visible_ = false;
    use_publisher_font_ = false;
    creation_time_ = -1;
    values_.clear();
    font_ids_loaded_ = false;
    font_ids_.clear();
}

void ReadingPresetModel::ResetPresetSettings()
{
    // Not Reset and then a refill: the shared settings keep their objects,
    // which copies of this record may share.
    name_.clear();
    internal_name_.clear();
    preset_type_ = PresetType::INVALID;
    built_in_type_ = BuiltInType::INVALID;
    active_ = false;
    visible_ = false;
    use_publisher_font_ = false;
    creation_time_ = -1;
    for (const AaSettingType type : PresetSettingTypes()) {
        values_.erase(type);
    }
    font_ids_loaded_ = false;
    font_ids_.clear();
}

std::vector<AaSettingType> ReadingPresetModel::PresetSettingTypes()
{
    return {AaSettingType::FONT_ID,           AaSettingType::FONT_SIZE,
            AaSettingType::FONT_BOLDNESS,     AaSettingType::LINE_SPACING_MODE,
            AaSettingType::PAGE_MARGIN_MODE,  AaSettingType::PAGE_ORIENTATION_MODE,
            AaSettingType::JUSTIFICATION_MODE};
}

void ReadingPresetModel::SetValueFromText(AaSettingType type, const std::string& text)
{
    // Enumerated values are stored by number, so every type but the opacity
    // and the font id reads as a 32-bit integer.
    switch (type) {
    case AaSettingType::BRIGHTNESS:
    case AaSettingType::CONTRAST:
    case AaSettingType::FONT_BOLDNESS:
    case AaSettingType::FONT_SIZE:
        SetValue<int>(type, StdStringUtils::ToInt32(text));
        return;
    case AaSettingType::READING_RULER_OPACITY:
        SetValue<float>(type, StdStringUtils::ToFloat(text));
        return;
    case AaSettingType::FONT_ID:
        SetValue<long long>(type, StdStringUtils::ToInt64(text));
        return;
    case AaSettingType::COLUMN_COUNT_MODE_BOOKS:
    case AaSettingType::COLUMN_COUNT_MODE_PERIODICALS:
        SetValue(type, static_cast<ColumnCountModeType>(StdStringUtils::ToInt32(text)));
        return;
    case AaSettingType::JUSTIFICATION_MODE:
        SetValue(type, static_cast<JustificationModeType>(StdStringUtils::ToInt32(text)));
        return;
    case AaSettingType::LANGUAGE_FOR_HINTS:
        SetValue(type, static_cast<LanguageForHintsType>(StdStringUtils::ToInt32(text)));
        return;
    case AaSettingType::LINE_SPACING_MODE:
        SetValue(type, static_cast<LineSpacingModeType>(StdStringUtils::ToInt32(text)));
        return;
    case AaSettingType::PAGE_COLOR_MODE:
        SetValue(type, static_cast<PageColorModeType>(StdStringUtils::ToInt32(text)));
        return;
    case AaSettingType::PAGE_MARGIN_MODE:
    case AaSettingType::PAGE_MARGIN_MODE_PDF:
        SetValue(type, static_cast<PageMarginModeType>(StdStringUtils::ToInt32(text)));
        return;
    case AaSettingType::PAGE_ORIENTATION_MODE:
        SetValue(type, static_cast<PageOrientationModeType>(StdStringUtils::ToInt32(text)));
        return;
    case AaSettingType::READING_PROGRESS_MODE:
        SetValue(type, static_cast<ReadingProgressModeType>(StdStringUtils::ToInt32(text)));
        return;
    case AaSettingType::READING_RULER_COLOR:
        SetValue(type, static_cast<ReadingRulerColorType>(StdStringUtils::ToInt32(text)));
        return;
    case AaSettingType::READING_RULER_STYLE:
        SetValue(type, static_cast<ReadingRulerStyleType>(StdStringUtils::ToInt32(text)));
        return;
    default:
        break;
    }
    const auto number = static_cast<int32_t>(type);
    if (number >= static_cast<int32_t>(AaSettingType::ANIMATION) &&
        number <= static_cast<int32_t>(AaSettingType::GLOSSA)) {
        SetValue(type, static_cast<ToggleStatus>(StdStringUtils::ToInt32(text)));
    }
}

} // namespace presets
} // namespace psdk
