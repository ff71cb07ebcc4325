// The settings menu's start of the presets library: CreateInstance, the
// first PresetInfoList, one read of every getter of the active preset, then
// DeleteInstance (which drains the store). Measured on two caches that hold
// the built-in presets and an active custom preset with full settings, one
// with 200 user-defined presets of full settings besides. Beside them, in
// the same run, one raw SQLite SELECT of every row of the larger file. Goal:
// the growth from 0 to 200 presets at most 3 times the raw read. Also the
// heap the library holds after CreateInstance, against a budget of 2 MiB
// (the menu restarts itself above 28 MB resident).
#include "testing/Seams.h"

#include "psdk/presets/ContextManager.h"
#include "psdk/presets/ReadingPreset.h"
#include "psdk/presets/ReadingPresetsManager.h"

#include "pndk/core/Logger.h"
#include "pndk/db/KeyValueStorageLMSQLite.h"
#include "pndk/metrics/Client.h"
#include "pndk/metrics/Metrics.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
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

using namespace psdk::presets;

constexpr int kUserDefinedPresets = 200;
constexpr int kRepetitions = 5;
constexpr long long kHeapBudgetBytes = 2LL * 1024 * 1024;

// Records go nowhere: the start sends none, and no daemon is needed.
class NoRecords : public pndk::metrics::Client {
public:
    void EmitRecord(const pndk::metrics::Payload&) override {}
};

std::string g_folder;
std::string g_small_root;
std::string g_large_root;

std::string StoreFile(const std::string& root)
{
    return root + "/var/local/wpp/psdk-presets.db";
}

std::shared_ptr<ContextManager> Contexts(const std::string& root)
{
    psdk::testing::SetDeviceRoot(root);
    auto contexts = ContextManager::CreateInstanceWithUserContext(
        DeviceContext{3, 300, 1.0f}, UserContext{"", 3}, BookContext{1, 11, "en", 0x18}, ViewContext{1264, 1680, 1});
    contexts->SetPresetThemesEnabled(true);
    return contexts;
}

// A cache whose custom preset (record 1, active) holds every setting, and
// `userDefined` copies of it as user-defined presets.
void MakeCache(const std::string& root, int userDefined)
{
    std::filesystem::create_directories(root + "/var/local");
    {
        auto contexts = Contexts(root);
        auto manager = ReadingPresetsManager::CreateInstance(contexts);
        auto active = manager->ActivePreset();
        if (!active->SetFontSizeIndex(active->FontSizeIndex() == 6 ? 5 : 6)) {
            throw std::runtime_error("the font size change was refused");
        }
        active.reset();
        manager.reset();
        ReadingPresetsManager::DeleteInstance();
        ContextManager::DeleteInstance();
    }
    pndk::db::KeyValueStorageOptions options;
    options.path = StoreFile(root);
    options.table_name = "PSDKPresets";
    options.database_flags = pndk::db::DatabaseFlagAsyncWrite;
    pndk::db::KeyValueStorageLMSQLite store(options);
    const auto custom = store.GetRecordsById(1);
    const auto record = custom.find(1);
    if (record == custom.end()) {
        throw std::runtime_error("no custom preset was made");
    }
    store.BeginTransaction();
    for (int id = 2; id < 2 + userDefined; ++id) {
        for (const auto& [key, value] : record->second) {
            store.SetValue(id, key, value);
        }
        store.SetValue(id, "TYPE", 3);
        store.SetValue(id, "NAME", "Preset " + std::to_string(id));
        store.SetValue(id, "CREATION_TIME", 1700000000000000000LL + id);
    }
    store.EndTransaction();
}

template <typename T>
void Use(T&& value)
{
    benchmark::DoNotOptimize(value);
}

void ReadEveryGetter(ReadingPreset& p)
{
    Use(p.Id()), Use(p.Name()), Use(p.Type()), Use(p.BuiltInType()), Use(p.Active()), Use(p.Visible());
    Use(p.UsePublisherFont()), Use(p.Brightness()), Use(p.ReadingRulerOpacity()), Use(p.ContrastIndex());
    Use(p.Contrast()), Use(p.FontBoldnessIndex()), Use(p.StoredFontBoldnessIndex()), Use(p.FontBoldness());
    Use(p.FontSizeIndex()), Use(p.FontSize()), Use(p.ColumnCountModeBooks()), Use(p.ColumnCountValueBooks());
    Use(p.ColumnCountModePeriodicals()), Use(p.ColumnCountValuePeriodicals()), Use(p.FontId()), Use(p.FontType());
    Use(p.FontFamilyName()), Use(p.FontIdsByLanguage()), Use(p.JustificationMode()), Use(p.LanguageForHints());
    Use(p.LineSpacingMode()), Use(p.LineSpacingValue()), Use(p.PageColorMode()), Use(p.PageColorValue());
    Use(p.PageMarginMode()), Use(p.PageMarginValue()), Use(p.PageMarginModePdf()), Use(p.PageMarginPdfValue());
    Use(p.OrientationMode()), Use(p.ReadingProgressMode()), Use(p.ReadingRulerColor());
    Use(p.ReadingRulerColorValue()), Use(p.ReadingRulerStyle()), Use(p.Animations()), Use(p.AboutThisBook());
    Use(p.AutoBrightness()), Use(p.AutoPlayMedia()), Use(p.BookMentions()), Use(p.ContinuousScrolling());
    Use(p.CropMargins()), Use(p.FitToScreen()), Use(p.Hyphenation()), Use(p.HighlightMenu());
    Use(p.MultiChoiceHints()), Use(p.PageOrientationLock()), Use(p.PageRefresh()), Use(p.PageTurnAnimation());
    Use(p.Pinyin()), Use(p.PopularHighlights()), Use(p.PreviewDoublePageSpread()), Use(p.ReadingClock());
    Use(p.ReadingRuler()), Use(p.RealTimeTextHighlighting()), Use(p.ShowMedia()), Use(p.VerticalScrolling());
    Use(p.VirtualPanel()), Use(p.Glossa());
}

