#include "aaMenuApp/PagoraSDKBusinessLogic.h"

#include <cctype>
#include <cstddef>
#include <utility>

#include "PagoraUtils/Logger.h"

namespace aaMenuApp {
namespace {

const char* const kTag = "PagoraSDKBusinessLogic";

// Indexed by number; the names are the ones logged and shown to the screens.
const char* const kFormatNames[] = {"INVALID", "ZV", "QL8", "TARN7", "CORUND", "VORNA", "PDF", "DWK", "ZVOP"};
const char* const kContentNames[] = {"INVALID", "ANIMATED", "CHILDRENS", "COMIC", "DICTIONARY", "FIXED",
                                     "MAGAZINE", "MANGA", "NEWSPAPER", "PERIODICAL", "PERSONAL_DOCUMENT",
                                     "REFLOWABLE"};

constexpr int kFormatZv = 1;
constexpr int kFormatPdf = 6;
constexpr int kFormatZvop = 8;
constexpr int kContentChildrens = 2;
constexpr int kContentComic = 3;
constexpr int kContentFixed = 5;
constexpr int kContentMagazine = 6;
constexpr int kContentManga = 7;
constexpr int kContentPeriodical = 9;
constexpr int kContentReflowable = 11;

// The reader's names as it writes them, lower-cased. Newspapers count as
// periodicals: the presets library has no rules of its own for NEWSPAPER.
const std::pair<const char*, int> kFormatsByName[] = {{"tarn8", 2}, {"tarn7", 3}, {"pdf", kFormatPdf}, {"corund", 4}};
const std::pair<const char*, int> kContentsByName[] = {
    {"magazine", kContentMagazine}, {"newspaper", kContentPeriodical}, {"dictionary", 4},
    {"feed", kContentPeriodical},   {"manga", kContentManga},          {"comic", kContentComic},
    {"children", kContentChildrens}, {"genericff", kContentFixed}};

template <std::size_t N>
const char* nameOf(const char* const (&names)[N], int number)
{
    if (number < 0 || static_cast<std::size_t>(number) >= N) {
        return "";
    }
    return names[number];
}

std::string lowerCased(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

template <std::size_t N>
int lookUp(const std::pair<const char*, int> (&table)[N], const std::string& text, int fallback)
{
    for (const auto& entry : table) {
        if (text == entry.first) {
            return entry.second;
        }
    }
    return fallback;
}

} // namespace

bool PagoraSDKBusinessLogic::isFixedFormatBook(const psdk::presets::BookContext& book)
{
    const int content = book.book_content_type;
    return content == kContentChildrens || content == kContentComic || content == kContentFixed ||
           content == kContentManga;
}

bool PagoraSDKBusinessLogic::isPDFBook(const psdk::presets::BookContext& book)
{
    return book.book_format_type == kFormatPdf || book.book_format_type == kFormatZvop;
}

bool PagoraSDKBusinessLogic::isPeriodicalBook(const psdk::presets::BookContext& book)
{
    return book.book_content_type == kContentMagazine || book.book_content_type == kContentPeriodical;
}

int PagoraSDKBusinessLogic::getFormatTypeFromString(std::string text)
{
    const std::string lower = lowerCased(std::move(text));
    const int format = lookUp(kFormatsByName, lower, kFormatZv);
    PagoraUtils::Logger::logCritical("PagoraSDKBusinessLogic::getFormatTypeFromString convert " + lower + " to " +
                                         formatTypeName(format) + "(" + std::to_string(format) + ")",
                                     kTag, __LINE__, 10);
    return format;
}

int PagoraSDKBusinessLogic::getContentTypeFromString(std::string text)
{
    const std::string lower = lowerCased(std::move(text));
    const int content = lookUp(kContentsByName, lower, kContentReflowable);
    PagoraUtils::Logger::logCritical("PagoraSDKBusinessLogic::getContentTypeFromString convert " + lower + " to " +
                                         contentTypeName(content) + "(" + std::to_string(content) + ")",
                                     kTag, __LINE__, 10);
    return content;
}

const char* PagoraSDKBusinessLogic::formatTypeName(int format)
{
    return nameOf(kFormatNames, format);
}

const char* PagoraSDKBusinessLogic::contentTypeName(int content)
{
    return nameOf(kContentNames, content);
}

} // namespace aaMenuApp
