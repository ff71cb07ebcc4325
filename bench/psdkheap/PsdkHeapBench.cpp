// Heap held by the presets library for the settings menu's first screen:
// the context manager, a font manager and the rule book, after the visible
// settings and the font offer were computed once. The menu ends itself
// above 28672 KB resident, so the library gets a budget of 1 MiB. Beside it,
// the heap of the parsed rule book text alone, measured the same way.
#include "AaSettingsConfigurationImpl.h"
#include "data/EmbeddedTexts.h"
#include "fonts/FontManagerImpl.h"
#include "testing/Seams.h"

#include "psdk/presets/ContextManager.h"

#include "pndk/format/JsonObject.h"

#include <malloc.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace psdk::presets;

constexpr long long kBudgetBytes = 1024 * 1024;
constexpr long long kMenuLimitBytes = 28672LL * 1024;

// Bytes in use on every arena, mapped blocks included.
long long HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
}

struct Context {
    const char* name;
    DeviceContext device;
    BookContext book;
    ViewContext view;
    std::string_view text;
};

long long LibraryHeap(const Context& context)
{
    const long long before = HeapInUse();
    long long after = before;
    {
        const auto contexts = ContextManager::CreateInstance(context.device, context.book, context.view);
        const auto fonts = std::make_shared<FontManagerImpl>(context.device.device_type);
        const auto ruleBook =
            std::make_shared<AaSettingsConfigurationImpl>(fonts, context.device, context.book, context.view);
        const auto visible = ruleBook->VisibleSettings();
        const auto offer = ruleBook->getFontOptions();
        std::printf("  %-6s %zu visible settings, %zu fonts offered\n", context.name, visible.size(), offer.size());
        after = HeapInUse();
        ContextManager::DeleteInstance();
    }
    return after - before;
}

long long ParsedTextHeap(std::string_view text)
{
    const std::string copy(text);
    const long long before = HeapInUse();
    const pndk::format::JsonObject parsed(copy);
    return HeapInUse() - before;
}

} // namespace

int main()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "psdkheap.XXXXXX").string();
    if (::mkdtemp(&pattern[0]) == nullptr) {
        std::perror("psdkheap: temporary folder");
        return 1;
    }
    std::filesystem::create_directories(pattern + "/var/local");
    psdk::testing::SetDeviceRoot(pattern);

    const Context contexts[] = {
        {"e-ink", {3, 300, 1.0f}, {1, 11, "en", 0x18}, {1264, 1680, 1}, psdk::data::kRulebookEinkJson},
        {"iOS", {4, 264, 2.0f}, {1, 11, "en", 0x18}, {1024, 768, 3}, psdk::data::kRulebookIosJson},
    };
    std::printf("presets library heap, budget %lld bytes (%.1f%% of the menu's %lld KB limit)\n", kBudgetBytes,
                100.0 * static_cast<double>(kBudgetBytes) / static_cast<double>(kMenuLimitBytes),
                kMenuLimitBytes / 1024);
    bool within = true;
    for (const Context& context : contexts) {
        const long long held = LibraryHeap(context);
        const long long text = ParsedTextHeap(context.text);
        within = within && held <= kBudgetBytes;
        std::printf("  %-6s held %lld bytes (%.1f%% of budget); parsed rule book text alone: %lld bytes\n",
                    context.name, held, 100.0 * static_cast<double>(held) / static_cast<double>(kBudgetBytes), text);
    }
    std::printf("  %s\n", within ? "within budget" : "OVER BUDGET");

    psdk::testing::ResetDeviceRoot();
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    return 0;
}
