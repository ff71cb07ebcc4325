// Writes the seeds of the legacy preference fuzz target into the folder
// given: whole reader preference and reader global files, damaged forms of
// them and properties texts, all made by LegacyPrefsWriter.
//   lumisk_legacy_prefs_seeds fuzz/corpus/legacy_prefs

#include <array>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "LegacyPrefsWriter.h"

namespace {

using psdk::presets::LegacyPrefsWriter;

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file.good()) {
        throw std::runtime_error("cannot write " + path);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    try {
        psdk::presets::ReaderPrefs prefs;
        prefs.text1 = "Bookerly";
        prefs.int1 = 3;
        prefs.int9 = -1;
        prefs.text2 = "serif";
        prefs.int10 = 10;
        prefs.flag = 1;
        prefs.active_preset = "themeBlue";
        LegacyPrefsWriter().FontPrefs(prefs).WriteTo(folder + "reader-pref");
        LegacyPrefsWriter().Key("other").NullText().Long(7).Double(0.25).Stop().FontPrefs(prefs).WriteTo(
            folder + "reader-pref-after-other-record");

        std::array<bool, 11> entries{};
        entries[0] = entries[4] = entries[10] = true;
        LegacyPrefsWriter()
            .FixedLayoutData(true)
            .FixedLayoutDataV3(entries)
            .TimerDataStore(false)
            .TimerDataStore(true)
            .ClockDataStore(true)
            .WriteTo(folder + "reader-glb");
        LegacyPrefsWriter().FixedLayoutDataV3(entries, 12).WriteTo(folder + "reader-glb-count-12");
        LegacyPrefsWriter::TimerShape huge{0, 0, 0x7FFFFFFF, 0, 1};
        LegacyPrefsWriter().TimerDataStore(true, huge).WriteTo(folder + "reader-glb-huge-count");

        std::vector<std::uint8_t> cut = LegacyPrefsWriter().TimerDataStore(false).ClockDataStore(false).Bytes();
        cut.resize(cut.size() / 2);
        LegacyPrefsWriter().Raw(cut).WriteTo(folder + "reader-glb-cut");
        // A text whose length runs past the end.
        LegacyPrefsWriter().Key("font.prefs").Raw({0x03, 0x00, 0x00, 0xFF, 'a'}).WriteTo(folder + "text-past-end");

        WriteText(folder + "properties", "  # comment\nisEnabled=true\nisEnabled_U1=false\ntargetLang=de\n"
                                         "a=b=c\nkey=\ncrlf=yes\r\n=empty\nlast=no line feed");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
