#include "aaMenuApp/PagoraSDKBusinessLogic.h"

#include <cctype>
#include <cstddef>
#include <cstring>
#include <string>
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

// "<head><text> to <name>(<number>)", built in one piece: every book-open
// request logs two.
void logConversion(const char* head, const std::string& text, const char* name, int number, int line)
{
    static const std::string* tag = new std::string(kTag);
    const std::string digits = std::to_string(number);
    std::string message;
    message.reserve(std::strlen(head) + text.size() + std::strlen(name) + digits.size() + 6);
    message += head;
    message += text;
    message += " to ";
    message += name;
    message += '(';
    message += digits;
    message += ')';
    PagoraUtils::Logger::logCritical(message, *tag, line, 10);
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
    logConversion("PagoraSDKBusinessLogic::getFormatTypeFromString convert ", lower, formatTypeName(format), format,
                  __LINE__);
    return format;
}

int PagoraSDKBusinessLogic::getContentTypeFromString(std::string text)
{
    const std::string lower = lowerCased(std::move(text));
    const int content = lookUp(kContentsByName, lower, kContentReflowable);
    logConversion("PagoraSDKBusinessLogic::getContentTypeFromString convert ", lower, contentTypeName(content),
                  content, __LINE__);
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
