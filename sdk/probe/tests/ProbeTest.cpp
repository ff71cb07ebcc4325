#include "ProbeOptions.h"
#include "fakehttp/ProgramRun.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace psdk {
namespace presets {
namespace {

bool Parse(std::vector<std::string> args, ProbeOptions& options, std::string& error)
{
    std::vector<const char*> argv{"psdk_probe"};
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    return ParseProbeOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

const std::vector<std::string> kRequired{"--device", "3",           "--dpi",  "300",      "--scale",
                                         "1.5",      "--view",      "1264x1680x1", "--book", "1,11,en-US,0x18"};

TEST(ProbeOptionsTest, ReadsEveryOption)
{
    std::vector<std::string> args = kRequired;
    for (const char* extra : {"--ruler", "on", "--show-media", "on", "--scrolling", "off", "--orientation",
                              "landscape", "--font-size", "12.5", "--margins", "44,0", "--root", "/tmp/r"}) {
        args.push_back(extra);
    }
    ProbeOptions options;
    std::string error;
    ASSERT_TRUE(Parse(args, options, error)) << error;
    EXPECT_EQ(3, options.device.device_type);
    EXPECT_EQ(300, options.device.display_dpi);
    EXPECT_EQ(1.5f, options.device.scale_factor);
    EXPECT_EQ(1264, options.view.view_width);
    EXPECT_EQ(1680, options.view.view_height);
    EXPECT_EQ(1, options.view.orientation_mode);
    EXPECT_EQ(1, options.book.book_format_type);
    EXPECT_EQ(11, options.book.book_content_type);
    EXPECT_EQ("en-US", options.book.book_language);
    EXPECT_EQ(0x18, options.book.book_flags);
    EXPECT_EQ(ToggleStatus::ON, options.preset.ruler);
    EXPECT_EQ(ToggleStatus::ON, options.preset.show_media);
    EXPECT_EQ(ToggleStatus::OFF, options.preset.scrolling);
    EXPECT_EQ(PageOrientationModeType::LANDSCAPE, options.preset.orientation);
    EXPECT_EQ(12.5f, options.preset.font_size);
    EXPECT_EQ(44.0f, options.preset.margins.left);
    EXPECT_EQ(0.0f, options.preset.margins.right);
    EXPECT_EQ("/tmp/r", options.root);

    ProbeOptions defaults;
    ASSERT_TRUE(Parse(kRequired, defaults, error)) << error;
    EXPECT_EQ(ToggleStatus::OFF, defaults.preset.ruler);
    EXPECT_EQ(PageOrientationModeType::PORTRAIT, defaults.preset.orientation);
    EXPECT_EQ(16.0f, defaults.preset.font_size);
    EXPECT_EQ("", defaults.root);
}

TEST(ProbeOptionsTest, RefusesWhatItCannotRead)
{
    struct Case {
        const char* option;
        const char* value; // nullptr: the value is missing
        const char* error;
    };
    const Case cases[] = {
        {"--colour", "red", "unknown option --colour"},
        {"--ruler", nullptr, "--ruler needs a value"},
        {"--ruler", "ON", "bad value for --ruler: ON (on or off)"},
        {"--device", "3x", "bad value for --device: 3x (not a whole decimal number)"},
        {"--device", "0x3", "bad value for --device: 0x3 (not a whole decimal number)"},
        {"--device", "-", "bad value for --device: - (not a whole decimal number)"},
        {"--dpi", "99999999999", "bad value for --dpi: 99999999999 (beyond the 32-bit range, -2147483648 to 2147483647)"},
        {"--scale", "nan", "bad value for --scale: nan (not a finite number)"},
        {"--scale", "1e39", "bad value for --scale: 1e39 (beyond the float range, at most 3.4e+38 either way)"},
        {"--scale", "1e-50", "bad value for --scale: 1e-50 (too close to 0 for a float, at least 1.2e-38 either way, or 0)"},
        {"--view", "1264x1680", "bad value for --view: 1264x1680 (W, H and O joined by x)"},
        {"--view", "1264xtallx1", "bad value for --view: 1264xtallx1 (H: not a whole decimal number)"},
        {"--book", "1,11,en", "bad value for --book: 1,11,en (FMT, CONTENT, LANG and FLAGS joined by commas)"},
        {"--book", "1,11,en,0xZZ",
         "bad value for --book: 1,11,en,0xZZ (FLAGS: not a number: a bit set is 0 to 4294967295 (0xffffffff), "
         "decimal or 0x hex)"},
        {"--book", "1,11,en,-1",
         "bad value for --book: 1,11,en,-1 (FLAGS: negative: a bit set is 0 to 4294967295 (0xffffffff), decimal "
         "or 0x hex)"},
        {"--book", "1,11,en,0x100000000",
         "bad value for --book: 1,11,en,0x100000000 (FLAGS: beyond 32 bits: a bit set is 0 to 4294967295 "
         "(0xffffffff), decimal or 0x hex)"},
        {"--book", "1,11,en,4294967296",
         "bad value for --book: 1,11,en,4294967296 (FLAGS: beyond 32 bits: a bit set is 0 to 4294967295 "
         "(0xffffffff), decimal or 0x hex)"},
        {"--orientation", "sideways",
         "bad value for --orientation: sideways (PORTRAIT, PORTRAIT_DOWN, LANDSCAPE, LANDSCAPE_LEFT, SYSTEM or NONE "
         "(or in lower case))"},
        {"--orientation", "INVALID",
         "bad value for --orientation: INVALID (PORTRAIT, PORTRAIT_DOWN, LANDSCAPE, LANDSCAPE_LEFT, SYSTEM or NONE "
         "(or in lower case))"},
        {"--margins", "1", "bad value for --margins: 1 (L and R joined by a comma)"},
        {"--margins", "1,x", "bad value for --margins: 1,x (R: not a decimal number)"},
        {"--font-size", "", "bad value for --font-size:  (not a decimal number)"},
        {"--font-size", "-1e39", "bad value for --font-size: -1e39 (beyond the float range, at most 3.4e+38 either way)"},
        {"--root", "", "bad value for --root:  (a folder, not empty)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = kRequired;
        args.push_back(c.option);
        if (c.value != nullptr) {
            args.push_back(c.value);
        }
        ProbeOptions options;
        std::string error;
        EXPECT_FALSE(Parse(args, options, error)) << c.option;
        EXPECT_EQ(c.error, error);
    }
    for (std::size_t skipped = 0; skipped < kRequired.size(); skipped += 2) {
        std::vector<std::string> args = kRequired;
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(skipped), args.begin() + static_cast<std::ptrdiff_t>(skipped) + 2);
        ProbeOptions options;
        std::string error;
        EXPECT_FALSE(Parse(args, options, error));
        EXPECT_EQ(kRequired[skipped] + " is required", error);
    }
}

// Numbers that no device, book or view can have are refused with the
// option, the value and the range; the ends of each range and the contexts'
// own "none" and "not set" are read.
TEST(ProbeOptionsTest, RefusesNumbersOutsideTheirContextsRange)
{
    const std::string device = " (a device type is 0 (none), 1 or 2 (Android), 3 (e-ink device) or 4 (iOS))";
    const std::string dpi = " (a display density is at least 1 dot per inch)";
    const std::string scale = " (a scale factor is above 0)";
    const std::string side = " (a view's width and height are pixels from 1, or -1 for not set)";
    const std::string orientation =
        " (an orientation is 1 or 2 (portrait), 3 or 4 (landscape), 5 (system), 6 (none), or 0 for not set)";
    const std::string size = " (a font size is above 0 points)";
    const std::string margin = " (a margin is 0 or more)";
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"--device", "99"}, "bad value for --device: 99" + device},
        {{"--device", "-1"}, "bad value for --device: -1" + device},
        {{"--device", "5"}, "bad value for --device: 5" + device},
        {{"--dpi", "0"}, "bad value for --dpi: 0" + dpi},
        {{"--dpi", "-5"}, "bad value for --dpi: -5" + dpi},
        {{"--scale", "0"}, "bad value for --scale: 0" + scale},
        {{"--scale", "-2"}, "bad value for --scale: -2" + scale},
        {{"--scale", "-0"}, "bad value for --scale: -0" + scale},
        {{"--view", "0x0x0"}, "bad value for --view: 0x0x0" + side},
        {{"--view", "1264x0x1"}, "bad value for --view: 1264x0x1" + side},
        {{"--view", "-2x1680x1"}, "bad value for --view: -2x1680x1" + side},
        {{"--view", "1264x1680x7"}, "bad value for --view: 1264x1680x7" + orientation},
        {{"--view", "1264x1680x-1"}, "bad value for --view: 1264x1680x-1" + orientation},
        {{"--book", "9,11,en,0"}, "bad value for --book: 9,11,en,0 (a book format is 0 to 8)"},
        {{"--book", "-1,11,en,0"}, "bad value for --book: -1,11,en,0 (a book format is 0 to 8)"},
        {{"--book", "1,12,en,0"}, "bad value for --book: 1,12,en,0 (a content type is 0 to 11)"},
        {{"--font-size", "-3"}, "bad value for --font-size: -3" + size},
        {{"--font-size", "0"}, "bad value for --font-size: 0" + size},
        {{"--margins", "-5,-5"}, "bad value for --margins: -5,-5" + margin},
        {{"--margins", "0,-0.5"}, "bad value for --margins: 0,-0.5" + margin},
    };
    // The required options, then `extra`.
    const auto parseWith = [](const std::vector<std::string>& extra, std::string& error) {
        std::vector<std::string> args = kRequired;
        args.insert(args.end(), extra.begin(), extra.end());
        ProbeOptions options;
        return Parse(args, options, error);
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.second);
        std::string error;
        EXPECT_FALSE(parseWith(c.first, error));
        EXPECT_EQ(c.second, error);
    }
    const std::vector<std::string> read[] = {
        {"--device", "0"},          {"--device", "4"},           {"--dpi", "1"},
        {"--scale", "0.01"},        {"--view", "1x1x0"},         {"--view", "-1x-1x4"},
        {"--view", "1024x768x5"},   {"--view", "1024x768x6"},
        {"--book", "0,0,en,0"},     {"--book", "8,11,en,0xff"}, {"--font-size", "0.5"},
        {"--margins", "0,0"},       {"--scale", "3.4e38"},       {"--font-size", "3.4e38"},
    };
    for (const auto& extra : read) {
        SCOPED_TRACE(extra[0] + " " + extra[1]);
        std::string error;
        EXPECT_TRUE(parseWith(extra, error)) << error;
    }
    // Every bit of the flags, as the context's int32 holds them.
    const std::pair<std::string, int32_t> flags[] = {
        {"0xffffffff", -1}, {"0XFFFFFFFF", -1}, {"4294967295", -1}, {"0x80000000", INT32_MIN}, {"2147483648", INT32_MIN},
        {"0", 0},           {"0x0", 0},         {"24", 0x18},
    };
    for (const auto& c : flags) {
        SCOPED_TRACE("FLAGS " + c.first);
        std::vector<std::string> args = kRequired;
        args.back() = "1,11,en," + c.first;
        ProbeOptions options;
        std::string error;
        EXPECT_TRUE(Parse(args, options, error)) << error;
        EXPECT_EQ(c.second, options.book.book_flags);
    }
}

