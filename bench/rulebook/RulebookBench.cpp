// The cost of following a book change in the built-in rule books: one book
// change (a reflowable ZV book alternating between English and Japanese)
// and the next read, which resolves every setting of the text again. Beside
// it, in the same run, parsing the same text, which is what reading the
// text anew on every change would cost. Goal: resolving costs at most half
// a parse. Also a read with no change beside a std::map lookup.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "AaSettingsConfigurationImpl.h"
#include "data/EmbeddedTexts.h"
#include "pndk/core/Logger.h"
#include "pndk/format/JsonObject.h"

namespace {

using psdk::presets::AaSettingsConfigurationImpl;
using psdk::presets::AaSettingType;
using psdk::presets::BookContext;
using psdk::presets::BuiltInType;
using psdk::presets::DeviceContext;
using psdk::presets::ViewContext;

struct Platform {
    const char* name;
    int32_t deviceType;
    std::string_view text;
};

const Platform kPlatforms[] = {
    {"eink", 3, psdk::data::kRulebookEinkJson},
    {"ios", 4, psdk::data::kRulebookIosJson},
};

BookContext ReflowableBook(const char* language)
{
    BookContext book;
    book.book_format_type = 1;
    book.book_content_type = 11;
    book.book_language = language;
    return book;
}

std::unique_ptr<AaSettingsConfigurationImpl> RuleBook(const Platform& platform)
{
    return std::make_unique<AaSettingsConfigurationImpl>(nullptr, DeviceContext{platform.deviceType, 300, 2.0f},
                                                         ReflowableBook("en"), ViewContext{1264, 1680, 1});
}

void ResolveAfterChange(benchmark::State& state, const Platform& platform)
{
    auto rules = RuleBook(platform);
    const BookContext books[] = {ReflowableBook("ja"), ReflowableBook("en")};
    std::size_t next = 0;
    for (auto _ : state) {
        if (!rules->SetBookContext(books[next])) {
            state.SkipWithError("the book change was not taken");
            return;
        }
        next ^= 1;
        std::vector<float> ramp = rules->FontSizeRamp();
        benchmark::DoNotOptimize(ramp);
    }
}

void ParseText(benchmark::State& state, const Platform& platform)
{
    const std::string text(platform.text);
    for (auto _ : state) {
        pndk::format::JsonObject parsed(text);
        benchmark::DoNotOptimize(parsed);
    }
}

void ReadUnchanged(benchmark::State& state, const Platform& platform)
{
    auto rules = RuleBook(platform);
    rules->FontSizeRamp();
    for (auto _ : state) {
        int index = rules->FontSizeDefault(BuiltInType::DEFAULT);
        benchmark::DoNotOptimize(index);
    }
}

void MapLookup(benchmark::State& state, const Platform& platform)
{
    auto rules = RuleBook(platform);
    std::map<AaSettingType, int> defaults;
    for (AaSettingType type : rules->ConfiguredSettings()) {
        defaults[type] = static_cast<int>(type);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(defaults);
        int index = defaults.find(AaSettingType::FONT_SIZE)->second;
        benchmark::DoNotOptimize(index);
    }
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!run.error_occurred) {
                nanoseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
    }

    // Times in nanoseconds, every benchmark below reporting in them.
    std::map<std::string, double> nanoseconds;
};

}  // namespace

int main(int argc, char** argv)
{
    // As in the library's use: the context manager turns logging off.
    pndk::core::Logger::SetLogLevel(0);
    for (const Platform& platform : kPlatforms) {
        const std::string name = platform.name;
        benchmark::RegisterBenchmark(("resolve/" + name).c_str(), ResolveAfterChange, platform)
            ->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark(("parse/" + name).c_str(), ParseText, platform)->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark(("read/" + name).c_str(), ReadUnchanged, platform)->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark(("map/" + name).c_str(), MapLookup, platform)->Unit(benchmark::kNanosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    for (const Platform& platform : kPlatforms) {
        const std::string name = platform.name;
        const auto& ns = reporter.nanoseconds;
        if (!ns.count("resolve/" + name) || !ns.count("parse/" + name) || !ns.count("read/" + name) ||
            !ns.count("map/" + name)) {
            continue;
        }
        const double resolve = ns.at("resolve/" + name);
        const double parse = ns.at("parse/" + name);
        const bool met = resolve <= parse / 2;
        std::printf("%-4s (%zu characters): change and resolve %8.0f ns, parse %8.0f ns, ratio %.2f (goal <= 0.50: %s)\n",
                    platform.name, platform.text.size(), resolve, parse, resolve / parse, met ? "met" : "NOT met");
        std::printf("%-4s read with no change %6.1f ns, std::map lookup %6.1f ns\n", platform.name,
                    ns.at("read/" + name), ns.at("map/" + name));
    }
    return 0;
}
