#pragma once

#include "ReadingPresetsManagerImpl.h"

#include "RuleBookTestSupport.h"
#include "TestRoot.h"
#include "testing/FakeMetricsClient.h"

#include "psdk/presets/ContextManager.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

// A private device root (so a private cache folder) with a context manager
// for one user, and the metric records sent to a fake sink.
namespace psdk {
namespace presets {

using Row = std::tuple<int, std::string, std::string>;

// Every (ID, Key, Value) row of a presets file, read with SQLite itself.
inline std::vector<Row> StoreRows(const std::string& path)
{
    std::vector<Row> rows;
    SQLite::Database database(path, SQLite::OPEN_READONLY);
    SQLite::Statement query(database, "SELECT ID, Key, Value FROM \"PSDKPresets\" ORDER BY ID, Key");
    while (query.executeStep()) {
        rows.emplace_back(query.getColumn(0).getInt(), query.getColumn(1).getString(),
                          query.getColumn(2).getString());
    }
    return rows;
}

// The value of (id, key) in a presets file; "<absent>" when there is none.
inline std::string StoreValue(const std::string& path, int id, const std::string& key)
{
    for (const Row& row : StoreRows(path)) {
        if (std::get<0>(row) == id && std::get<1>(row) == key) {
            return std::get<2>(row);
        }
    }
    return "<absent>";
}

// Every file below `folder`, as paths relative to it, but the context
// store's (written behind, it may grow a journal at any time).
inline std::set<std::string> FilesBelow(const std::string& folder)
{
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // Lexically: a journal that the store removes meanwhile must not
        // fail the walk.
        const std::string name = entry.path().lexically_relative(folder).string();
        if (name.find("psdk-contexts.db") == std::string::npos) {
            files.insert(name);
        }
    }
    return files;
}

class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        metrics_ = psdk::testing::FakeMetricsClient::Bound();
        ASSERT_NE(nullptr, metrics_) << "the fake metrics sink must be bound first";
        metrics_->Clear();
    }

    void TearDown() override
    {
        ReadingPresetsManager::DeleteInstance();
        ContextManager::DeleteInstance();
    }

    std::shared_ptr<ContextManager> Contexts(bool themes, const UserContext& user = {"", 3})
    {
        auto contexts = ContextManager::CreateInstanceWithUserContext(EinkDevice(), user, EnglishBook(),
                                                                      PortraitView());
        contexts->SetPresetThemesEnabled(themes);
        return contexts;
    }

    std::string GuestStore() const { return root_.CachePath() + "psdk-presets.db"; }

    // A device before its first start: no manager, no contexts and an empty
    // cache folder.
    void StartOver()
    {
        ReadingPresetsManager::DeleteInstance();
        ContextManager::DeleteInstance();
        std::filesystem::remove_all(root_.CachePath());
        std::filesystem::create_directories(root_.CachePath());
    }

    TestRoot root_;
    psdk::testing::FakeMetricsClient* metrics_ = nullptr;
};

} // namespace presets
} // namespace psdk
