// The SQLite store against raw SQLite issuing the same statements, and the
// in-memory store's reads against a prepared SELECT per read, measured in
// the same run. The summary at the end compares each pair.
#include "pndk/db/KeyValueStorageLMSQLite.h"
#include "pndk/db/KeyValueStorageSQLite.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWrites = 10000;
constexpr int kReads = 100000;
constexpr int kIdsUsed = 100;
constexpr std::size_t kRowsPerStatement = 300;
const char kTable[] = "Records";

std::string g_folder;

const std::vector<std::string>& Keys()
{
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> made;
        for (int i = 0; i < kWrites; ++i) {
            made.push_back("preset.key." + std::to_string(i));
        }
        return made;
    }();
    return keys;
}

std::string FreshFile(const char* name)
{
    const std::string file = g_folder + "/" + name;
    std::filesystem::remove(file);
    std::filesystem::remove(file + "-journal");
    return file;
}

void Check(int result, sqlite3* db)
{
    if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
}

sqlite3* OpenRaw(const std::string& file)
{
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), db);
    Check(sqlite3_exec(db,
                       "CREATE TABLE IF NOT EXISTS \"Records\" ( \"ID\" INTEGER NOT NULL , \"Key\" TEXT NOT NULL , "
                       "\"Value\" TEXT NOT NULL , PRIMARY KEY(\"Key\", \"ID\")) ",
                       nullptr, nullptr, nullptr),
          db);
    return db;
}

std::string ReplaceSql(std::size_t rows)
{
    std::string sql = "REPLACE INTO \"Records\" (\"ID\", \"Key\", \"Value\") VALUES ";
    for (std::size_t row = 0; row < rows; ++row) {
        sql += row == 0 ? "(?, ?, ?)" : ", (?, ?, ?)";
    }
    return sql;
}

void BM_StoreBatchWriteThenClose(benchmark::State& state)
{
    const auto& keys = Keys();
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<pndk::db::KeyValueStorageSQLite>(FreshFile("store.db"), kTable, 0, 0);
        state.ResumeTiming();

        store->BeginTransaction();
        for (int i = 0; i < kWrites; ++i) {
            store->SetValue(i % kIdsUsed, keys[i], i);
        }
        store->EndTransaction();
        store.reset();
    }
}

void BM_RawBatchWriteThenClose(benchmark::State& state)
{
    const auto& keys = Keys();
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db = OpenRaw(FreshFile("raw.db"));
        state.ResumeTiming();

        for (int first = 0; first < kWrites; first += static_cast<int>(kRowsPerStatement)) {
            const std::size_t rows = std::min<std::size_t>(kRowsPerStatement, kWrites - first);
            sqlite3_stmt* statement = nullptr;
            Check(sqlite3_prepare_v2(db, ReplaceSql(rows).c_str(), -1, &statement, nullptr), db);
            int index = 1;
            for (int i = first; i < first + static_cast<int>(rows); ++i) {
                char value[16];
                std::snprintf(value, sizeof value, "%d", i);
                sqlite3_bind_int(statement, index++, i % kIdsUsed);
                sqlite3_bind_text(statement, index++, keys[i].data(), static_cast<int>(keys[i].size()), SQLITE_STATIC);
                sqlite3_bind_text(statement, index++, value, -1, SQLITE_TRANSIENT);
            }
            Check(sqlite3_step(statement), db);
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
    }
}

// Both reads run on one file holding the 10,000 records.
std::string ReadFile()
{
    static const std::string file = [] {
        const std::string made = FreshFile("read.db");
        pndk::db::KeyValueStorageSQLite store(made, kTable, 0, 0);
        store.BeginTransaction();
        for (int i = 0; i < kWrites; ++i) {
            store.SetValue(i % kIdsUsed, Keys()[i], i);
        }
        store.EndTransaction();
        return made;
    }();
    return file;
}

void BM_InMemoryGetValue(benchmark::State& state)
{
    const auto& keys = Keys();
    pndk::db::KeyValueStorageLMSQLite store(ReadFile(), kTable, 0, pndk::db::DatabaseFlagAsyncWrite);
    std::string value;
    for (auto _ : state) {
        for (int r = 0; r < kReads; ++r) {
            const int i = r % kWrites;
            store.GetValue(i % kIdsUsed, keys[i], &value);
        }
        benchmark::DoNotOptimize(value);
    }
}

