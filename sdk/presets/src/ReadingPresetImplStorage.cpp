// Loading the value cache from its sources, writing a whole preset back and
// moving the preset to another record.
#include "ReadingPresetImpl.h"

#include "AaSettingValueType.h"
#include "AaSettingsConfigurationImpl.h"
#include "FontLanguages.h"
#include "PresetRecords.h"
#include "SettingJsonReaders.h"

#include "pndk/core/Logger.h"
#include "pndk/core/StdStringUtils.h"
#include "pndk/format/JsonValue.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <type_traits>
#include <utility>

namespace psdk {
namespace presets {

namespace {

using pndk::core::Logger;
using pndk::core::StdStringUtils;
using pndk::format::JsonValue;

constexpr int kWarn = 3;

// Where one load takes a setting's value from.
constexpr int kOwnRecord = 0;
constexpr int kOwnBuiltInDefault = 1;
constexpr int kDefaultDefault = 2;
constexpr int kLastUsedRecord = 3;

// A number of the rule book as T. A float that no integer of T can hold
// (NaN, infinite, out of range) gives the unset value instead of undefined
// behaviour.
template <typename T, typename N>
T ConvertNumber(N number)
{
    if constexpr (std::is_floating_point<T>::value) {
        return static_cast<T>(number);
    } else {
        using Integer = std::conditional_t<std::is_enum<T>::value, int32_t, T>;
        if constexpr (std::is_floating_point<N>::value) {
            if (!std::isfinite(number) || number < static_cast<N>(std::numeric_limits<Integer>::min()) ||
                number >= -static_cast<N>(std::numeric_limits<Integer>::min())) {
                return UnsetValue<T>();
            }
        }
        return static_cast<T>(static_cast<Integer>(number));
    }
}

// The enumeration's own parser: exact upper- or lower-case member names.
template <typename T>
bool ParseEnumText(const std::string& text, T& out)
{
    if constexpr (std::is_same<T, ColumnCountModeType>::value) {
        return ColumnCountModeTypeFromString(text, out);
    } else if constexpr (std::is_same<T, JustificationModeType>::value) {
        return JustificationModeTypeFromString(text, out);
    } else if constexpr (std::is_same<T, LanguageForHintsType>::value) {
        return LanguageForHintsTypeFromString(text, out);
    } else if constexpr (std::is_same<T, LineSpacingModeType>::value) {
        return LineSpacingModeTypeFromString(text, out);
    } else if constexpr (std::is_same<T, PageColorModeType>::value) {
        return PageColorModeTypeFromString(text, out);
    } else if constexpr (std::is_same<T, PageMarginModeType>::value) {
        return PageMarginModeTypeFromString(text, out);
    } else if constexpr (std::is_same<T, PageOrientationModeType>::value) {
        return PageOrientationModeTypeFromString(text, out);
    } else if constexpr (std::is_same<T, ReadingProgressModeType>::value) {
        return ReadingProgressModeTypeFromString(text, out);
    } else if constexpr (std::is_same<T, ReadingRulerColorType>::value) {
        return ReadingRulerColorTypeFromString(text, out);
    } else {
        static_assert(std::is_same<T, ReadingRulerStyleType>::value, "a value enumeration");
        return ReadingRulerStyleTypeFromString(text, out);
    }
}

// The built-in type's member of a setting's variant as T.
template <typename T>
T DefaultFromJson(const JsonValue& value)
{
    if (value.IsNull()) {
        return UnsetValue<T>();
    }
    if constexpr (std::is_same<T, int>::value || std::is_same<T, long long>::value) {
        return static_cast<T>(value.ToInteger());
    } else if constexpr (std::is_same<T, float>::value) {
        return NarrowToFloat(value.ToDouble());
    } else if constexpr (std::is_same<T, ToggleStatus>::value) {
        return value.ToBoolean() ? ToggleStatus::ON : ToggleStatus::OFF;
    } else {
        T parsed = UnsetValue<T>();
        if (!ParseEnumText(value.ToString(), parsed)) {
            return UnsetValue<T>();
        }
        return parsed;
    }
}

} // namespace

template <typename T>
T ReadingPresetImpl::BuiltInDefault(AaSettingType type, presets::BuiltInType builtInType)
{
    const auto configuration = configuration_.lock();
    if (!configuration) {
        return UnsetValue<T>();
    }
    if (type == AaSettingType::READING_RULER_OPACITY) {
        return ConvertNumber<T>(configuration->ReadingRulerOpacityDefault(builtInType));
    }
    if (type == AaSettingType::FONT_ID) {
        return ConvertNumber<T>(configuration->FontIdDefault(builtInType));
    }
    // The variant is only valid until the rule book resolves again: read
    // the member and convert it before anything else asks the rule book.
    const pndk::format::JsonObject& variant = configuration->GetSettingConfig(type);
    return DefaultFromJson<T>(GetPresetTypeValue(variant, builtInType));
}

template int ReadingPresetImpl::BuiltInDefault<int>(AaSettingType, presets::BuiltInType);
template float ReadingPresetImpl::BuiltInDefault<float>(AaSettingType, presets::BuiltInType);
template long long ReadingPresetImpl::BuiltInDefault<long long>(AaSettingType, presets::BuiltInType);
template ColumnCountModeType ReadingPresetImpl::BuiltInDefault<ColumnCountModeType>(AaSettingType,
                                                                                    presets::BuiltInType);
template JustificationModeType ReadingPresetImpl::BuiltInDefault<JustificationModeType>(AaSettingType,
                                                                                        presets::BuiltInType);
template LanguageForHintsType ReadingPresetImpl::BuiltInDefault<LanguageForHintsType>(AaSettingType,
                                                                                      presets::BuiltInType);
template LineSpacingModeType ReadingPresetImpl::BuiltInDefault<LineSpacingModeType>(AaSettingType,
                                                                                    presets::BuiltInType);
template PageColorModeType ReadingPresetImpl::BuiltInDefault<PageColorModeType>(AaSettingType, presets::BuiltInType);
template PageMarginModeType ReadingPresetImpl::BuiltInDefault<PageMarginModeType>(AaSettingType,
                                                                                  presets::BuiltInType);
template PageOrientationModeType ReadingPresetImpl::BuiltInDefault<PageOrientationModeType>(AaSettingType,
                                                                                            presets::BuiltInType);
template ReadingProgressModeType ReadingPresetImpl::BuiltInDefault<ReadingProgressModeType>(AaSettingType,
                                                                                            presets::BuiltInType);
template ReadingRulerColorType ReadingPresetImpl::BuiltInDefault<ReadingRulerColorType>(AaSettingType,
                                                                                        presets::BuiltInType);
template ReadingRulerStyleType ReadingPresetImpl::BuiltInDefault<ReadingRulerStyleType>(AaSettingType,
                                                                                        presets::BuiltInType);
template ToggleStatus ReadingPresetImpl::BuiltInDefault<ToggleStatus>(AaSettingType, presets::BuiltInType);

void ReadingPresetImpl::LoadValues(std::vector<AaSettingType> types, bool defaultsOnly)
{
    // The identity and the manager's last-used preset in one read.
    std::map<std::pair<int, std::string>, std::string> found;
    if (const auto store = store_.lock()) {
        store->GetValues({{kManagerRecordId, kLastUsedNonBuiltInKey},
                          {id_, kNameKey},
                          {id_, kTypeKey},
                          {id_, kBuiltInTypeKey},
                          {id_, kVisibleKey},
                          {id_, kUsePublisherFontKey}},
                         found);
    }
    const auto text = [&found](int id, const char* key) {
        const auto entry = found.find({id, key});
        return entry == found.end() ? std::string() : entry->second;
    };

    // An absent key clears what was held: the record is the truth.
    name_ = text(id_, kNameKey);
    preset_type_ = static_cast<PresetType>(StdStringUtils::ToInt32(text(id_, kTypeKey)));
    built_in_type_ = static_cast<presets::BuiltInType>(StdStringUtils::ToInt32(text(id_, kBuiltInTypeKey)));
    visible_ = StdStringUtils::ToBool(text(id_, kVisibleKey));
    use_publisher_font_ = StdStringUtils::ToBool(text(id_, kUsePublisherFontKey));

    if (!font_ids_loaded_) {
        LoadFontIds();
        font_ids_loaded_ = true;
    }

    if (types.empty()) {
        if (const auto configuration = configuration_.lock()) {
            types = configuration->SupportedSettings();
        }
    }

    const int lastUsed = StdStringUtils::ToInt32(text(kManagerRecordId, kLastUsedNonBuiltInKey));
    const bool lastUsedExists = lastUsed != 0 && lastUsed != kNoPresetId;

    Sources defaults;
    Sources records;
    const PresetType presetType = defaultsOnly ? PresetType::INVALID : Type();
    const std::vector<AaSettingType> presetSettings = PresetSettingTypes();
    for (const AaSettingType type : types) {
        if (defaultsOnly) {
            defaults[type] = kDefaultDefault;
            continue;
        }
        switch (presetType) {
        case PresetType::CUSTOM:
        case PresetType::USER_DEFINED:
            records[type] = kOwnRecord;
            break;
        case PresetType::BUILT_IN:
            // A built-in preset owns only its preset settings; the shared
            // ones follow the reader's last own preset.
            if (std::find(presetSettings.begin(), presetSettings.end(), type) != presetSettings.end()) {
                defaults[type] = kOwnBuiltInDefault;
            } else if (lastUsedExists) {
                records[type] = kLastUsedRecord;
            } else {
                defaults[type] = kDefaultDefault;
            }
            break;
        default:
            break;
        }
    }

    ApplyDefaults(defaults);
    if (!defaultsOnly) {
        PullValuesFromDatabase(records, lastUsed);
    }
}

void ReadingPresetImpl::ApplyDefaults(const Sources& sources)
{
    for (const auto& entry : sources) {
        const AaSettingType type = entry.first;
        presets::BuiltInType builtInType;
        if (entry.second == kOwnBuiltInDefault) {
            builtInType = BuiltInType();
        } else if (entry.second == kDefaultDefault) {
            builtInType = presets::BuiltInType::DEFAULT;
        } else {
            continue;
        }
        // An absent default is stored too: the cache then holds the unset
        // value, and the getters fall back to the rule book.
        VisitSettingValueType(type, [&](auto tag) {
            using T = typename decltype(tag)::type;
            SetValue<T>(type, BuiltInDefault<T>(type, builtInType));
        });
    }
}

void ReadingPresetImpl::LoadFontIds()
{
    const auto store = store_.lock();
    if (!store) {
        return;
    }
    const pndk::db::RecordsById records = store->GetRecordsByIdKeyPrefix(id_, FontIdKeyPrefix());
    const auto own = records.find(id_);
    if (own == records.end()) {
        return;
    }
    for (const auto& entry : own->second) {
        // Base 0 as the store's own integer read: "0x1F" is 31.
        const long long fontId = std::strtoll(entry.second.c_str(), nullptr, 0);
        if (fontId != -1) {
            font_ids_.insert({entry.first, fontId});
        }
    }
}

void ReadingPresetImpl::PullValuesFromDatabase(const Sources& sources, int lastUsedId)
{
    std::vector<std::pair<int, std::string>> keys;
    for (const auto& entry : sources) {
        if (entry.second == kOwnRecord) {
            keys.emplace_back(id_, StoreKeyForSetting(entry.first));
        } else if (entry.second == kLastUsedRecord) {
            keys.emplace_back(lastUsedId, StoreKeyForSetting(entry.first));
        } else {
            Logger::Log(kWarn, "ReadingPresetImpl:PullValuesFromDatabase",
                        "PullValuesFromDatabase should not be called with source type: %i , for setting: %s",
                        entry.second, AaSettingTypeToString(entry.first).c_str());
        }
    }
    const auto store = store_.lock();
    if (!store) {
        return;
    }
    std::map<std::pair<int, std::string>, std::string> found;
    store->GetValues(std::move(keys), found);
    // A key that names no setting gives -1, which the model ignores; a
    // setting the record lacks keeps what the cache holds.
    for (const auto& entry : found) {
        SetValueFromText(SettingTypeForStoreKey(entry.first.second), entry.second);
    }
}

void ReadingPresetImpl::PushValuesToDatabase()
{
    PushValuesToDatabase(store_);
}

void ReadingPresetImpl::PushValuesToDatabase(std::weak_ptr<Store> store)
{
    const auto target = store.lock();
    if (!target) {
        return;
    }
    const bool began = target->BeginTransaction();

    // What a fresh record holds is not written: an unset identity field
    // must not overwrite the record's own.
    const ReadingPresetModel fresh(id_);
    if (name_ != fresh.name_) {
        target->SetValue(id_, kNameKey, name_);
    }
    if (preset_type_ != fresh.preset_type_) {
        target->SetValue(id_, kTypeKey, static_cast<int>(preset_type_));
    }
    if (built_in_type_ != fresh.built_in_type_) {
        target->SetValue(id_, kBuiltInTypeKey, static_cast<int>(built_in_type_));
    }
    target->SetValue(id_, kUsePublisherFontKey, use_publisher_font_);
    target->SetValue(id_, kVisibleKey, visible_);

    bool fontHeld = false;
    const auto font = values_.find(AaSettingType::FONT_ID);
    if (font != values_.end()) {
        const auto* held = dynamic_cast<const AaSettingData<long long>*>(font->second.get());
        fontHeld = held != nullptr && held->value_ != -1;
    }
    if (fontHeld || !font_ids_.empty()) {
        PushFontIds();
    }
    PushSettingValues(target);

    if (began) {
        target->EndTransaction();
    }
}

void ReadingPresetImpl::PushFontIds()
{
    const auto store = store_.lock();
    if (!store) {
        return;
    }
    for (const auto& entry : font_ids_) {
        store->SetValue(id_, entry.first, entry.second);
    }
}

void ReadingPresetImpl::PushSettingValues(std::weak_ptr<Store> store)
{
    const auto target = store.lock();
    if (!target) {
        return;
    }
    for (const auto& entry : values_) {
        const AaSettingType type = entry.first;
        // The font lives under the per-language keys only.
        if (type == AaSettingType::FONT_ID) {
            continue;
        }
        VisitSettingValueType(type, [&](auto tag) {
            using T = typename decltype(tag)::type;
            const auto* held = dynamic_cast<const AaSettingData<T>*>(entry.second.get());
            if (held == nullptr || IsUnset(held->value_)) {
                return;
            }
            const std::string key = AaSettingTypeToString(type);
            if constexpr (std::is_same<T, float>::value) {
                target->SetValue(id_, key, held->value_);
            } else if constexpr (std::is_same<T, int>::value) {
                target->SetValue(id_, key, held->value_);
            } else if constexpr (std::is_enum<T>::value) {
                target->SetValue(id_, key, static_cast<int>(held->value_));
            }
        });
    }
}

ReadingPresetImpl::Shown ReadingPresetImpl::CurrentlyShown()
{
    LoadValues({}, false);
    // Shares the value objects: an entry that stays and is overwritten in
    // place later is the same object here, and so counts as unchanged.
    return Shown{values_, UsePublisherFont()};
}

void ReadingPresetImpl::AnnounceChangesSince(const Shown& before)
{
    const auto publisher = publisher_.lock();
    if (!publisher) {
        return;
    }
    const auto notifyWithDependents = [&](AaSettingType type) {
        publisher->NotifySettingChanged(type);
        for (const AaSettingType dependent : AllDependents(type)) {
            publisher->NotifySettingChanged(dependent);
        }
    };
    publisher->BeginTransaction();
    for (const auto& entry : values_) {
        const auto old = before.values.find(entry.first);
        if (old != before.values.end() && entry.second && !entry.second->IsDifferentFrom(old->second.get())) {
            continue;
        }
        notifyWithDependents(entry.first);
    }
    if (UsePublisherFont() != before.use_publisher_font) {
        notifyWithDependents(AaSettingType::FONT_ID);
    }
    publisher->EndTransaction();
}

bool ReadingPresetImpl::SwitchToPreset(int id)
{
    font_ids_loaded_ = false;
    const bool builtIn = IsBuiltInPresetId(id);
    const Shown before = CurrentlyShown();
    if (builtIn) {
        ResetPresetSettings();
    } else {
        Reset();
    }
    id_ = id;
    LoadValues({}, false);
    AnnounceChangesSince(before);
    return true;
}

void ReadingPresetImpl::ReloadAs(int id, const Shown& before)
{
    Reset();
    id_ = id;
    LoadValues({}, false);
    AnnounceChangesSince(before);
}

} // namespace presets
} // namespace psdk
