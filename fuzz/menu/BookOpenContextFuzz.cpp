// Any bytes as the book-open document the reader writes: what parses goes
// through the four context conversions of the settings menu and the book
// context for the screens. Each conversion either gives a record within the
// ranges the presets library knows or throws utils::Exception; nothing else
// may leave it.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "FuzzCheck.h"
#include "PagoraUtils/Logger.h"
#include "aaMenuApp/AaMenuBridge.h"
#include "utils/Exception.h"
#include "utils/json/JsonContainer.h"

using aaMenuApp::AaMenuBridge;
using utils::json::JsonContainer;

namespace {

bool oneOf(int value, std::initializer_list<int> allowed) {
    for (int candidate : allowed) {
        if (value == candidate) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every conversion logs; the lines are of no use here.
    PagoraUtils::Logger::setFilePath("/dev/null");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    JsonContainer context;
    try {
        auto document = JsonContainer::parseJson(std::string(reinterpret_cast<const char*>(data), size));
        context = std::move(document)["params"]["context"];
    } catch (const utils::Exception&) {
        return 0;
    }

    try {
        const auto book = AaMenuBridge::createBookContextFromOpenBookParams(context);
        FUZZ_CHECK(oneOf(book.book_format_type, {1, 2, 3, 4, 6}), "a known book format");
        FUZZ_CHECK(oneOf(book.book_content_type, {2, 3, 4, 5, 6, 7, 9, 11}), "a known book content");
        FUZZ_CHECK((book.book_flags & ~0x7B) == 0, "only the flags the document can set");
        FUZZ_CHECK((book.book_flags & 0x60) != 0x60, "one reading direction");
        auto config = JsonContainer::createJsonObject();
        AaMenuBridge::buildBookContext(config, book);
        FUZZ_CHECK(!config["context"]["format"].getValue<std::string>().empty(), "the format has a name");
    } catch (const utils::Exception&) {
    }
    try {
        const auto device = AaMenuBridge::createDeviceContextFromOpenBookParams(context);
        FUZZ_CHECK(device.device_type == 3, "always an e-ink device");
    } catch (const utils::Exception&) {
    }
    try {
        const auto user = AaMenuBridge::createUserContextFromOpenBookParams(context);
        FUZZ_CHECK(user.user_type == 1, "always a signed-in reader");
    } catch (const utils::Exception&) {
    }
    try {
        const auto view = AaMenuBridge::createViewContextFromOpenBookParams(context);
        FUZZ_CHECK(view.orientation_mode >= 0 && view.orientation_mode <= 6, "a known orientation");
    } catch (const utils::Exception&) {
    }
    return 0;
}