void BM_RawPreparedSelectPerRead(benchmark::State& state)
{
    const auto& keys = Keys();
    sqlite3* db = OpenRaw(ReadFile());
    std::string value;
    for (auto _ : state) {
        for (int r = 0; r < kReads; ++r) {
            const int i = r % kWrites;
            sqlite3_stmt* statement = nullptr;
            Check(sqlite3_prepare_v2(db, "SELECT \"ID\", \"Key\", \"Value\" FROM \"Records\" WHERE \"Key\" = ? AND \"ID\" = ?",
                                     -1, &statement, nullptr),
                  db);
            sqlite3_bind_text(statement, 1, keys[i].data(), static_cast<int>(keys[i].size()), SQLITE_STATIC);
            sqlite3_bind_int(statement, 2, i % kIdsUsed);
            if (sqlite3_step(statement) == SQLITE_ROW) {
                value.assign(reinterpret_cast<const char*>(sqlite3_column_text(statement, 2)),
                             static_cast<std::size_t>(sqlite3_column_bytes(statement, 2)));
            }
            sqlite3_finalize(statement);
        }
        benchmark::DoNotOptimize(value);
    }
    sqlite3_close(db);
}

// Writes wait for the disk, so they are repeated more and their repetitions
// interleaved with the reference's (see main): a busy machine then slows
// both sides alike, and the best repetition of each is compared.
constexpr int kWriteRepetitions = 8;
constexpr int kReadRepetitions = 3;
BENCHMARK(BM_StoreBatchWriteThenClose)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(kWriteRepetitions);
BENCHMARK(BM_RawBatchWriteThenClose)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(kWriteRepetitions);
BENCHMARK(BM_InMemoryGetValue)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(kReadRepetitions);
BENCHMARK(BM_RawPreparedSelectPerRead)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kReadRepetitions);

// Keeps the fastest repetition of each benchmark, in milliseconds.
class ComparingReporter : public benchmark::ConsoleReporter {
public:
    explicit ComparingReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) {
                continue;
            }
            const double scale = benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                                 benchmark::GetTimeUnitMultiplier(run.time_unit);
            Keep(best_ms_[run.run_name.function_name], run.GetAdjustedRealTime() * scale);
            Keep(best_cpu_ms_[run.run_name.function_name], run.GetAdjustedCPUTime() * scale);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double Ms(const std::string& name) const { return Find(best_ms_, name); }
    double CpuMs(const std::string& name) const { return Find(best_cpu_ms_, name); }

private:
    static void Keep(double& best, double ms) { best = best == 0 ? ms : std::min(best, ms); }
    static double Find(const std::map<std::string, double>& times, const std::string& name)
    {
        const auto found = times.find(name);
        return found == times.end() ? 0 : found->second;
    }

    std::map<std::string, double> best_ms_;
    std::map<std::string, double> best_cpu_ms_;
};

} // namespace

int main(int argc, char** argv)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/bench-kvstore-XXXXXX";
    if (!mkdtemp(&pattern[0])) {
        std::perror("mkdtemp");
        return 1;
    }
    g_folder = pattern;

    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, &interleave[0]);
    int arg_count = static_cast<int>(args.size());
    benchmark::Initialize(&arg_count, args.data());
    ComparingReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                      : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::filesystem::remove_all(g_folder);

    const double store_write = reporter.Ms("BM_StoreBatchWriteThenClose");
    const double raw_write = reporter.Ms("BM_RawBatchWriteThenClose");
    const double memory_read = reporter.Ms("BM_InMemoryGetValue");
    const double raw_read = reporter.Ms("BM_RawPreparedSelectPerRead");
    const double store_write_cpu = reporter.CpuMs("BM_StoreBatchWriteThenClose");
    const double raw_write_cpu = reporter.CpuMs("BM_RawBatchWriteThenClose");
    std::printf("\n10,000 typed writes in one batch, then close (best of %d):\n"
                "  SQLite store %.3f ms   raw SQLite %.3f ms   store/raw %.3f (goal <= 1.10)\n"
                "  (CPU time only: store %.3f ms   raw %.3f ms   store/raw %.3f)\n",
                kWriteRepetitions, store_write, raw_write, raw_write > 0 ? store_write / raw_write : 0.0,
                store_write_cpu, raw_write_cpu, raw_write_cpu > 0 ? store_write_cpu / raw_write_cpu : 0.0);
    std::printf("100,000 GetValue reads (best of %d):\n"
                "  in-memory store %.3f ms   raw SQLite, prepared SELECT per read %.3f ms   raw/in-memory %.1fx "
                "(goal >= 20x)\n",
                kReadRepetitions, memory_read, raw_read, memory_read > 0 ? raw_read / memory_read : 0.0);
    return 0;
}
