#include "FontLanguages.h"

#include "psdk/presets/AaSettingTypes.h"

#include "pndk/core/StdStringUtils.h"

#include <algorithm>

namespace psdk {
namespace presets {

const std::vector<std::string> kFontGroupLanguages = {"ja", "zh", "zh-hant", "hi", "mr",
                                                      "gu", "ta", "ml",      "ar", "ko"};
const std::vector<std::string> kZhHantLanguageTags = {"zh-hant", "zh_hant"};
const char kLatinFontLanguage[] = "latin";
const std::vector<std::string> kIndicLanguages = {"gu", "hi", "ta", "mr", "ml"};

namespace {

using pndk::core::StdStringUtils;

const char* const kSubtagSeparators[] = {"-", "_"};

bool Contains(const std::vector<std::string>& list, const std::string& entry)
{
    return std::find(list.begin(), list.end(), entry) != list.end();
}

} // namespace

std::string PrimaryLanguage(const std::string& tag)
{
    for (const char* separator : kSubtagSeparators) {
        const std::vector<std::string> pieces = StdStringUtils::Split(tag, separator);
        if (pieces.size() >= 2) {
            return StdStringUtils::Downcase(pieces[0]);
        }
    }
    return StdStringUtils::Downcase(tag);
}

bool IsArabicLanguage(const std::string& tag)
{
    return PrimaryLanguage(tag) == "ar";
}

bool IsJapaneseLanguage(const std::string& tag)
{
    return PrimaryLanguage(tag) == "ja";
}

bool IsIndicLanguage(const std::string& tag)
{
    return Contains(kIndicLanguages, PrimaryLanguage(tag));
}

bool IsChineseLanguage(const std::string& tag)
{
    return tag.find("zh") != std::string::npos;
}

std::string ZhHantLanguage(const std::string& tag)
{
    if (!Contains(kZhHantLanguageTags, StdStringUtils::Downcase(tag))) {
        return std::string();
    }
    std::string result = tag;
    const std::string::size_type underscore = result.find('_');
    if (underscore != std::string::npos) {
        result[underscore] = '-';
    }
    return result;
}

std::string MatchLanguage(const std::string& tag, const std::vector<std::string>& list)
{
    const std::string lowered = StdStringUtils::Downcase(tag);
    if (Contains(list, lowered)) {
        return lowered;
    }
    for (const char* separator : kSubtagSeparators) {
        const std::vector<std::string> pieces = StdStringUtils::Split(lowered, separator);
        if (pieces.size() >= 2 && Contains(list, pieces[0])) {
            return pieces[0];
        }
    }
    return std::string();
}

std::string NormalizeFontLanguage(const std::string& tag)
{
    std::string language = ZhHantLanguage(tag);
    if (language.empty()) {
        language = MatchLanguage(tag, kFontGroupLanguages);
    }
    return language.empty() ? std::string(kLatinFontLanguage) : language;
}

std::string FontIdLanguage(const std::string& tag)
{
    std::string language = ZhHantLanguage(tag);
    if (language.empty()) {
        language = MatchLanguage(tag, kFontGroupLanguages);
    }
    return language.empty() ? PrimaryLanguage(tag) : language;
}

std::string FontIdKeyPrefix()
{
    return AaSettingTypeToString(AaSettingType::FONT_ID) + "_";
}

std::string FontIdKeyForLanguage(const std::string& tag)
{
    return FontIdKeyPrefix() + FontIdLanguage(tag);
}

} // namespace presets
} // namespace psdk
