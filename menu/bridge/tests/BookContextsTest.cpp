#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "LogCapture.h"
#include "aaMenuApp/AaMenuBridge.h"
#include "aaMenuApp/PagoraSDKBusinessLogic.h"
#include "utils/Exception.h"
#include "utils/json/JsonContainer.h"

namespace {

namespace psdkp = psdk::presets;
using aaMenuApp::AaMenuBridge;
using aaMenuApp::PagoraSDKBusinessLogic;
using utils::json::JsonContainer;

// The "context" object of a book-open document, taken as the bridge takes
// it: a document without "params" or "context" gives a null container.
JsonContainer contextOf(const std::string& document)
{
    auto parsed = JsonContainer::parseJson(document);
    return std::move(parsed)["params"]["context"];
}

JsonContainer contextWith(const std::string& members)
{
    return contextOf(R"({"params":{"context":{)" + members + "}}}");
}

psdkp::BookContext bookFrom(const std::string& members)
{
    auto context = contextWith(members);
    return AaMenuBridge::createBookContextFromOpenBookParams(context);
}

struct TextCase {
    const char* text;
    int number;
};

void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << '"' << c.text << '"';
}

class FormatTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(FormatTextTest, MapsAnyLetterCase)
{
    EXPECT_EQ(PagoraSDKBusinessLogic::getFormatTypeFromString(GetParam().text), GetParam().number);
    auto book = bookFrom(std::string(R"("book_format_type":")") + GetParam().text + "\"");
    EXPECT_EQ(book.book_format_type, GetParam().number);
}

INSTANTIATE_TEST_SUITE_P(Table, FormatTextTest,
                         ::testing::Values(TextCase{"PDF", 6}, TextCase{"pdf", 6}, TextCase{"Tarn8", 2},
                                           TextCase{"TARN7", 3}, TextCase{"corund", 4}, TextCase{"ZV", 1},
                                           TextCase{"zvop", 1}, TextCase{"epub", 1}, TextCase{"", 1}));

class ContentTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ContentTextTest, MapsAnyLetterCase)
{
    EXPECT_EQ(PagoraSDKBusinessLogic::getContentTypeFromString(GetParam().text), GetParam().number);
}

INSTANTIATE_TEST_SUITE_P(Table, ContentTextTest,
                         ::testing::Values(TextCase{"newspaper", 9}, TextCase{"NewsPaper", 9}, TextCase{"FEED", 9},
                                           TextCase{"Magazine", 6}, TextCase{"dictionary", 4},
                                           TextCase{"MANGA", 7}, TextCase{"comic", 3}, TextCase{"children", 2},
                                           TextCase{"GenericFF", 5}, TextCase{"fixed", 11},
                                           TextCase{"REFLOWABLE", 11}, TextCase{"periodical", 11}));

TEST(BookClassTest, ConversionsAreLogged)
{
    LogCapture log;
    PagoraSDKBusinessLogic::getFormatTypeFromString("PDF");
    PagoraSDKBusinessLogic::getContentTypeFromString("NewsPaper");
    PagoraSDKBusinessLogic::getContentTypeFromString("novel");
    const auto lines = log.linesOf("PagoraSDKBusinessLogic");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].message, "PagoraSDKBusinessLogic::getFormatTypeFromString convert pdf to PDF(6)");
    EXPECT_EQ(lines[1].message, "PagoraSDKBusinessLogic::getContentTypeFromString convert newspaper to PERIODICAL(9)");
    EXPECT_EQ(lines[2].message, "PagoraSDKBusinessLogic::getContentTypeFromString convert novel to REFLOWABLE(11)");
    for (const auto& line : lines) {
        EXPECT_EQ(line.severity, "CRITICAL");
        EXPECT_EQ(line.level, 10);
    }
}

TEST(BookContextTest, NoBookKeysGiveTheReflowableDefaults)
{
    for (const std::string document : {R"({"params":{"context":{}}})", R"({"params":{}})", R"({"id":7})",
                                       R"({"params":null})", R"({"params":{"context":null}})"}) {
        auto context = contextOf(document);
        const auto book = AaMenuBridge::createBookContextFromOpenBookParams(context);
        EXPECT_EQ(book.book_format_type, 1) << document;
        EXPECT_EQ(book.book_content_type, 11) << document;
        EXPECT_EQ(book.book_language, "en") << document;
        EXPECT_EQ(book.book_flags, 0x19) << document;
    }
}