// The setting's entries in the report: whether "supported:" names it, and
// its "default" line ("" when there is none).
struct Entry {
    bool supported;
    std::string defaults;
};

Entry EntryOf(const std::string& report, const std::string& setting)
{
    Entry entry{false, ""};
    const std::string defaults = "default " + setting + ": ";
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("supported:", 0) == 0) {
            entry.supported = (line + " ").find(" " + setting + " ") != std::string::npos;
        } else if (line.rfind(defaults, 0) == 0) {
            entry.defaults = line.substr(defaults.size());
        }
    }
    return entry;
}

// iOS views in each orientation the enumeration has, for a reflowable ZV
// book: a regular view in the system orientation (or none) finds no column
// or margin variant in the trees, nor in their fall-back, which knows only
// portrait and landscape, so both are unsupported there; a compact view
// takes one column in any orientation, and the orientation setting itself
// (compact views only) defaults to the system orientation.
TEST(ProbeTest, IosViewsInEveryOrientation)
{
    struct Case {
        const char* view;
        const char* setting;
        Entry expected;
    };
    const Case cases[] = {
        {"1024x768x5", "COLUMN_COUNT_MODE_BOOKS", {false, ""}},
        {"1024x768x5", "PAGE_MARGIN_MODE", {false, ""}},
        {"1024x768x6", "COLUMN_COUNT_MODE_BOOKS", {false, ""}},
        {"1024x768x6", "PAGE_MARGIN_MODE", {false, ""}},
        {"1024x768x3", "COLUMN_COUNT_MODE_BOOKS", {true, "DOUBLE INVALID INVALID INVALID INVALID"}},
        {"1024x768x1", "COLUMN_COUNT_MODE_BOOKS", {true, "SINGLE INVALID INVALID INVALID INVALID"}},
        {"1024x768x1", "PAGE_MARGIN_MODE", {true, "NORMAL NARROW NORMAL WIDE NARROW"}},
        {"600x768x5", "COLUMN_COUNT_MODE_BOOKS", {true, "SINGLE INVALID INVALID INVALID INVALID"}},
        {"600x768x5", "PAGE_ORIENTATION_MODE", {true, "SYSTEM SYSTEM SYSTEM SYSTEM SYSTEM"}},
        {"1024x768x5", "PAGE_ORIENTATION_MODE", {false, ""}},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.view) + " " + c.setting);
        const ProgramRun run = RunProgram(PSDK_PROBE,
                                          {"--device", "4", "--dpi", "264", "--scale", "2", "--view", c.view, "--book",
                                           "1,11,en,0x18", "--root", folder.path()},
                                          folder.path());
        ASSERT_EQ(0, run.status) << run.err;
        const Entry entry = EntryOf(run.out, c.setting);
        EXPECT_EQ(c.expected.supported, entry.supported) << run.out;
        EXPECT_EQ(c.expected.defaults, entry.defaults);
    }
}

