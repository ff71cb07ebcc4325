#include "fakehttp/ProgramRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The probe over the compiled-in rule books, compared line by line with
// outputs written by hand from the rule books' contents.
namespace {

struct Golden {
    const char* file;
    std::vector<std::string> args;
};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
        const std::string::size_type end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

TEST(ProbeGoldenTest, PrintsWhatTheRuleBooksOffer)
{
    const Golden goldens[] = {
        {"eink-zv-en.txt",
         {"--device", "3", "--dpi", "300", "--scale", "1", "--view", "1264x1680x1", "--book", "1,11,en,0x18"}},
        {"ios-zv-en.txt",
         {"--device", "4", "--dpi", "264", "--scale", "2.0", "--view", "1024x768x3", "--book", "1,11,en,0x18",
          "--ruler", "on"}},
    };
    for (const Golden& golden : goldens) {
        SCOPED_TRACE(golden.file);
        // A root of its own: no downloaded or installed fonts.
        TempFolder folder;
        std::vector<std::string> args = golden.args;
        args.push_back("--root");
        args.push_back(folder.path());
        const ProgramRun run = RunProgram(PSDK_PROBE, args, folder.path());
        EXPECT_EQ(0, run.status) << run.err;
        EXPECT_EQ("", run.err);
        const std::vector<std::string> expected = Lines(ReadWhole(std::string(PSDK_PROBE_GOLDEN_DIR) + "/" + golden.file));
        const std::vector<std::string> actual = Lines(run.out);
        ASSERT_FALSE(expected.empty());
        for (std::size_t i = 0; i < expected.size() || i < actual.size(); ++i) {
            EXPECT_EQ(i < expected.size() ? expected[i] : "<none>", i < actual.size() ? actual[i] : "<none>")
                << "line " << i + 1;
        }
    }
}

} // namespace