TEST(BookContextTest, ReadsEveryBookKey)
{
    const auto book = bookFrom(R"("book_format_type":"PDF","book_content_type":"magazine","book_language":"ja",
        "has_publisher_font":false,"page_orientation_locked":true,"has_page_number":false,"has_chapter":true,
        "reading_order":"h-rtol","display_dpi":212)");
    EXPECT_EQ(book.book_format_type, 6);
    EXPECT_EQ(book.book_content_type, 6);
    EXPECT_EQ(book.book_language, "ja");
    EXPECT_EQ(book.book_flags, 0x02 | 0x10 | 0x40);
}

TEST(BookContextTest, ReadingOrderIsCaseSensitive)
{
    const struct {
        const char* order;
        int flags;
    } cases[] = {{"h-ltor", 0x19},        {"h-rtol", 0x19 | 0x40}, {"H-RTOL", 0x19}, {"v-rtol", 0x19 | 0x20},
                 {"v-ttob", 0x19 | 0x20}, {"V-TTOB", 0x19},        {"rtl", 0x19}};
    for (const auto& c : cases) {
        EXPECT_EQ(bookFrom(std::string(R"("reading_order":")") + c.order + "\"").book_flags, c.flags) << c.order;
    }
}

TEST(BookContextTest, WrongJsonTypesThrow)
{
    for (const std::string members : {R"("has_chapter":[true])", R"("book_language":{"tag":"en"})",
                                      R"("reading_order":["h-rtol"])", R"("has_publisher_font":"maybe")"}) {
        EXPECT_THROW(bookFrom(members), utils::Exception) << members;
    }
    auto context = contextWith(R"("display_dpi":"high")");
    EXPECT_THROW(AaMenuBridge::createDeviceContextFromOpenBookParams(context), utils::Exception);
    auto notAnObject = contextOf(R"({"params":{"context":[1,2]}})");
    EXPECT_THROW(AaMenuBridge::createBookContextFromOpenBookParams(notAnObject), utils::Exception);
}

TEST(DeviceAndUserContextTest, DefaultsAndValues)
{
    auto empty = contextOf(R"({"params":{}})");
    const auto device = AaMenuBridge::createDeviceContextFromOpenBookParams(empty);
    EXPECT_EQ(device.device_type, 3);
    EXPECT_EQ(device.display_dpi, 300);
    EXPECT_FLOAT_EQ(device.scale_factor, 1.0f);
    const auto guest = AaMenuBridge::createUserContextFromOpenBookParams(empty);
    EXPECT_EQ(guest.user_type, 1);
    EXPECT_EQ(guest.direct_id, "");

    auto full = contextWith(R"("display_dpi":212,"profile_ID":"amzn1.account.X")");
    EXPECT_EQ(AaMenuBridge::createDeviceContextFromOpenBookParams(full).display_dpi, 212);
    const auto user = AaMenuBridge::createUserContextFromOpenBookParams(full);
    EXPECT_EQ(user.user_type, 1);
    EXPECT_EQ(user.direct_id, "amzn1.account.X");

    // Passed on as written; the presets library decides where its store goes.
    auto odd = contextWith(R"("profile_ID":"../escape")");
    EXPECT_EQ(AaMenuBridge::createUserContextFromOpenBookParams(odd).direct_id, "../escape");
}

struct OrientationCase {
    const char* text;
    int mode;
};

void PrintTo(const OrientationCase& c, std::ostream* out)
{
    *out << c.text;
}

class OrientationTest : public ::testing::TestWithParam<OrientationCase> {};

