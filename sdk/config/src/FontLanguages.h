#pragma once

#include <string>
#include <vector>

// How a book's language tag ("en-US", "zh_Hant", "ja") becomes a font
// language (the key of the font lists) and the store key of a preset's font
// for that language. Pure functions over the tag; any thread.
namespace psdk {
namespace presets {

// The languages with a font group of their own.
extern const std::vector<std::string> kFontGroupLanguages;
// The accepted forms of traditional Chinese.
extern const std::vector<std::string> kZhHantLanguageTags;
// The font language of every other tag.
extern const char kLatinFontLanguage[];
extern const std::vector<std::string> kIndicLanguages;

// The lower-cased part before the first "-" (else "_"); the whole tag,
// lower-cased, when neither splits it ("zh-" stays "zh-").
std::string PrimaryLanguage(const std::string& tag);

bool IsArabicLanguage(const std::string& tag);
bool IsJapaneseLanguage(const std::string& tag);
bool IsIndicLanguage(const std::string& tag);
// True when the tag holds "zh" anywhere, in lower case ("yue-zh" yes, "ZH" no).
bool IsChineseLanguage(const std::string& tag);

// "zh-hant" / "zh_hant" in any case, with its first "_" turned into "-" and
// its case kept (ZH_HANT gives ZH-HANT); "" for any other tag.
std::string ZhHantLanguage(const std::string& tag);

// The entry of `list` that the lower-cased tag is, or that its part before
// "-" (else "_") is; "" when none.
std::string MatchLanguage(const std::string& tag, const std::vector<std::string>& list);

// The key of the font lists: traditional Chinese, else a font group
// language, else "latin".
std::string NormalizeFontLanguage(const std::string& tag);

// The language part of a preset's font store key: as NormalizeFontLanguage
// but the primary language instead of "latin" ("en-US" gives "en").
std::string FontIdLanguage(const std::string& tag);

// "FONT_ID_".
std::string FontIdKeyPrefix();
// FontIdKeyPrefix() + FontIdLanguage(tag): "FONT_ID_en" for "en-US".
std::string FontIdKeyForLanguage(const std::string& tag);

} // namespace presets
} // namespace psdk
