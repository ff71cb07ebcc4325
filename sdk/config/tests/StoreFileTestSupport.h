#pragma once

// What the tests of the store file's faults share: a store of the reader's
// presets in a root of its own, and looks at the files beside it.

#include "TestRoot.h"
#include "testing/Seams.h"

#include "pndk/db/KeyValueStorage.h"
#include "pndk/db/KeyValueStorageSQLite.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace psdk {
namespace core {

// The id of a process that has ended (a child that exits at once, reaped):
// what a process killed mid-swap leaves behind names such an id. -1 when no
// child could be made.
inline pid_t EndedProcessId()
{
    const pid_t ended = ::fork();
    if (ended == 0) {
        std::_Exit(0);
    }
    int status = 0;
    return ended > 0 && ::waitpid(ended, &status, 0) == ended ? ended : -1;
}

// The reader's presets as records of the store.
inline pndk::db::RecordsById ReaderRecords()
{
    return {{0, {{"ACTIVE", "1"}}}, {1, {{"NAME", "Evening"}, {"TYPE", "3"}}}, {2, {{"NAME", "Night"}, {"TYPE", "3"}}}};
}

inline pndk::db::KeyValueStorageOptions StoreOptions(const TestRoot& root)
{
    pndk::db::KeyValueStorageOptions options;
    options.path = root.path() + "/var/local/store.db";
    options.table_name = "Records";
    options.database_flags = pndk::db::DatabaseFlagAsyncWrite;
    return options;
}

inline void WriteRecords(const pndk::db::KeyValueStorageOptions& options, const pndk::db::RecordsById& records)
{
    pndk::db::KeyValueStorageOptions plain = options;
    plain.database_flags = 0;
    pndk::db::KeyValueStorageSQLite store(plain);
    for (const auto& id : records) {
        for (const auto& record : id.second) {
            store.SetValue(id.first, record.first, record.second);
        }
    }
}

// The records of the file at `options.path`, read on a connection of its own.
inline pndk::db::RecordsById RecordsInFile(const pndk::db::KeyValueStorageOptions& options)
{
    pndk::db::KeyValueStorageOptions plain = options;
    plain.database_flags = 0;
    pndk::db::RecordsById records;
    pndk::db::KeyValueStorageSQLite(plain).GetAllValues(records);
    return records;
}

// What the store holds in memory.
inline pndk::db::RecordsById MemoryOf(pndk::db::KeyValueStorage& store)
{
    pndk::db::RecordsById records;
    for (const int id : store.Ids()) {
        records.merge(store.GetRecordsById(id));
    }
    return records;
}

// Page 3 holds the primary key's index, which opening never reads and a
// write always does: the file opens whole and its first write finds damage.
inline void DamageIndexPage(const std::string& path)
{
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(2 * 4096);
    file.write(std::string(4096, '\x5a').data(), 4096);
}

inline std::string Content(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

inline ino_t InodeOf(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// The names beside the store that hold `part` (".damaged-", ".fresh-",
// ".whole-").
inline std::vector<std::string> NamesBeside(const std::string& path, const std::string& part)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.find(part) != std::string::npos) {
            names.push_back(name);
        }
    }
    return names;
}

// The stores' pause and swap hooks for one test, taken back when it ends.
class StoreHooks {
public:
    StoreHooks() = default;
    ~StoreHooks()
    {
        psdk::testing::SetPassingFaultPause(nullptr);
        psdk::testing::SetStoreSwapStep(nullptr);
    }
    StoreHooks(const StoreHooks&) = delete;
    StoreHooks& operator=(const StoreHooks&) = delete;

    // The pause a store takes before it looks at a failing file again runs
    // `pause`, and is counted.
    void OnPause(std::function<void()> pause)
    {
        psdk::testing::SetPassingFaultPause([this, pause] {
            ++pauses;
            if (pause) {
                pause();
            }
        });
    }

    std::atomic<int> pauses{0};
};

} // namespace core
} // namespace psdk
