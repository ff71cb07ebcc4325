// The screens' first data after a book open (getInitData), through the
// bridge with call logging off and on, beside the same presets-library
// reads made directly in the same run; then the heap that making the
// bridge, the first book open and the first screen data add, beside the
// menu's resident limit; then one setting change from the screens through
// the bridge (descriptor, preset write, notification, queued report for
// the reader) beside the preset's own setter given the same values.
#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "PagoraUtils/Logger.h"
#include "aaMenuApp/AaMenuBridge.h"
#include "aaMenuApp/HostHooks.h"
#include "aaMenuApp/PagoraSDKWrapper.h"
#include "testing/Seams.h"
#include "utils/json/JsonContainer.h"

namespace aaMenuApp {

// The bench is the host: it decides the call-logging switch.
bool benchLogEachCall = false;

bool hostLogEachSDKCall()
{
    return benchLogEachCall;
}

utils::json::JsonContainer hostReadContextFromCache()
{
    return utils::json::JsonContainer();
}

} // namespace aaMenuApp

namespace {

namespace psdkp = psdk::presets;
using aaMenuApp::AaMenuBridge;
using utils::json::JsonContainer;

constexpr long long kMenuLimitKb = 28672;
constexpr long long kGrowthGoalKb = 4096;
constexpr int kRounds = 200;

const char* const kDocument = R"({"id": 3, "method": "GetOpenBookParams", "params": {"context": {
    "book_format_type": "ZV", "book_content_type": "REFLOWABLE", "book_language": "en",
    "has_page_number": true, "has_chapter": true, "reading_order": "h-ltor", "display_dpi": 300,
    "profile_ID": "bench-reader", "display_width": 1264, "display_height": 1680, "orientation_type": "portrait"}}})";

class NullCallbacks : public aaMenuApp::AaMenuBridgeCallbackInterface {
public:
    void onDataChangedToUI(const char*, JsonContainer&&) override {}
    void onAaSettingChangedToJava(JsonContainer&&) override {}
};

long long heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
}

long long vmRssKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atoll(line.c_str() + 6);
        }
    }
    return -1;
}

// Median microseconds of one call of `work`.
template <typename Work>
double medianMicros(Work&& work)
{
    std::vector<double> times;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + kRounds / 2, times.end());
    return times[kRounds / 2];
}

// The preset's value of one menu setting, read directly.
long long presetValue(psdkp::ReadingPreset& preset, psdkp::AaSettingType type)
{
    using T = psdkp::AaSettingType;
    switch (type) {
    case T::FONT_ID: return preset.FontId() + static_cast<long long>(preset.FontFamilyName().size());
    case T::FONT_BOLDNESS: return preset.FontBoldnessIndex() + static_cast<long long>(preset.FontBoldness());
    case T::FONT_SIZE: return preset.FontSizeIndex() + static_cast<long long>(preset.FontSize());
    case T::CONTRAST: return preset.ContrastIndex() + preset.Contrast();
    case T::ANIMATION: return static_cast<long long>(preset.Animations());
    case T::CROP_MARGINS: return static_cast<long long>(preset.CropMargins());
    case T::FIT_TO_SCREEN: return static_cast<long long>(preset.FitToScreen());
    case T::PAGE_REFRESH: return static_cast<long long>(preset.PageRefresh());
    case T::VIRTUAL_PANEL: return static_cast<long long>(preset.VirtualPanel());
    case T::PREVIEW_DOUBLE_PAGE_SPREAD: return static_cast<long long>(preset.PreviewDoublePageSpread());
    case T::PAGE_ORIENTATION_MODE: return static_cast<long long>(preset.OrientationMode());
    case T::PAGE_MARGIN_MODE: return static_cast<long long>(preset.PageMarginMode()) + static_cast<long long>(preset.PageMarginValue().top);
    case T::PAGE_MARGIN_MODE_PDF: return static_cast<long long>(preset.PageMarginModePdf()) + static_cast<long long>(preset.PageMarginPdfValue().top);
    case T::JUSTIFICATION_MODE: return static_cast<long long>(preset.JustificationMode());
    case T::LINE_SPACING_MODE: return static_cast<long long>(preset.LineSpacingMode()) + static_cast<long long>(preset.LineSpacingValue());
    case T::HYPHENATION: return static_cast<long long>(preset.Hyphenation());
    case T::READING_PROGRESS_MODE: return static_cast<long long>(preset.ReadingProgressMode());
    case T::READING_CLOCK: return static_cast<long long>(preset.ReadingClock());
    case T::BOOK_MENTIONS: return static_cast<long long>(preset.BookMentions());
    case T::ABOUT_THIS_BOOK: return static_cast<long long>(preset.AboutThisBook());
    case T::POPULAR_HIGHLIGHTS: return static_cast<long long>(preset.PopularHighlights());
    case T::HIGHLIGHT_MENU: return static_cast<long long>(preset.HighlightMenu());
    case T::GLOSSA: return static_cast<long long>(preset.Glossa());
    case T::MULTI_CHOICE_HINTS: return static_cast<long long>(preset.MultiChoiceHints());
    case T::LANGUAGE_FOR_HINTS: return static_cast<long long>(preset.LanguageForHints());
    case T::PINYIN: return static_cast<long long>(preset.Pinyin());
    default: return 0;
    }
}

