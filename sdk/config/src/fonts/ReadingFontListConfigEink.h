#pragma once

#include "fonts/ReadingFontListConfig.h"

#include <map>
#include <string>
#include <vector>

namespace psdk {
namespace presets {

// The e-paper device (type 3): its built-in list, the font properties file
// as the downloadable list, the installed fonts of the user font list, the
// publisher font and the maker's bold face. Both files are cached
// process-wide (see testing::ResetProcessCaches).
//
// Not thread-safe (see ReadingFontListConfig).
class ReadingFontListConfigEink : public ReadingFontListConfig {
public:
    ReadingFontListConfigEink();
    ~ReadingFontListConfigEink() override;

    // LoadUserFontLists(reload, the device's user font list).
    FontListMap UserFontLists(bool reload) override;
    // Each computed once per process, then the same record every call.
    FontInfo PublisherFontInfo() override;
    FontInfo SolenBoldFontInfo() override;
    bool FallbackToLastUsedFont() override;
    // "hi", "mr", "gu", "ta", "ml": fonts that are downloaded on demand.
    std::vector<std::string> DownloadableFontLanguages() override;
    // LoadDownloadableFontLists(the device's font properties file).
    FontListMap DownloadableFontLists() override;
    // Cached process-wide.
    FontListMap BuiltInFontLists() override;

    // The installed fonts of the JSON file at `path`, all SIDELOADED. Read on
    // the first call, with `reload`, and after the file was found missing;
    // otherwise the cache. A missing file empties the cache; a file that
    // cannot be read or is over 1 MiB leaves it as it was. Never throws for
    // the file's content: a family with a bad number is left out (logged).
    virtual FontListMap LoadUserFontLists(bool reload, const std::string& path);

    // The downloadable fonts of the properties file at `path`, all
    // DOWNLOADED; read again only when the path or the file's modification
    // second changed. A missing file gives, and caches, no fonts (WARN).
    FontListMap LoadDownloadableFontLists(const std::string& path);
    // Adds key and value of one "key=value" line; the first line giving a key
    // wins. A line without "=" or ending right after it adds nothing.
    static void ParsePropertiesLine(const std::string& line, std::map<std::string, std::string>& properties);
    // The lists of the "languages", "fonts.L", "font.F.display" and
    // "default.L" keys, under each language lower-cased.
    static FontListMap DownloadableFontListsFromProperties(const std::map<std::string, std::string>& properties);
    // The families of a user font list text, each under every language it
    // names; a family without languages or with a bad number is left out.
    static FontListMap ParseUserFontList(const std::string& text);
};

// The fixed paths of the two files, below the device root.
extern const char kFontPropertiesPath[];
extern const char kUserFontListPath[];

} // namespace presets
} // namespace psdk
