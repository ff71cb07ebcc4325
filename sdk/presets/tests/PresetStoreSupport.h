#pragma once

#include "ReadingPresetImpl.h"
#include "ReadingPresetsPublisher.h"

#include "RuleBookTestSupport.h"
#include "TestRoot.h"

#include "pndk/db/KeyValueStorageLMSQLite.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// A presets store in a file of a private folder, the way the presets
// manager opens it, with a rule book over a test text and a publisher whose
// observer writes down what it hears.
namespace psdk {
namespace presets {

using Row = std::tuple<int, std::string, std::string>;

// Every (ID, Key, Value) row of the file's presets table, ordered, read
// with SQLite itself rather than through the store.
inline std::vector<Row> FileRows(const std::string& path)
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

class SettingsLog : public ReadingPresetsObserver {
public:
    void OnPresetsListChanged() override {}
    void OnPresetInfoChanged(const std::vector<int>&) override {}
    void OnAaSettingsChanged(const std::vector<AaSettingType>& types) override
    {
        std::vector<int> numbers;
        for (const AaSettingType type : types) {
            numbers.push_back(static_cast<int>(type));
        }
        calls.push_back(numbers);
    }

    std::vector<std::vector<int>> calls;
};

class PresetStoreTest : public ::testing::Test {
protected:
    PresetStoreTest() : path_(root_.path() + "/psdk-presets.db")
    {
        Open();
        publisher_->AddObserver(log_);
    }

    // The manager's options: write-behind, no other flag; a test that keeps
    // the file locked throughout may wait less for the lock.
    void Open(int busyTimeoutMs = pndk::db::KeyValueStorageOptions().busy_timeout_ms)
    {
        pndk::db::KeyValueStorageOptions options;
        options.path = path_;
        options.table_name = "PSDKPresets";
        options.database_flags = pndk::db::DatabaseFlagAsyncWrite;
        options.busy_timeout_ms = busyTimeoutMs;
        store_ = std::make_shared<pndk::db::KeyValueStorageLMSQLite>(options);
    }
    // Lets the store go: its worker writes every queued change first.
    void Close() { store_.reset(); }

    void UseRuleBook(const std::string& text, const BookContext& book = EnglishBook())
    {
        ruleBook_ = RuleBook(text, EinkDevice(), book);
    }

    std::shared_ptr<ReadingPresetImpl> Preset(int id, const BookContext& book = EnglishBook())
    {
        return std::make_shared<ReadingPresetImpl>(id, store_, ruleBook_, publisher_, book, nullptr, false);
    }

    void Write(int id, const std::string& key, const std::string& value) { store_->SetValue(id, key, value); }

    bool Has(int id, const std::string& key)
    {
        std::map<std::pair<int, std::string>, std::string> found;
        store_->GetValues({{id, key}}, found);
        return !found.empty();
    }

    std::string Read(int id, const std::string& key)
    {
        std::string value = "<absent>";
        store_->GetValue(id, key, &value);
        return value;
    }

    TestRoot root_;
    std::string path_;
    std::shared_ptr<pndk::db::KeyValueStorage> store_;
    std::shared_ptr<AaSettingsConfigurationImpl> ruleBook_;
    std::shared_ptr<ReadingPresetsPublisher> publisher_ = std::make_shared<ReadingPresetsPublisher>();
    std::shared_ptr<SettingsLog> log_ = std::make_shared<SettingsLog>();
};

// The value `preset` caches for `type` as T; `unset` when none of type T.
template <typename T>
T Cached(const ReadingPresetModel& preset, AaSettingType type, T unset)
{
    const auto found = preset.values_.find(type);
    if (found == preset.values_.end()) {
        return unset;
    }
    const auto* held = dynamic_cast<const AaSettingData<T>*>(found->second.get());
    return held == nullptr ? unset : held->value_;
}

} // namespace presets
} // namespace psdk
