// One setting change of the active preset end to end: the setter, the metric
// record (to a counting client), the write through the write-behind presets
// store and one recording observer. Each change alternates between two
// values, so every call is a real change. Measured two ways: the caller's
// time (the setter returns before the disk is touched) and the time until
// the change is on disk (a batch of changes, then closing the store, which
// drains its worker). Beside them, in the same run, a raw SQLite REPLACE of
// the same row with its commit. Goals: the caller's time at most half the
// raw REPLACE, the drained time at most 1.5 times it. A FONT_ID change,
// which also resolves the font offer, is printed the same way.
#include "AaSettingsConfigurationImpl.h"
#include "ReadingPresetImpl.h"
#include "ReadingPresetMetricsPublisher.h"
#include "ReadingPresetsPublisher.h"
#include "fonts/ReadingFontListConfig.h"

#include "pndk/core/Logger.h"
#include "pndk/db/KeyValueStorageLMSQLite.h"
#include "pndk/metrics/Client.h"
#include "pndk/metrics/Metrics.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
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

using namespace psdk::presets;

constexpr int kChangesPerRun = 200;
constexpr int kRepetitions = 5;
constexpr int kCustomId = 1;

std::string g_folder;

// Counts the records instead of keeping them: a run makes thousands.
class CountingClient : public pndk::metrics::Client {
public:
    void EmitRecord(const pndk::metrics::Payload&) override { records.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<long> records{0};
};

CountingClient& Records()
{
    static CountingClient client;
    return client;
}

class RecordingObserver : public ReadingPresetsObserver {
public:
    void OnPresetsListChanged() override { ++lists; }
    void OnPresetInfoChanged(const std::vector<int>&) override { ++infos; }
    void OnAaSettingsChanged(const std::vector<AaSettingType>& types) override { last = types; }
    std::vector<AaSettingType> last;
    int lists = 0;
    int infos = 0;
};

const char kRuleBook[] = R"({
  "FONT_SIZE": {"VARIANT": "A", "VARIANTS": {"A": {"OPTIONS": [8, 9, 10, 11, 12], "DEFAULT": 2}}},
  "FONT_ID": {"VARIANT": "A", "VARIANTS": {"A": {"DEFAULT": "futura"}}},
  "READING_PRESETS": {"VARIANT": "A", "VARIANTS": {"A": {"DEFAULT": true}}}
})";

std::string FreshFile(const char* name)
{
    const std::string file = g_folder + "/" + name;
    std::filesystem::remove(file);
    std::filesystem::remove(file + "-journal");
    return file;
}

BookContext EnglishBook()
{
    BookContext book;
    book.book_format_type = 1;
    book.book_content_type = 11;
    book.book_language = "en";
    return book;
}

long long SystemFont(const char* family)
{
    return ReadingFontListConfig::FontIdForFamily(family, FontType::SYSTEM);
}

// The manager's pieces around an active custom preset, as the settings
// menu finds them; the store on a fresh file.
struct Scene {
    Scene()
    {
        pndk::db::KeyValueStorageOptions options;
        options.path = FreshFile("psdk-presets.db");
        options.table_name = "PSDKPresets";
        options.database_flags = pndk::db::DatabaseFlagAsyncWrite;
        store = std::make_shared<pndk::db::KeyValueStorageLMSQLite>(options);
        store->SetValue(0, "ACTIVE", kCustomId);
        store->SetValue(0, "CUSTOM", kCustomId);
        store->SetValue(kCustomId, "TYPE", 2);
        store->SetValue(kCustomId, "NAME", std::string("Custom"));
        store->SetValue(kCustomId, "FONT_SIZE", 2);
        store->SetValue(kCustomId, "FONT_ID_en", SystemFont("futura"));
        ruleBook = std::make_shared<AaSettingsConfigurationImpl>(nullptr, DeviceContext{3, 300, 1.0f}, EnglishBook(),
                                                                 ViewContext{1264, 1680, 1}, kRuleBook);
        publisher->AddObserver(observer);
        preset = std::make_shared<ReadingPresetImpl>(kCustomId, store, ruleBook, publisher, EnglishBook(), metrics,
                                                     true);
        // Loaded once, as the menu has shown the values before any change.
        preset->FontSizeIndex();
        preset->FontId();
    }
    // Lets the store go: its worker writes every queued change first.
    void Drain() { store.reset(); }

    std::shared_ptr<pndk::db::KeyValueStorage> store;
    std::shared_ptr<AaSettingsConfigurationImpl> ruleBook;
    std::shared_ptr<ReadingPresetsPublisher> publisher = std::make_shared<ReadingPresetsPublisher>();
    std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();
    std::shared_ptr<ReadingPresetMetricsPublisher> metrics =
        std::make_shared<ReadingPresetMetricsPublisher>(Records());
    std::shared_ptr<ReadingPresetImpl> preset;
};

bool ChangeFontSize(ReadingPresetImpl& preset, int n)
{
    return preset.SetFontSizeIndex(n % 2 == 0 ? 3 : 2);
}

bool ChangeFont(ReadingPresetImpl& preset, int n)
{
    static const long long fonts[] = {SystemFont("palatino"), SystemFont("futura")};
    return preset.SetFontId(fonts[n % 2]);
}

using Change = bool (*)(ReadingPresetImpl&, int);

// The setter alone; the store's worker writes behind it.
void CallerTime(benchmark::State& state, Change change)
{
    Scene scene;
    int n = 0;
    for (auto _ : state) {
        if (!change(*scene.preset, n++)) {
            state.SkipWithError("a change was refused");
            break;
        }
    }
    // The drain after the loop is not timed.
}

