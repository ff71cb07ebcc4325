// The earlier reading application's settings files from fuzzed bytes: the
// same input goes to the reader preference reader, the reader global reader
// and the properties reader. Damaged input gives a failed read, never a
// crash, a read outside the bytes (the sanitizers watch) or a value outside
// what the records can hold.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "migration/JavaDataReader.h"
#include "migration/PropertiesFile.h"
#include "pndk/core/Logger.h"

namespace {

bool IsToggle(psdk::presets::ToggleStatus status)
{
    return status == psdk::presets::ToggleStatus::INVALID || status == psdk::presets::ToggleStatus::ON ||
           status == psdk::presets::ToggleStatus::OFF;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every damaged item is logged; the lines would only slow the run.
    pndk::core::Logger::SetLogLevel(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> bytes(data, data + size);

    psdk::presets::ReaderPrefs prefs;
    psdk::presets::ReadReaderPrefsFile(bytes, prefs);
    FUZZ_CHECK(prefs.text1.size() <= 255 && prefs.text2.size() <= 255 && prefs.text3.size() <= 255 &&
                   prefs.active_preset.size() <= 255,
               "a text holds at most 255 bytes");

    psdk::presets::ReaderGlobals globals;
    psdk::presets::ReadReaderGlobalsFile(bytes, "fuzz", globals);
    FUZZ_CHECK(IsToggle(globals.animate) && IsToggle(globals.page_refresh) && IsToggle(globals.show_original) &&
                   IsToggle(globals.virtual_panel) && IsToggle(globals.double_page_spread) &&
                   IsToggle(globals.autocrop),
               "every global is a toggle status");

    const std::string text(reinterpret_cast<const char*>(data), size);
    const psdk::presets::PropertiesMap properties = psdk::presets::ParseProperties(text);
    for (const auto& entry : properties) {
        FUZZ_CHECK(entry.first.find('=') == std::string::npos && entry.second.find('=') == std::string::npos,
                   "neither key nor value holds '='");
        FUZZ_CHECK(entry.first.find('\n') == std::string::npos && entry.second.find('\n') == std::string::npos,
                   "an entry stays within its line");
    }
    return 0;
}
