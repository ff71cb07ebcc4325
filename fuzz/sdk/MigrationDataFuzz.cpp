// The earlier reading application's migration data file from fuzzed input:
// the text is parsed as the update step reads the file, and its
// "preset_data" converted into import entries.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "FuzzCheck.h"
#include "update/ReadingPresetsUpdateHandler.h"

using pndk::format::JsonArray;
using pndk::format::JsonObject;
using pndk::format::JsonValue;

namespace {

int ArraySize(const JsonObject& object, const char* key) {
    const JsonValue value = object.Get(key);
    return value.IsArray() ? value.InspectArray().Size() : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const JsonObject root(std::string(reinterpret_cast<const char*>(data), size));
    const JsonObject presetData = root.Get("preset_data").InspectObject();
    const JsonArray converted = psdk::presets::ReadingPresetsUpdateHandler().ConvertPresetData(presetData);

    // One entry per visibility element, then one per preset, whatever their
    // members hold.
    const int visibility = ArraySize(presetData, "systemThemeVisibility");
    FUZZ_CHECK(converted.Size() == visibility + ArraySize(presetData, "presets"), "one entry per element");
    static const std::set<std::string> kTypes{"USER_DEFINED", "CUSTOM", "COMPACT", "STANDARD",
                                              "LARGE",        "LOW_VISION", "INVALID"};
    for (int i = 0; i < converted.Size(); ++i) {
        const JsonValue entry = converted.At(i);
        FUZZ_CHECK(entry.IsObject(), "an entry is an object");
        const JsonObject object = entry.InspectObject();
        FUZZ_CHECK(kTypes.count(object.Get("preset_type").ToString()) == 1, "a known preset type");
        FUZZ_CHECK(object.Get("visible").IsBoolean(), "visibility is a boolean");
        if (i >= visibility) {
            FUZZ_CHECK(object.Get("active").IsBoolean(), "a preset says whether it is active");
            FUZZ_CHECK(object.Get("name").IsString(), "a preset has a name");
        }
    }
    return 0;
}