// What getInitData asks the library for, asked directly: the book, the
// visible settings, each one's value and enablement, the ramps and progress
// options, the presets and the fonts.
long long directReads(aaMenuApp::PagoraSDKWrapper& library)
{
    psdkp::ContextManager& contexts = *library.contextManager.object;
    psdkp::ReadingPresetsManager& manager = *library.presetManager.object;
    psdkp::AaSettingsConfiguration& rules = *library.aaSettingsConfiguration.object;
    long long sink = static_cast<long long>(contexts.BookContext().book_language.size());
    const auto visible = rules.VisibleSettings();
    const std::shared_ptr<psdkp::ReadingPreset> preset = manager.ActivePreset();
    for (const psdkp::AaSettingType type : visible) {
        sink += presetValue(*preset, type);
        sink += rules.AaSettingEnabled(type, preset) ? 1 : 0;
    }
    sink += static_cast<long long>(rules.FontSizeRamp().size() + rules.FontBoldnessRamp().size() +
                                   rules.ContrastRamp().size() + rules.ReadingProgressModeOptions().size());
    sink += static_cast<long long>(manager.PresetInfoList().size());
    sink += static_cast<long long>(rules.getFontOptions().size());
    return sink;
}

// The bridge's getInitData after a book open, median microseconds.
double bridgeInitData(bool logEachCall)
{
    aaMenuApp::benchLogEachCall = logEachCall;
    NullCallbacks callbacks;
    auto bridge = std::make_shared<AaMenuBridge>(&callbacks);
    bridge->onBookOpen(JsonContainer::parseJson(kDocument));
    const double micros = medianMicros([&] { bridge->getInitData(); });
    bridge->prepareForShutdown();
    return micros;
}

// The screens alternate between two font sizes (screen values count from
// 1); the raw setter gets the same indices.
constexpr long long kScreenSizes[] = {3, 4};

// One screen font-size change through the bridge, median microseconds.
double bridgeRoundTrip(bool logEachCall)
{
    aaMenuApp::benchLogEachCall = logEachCall;
    NullCallbacks callbacks;
    auto bridge = std::make_shared<AaMenuBridge>(&callbacks);
    bridge->onBookOpen(JsonContainer::parseJson(kDocument));
    int turn = 0;
    const double micros = medianMicros([&] {
        bridge->changeSetting(static_cast<long long>(psdkp::AaSettingType::FONT_SIZE), kScreenSizes[turn]);
        turn = 1 - turn;
    });
    bridge->prepareForShutdown();
    return micros;
}

