#pragma once

#include "LegacyPrefsWriter.h"

#include "ReadingPresetModel.h"
#include "migration/ConfigDataReader.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace psdk {
namespace presets {

// A prefs folder of the earlier reading application, written file by file
// in its own formats, for the migration to read.
class LegacyFolder {
public:
    // The fixed-layout settings of a reader global file, a fresh device's
    // by default.
    struct Globals {
        bool animate = false;
        bool page_refresh = false;
        bool show_original = true;
        bool virtual_panel = false;
        bool double_page_spread = true;
        bool autocrop = false;
    };

    explicit LegacyFolder(std::string folder) : folder_(std::move(folder))
    {
        std::filesystem::create_directories(folder_);
    }

    const std::string& path() const { return folder_; }

    // Any file of the folder, as text.
    void Put(const std::string& name, const std::string& text) const
    {
        std::filesystem::create_directories(std::filesystem::path(folder_ + name).parent_path());
        std::ofstream file(folder_ + name, std::ios::binary | std::ios::trunc);
        file << text;
    }

    // A preset file; files are read in name order.
    void Preset(const std::string& fileName, const std::string& json) const { Put("preset/" + fileName, json); }

    void Household(const std::vector<std::string>& ids) const
    {
        std::string members;
        for (const std::string& id : ids) {
            members += (members.empty() ? "" : ",") + std::string("{\"directedId\":\"") + id + "\"}";
        }
        Put("household.json", "{\"members\":[" + members + "]}");
    }

    // The reader preference file of a user ("GUEST" for the guest's).
    void ActivePreset(const std::string& userId, const std::string& internalName) const
    {
        ReaderPrefs prefs;
        prefs.active_preset = internalName;
        LegacyPrefsWriter().FontPrefs(prefs).WriteTo(folder_ + FileName("reader.pref", userId));
    }

    void ReaderGlobals(const std::string& userId, const Globals& globals) const
    {
        std::array<bool, 11> entries{};
        entries[0] = globals.animate;
        entries[4] = globals.page_refresh;
        entries[5] = globals.show_original;
        entries[6] = globals.virtual_panel;
        entries[9] = globals.double_page_spread;
        entries[10] = globals.autocrop;
        LegacyPrefsWriter().FixedLayoutDataV3(entries).WriteTo(folder_ + FileName("reader.glb", userId));
    }

private:
    static std::string FileName(const std::string& base, const std::string& userId)
    {
        return ConfigDataReader::LegacyFileName(base, userId == MigrationUser::kGuestId, userId);
    }

    std::string folder_;
};

// The value a model holds for `type`, if it holds one of type T.
template <typename T>
std::optional<T> ModelValue(const ReadingPresetModel& model, AaSettingType type)
{
    const auto found = model.values_.find(type);
    if (found == model.values_.end()) {
        return std::nullopt;
    }
    const auto* held = dynamic_cast<const AaSettingData<T>*>(found->second.get());
    if (held == nullptr) {
        return std::nullopt;
    }
    return held->value_;
}

} // namespace presets
} // namespace psdk