void Start(benchmark::State& state, const std::string* root)
{
    const auto contexts = Contexts(*root);
    size_t listed = 0;
    for (auto _ : state) {
        auto manager = ReadingPresetsManager::CreateInstance(contexts);
        listed = manager->PresetInfoList().size();
        ReadEveryGetter(*manager->ActivePreset());
        manager.reset();
        ReadingPresetsManager::DeleteInstance();
    }
    state.counters["listed"] = static_cast<double>(listed);
    ContextManager::DeleteInstance();
}

void Check(int result, sqlite3* db)
{
    if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
}

// Every row of the larger file: open, one SELECT stepped to its end, close.
void RawSelect(benchmark::State& state)
{
    const std::string file = StoreFile(g_large_root);
    long rows = 0;
    for (auto _ : state) {
        sqlite3* db = nullptr;
        Check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db);
        sqlite3_stmt* query = nullptr;
        Check(sqlite3_prepare_v2(db, "SELECT \"ID\", \"Key\", \"Value\" FROM \"PSDKPresets\"", -1, &query, nullptr),
              db);
        rows = 0;
        while (sqlite3_step(query) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(query, 2));
            ++rows;
        }
        sqlite3_finalize(query);
        sqlite3_close(db);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

class BestReporter : public benchmark::ConsoleReporter {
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
            const double us = run.GetAdjustedRealTime() * scale;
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

long long HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
}

// The heap the library holds once CreateInstance returned, on the larger
// cache; the context manager is the menu's and counted apart.
long long HeapAfterCreate()
{
    const auto contexts = Contexts(g_large_root);
    const long long before = HeapInUse();
    auto manager = ReadingPresetsManager::CreateInstance(contexts);
    const long long after = HeapInUse();
    manager.reset();
    ReadingPresetsManager::DeleteInstance();
    ContextManager::DeleteInstance();
    return after - before;
}

} // namespace

int main(int argc, char** argv)
{
    pndk::core::Logger::SetLogLevel(0);
    static NoRecords records;
    pndk::metrics::Metrics::GetInstance(records);

    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/bench-presets-manager-XXXXXX";
    if (!mkdtemp(&pattern[0])) {
        std::perror("mkdtemp");
        return 1;
    }
    g_folder = pattern;
    g_small_root = g_folder + "/small";
    g_large_root = g_folder + "/large";
    try {
        MakeCache(g_small_root, 0);
        MakeCache(g_large_root, kUserDefinedPresets);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_presets_manager: %s\n", error.what());
        return 1;
    }

    benchmark::RegisterBenchmark("start/0 user-defined", Start, &g_small_root)
        ->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
    benchmark::RegisterBenchmark("start/200 user-defined", Start, &g_large_root)
        ->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
    benchmark::RegisterBenchmark("raw/SELECT all rows", RawSelect)
        ->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);

    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, &interleave[0]);
    int arg_count = static_cast<int>(args.size());
    benchmark::Initialize(&arg_count, args.data());
    BestReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const long long heap = HeapAfterCreate();
    psdk::testing::ResetDeviceRoot();
    std::filesystem::remove_all(g_folder);

    const double small = reporter.Us("start/0 user-defined");
    const double large = reporter.Us("start/200 user-defined");
    const double raw = reporter.Us("raw/SELECT all rows");
    const double growth = large - small;
    std::printf("\nPresets library start, list and every getter, then release (best of %d):\n", kRepetitions);
    std::printf("  0 user-defined presets: %.1f us; 200: %.1f us; growth %.1f us\n", small, large, growth);
    std::printf("  raw SQLite SELECT of every row of the 200-preset file: %.1f us\n", raw);
    std::printf("  growth is %.2f times the raw read (goal <= 3.00: %s)\n", raw > 0 ? growth / raw : 0.0,
                raw > 0 && growth <= 3 * raw ? "met" : "NOT met");
    std::printf("  heap after CreateInstance (200 presets): %lld bytes, budget %lld (%s)\n", heap,
                kHeapBudgetBytes, heap <= kHeapBudgetBytes ? "within budget" : "OVER BUDGET");
    return 0;
}
