#pragma once

#include "psdk/presets/FontInfo.h"

#include "pndk/format/JsonObject.h"

#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace psdk {
namespace presets {

// Where the fonts of one platform come from: its built-in list, its
// downloadable list, the installed fonts (e-paper only), the publisher font
// and the bold face of the maker's own family. One implementation per
// platform; the font manager and the rule book each own one. Parsed lists
// are cached process-wide, so every object of a class sees the same fonts.
//
// Not thread-safe: the caches are filled without a lock, so one thread at a
// time uses the font sources.
class ReadingFontListConfig {
public:
    virtual ~ReadingFontListConfig();

    // BuiltInFontLists() with DownloadableFontLists() appended: a
    // downloadable language whose font language is built in joins the end of
    // that list, any other keeps a list of its own under its own name.
    // `reload` has no effect.
    virtual FontListMap ReadingFontLists(bool reload);
    // The installed fonts: empty unless the platform has them.
    virtual FontListMap UserFontLists(bool reload);
    // The font embedded in the book; DefaultFontInfo() where the platform
    // has none.
    virtual FontInfo PublisherFontInfo();
    // The bold face of the maker's own family; DefaultFontInfo() where the
    // platform has none.
    virtual FontInfo SolenBoldFontInfo();
    // Whether an unavailable publisher font falls back to the font last used.
    virtual bool FallbackToLastUsedFont();
    // Languages whose fonts must be downloaded before use.
    virtual std::vector<std::string> DownloadableFontLanguages();
    // False for exactly the languages of DownloadableFontLanguages()
    // (case-sensitive).
    virtual bool IsBuiltInFontLanguage(const std::string& language);
    virtual FontListMap DownloadableFontLists() = 0;
    virtual FontListMap BuiltInFontLists() = 0;
    // The fonts of a font-list text ({"Root": [{"Font Group", "Fonts": [...]}]}),
    // all of type `type`. Text that is no such object gives the empty map.
    // Throws std::invalid_argument / std::out_of_range ("stof") for a
    // "FontFileSize" that is no number or too large for a float.
    virtual FontListMap ParseFontList(FontType type, const std::string& text);

    // The persisted id of a family: MurmurHash2 (seed 0xc70f6907) of the
    // family followed by ".Downloadable" for DOWNLOADED, else ".Reading".
    // Always 0..4294967295, the same on every machine.
    static int64_t FontIdForFamily(const std::string& family, FontType type);

    // Member readers; member names match without regard to letter case.
    // The text of a JSON string member, else "".
    static std::string ReadStringField(const pndk::format::JsonObject& object, const std::string& key);
    // True only for the JSON literal true.
    static bool ReadBoolField(const pndk::format::JsonObject& object, const std::string& key);
    // The leading number of a JSON string member, read with "." as the
    // decimal point whatever the locale; 0 for "" or a member of another
    // type. Throws std::invalid_argument or std::out_of_range ("stof").
    static float ReadFloatField(const pndk::format::JsonObject& object, const std::string& key);
    // The same for a base-10 64-bit integer ("stoll").
    static int64_t ReadInt64Field(const pndk::format::JsonObject& object, const std::string& key);

    // The first font of group "PUBLISHER" / "SOLEN_BOLD" of the compiled-in
    // extra list, or DefaultFontInfo() without that group.
    FontInfo LoadPublisherFontInfo();
    FontInfo LoadSolenBoldFontInfo();

protected:
    // The fonts of a compiled-in text through its process-wide cache, parsed
    // while the cache holds no language.
    FontListMap CachedBuiltInFontLists(FontListMap& cache, FontType type, std::string_view text);
};

// The MurmurHash2 (32-bit) of `size` bytes under `seed`, as FontIdForFamily
// uses it.
uint32_t MurmurHash2(const void* data, std::size_t size, uint32_t seed);

} // namespace presets
} // namespace psdk