TEST(ProbeTest, BadArgumentsPrintTheReasonAndUsageAndExitWithTwo)
{
    TempFolder folder;
    const std::string file = folder.path() + "/plain-file";
    std::ofstream(file) << "not a folder";
    const auto with = [](std::vector<std::string> more) {
        more.insert(more.begin(), kRequired.begin(), kRequired.end());
        return more;
    };
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "psdk_probe: --device is required\n"},
        {{"--device", "3", "--view", "1x2"}, "psdk_probe: bad value for --view: 1x2 (W, H and O joined by x)\n"},
        {{"--bogus"}, "psdk_probe: unknown option --bogus\n"},
        {with({"--dpi", "0"}), "psdk_probe: bad value for --dpi: 0 (a display density is at least 1 dot per inch)\n"},
        {{"--help", "--device", "3"}, "psdk_probe: unknown option --help\n"},
        {with({"--root", folder.path() + "/missing"}),
         "psdk_probe: --root " + folder.path() + "/missing: No such file or directory\n"},
        {with({"--root", file}), "psdk_probe: --root " + file + ": not a folder\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        const ProgramRun run = RunProgram(PSDK_PROBE, c.first, folder.path());
        EXPECT_EQ(2, run.status);
        EXPECT_EQ("", run.out);
        EXPECT_EQ(0u, run.err.find(c.second + "usage: psdk_probe --device N --dpi N --scale F")) << run.err;
    }
}

TEST(ProbeTest, HelpPrintsTheUsage)
{
    TempFolder folder;
    for (const char* help : {"--help", "-h"}) {
        const ProgramRun run = RunProgram(PSDK_PROBE, {help}, folder.path());
        EXPECT_EQ(0, run.status) << help;
        EXPECT_EQ(ProbeUsage(), run.out);
        EXPECT_EQ("", run.err);
    }
}

} // namespace
} // namespace presets
} // namespace psdk
