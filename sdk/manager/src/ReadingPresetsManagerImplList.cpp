// The list of preset summaries and its cache.

#include "ReadingPresetsManagerImpl.h"

#include "PresetRecords.h"
#include "ReadingPresetImpl.h"

#include "pndk/core/Logger.h"
#include "pndk/core/StdStringUtils.h"

#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <utility>

namespace psdk {
namespace presets {
namespace {

using Values = std::map<std::pair<int, std::string>, std::string>;
using pndk::core::StdStringUtils;

const std::string& Text(const Values& values, int id, const char* key)
{
    static const std::string empty;
    const auto found = values.find({id, key});
    return found == values.end() ? empty : found->second;
}

ReadingPresetInfo NoPreset(int id)
{
    ReadingPresetInfo info;
    info.id = id;
    return info;
}

// One search for the record, then a walk over its few keys: the values are
// ordered by record, then key.
ReadingPresetInfo Summary(const Values& values, int id, bool active)
{
    static const std::string empty;
    const std::string* name = &empty;
    const std::string* type = &empty;
    const std::string* builtInType = &empty;
    const std::string* visible = &empty;
    for (auto value = values.lower_bound({id, std::string()}); value != values.end() && value->first.first == id;
         ++value) {
        const std::string& key = value->first.second;
        if (key == kNameKey) {
            name = &value->second;
        } else if (key == kTypeKey) {
            type = &value->second;
        } else if (key == kBuiltInTypeKey) {
            builtInType = &value->second;
        } else if (key == kVisibleKey) {
            visible = &value->second;
        }
    }
    ReadingPresetInfo info;
    info.id = id;
    info.name = *name;
    info.type = static_cast<PresetType>(StdStringUtils::ToInt32(*type));
    info.built_in_type = static_cast<BuiltInType>(StdStringUtils::ToInt32(*builtInType));
    info.active = active;
    info.visible = StdStringUtils::ToBool(*visible);
    return info;
}

// The keys a summary of record `id` reads.
void AddSummaryKeys(std::vector<std::pair<int, std::string>>& keys, int id)
{
    for (const char* key : {kNameKey, kTypeKey, kBuiltInTypeKey, kVisibleKey, kCreationTimeKey}) {
        keys.emplace_back(id, key);
    }
}

} // namespace

std::vector<ReadingPresetInfo> ReadingPresetsManagerImpl::PresetInfoList()
{
    if (!store_ || !preset_info_cache_.empty()) {
        return preset_info_cache_;
    }
    std::set<int> ids = store_->Ids();
    ids.erase(kManagerRecordId);

    std::vector<std::pair<int, std::string>> keys;
    keys.reserve(1 + ids.size() * 5);
    keys.emplace_back(kManagerRecordId, kCustomKey);
    for (const int id : ids) {
        AddSummaryKeys(keys, id);
    }
    Values values;
    store_->GetValues(std::move(keys), values);

    const int activeId = active_preset_ ? active_preset_->Id() : 0;
    const bool hasActive = static_cast<bool>(active_preset_);
    auto summary = [&](int id) { return Summary(values, id, hasActive && activeId == id); };

    const bool themes = context_manager_ && context_manager_->PresetThemesEnabled();
    // Record 0 names the custom record in both modes: with preset themes off
    // record 1 may be a preset saved while they were on. A store that never
    // named one (before its first start without themes) lists record 1.
    int customId = StdStringUtils::ToInt32(Text(values, kManagerRecordId, kCustomKey));
    if (!themes && (customId == 0 || customId == kNoPresetId)) {
        customId = 1;
    }
    std::vector<ReadingPresetInfo> list;
    if (!(themes && (customId == 0 || customId == kNoPresetId))) {
        list.push_back(summary(customId));
    }

    // Newest first. Equal creation times are moved up by one until free, so
    // each preset is listed once and the later record of a tie comes first.
    std::map<long long, int> byTime;
    for (const int id : ids) {
        if (IsBuiltInPresetId(id) || id == customId) {
            continue;
        }
        long long time = StdStringUtils::ToInt64(Text(values, id, kCreationTimeKey));
        if (time == 0) {
            time = id;
        }
        // A malformed time at the very top searches downwards instead.
        const long long step = time == std::numeric_limits<long long>::max() ? -1 : 1;
        while (byTime.count(time) != 0) {
            time += step;
        }
        byTime.emplace(time, id);
    }
    for (auto entry = byTime.rbegin(); entry != byTime.rend(); ++entry) {
        ReadingPresetInfo info = summary(entry->second);
        if (info.type == PresetType::USER_DEFINED) {
            list.push_back(std::move(info));
        }
    }

    if (themes) {
        for (const int id : {kCompactPresetId, kStandardPresetId, kLargePresetId, kLowVisionPresetId}) {
            list.push_back(summary(id));
        }
    }
    preset_info_cache_ = std::move(list);
    return preset_info_cache_;
}

ReadingPresetInfo ReadingPresetsManagerImpl::PresetInfo(int id)
{
    if (preset_info_cache_.empty()) {
        pndk::core::Logger::Log(3, "ReadingPresetManagerImpl:PresetInfo", "PresetInfo is called before PresetInfoList");
        PresetInfoList();
    }
    for (const ReadingPresetInfo& info : preset_info_cache_) {
        if (info.id == id) {
            return info;
        }
    }
    pndk::core::Logger::Log(3, "ReadingPresetsManager::PresetInfo", "Preset with the given Id does not exist.");
    return NoPreset(-1);
}

std::vector<ReadingPresetInfo> ReadingPresetsManagerImpl::BuiltInPresetInfoList()
{
    std::vector<ReadingPresetInfo> builtIn;
    for (ReadingPresetInfo& info : PresetInfoList()) {
        if (info.type == PresetType::BUILT_IN) {
            builtIn.push_back(std::move(info));
        }
    }
    return builtIn;
}

std::vector<ReadingPresetInfo> ReadingPresetsManagerImpl::FixedBuiltInPresetInfos()
{
    std::vector<ReadingPresetInfo> builtIn;
    // Without preset themes the list shows no fixed record.
    if (!store_ || !(context_manager_ && context_manager_->PresetThemesEnabled())) {
        return builtIn;
    }
    const int fixedIds[] = {kCompactPresetId, kStandardPresetId, kLargePresetId, kLowVisionPresetId};
    std::vector<std::pair<int, std::string>> keys;
    keys.reserve(std::size(fixedIds) * 5);
    for (const int id : fixedIds) {
        AddSummaryKeys(keys, id);
    }
    Values values;
    store_->GetValues(std::move(keys), values);
    const int activeId = active_preset_ ? active_preset_->Id() : 0;
    const bool hasActive = static_cast<bool>(active_preset_);
    for (const int id : fixedIds) {
        ReadingPresetInfo info = Summary(values, id, hasActive && activeId == id);
        if (info.type == PresetType::BUILT_IN) {
            builtIn.push_back(std::move(info));
        }
    }
    return builtIn;
}

std::vector<ReadingPresetInfo> ReadingPresetsManagerImpl::UserDefinedPresetInfoList()
{
    std::vector<ReadingPresetInfo> userDefined;
    for (ReadingPresetInfo& info : PresetInfoList()) {
        if (info.type == PresetType::USER_DEFINED) {
            userDefined.push_back(std::move(info));
        }
    }
    return userDefined;
}

ReadingPresetInfo ReadingPresetsManagerImpl::CustomPresetInfo()
{
    for (ReadingPresetInfo& info : PresetInfoList()) {
        if (info.type == PresetType::CUSTOM) {
            return std::move(info);
        }
    }
    return NoPreset(kNoPresetId);
}

std::unordered_map<int, ReadingPresetInfo> ReadingPresetsManagerImpl::PresetInfoMap()
{
    std::unordered_map<int, ReadingPresetInfo> map(10);
    map.max_load_factor(1.0f);
    for (ReadingPresetInfo& info : PresetInfoList()) {
        map.emplace(info.id, std::move(info));
    }
    return map;
}

} // namespace presets
} // namespace psdk
