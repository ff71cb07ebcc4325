#pragma once

#include "MockReadingPreset.h"
#include "ReadingPresetsManagerInstance.h"

#include "psdk/presets/ReadingPresetsManager.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// A presets manager that only hands out an active preset, installed as the
// process-wide manager while the object lives.
namespace psdk {
namespace presets {

class FakePresetsManager : public ReadingPresetsManager {
public:
    explicit FakePresetsManager(std::shared_ptr<ReadingPreset> active) : active_(std::move(active)) {}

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

// Installs a FakePresetsManager with `active` (which may be empty) and
// removes it again.
class InstalledManager {
public:
    explicit InstalledManager(std::shared_ptr<ReadingPreset> active)
    {
        SetReadingPresetsManagerInstance(std::make_shared<FakePresetsManager>(std::move(active)));
    }
    ~InstalledManager() { SetReadingPresetsManagerInstance(nullptr); }
    InstalledManager(const InstalledManager&) = delete;
    InstalledManager& operator=(const InstalledManager&) = delete;
};

} // namespace presets
} // namespace psdk
