#pragma once

#include "psdk/presets/ReadingPresetsManager.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// A presets manager for tests and in-tree tools: it only hands out the
// active preset it was given (which may be empty), which is all the rule
// book asks of the manager; every operation refuses or answers empty.
// Not thread-safe.
namespace psdk {
namespace testing {

using presets::AaSettingsConfiguration;
using presets::ReadingPreset;
using presets::ReadingPresetInfo;
using presets::ReadingPresetsObserver;

class ActivePresetManager : public presets::ReadingPresetsManager {
public:
    explicit ActivePresetManager(std::shared_ptr<ReadingPreset> active) : active_(std::move(active)) {}

    ReadingPresetInfo PresetInfo(int) override { return {}; }
    std::vector<ReadingPresetInfo> PresetInfoList() override { return {}; }
    std::vector<ReadingPresetInfo> BuiltInPresetInfoList() override { return {}; }
    std::vector<ReadingPresetInfo> UserDefinedPresetInfoList() override { return {}; }
    ReadingPresetInfo CustomPresetInfo() override { return {}; }
    std::unordered_map<int, ReadingPresetInfo> PresetInfoMap() override { return {}; }
    bool changePreset(int) override { return false; }
    bool UpdatePreset(int) override { return false; }
    bool SavePreset(const std::string&) override { return false; }
    bool deletePreset(int) override { return false; }
    bool RenamePreset(int, const std::string&) override { return false; }
    bool ShowPreset(int) override { return false; }
    bool HidePreset(int) override { return false; }
    std::shared_ptr<ReadingPreset> ActivePreset() override { return active_; }
    std::shared_ptr<AaSettingsConfiguration> AaSettings() override { return nullptr; }
    std::shared_ptr<presets::FontManager> FontManager() override { return nullptr; }
    void AddObserver(const std::shared_ptr<ReadingPresetsObserver>&) override {}
    void RemoveObserver(const std::shared_ptr<ReadingPresetsObserver>&) override {}
    void MigratePresets(const std::string&) override {}
    void JustificationAllowedByRenderer(bool) override {}
    void ColumnCountAllowedByRenderer(bool) override {}

private:
    std::shared_ptr<ReadingPreset> active_;
};

} // namespace testing
} // namespace psdk
