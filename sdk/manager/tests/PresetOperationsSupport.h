#pragma once

#include "ManagerTestSupport.h"

#include "PresetRecords.h"

#include <memory>
#include <string>
#include <vector>

// The process-wide manager opened as the settings menu opens it, with an
// observer that writes down every presets notification.
namespace psdk {
namespace presets {

// Every observer call, in order: "list", "info -2000 1", "settings 5 9".
class CallLog : public ReadingPresetsObserver {
public:
    void OnPresetsListChanged() override { calls.push_back("list"); }
    void OnPresetInfoChanged(const std::vector<int>& ids) override
    {
        std::string line = "info";
        for (const int id : ids) {
            line += " " + std::to_string(id);
        }
        calls.push_back(line);
    }
    void OnAaSettingsChanged(const std::vector<AaSettingType>& types) override
    {
        std::string line = "settings";
        for (const AaSettingType type : types) {
            line += " " + std::to_string(static_cast<int>(type));
        }
        calls.push_back(line);
    }

    // The calls but the setting announcements.
    std::vector<std::string> PresetCalls() const
    {
        std::vector<std::string> presets;
        for (const std::string& call : calls) {
            if (call.rfind("settings", 0) != 0) {
                presets.push_back(call);
            }
        }
        return presets;
    }

    std::vector<std::string> calls;
};

inline std::vector<int> InfoIds(const std::vector<ReadingPresetInfo>& list)
{
    std::vector<int> ids;
    for (const ReadingPresetInfo& info : list) {
        ids.push_back(info.id);
    }
    return ids;
}

class PresetOperationsTest : public ManagerTest {
protected:
    void TearDown() override
    {
        calls_.reset();
        manager_.reset();
        contexts_.reset();
        ManagerTest::TearDown();
    }

    void Open(bool themes = true, const UserContext& user = {"", 3}, const DeviceContext& device = EinkDevice(),
              const BookContext& book = EnglishBook(), const ViewContext& view = PortraitView())
    {
        contexts_ = ContextManager::CreateInstanceWithUserContext(device, user, book, view);
        contexts_->SetPresetThemesEnabled(themes);
        manager_ = std::dynamic_pointer_cast<ReadingPresetsManagerImpl>(ReadingPresetsManager::CreateInstance(contexts_));
        ASSERT_NE(nullptr, manager_);
        calls_ = std::make_shared<CallLog>();
        manager_->AddObserver(calls_);
        metrics_->Clear();
    }

    // The value of (id, key) in the manager's store; "<absent>" when none.
    std::string Value(int id, const std::string& key)
    {
        std::string value = "<absent>";
        manager_->StoreInUse()->GetValue(id, key, &value);
        return value;
    }

    bool HasRecord(int id) { return manager_->StoreInUse()->HasId(id); }

    // One font size change on the active preset: what makes the custom
    // preset. Returns the size now held.
    int ChangeFontSize()
    {
        const auto active = manager_->ActivePreset();
        const int size = active->FontSizeIndex() == 4 ? 3 : 4;
        EXPECT_TRUE(active->SetFontSizeIndex(size));
        EXPECT_EQ(PresetType::CUSTOM, active->Type());
        return size;
    }

    // A new user-defined preset named `name` from a fresh change; its id.
    int SaveNew(const std::string& name)
    {
        ChangeFontSize();
        EXPECT_TRUE(manager_->SavePreset(name)) << name;
        return manager_->ActivePreset()->Id();
    }

    void ClearHeard()
    {
        calls_->calls.clear();
        metrics_->Clear();
    }

    std::shared_ptr<ContextManager> contexts_;
    std::shared_ptr<ReadingPresetsManagerImpl> manager_;
    std::shared_ptr<CallLog> calls_;
};

} // namespace presets
} // namespace psdk
