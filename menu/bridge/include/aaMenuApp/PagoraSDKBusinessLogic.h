#pragma once

#include <string>

#include "psdk/presets/Contexts.h"

namespace aaMenuApp {

// Classifies books by their book context and reads the reader's names of
// book formats and contents. Stateless: every member is static and may be
// called from any thread.
class PagoraSDKBusinessLogic {
public:
    // Content CHILDRENS (2), COMIC (3), FIXED (5) or MANGA (7).
    static bool isFixedFormatBook(const psdk::presets::BookContext& book);
    // Format PDF (6) or ZVOP (8).
    static bool isPDFBook(const psdk::presets::BookContext& book);
    // Content MAGAZINE (6) or PERIODICAL (9).
    static bool isPeriodicalBook(const psdk::presets::BookContext& book);

    // The book format number for a reader's format name, in any letter case;
    // 1 (ZV) for a name it does not know. Logs the conversion. Never fails.
    static int getFormatTypeFromString(std::string text);
    // The book content number for a reader's content name, in any letter
    // case; 11 (REFLOWABLE) for a name it does not know. Logs the
    // conversion. Never fails.
    static int getContentTypeFromString(std::string text);

    // The names of format numbers 0 to 8 and content numbers 0 to 11; ""
    // for any other number.
    static const char* formatTypeName(int format);
    static const char* contentTypeName(int content);
};

} // namespace aaMenuApp
