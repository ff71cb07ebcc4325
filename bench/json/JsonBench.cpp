// Parse and serialise speed of the container on a JSON-RPC-like document of
// about 1 MB, measured beside nlohmann::json on the same text in the same run.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "utils/json/JsonContainer.h"

namespace {

// Deterministic, so that every run measures the same text.
class Random {
public:
    std::uint32_t next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state_ >> 33);
    }
    std::uint32_t below(std::uint32_t n) { return next() % n; }

private:
    std::uint64_t state_ = 42;
};

std::string word(Random& random) {
    static const char* const kWords[] = {"book", "title", "chapter", "reader", "page", "library", "author",
                                         "series", "caf\xC3\xA9", "na\\\"me", "line\\nbreak", "store", "sync",
                                         "\\u00e9t\\u00e9", "collection", "download"};
    return kWords[random.below(sizeof(kWords) / sizeof(kWords[0]))];
}

std::string makeDocument(std::size_t targetBytes) {
    Random random;
    std::string text = R"({"jsonrpc":"2.0","id":1,"result":{"total":0,"items":[)";
    int item = 0;
    while (text.size() < targetBytes) {
        if (item > 0) {
            text += ',';
        }
        text += R"({"id":)" + std::to_string(100000 + item);
        text += R"(,"asin":"B0)" + std::to_string(random.next()) + '"';
        text += R"(,"title":")" + word(random) + ' ' + word(random) + ' ' + word(random) + '"';
        text += R"(,"price":)" + std::to_string(random.below(10000)) + '.' + std::to_string(random.below(100));
        text += R"(,"rating":)" + std::to_string(random.below(50) / 10.0).substr(0, 3);
        text += R"(,"owned":)" + std::string(random.below(2) ? "true" : "false");
        text += R"(,"cover":null,"tags":[)";
        const std::uint32_t tags = random.below(5);
        for (std::uint32_t t = 0; t < tags; ++t) {
            text += (t ? ",\"" : "\"") + word(random) + '"';
        }
        text += R"(],"progress":{"position":)" + std::to_string(random.next()) +
                R"(,"percent":)" + std::to_string(random.below(1000) / 7.0) +
                R"(,"updated":)" + std::to_string(1700000000000LL + random.below(1000000)) + "}}";
        ++item;
    }
    text += "]}}";
    return text;
}

const std::string& document() {
    static const std::string text = makeDocument(1 << 20);
    return text;
}

void parseTessaly(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        auto parsed = utils::json::JsonContainer::parseJson(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void parseNlohmann(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        auto parsed = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void serialiseTessaly(benchmark::State& state) {
    auto parsed = utils::json::JsonContainer::parseJson(document());
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string out = parsed.toJson();
        bytes += out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void serialiseNlohmann(benchmark::State& state) {
    auto parsed = nlohmann::json::parse(document());
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string out = parsed.dump();
        bytes += out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

BENCHMARK(parseTessaly)->Name("parse/tessaly")->Unit(benchmark::kMillisecond);
BENCHMARK(parseNlohmann)->Name("parse/nlohmann")->Unit(benchmark::kMillisecond);
BENCHMARK(serialiseTessaly)->Name("serialise/tessaly")->Unit(benchmark::kMillisecond);
BENCHMARK(serialiseNlohmann)->Name("serialise/nlohmann")->Unit(benchmark::kMillisecond);

// Keeps the throughput of every run so that the ratios can be printed last.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto found = run.counters.find("bytes_per_second");
            if (found != run.counters.end()) {
                megabytesPerSecond[run.benchmark_name()] = found->second.value / 1e6;
            }
        }
    }

    std::map<std::string, double> megabytesPerSecond;
};

void printRatio(const RatioReporter& reporter, const std::string& operation) {
    const auto ours = reporter.megabytesPerSecond.find(operation + "/tessaly");
    const auto theirs = reporter.megabytesPerSecond.find(operation + "/nlohmann");
    if (ours == reporter.megabytesPerSecond.end() || theirs == reporter.megabytesPerSecond.end() ||
        theirs->second <= 0) {
        return;
    }
    std::printf("%-9s tessaly %8.1f MB/s   nlohmann %8.1f MB/s   ratio %.2f\n", operation.c_str(), ours->second,
                theirs->second, ours->second / theirs->second);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    std::printf("document: %zu bytes\n", document().size());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printRatio(reporter, "parse");
    printRatio(reporter, "serialise");
    return 0;
}