TEST_P(OrientationTest, NamesInOneCase)
{
    auto context = contextWith(std::string(R"("display_width":1072,"display_height":1448,"orientation_type":")") +
                               GetParam().text + "\"");
    const auto view = AaMenuBridge::createViewContextFromOpenBookParams(context);
    EXPECT_EQ(view.view_width, 1072);
    EXPECT_EQ(view.view_height, 1448);
    EXPECT_EQ(view.orientation_mode, GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OrientationTest,
    ::testing::Values(OrientationCase{"default", 1}, OrientationCase{"INVALID", 0}, OrientationCase{"invalid", 0},
                      OrientationCase{"PORTRAIT", 1}, OrientationCase{"portrait", 1},
                      OrientationCase{"PORTRAIT_DOWN", 2}, OrientationCase{"portrait_down", 2},
                      OrientationCase{"LANDSCAPE", 3}, OrientationCase{"landscape", 3},
                      OrientationCase{"LANDSCAPE_LEFT", 4}, OrientationCase{"landscape_left", 4},
                      OrientationCase{"SYSTEM", 5}, OrientationCase{"system", 5}, OrientationCase{"NONE", 6},
                      OrientationCase{"none", 6}));

TEST(ViewContextTest, UnknownOrientationIsLoggedAndThrown)
{
    for (const char* text : {"Portrait", "LANDSCAPE_left", "DEFAULT", "up", ""}) {
        LogCapture log;
        const std::string members =
            std::string(R"("display_width":1072,"display_height":1448,"orientation_type":")") + text + "\"";
        auto context = contextWith(members);
        const std::string expected = "Failed to open SDK with " + JsonContainer::parseJson("{" + members + "}").toJson();
        try {
            AaMenuBridge::createViewContextFromOpenBookParams(context);
            ADD_FAILURE() << text << " was accepted";
        } catch (const utils::Exception& error) {
            EXPECT_EQ(std::string(error.what()), expected);
        }
        const auto lines = log.linesOf("AaMenuBridge");
        ASSERT_EQ(lines.size(), 1u) << text;
        EXPECT_EQ(lines[0].message, "Page orientation error! -1");
        EXPECT_EQ(lines[0].severity, "ERROR");
        EXPECT_EQ(lines[0].level, 10);
    }
}

TEST(ViewContextTest, UnwritableContextStillGivesTheDocumentError)
{
    // 1e400 reads as an infinity: a width clamped to the int range, and a
    // context that JSON cannot write back.
    auto context = contextWith(R"("display_width":1e400,"display_height":1448,"orientation_type":"up")");
    try {
        AaMenuBridge::createViewContextFromOpenBookParams(context);
        ADD_FAILURE() << "accepted";
    } catch (const utils::Exception& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Failed to open SDK with ", 0), 0u) << error.what();
    }
}

TEST(ViewContextTest, MissingOrWrongSizeThrows)
{
    for (const std::string members :
         {R"("display_height":1448,"orientation_type":"portrait")", R"("display_width":1072,"orientation_type":"portrait")",
          R"("display_width":1072,"display_height":1448)", R"("display_width":"wide","display_height":1448,"orientation_type":"portrait")"}) {
        auto context = contextWith(members);
        EXPECT_THROW(AaMenuBridge::createViewContextFromOpenBookParams(context), utils::Exception) << members;
    }
    auto absent = contextOf(R"({"id":1})");
    EXPECT_THROW(AaMenuBridge::createViewContextFromOpenBookParams(absent), utils::Exception);
}

TEST(BookTypeTest, PrecedenceOfTheClasses)
{
    const struct {
        int format;
        int content;
        const char* type;
    } cases[] = {
        {6, 5, "fixed_format"}, // a PDF whose pages are fixed artwork
        {8, 11, "pdf"},         // ZVOP, reflowable content
        {6, 6, "pdf"},          // a magazine as PDF
        {1, 6, "periodical"},  {1, 9, "periodical"}, {1, 8, "reflowable"}, {1, 11, "reflowable"},
        {1, 2, "fixed_format"}, {1, 3, "fixed_format"}, {1, 7, "fixed_format"}, {0, 0, "reflowable"},
    };
    for (const auto& c : cases) {
        const psdkp::BookContext book{c.format, c.content, "en", 0};
        EXPECT_EQ(AaMenuBridge::getConsolidatedBookType(book), c.type) << c.format << "/" << c.content;
    }
}

TEST(ScreenBookContextTest, WritesTheBookForTheScreens)
{
    auto config = JsonContainer::parseJson(R"({"tabs":["font"],"context":{"stale":true}})");
    AaMenuBridge::buildBookContext(config, psdkp::BookContext{6, 6, "de", 0x40});
    EXPECT_EQ(config.toJson(),
              JsonContainer::parseJson(R"({"tabs":["font"],"context":{"format":"PDF","content":"MAGAZINE",
                  "language":"de","book_type":"pdf","right_to_left":true,"top_to_bottom":false}})")
                  .toJson());
}

TEST(ScreenBookContextTest, UnknownNumbersGiveEmptyNames)
{
    auto config = JsonContainer::createJsonObject();
    AaMenuBridge::buildBookContext(config, psdkp::BookContext{9, 12, "", 0x60});
    EXPECT_EQ(config["context"].toJson(),
              JsonContainer::parseJson(R"({"format":"","content":"","language":"","book_type":"reflowable",
                  "right_to_left":true,"top_to_bottom":true})")
                  .toJson());
    auto negative = JsonContainer::createJsonObject();
    AaMenuBridge::buildBookContext(negative, psdkp::BookContext{-1, -1, "en", 0});
    EXPECT_EQ(negative["context"]["format"].getValue<std::string>(), "");
    EXPECT_EQ(negative["context"]["content"].getValue<std::string>(), "");
}

} // namespace
