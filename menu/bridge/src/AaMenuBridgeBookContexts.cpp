// The book-open document's conversions into the presets library's context
// records, and the book context as the screens see it.
#include <exception>
#include <string>

#include "PagoraUtils/Logger.h"
#include "aaMenuApp/AaMenuBridge.h"
#include "aaMenuApp/PagoraSDKBusinessLogic.h"
#include "psdk/presets/AaSettingTypes.h"
#include "psdk/presets/ContextFactory.h"
#include "utils/Exception.h"
#include "wppUtils/JsonUtils.h"

namespace aaMenuApp {
namespace {

namespace psdkp = psdk::presets;

const char* const kTag = "AaMenuBridge";

constexpr int kFlagPublisherFont = 0x01;
constexpr int kFlagOrientationLocked = 0x02;
constexpr int kFlagPageNumbers = 0x08;
constexpr int kFlagChapters = 0x10;
constexpr int kFlagTopToBottom = 0x20;
constexpr int kFlagRightToLeft = 0x40;

constexpr int kEinkDevice = 3;
// A signed-in reader: the presets library keeps presets per user id.
constexpr int kReaderUser = 1;

struct OrientationName {
    const char* upper;
    const char* lower;
    psdkp::PageOrientationModeType mode;
};

// The reader writes either case but never a mixed one; anything else is a
// document we cannot lay out a page for.
const OrientationName kOrientations[] = {
    {"INVALID", "invalid", psdkp::PageOrientationModeType::INVALID},
    {"PORTRAIT", "portrait", psdkp::PageOrientationModeType::PORTRAIT},
    {"PORTRAIT_DOWN", "portrait_down", psdkp::PageOrientationModeType::PORTRAIT_DOWN},
    {"LANDSCAPE", "landscape", psdkp::PageOrientationModeType::LANDSCAPE},
    {"LANDSCAPE_LEFT", "landscape_left", psdkp::PageOrientationModeType::LANDSCAPE_LEFT},
    {"SYSTEM", "system", psdkp::PageOrientationModeType::SYSTEM},
    {"NONE", "none", psdkp::PageOrientationModeType::NONE},
};

// -1 when the text names no orientation.
int orientationFromText(const std::string& text)
{
    if (text == "default") {
        return static_cast<int>(psdkp::PageOrientationModeType::PORTRAIT);
    }
    for (const auto& entry : kOrientations) {
        if (text == entry.upper || text == entry.lower) {
            return static_cast<int>(entry.mode);
        }
    }
    return -1;
}

// The context as JSON text for the error. A number too large for a double
// was read as an infinity, which JSON cannot write; the error must still be
// the one a bad document gives, so the writer's complaint stands in.
std::string contextText(utils::json::JsonContainer& context)
{
    try {
        return context.toJson();
    } catch (const std::exception& error) {
        return error.what();
    }
}

} // namespace

psdk::presets::BookContext AaMenuBridge::createBookContextFromOpenBookParams(utils::json::JsonContainer& context)
{
    psdkp::BookContext book = psdkp::ContextFactory::DefaultBookContext();
    book.book_format_type =
        PagoraSDKBusinessLogic::getFormatTypeFromString(context["book_format_type"].getValue<std::string>("ZV"));
    book.book_content_type = PagoraSDKBusinessLogic::getContentTypeFromString(
        context["book_content_type"].getValue<std::string>("REFLOWABLE"));
    book.book_language = context["book_language"].getValue<std::string>(book.book_language);

    const bool publisherFont = context["has_publisher_font"].getValue<bool>(true);
    const bool orientationLocked = context["page_orientation_locked"].getValue<bool>(false);
    const bool pageNumbers = context["has_page_number"].getValue<bool>(true);
    const bool chapters = context["has_chapter"].getValue<bool>(true);
    // Compared as written: the reader writes lower case, and an unknown
    // order is laid out left to right.
    const std::string readingOrder = context["reading_order"].getValue<std::string>("h-ltor");

    int flags = 0;
    if (publisherFont) {
        flags |= kFlagPublisherFont;
    }
    if (orientationLocked) {
        flags |= kFlagOrientationLocked;
    }
    if (pageNumbers) {
        flags |= kFlagPageNumbers;
    }
    if (chapters) {
        flags |= kFlagChapters;
    }
    if (readingOrder == "h-rtol") {
        flags |= kFlagRightToLeft;
    } else if (readingOrder == "v-ttob" || readingOrder == "v-rtol") {
        flags |= kFlagTopToBottom;
    }
    book.book_flags = flags;
    return book;
}

psdk::presets::DeviceContext AaMenuBridge::createDeviceContextFromOpenBookParams(utils::json::JsonContainer& context)
{
    psdkp::DeviceContext device = psdkp::ContextFactory::DefaultDeviceContext();
    device.device_type = kEinkDevice;
    device.display_dpi = context["display_dpi"].getValue<int>(device.display_dpi);
    return device;
}

psdk::presets::UserContext AaMenuBridge::createUserContextFromOpenBookParams(utils::json::JsonContainer& context)
{
    psdkp::UserContext user = psdkp::ContextFactory::DefaultUserContext();
    user.user_type = kReaderUser;
    // Passed on as written: the presets library keeps its store files
    // inside its own folder whatever the id holds.
    user.direct_id = context["profile_ID"].getValue<std::string>(user.direct_id);
    return user;
}

psdk::presets::ViewContext AaMenuBridge::createViewContextFromOpenBookParams(utils::json::JsonContainer& context)
{
    psdkp::ViewContext view = psdkp::ContextFactory::DefaultViewContext();
    view.view_width = context["display_width"].getValue<int>();
    view.view_height = context["display_height"].getValue<int>();
    const std::string orientation = context["orientation_type"].getValue<std::string>();
    view.orientation_mode = orientationFromText(orientation);
    if (view.orientation_mode < 0) {
        PagoraUtils::Logger::logError("Page orientation error! " + std::to_string(view.orientation_mode), kTag,
                                      __LINE__, 10);
        throw utils::Exception("Failed to open SDK with " + contextText(context));
    }
    return view;
}

void AaMenuBridge::buildBookContext(utils::json::JsonContainer& config, const psdk::presets::BookContext& book)
{
    auto screenBook = utils::json::JsonContainer::createJsonObject();
    wppUtils::jsonObjectInsert(screenBook, "format",
                               std::string(PagoraSDKBusinessLogic::formatTypeName(book.book_format_type)));
    wppUtils::jsonObjectInsert(screenBook, "content",
                               std::string(PagoraSDKBusinessLogic::contentTypeName(book.book_content_type)));
    wppUtils::jsonObjectInsert(screenBook, "language", book.book_language);
    wppUtils::jsonObjectInsert(screenBook, "book_type", getConsolidatedBookType(book));
    screenBook.insert("right_to_left", (book.book_flags & kFlagRightToLeft) != 0);
    screenBook.insert("top_to_bottom", (book.book_flags & kFlagTopToBottom) != 0);
    wppUtils::buildJsonObj(config, "context", std::move(screenBook));
}

std::string AaMenuBridge::getConsolidatedBookType(const psdk::presets::BookContext& book)
{
    if (PagoraSDKBusinessLogic::isFixedFormatBook(book)) {
        return "fixed_format";
    }
    if (PagoraSDKBusinessLogic::isPDFBook(book)) {
        return "pdf";
    }
    if (PagoraSDKBusinessLogic::isPeriodicalBook(book)) {
        return "periodical";
    }
    return "reflowable";
}

} // namespace aaMenuApp