// A batch of changes and the close that puts them on disk; per change.
void DrainedTime(benchmark::State& state, Change change)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<Scene>();
        state.ResumeTiming();
        for (int n = 0; n < kChangesPerRun; ++n) {
            if (!change(*scene->preset, n)) {
                state.SkipWithError("a change was refused");
                return;
            }
        }
        scene->Drain();
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kChangesPerRun);
}

void Check(int result, sqlite3* db)
{
    if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
}

// The same row written by hand: one REPLACE, committed on its own.
void RawReplace(benchmark::State& state)
{
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2(FreshFile("raw.db").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
          db);
    Check(sqlite3_exec(db,
                       "CREATE TABLE IF NOT EXISTS \"PSDKPresets\" ( \"ID\" INTEGER NOT NULL , \"Key\" TEXT NOT "
                       "NULL , \"Value\" TEXT NOT NULL , PRIMARY KEY(\"Key\", \"ID\")) ",
                       nullptr, nullptr, nullptr),
          db);
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(db, "REPLACE INTO \"PSDKPresets\" (\"ID\", \"Key\", \"Value\") VALUES (?, ?, ?)", -1,
                             &statement, nullptr),
          db);
    int n = 0;
    for (auto _ : state) {
        sqlite3_bind_int(statement, 1, kCustomId);
        sqlite3_bind_text(statement, 2, "FONT_SIZE", -1, SQLITE_STATIC);
        sqlite3_bind_text(statement, 3, n++ % 2 == 0 ? "3" : "2", -1, SQLITE_STATIC);
        Check(sqlite3_step(statement), db);
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

// Keeps the fastest repetition of each benchmark, per change, in
// microseconds.
class ComparingReporter : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) {
                continue;
            }
            const double scale = benchmark::GetTimeUnitMultiplier(benchmark::kMicrosecond) /
                                 benchmark::GetTimeUnitMultiplier(run.time_unit);
            const bool batched = run.run_name.function_name.rfind("drained/", 0) == 0;
            const double us = run.GetAdjustedRealTime() * scale / (batched ? kChangesPerRun : 1);
            double& best = best_us_[run.run_name.function_name];
            best = best == 0 ? us : std::min(best, us);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double Us(const std::string& name) const
    {
        const auto found = best_us_.find(name);
        return found == best_us_.end() ? 0 : found->second;
    }

private:
    std::map<std::string, double> best_us_;
};

void PrintLine(const char* what, double caller, double drained, double raw, bool goals)
{
    const double callerRatio = raw > 0 ? caller / raw : 0.0;
    const double drainedRatio = raw > 0 ? drained / raw : 0.0;
    if (!goals) {
        std::printf("%s: caller %.2f us (%.3f of raw)   on disk %.2f us (%.3f of raw)\n", what, caller, callerRatio,
                    drained, drainedRatio);
        return;
    }
    std::printf("%s: caller %.2f us (%.3f of raw, goal <= 0.50: %s)   on disk %.2f us (%.3f of raw, goal <= 1.50: "
                "%s)\n",
                what, caller, callerRatio, raw > 0 && caller <= raw / 2 ? "met" : "NOT met", drained, drainedRatio,
                raw > 0 && drained <= raw * 1.5 ? "met" : "NOT met");
}

} // namespace

int main(int argc, char** argv)
{
    // As in the library's use: the context manager turns logging off, and
    // records flow (the unit-test switch would silence them).
    pndk::core::Logger::SetLogLevel(0);
    ::unsetenv("PSDK_UNIT_TEST");
    pndk::metrics::Metrics::GetInstance(Records());

    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/bench-presets-XXXXXX";
    if (!mkdtemp(&pattern[0])) {
        std::perror("mkdtemp");
        return 1;
    }
    g_folder = pattern;

    // Every change waits for the disk in the drained and raw runs: a fixed
    // count, repetitions interleaved so a busy machine slows all alike.
    benchmark::RegisterBenchmark("caller/FONT_SIZE", CallerTime, &ChangeFontSize)
        ->Unit(benchmark::kMicrosecond)->Iterations(kChangesPerRun)->Repetitions(kRepetitions);
    benchmark::RegisterBenchmark("drained/FONT_SIZE", DrainedTime, &ChangeFontSize)
        ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRepetitions);
    benchmark::RegisterBenchmark("caller/FONT_ID", CallerTime, &ChangeFont)
        ->Unit(benchmark::kMicrosecond)->Iterations(kChangesPerRun)->Repetitions(kRepetitions);
    benchmark::RegisterBenchmark("drained/FONT_ID", DrainedTime, &ChangeFont)
        ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRepetitions);
    benchmark::RegisterBenchmark("raw/REPLACE", RawReplace)
        ->Unit(benchmark::kMicrosecond)->Iterations(kChangesPerRun)->Repetitions(kRepetitions);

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

    const double raw = reporter.Us("raw/REPLACE");
    std::printf("\nOne setting change (best of %d; %d changes a run, %ld metric records sent):\n", kRepetitions,
                kChangesPerRun, Records().records.load());
    std::printf("raw SQLite REPLACE of the row with its commit: %.2f us\n", raw);
    PrintLine("FONT_SIZE", reporter.Us("caller/FONT_SIZE"), reporter.Us("drained/FONT_SIZE"), raw, true);
    // A font change also stores the publisher-font flag, after the value's
    // own commit: two commits on disk.
    PrintLine("FONT_ID  ", reporter.Us("caller/FONT_ID"), reporter.Us("drained/FONT_ID"), raw, false);
    return 0;
}
