#pragma once

#include "AaSettingData.h"

#include "psdk/presets/AaSettingTypes.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace psdk {
namespace presets {

// The plain values of one preset: its identity, its flags and one value per
// setting it knows. The live preset keeps its value cache in it; the import
// and the migration assemble a preset in it before it is stored.
//
// Copies share their value objects: a typed setter overwrites an existing
// entry in place, which every copy sees, while an entry inserted afterwards
// belongs to the record it was inserted in. No copy or move assignment.
//
// Not thread-safe: one thread at a time.
class ReadingPresetModel {
public:
    using Values = std::map<AaSettingType, std::shared_ptr<IAaSettingData>>;

    // A record with id `id` and every other field as after Reset.
    explicit ReadingPresetModel(int id);
    // Takes the names and maps of `other`, which keeps them empty; the
    // per-language fonts count as not yet read.
    ReadingPresetModel(ReadingPresetModel&& other) noexcept;
    ReadingPresetModel(const ReadingPresetModel& other) = default;
    ReadingPresetModel& operator=(const ReadingPresetModel&) = delete;
    ReadingPresetModel& operator=(ReadingPresetModel&&) = delete;
    virtual ~ReadingPresetModel();

    // Every field but id_ back to its unset state; every value dropped.
    virtual void Reset();
    // The same, except that only the values of PresetSettingTypes are
    // dropped: the settings shared between presets keep their objects.
    virtual void ResetPresetSettings();

    // Stores `value` for `type`: overwrites an entry of the same value type
    // in place, inserts one when there is none, and leaves an entry of
    // another value type (or an empty one) alone.
    template <typename T>
    void SetValue(AaSettingType type, T value);

    // Stores a value's stored text as the setting's typed value: decimal
    // numbers, the enumerations by number, unchecked against their members;
    // a text that is no number gives 0. Types outside 1..43 are ignored.
    void SetValueFromText(AaSettingType type, const std::string& text);

    // The settings that belong to a preset itself, in the order presets
    // load them: FONT_ID, FONT_SIZE, FONT_BOLDNESS, LINE_SPACING_MODE,
    // PAGE_MARGIN_MODE, PAGE_ORIENTATION_MODE, JUSTIFICATION_MODE. Every
    // other setting is shared between presets.
    static std::vector<AaSettingType> PresetSettingTypes();

    int id_;
    std::string name_;
    // The migration's lower-case name for the preset ("custom"); never
    // stored, nothing decides on it.
    std::string internal_name_;
    PresetType preset_type_ = PresetType::INVALID;
    BuiltInType built_in_type_ = BuiltInType::INVALID;
    bool active_ = false;
    bool visible_ = false;
    long long creation_time_ = -1;
    bool use_publisher_font_ = false;
    Values values_;
    bool font_ids_loaded_ = false;
    // Store key of a font language ("FONT_ID_ja") to the font id.
    std::map<std::string, long long> font_ids_;
};

template <typename T>
void ReadingPresetModel::SetValue(AaSettingType type, T value)
{
    static_assert(IsAaSettingValueType<T>::value, "a setting value is one of the fourteen setting value types");
    const auto found = values_.find(type);
    if (found == values_.end()) {
        values_.emplace(type, std::make_shared<AaSettingData<T>>(value));
        return;
    }
    if (auto* same = dynamic_cast<AaSettingData<T>*>(found->second.get())) {
        same->value_ = value;
    }
}

} // namespace presets
} // namespace psdk
