#pragma once

#include <string>

#include "psdk/presets/Contexts.h"
#include "utils/json/JsonContainer.h"

namespace aaMenuApp {

// The settings menu's bridge between the presets library, the JS screens and
// the reader.
class AaMenuBridge {
public:
    // Book-open contexts. Each reads the "context" object of the reader's
    // book-open document (a null container counts as an object without
    // members) and starts from the presets library's default record. A
    // member of a JSON type its reading cannot convert throws
    // utils::Exception. Reading a member that is missing adds it as null.
    // Stateless: any thread.

    // Format, content, language and flags of the book; never fails on a
    // missing member.
    static psdk::presets::BookContext createBookContextFromOpenBookParams(utils::json::JsonContainer& context);
    // Always an e-ink device; its dpi from "display_dpi" (default 300).
    static psdk::presets::DeviceContext createDeviceContextFromOpenBookParams(utils::json::JsonContainer& context);
    // Always user type 1; its id from "profile_ID", unchanged (default "").
    static psdk::presets::UserContext createUserContextFromOpenBookParams(utils::json::JsonContainer& context);
    // Throws utils::Exception when "display_width", "display_height" or
    // "orientation_type" is missing, or when the orientation is not
    // "default" or an orientation name in upper or lower case ("Failed to
    // open SDK with " and the context's JSON text, after an error log).
    static psdk::presets::ViewContext createViewContextFromOpenBookParams(utils::json::JsonContainer& context);

    // Sets config."context" to the book context as the screens read it.
    // Throws utils::Exception when `config` is not an object.
    static void buildBookContext(utils::json::JsonContainer& config, const psdk::presets::BookContext& book);
    // "fixed_format", "pdf", "periodical" or "reflowable", tested in that
    // order.
    static std::string getConsolidatedBookType(const psdk::presets::BookContext& book);
};

} // namespace aaMenuApp