// The same changes made with the preset's setter on a library that no
// bridge observes; the active preset is asked for each time, as the bridge
// does, since the first change may make the custom preset the active one.
// With `readBack`, the value is also read back as any observer must (index,
// size and enablement): the store writes behind, so a read right after a
// write is where the library's own cost shows.
double rawSetter(bool readBack)
{
    aaMenuApp::benchLogEachCall = false;
    JsonContainer document = JsonContainer::parseJson(kDocument);
    JsonContainer context = document["params"]["context"];
    aaMenuApp::PagoraSDKWrapper library;
    library.createSDKWithContexts(AaMenuBridge::createDeviceContextFromOpenBookParams(context),
                                  AaMenuBridge::createUserContextFromOpenBookParams(context),
                                  AaMenuBridge::createBookContextFromOpenBookParams(context),
                                  AaMenuBridge::createViewContextFromOpenBookParams(context));
    psdkp::ReadingPresetsManager& manager = *library.presetManager.object;
    psdkp::AaSettingsConfiguration& rules = *library.aaSettingsConfiguration.object;
    int turn = 0;
    volatile long long sink = 0;
    const double micros = medianMicros([&] {
        manager.ActivePreset()->SetFontSizeIndex(static_cast<int>(kScreenSizes[turn] - 1));
        if (readBack) {
            const std::shared_ptr<psdkp::ReadingPreset> preset = manager.ActivePreset();
            sink = sink + preset->FontSizeIndex() + static_cast<long long>(preset->FontSize()) +
                   (rules.AaSettingEnabled(psdkp::AaSettingType::FONT_SIZE, preset) ? 1 : 0);
        }
        turn = 1 - turn;
    });
    library.prepareForShutdown();
    return micros;
}

} // namespace

int main()
{
    ::setenv("PSDK_UNIT_TEST", "1", 1);
    std::string pattern = (std::filesystem::temp_directory_path() / "menubridge.XXXXXX").string();
    if (::mkdtemp(&pattern[0]) == nullptr) {
        std::perror("menubridge: temporary folder");
        return 1;
    }
    const std::string root = pattern;
    std::filesystem::create_directories(root + "/var/local");
    psdk::testing::SetDeviceRoot(root);
    // The logged run writes its lines where a device would, not to the
    // terminal.
    PagoraUtils::Logger::setFilePath(root + "/menubridge.log");

    // Memory first, on a fresh process heap.
    long long growthKb = 0;
    {
        NullCallbacks callbacks;
        const long long before = heapInUse();
        auto bridge = std::make_shared<AaMenuBridge>(&callbacks);
        bridge->onBookOpen(JsonContainer::parseJson(kDocument));
        bridge->getInitData();
        growthKb = (heapInUse() - before) / 1024;
        std::printf("heap grown by the bridge, first book open and init data: %lld KB "
                    "(goal <= %lld KB; menu resident limit %lld KB; VmRSS now %lld KB)\n",
                    growthKb, kGrowthGoalKb, kMenuLimitKb, vmRssKb());
        bridge->prepareForShutdown();
    }

    const double quiet = bridgeInitData(false);
    const double logged = bridgeInitData(true);

    // The direct reads, on the library opened for the same book.
    aaMenuApp::benchLogEachCall = false;
    double direct = 0;
    {
        NullCallbacks callbacks;
        auto bridge = std::make_shared<AaMenuBridge>(&callbacks);
        JsonContainer document = JsonContainer::parseJson(kDocument);
        bridge->onBookOpen(document);
        JsonContainer context = document["params"]["context"];
        aaMenuApp::PagoraSDKWrapper library;
        library.createSDKWithContexts(AaMenuBridge::createDeviceContextFromOpenBookParams(context),
                                      AaMenuBridge::createUserContextFromOpenBookParams(context),
                                      AaMenuBridge::createBookContextFromOpenBookParams(context),
                                      AaMenuBridge::createViewContextFromOpenBookParams(context));
        volatile long long sink = 0;
        direct = medianMicros([&] { sink = sink + directReads(library); });
        bridge->prepareForShutdown();
    }

    std::printf("getInitData, logging off: %.1f us; logging on: %.1f us; direct library reads: %.1f us; "
                "off/direct %.2fx (goal <= 2x)\n",
                quiet, logged, direct, quiet / direct);

    const double changeQuiet = bridgeRoundTrip(false);
    const double changeLogged = bridgeRoundTrip(true);
    const double raw = rawSetter(false);
    const double rawRead = rawSetter(true);
    std::printf("changeSetting round trip, logging off: %.1f us; logging on: %.1f us; raw preset setter: %.1f us; "
                "off/raw %.2fx (goal <= 2x); raw setter with read-back: %.1f us\n",
                changeQuiet, changeLogged, raw, changeQuiet / raw, rawRead);
    psdk::testing::ResetDeviceRoot();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return 0;
}
