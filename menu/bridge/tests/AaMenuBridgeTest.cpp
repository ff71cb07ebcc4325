#include "aaMenuApp/AaMenuBridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BridgeHosts.h"
#include "LibraryDoubles.h"
#include "LogCapture.h"
#include "aaMenuApp/SdkFactories.h"
#include "aaMenuApp/testing/PresetsLibraryMocks.h"
#include "aaMenuApp/testing/TestHostHooks.h"
#include "utils/json/JsonContainer.h"

namespace {

namespace psdkp = psdk::presets;
using aaMenuApp::AaMenuBridge;
using menutest::NullCallbacks;
using aaMenuApp::testing::MockAaSettingsConfiguration;
using aaMenuApp::testing::MockContextManager;
using aaMenuApp::testing::MockReadingPreset;
using aaMenuApp::testing::MockReadingPresetsManager;
using psdkp::AaSettingType;
using utils::json::JsonContainer;
using ::testing::_;
using ::testing::AnyNumber;
using ::testing::MockFunction;
using ::testing::NiceMock;
using ::testing::Return;

MATCHER_P2(UserIs, id, type, "")
{
    return arg.direct_id == id && arg.user_type == type;
}

std::string canonical(const std::string& text)
{
    return JsonContainer::parseJson(text).toJson();
}

// Compact text of a member path of a document; "null" when absent.
std::string at(JsonContainer document, std::initializer_list<const char*> path)
{
    JsonContainer node = document;
    for (const char* key : path) {
        if (node.getType() != JsonContainer::OBJECT) {
            return "absent";
        }
        bool found = false;
        for (auto it = node.begin(); it != node.end(); ++it) {
            if (*it == key) {
                found = true;
            }
        }
        if (!found) {
            return "absent";
        }
        node = node[std::string(key)];
    }
    return node.toJson();
}

using menutest::bookDocument;
using menutest::bookContext;

// A bridge over doubles of the presets library: the factories hand out the
// two managers, the presets manager the rule book and the preset.
class BridgeTest : public ::testing::Test, protected menutest::LibraryDoubles {
protected:
    BridgeTest() { bridge = std::make_shared<AaMenuBridge>(&callbacks); }
    ~BridgeTest() override
    {
        bridge.reset();
        aaMenuApp::testing::resetHostHooks();
    }

    void visible(std::vector<AaSettingType> types)
    {
        ON_CALL(*rules, VisibleSettings()).WillByDefault(Return(types));
    }

    // The first book open, with the rule book showing `types`.
    JsonContainer open(std::vector<AaSettingType> types, const std::string& document = bookDocument())
    {
        visible(std::move(types));
        return bridge->onBookOpen(JsonContainer::parseJson(document));
    }

    NullCallbacks callbacks;
    std::shared_ptr<AaMenuBridge> bridge;
};

TEST_F(BridgeTest, VisibleSettingsKeepMenuOrderWhateverTheRuleBookOrder)
{
    ON_CALL(*preset, FontId()).WillByDefault(Return(7));
    open({AaSettingType::PINYIN, AaSettingType::READING_PRESETS, AaSettingType::FONT_SIZE,
          AaSettingType::PAGE_ORIENTATION_MODE, AaSettingType::FONT_ID, AaSettingType::CONTRAST});
    // The orientation is not refreshed by a book open: it is still unseen.
    EXPECT_EQ(canonical(R"({"fontFamily": 7, "fontSize": 1, "orientation": -1, "contrast": 0, "pinyin": 0})"),
              bridge->getData("active").toJson());
    JsonContainer init = bridge->getInitData();
    EXPECT_EQ(R"(["theme","font","layout","pdf","more"])", at(init, {"config", "tabs"}));
    EXPECT_EQ(R"(["fontFamily","fontSize"])", at(init, {"config", "font"}));
    EXPECT_NE("absent", at(init, {"presets"}));
    EXPECT_NE("absent", at(init, {"fonts"}));
}

TEST_F(BridgeTest, FontFamilyIsResetOnlyWhenTheFontIsVisible)
{
    ON_CALL(*preset, FontId()).WillByDefault(Return(7));
    ON_CALL(*preset, FontFamilyName()).WillByDefault(Return(std::string("Serif")));
    // The first open reports the font; the same font after a changed book
    // is reported again, since the font list may differ for that book.
    EXPECT_EQ(canonical(R"([{"fontFamily": "Serif"}])"), open({AaSettingType::FONT_ID}).toJson());
    ON_CALL(*contexts, UserContext()).WillByDefault(Return(psdkp::UserContext{"reader-1", 1}));
    EXPECT_EQ(canonical(R"([{"fontFamily": "Serif"}])"),
              bridge->onBookOpen(JsonContainer::parseJson(bookDocument("reader-1", "PDF"))).toJson());

    // Without the font, presets or theme: no font list, no presets list, no
    // themes tab.
    ON_CALL(*contexts, BookContext()).WillByDefault(Return(bookContext(6, 11)));
    visible({AaSettingType::CONTRAST});
    EXPECT_THAT(bridge->onBookOpen(JsonContainer::parseJson(bookDocument("reader-1", "ZV"))).toJson(),
                ::testing::Not(::testing::HasSubstr("fontFamily")));
    JsonContainer init = bridge->getInitData();
    EXPECT_EQ("absent", at(init, {"fonts"}));
    EXPECT_EQ("absent", at(init, {"presets"}));
    EXPECT_EQ("absent", at(init, {"config", "themeConfig"}));
}

// The screens' start data for three kinds of book.
struct InitCase {
    const char* name;
    int format;
    int content;
    const char* tabs;
    const char* layout;
    const char* pdf;
    const char* fixFormat;
};

class InitDataTest : public BridgeTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(InitDataTest, TabsFollowTheMenuOrderAndTheBook)
{
    const InitCase& c = GetParam();
    ON_CALL(*contexts, BookContext()).WillByDefault(Return(bookContext(c.format, c.content)));
    ON_CALL(*preset, PageMarginMode()).WillByDefault(Return(psdkp::PageMarginModeType::NARROW));
    ON_CALL(*preset, PageMarginModePdf()).WillByDefault(Return(psdkp::PageMarginModeType::WIDE));
    ON_CALL(*rules, AaSettingEnabled(AaSettingType::PAGE_MARGIN_MODE, _)).WillByDefault(Return(false));
    ON_CALL(*rules, AaSettingEnabled(AaSettingType::PAGE_MARGIN_MODE_PDF, _)).WillByDefault(Return(true));
    open({AaSettingType::READING_CLOCK, AaSettingType::PAGE_MARGIN_MODE_PDF, AaSettingType::HYPHENATION,
          AaSettingType::PAGE_ORIENTATION_MODE, AaSettingType::PAGE_MARGIN_MODE, AaSettingType::ANIMATION,
          AaSettingType::READING_PRESETS});

    JsonContainer init = bridge->getInitData();
    EXPECT_EQ(canonical(c.tabs), at(init, {"config", "tabs"}));
    EXPECT_EQ(canonical(c.layout), at(init, {"config", "layout"}));
    EXPECT_EQ(canonical(c.pdf), at(init, {"config", "pdf"}));
    EXPECT_EQ(canonical(c.fixFormat), at(init, {"config", "fixFormat"}));
    EXPECT_EQ(canonical(R"({"type": {"BUILT_IN": 1, "CUSTOM": 2, "USER_DEFINED": 3}})"),
              at(init, {"config", "themeConfig"}));
    // Toggles have no options: their tab still gets its configuration.
    EXPECT_EQ("{}", at(init, {"config", "moreConfig"}));
    EXPECT_EQ(canonical(R"({"narrow": 1, "normal": 2, "wide": 3})"),
              at(init, {"config", "pdfConfig", "pageMargin"}));
    EXPECT_EQ(canonical(R"({"animation": 19, "orientation": 15, "pageMargin": 14, "hyphen": 27, "clock": 36})"),
              at(init, {"config", "settingEnum"}));
    // Both margins share a key; the later one in menu order wins.
    EXPECT_EQ(std::to_string(static_cast<int>(psdkp::PageMarginModeType::WIDE)),
              at(init, {"active", "pageMargin"}));
    EXPECT_EQ("true", at(init, {"enable", "pageMargin"}));
    EXPECT_EQ("absent", at(init, {"fonts"}));
    EXPECT_EQ(canonical(R"({"list": []})"), at(init, {"presets"}));
    EXPECT_NE("absent", at(init, {"config", "context", "book_type"}));
}

INSTANTIATE_TEST_SUITE_P(
    Books, InitDataTest,
    ::testing::Values(
        InitCase{"reflowable", 1, 11, R"(["theme","fixFormat","layout","pdf","more"])",
                 R"(["orientation","pageMargin","hyphen"])", R"(["pageMargin"])", R"(["animation"])"},
        InitCase{"pdf", 6, 11, R"(["theme","fixFormat","pdf","layout","more"])", R"(["pageMargin","hyphen"])",
                 R"(["orientation","pageMargin"])", R"(["animation"])"},
        InitCase{"fixedFormat", 1, 5, R"(["theme","fixFormat","layout","pdf","more"])",
                 R"(["pageMargin","hyphen"])", R"(["pageMargin"])", R"(["animation","orientation"])"}),
    [](const ::testing::TestParamInfo<InitCase>& info) { return std::string(info.param.name); });

TEST_F(BridgeTest, FontListNamesBitmapsOnlyWhenPresent)
{
    psdkp::FontInfo plain;
    plain.font_id = 5000000000LL;
    plain.font_type = psdkp::FontType::SYSTEM;
    plain.display_name = "Plain";
    plain.family_name = "PlainFamily";
    psdkp::FontInfo pictured = plain;
    pictured.font_id = 2;
    pictured.bitmap_path = "/fonts/a.png";
    pictured.bitmap_path_aa_menu = "/fonts/a-menu.png";
    ON_CALL(*rules, getFontOptions()).WillByDefault(Return(std::vector<psdkp::FontInfo>{plain, pictured}));
    psdkp::ReadingPresetInfo info;
    info.id = 4;
    info.name = "Mine";
    info.type = psdkp::PresetType::USER_DEFINED;
    info.visible = true;
    ON_CALL(*manager, PresetInfoList()).WillByDefault(Return(std::vector<psdkp::ReadingPresetInfo>{info}));
    open({AaSettingType::FONT_ID});

    const int system = static_cast<int>(psdkp::FontType::SYSTEM);
    EXPECT_EQ(canonical(R"({"list": [{"id": 5000000000, "type": )" + std::to_string(system) +
                        R"(, "display_name": "Plain", "family_name": "PlainFamily"}, {"id": 2, "type": )" +
                        std::to_string(system) +
                        R"(, "display_name": "Plain", "family_name": "PlainFamily", "ap_path": "/fonts/a.png",
                            "ap_path_aa_menu": "/fonts/a-menu.png"}]})"),
              bridge->getData("fonts").toJson());
    EXPECT_EQ(canonical(R"({"list": [{"id": 4, "name": "Mine", "type": 3, "visible": true, "active": false}]})"),
              bridge->getData("presets").toJson());
}

TEST_F(BridgeTest, GetDataWarnsOnUnknownKeys)
{
    LogCapture log;
    EXPECT_EQ("{}", bridge->getData("colour").toJson());
    const auto lines = log.linesOf("AaMenuBridge");
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("getData(colour) NOT IMPLEMENTED ", lines[0].message);
    EXPECT_EQ(2, lines[0].level);
    EXPECT_EQ("WARN", lines[0].severity);
}

TEST_F(BridgeTest, BeforeTheFirstOpenScreenDataIsEmptyWithoutLibraryCalls)
{
    EXPECT_CALL(createWithUser, Call(_, _, _, _)).Times(0);
    LogCapture log;
    for (const char* key : {"active", "enable", "init", "presets", "fonts"}) {
        EXPECT_EQ("{}", bridge->getData(key).toJson()) << key;
    }
    const auto lines = log.linesOf("AaMenuBridge");
    ASSERT_EQ(5u, lines.size());
    EXPECT_EQ("getData(init) returns {}", lines[2].message);
    EXPECT_EQ(10, lines[2].level);

    ::testing::Mock::VerifyAndClearExpectations(&createWithUser);
    ON_CALL(createWithUser, Call(_, _, _, _)).WillByDefault(Return(contexts));

    // After shutdown too.
    open({AaSettingType::FONT_ID});
    bridge->prepareForShutdown();
    EXPECT_EQ("{}", bridge->getData("fonts").toJson());
    EXPECT_EQ("{}", bridge->getData("init").toJson());
}

TEST_F(BridgeTest, BridgesShareTheRegistryWhileOneLives)
{
    ON_CALL(*preset, FontSizeIndex()).WillByDefault(Return(3));
    open({AaSettingType::FONT_SIZE});
    // A second bridge sees the descriptors the first one updated.
    NullCallbacks other;
    auto second = std::make_shared<AaMenuBridge>(&other);
    visible({AaSettingType::FONT_SIZE});
    EXPECT_EQ("null", second->onBookOpen(JsonContainer::parseJson(bookDocument())).toJson());

    // Once every bridge is gone, a new one starts from fresh descriptors.
    second.reset();
    bridge.reset();
    bridge = std::make_shared<AaMenuBridge>(&callbacks);
    EXPECT_NE("null", open({AaSettingType::FONT_SIZE}).toJson());
}

TEST_F(BridgeTest, ReportIsNullWhenNothingDiffersAndNeverHoldsTheOrientation)
{
    ON_CALL(*preset, OrientationMode()).WillByDefault(Return(psdkp::PageOrientationModeType::LANDSCAPE));
    EXPECT_EQ("null", open({AaSettingType::PAGE_ORIENTATION_MODE}).toJson());

    ON_CALL(*preset, Hyphenation()).WillByDefault(Return(psdkp::ToggleStatus::ON));
    ON_CALL(*contexts, UserContext()).WillByDefault(Return(psdkp::UserContext{"reader-1", 1}));
    ON_CALL(*contexts, BookContext()).WillByDefault(Return(bookContext(6, 11)));
    visible({AaSettingType::PAGE_ORIENTATION_MODE, AaSettingType::HYPHENATION});
    EXPECT_EQ(canonical(R"([{"hyphen": true}])"), bridge->onBookOpen(JsonContainer::parseJson(bookDocument())).toJson());
    // The same values again: nothing to tell.
    ON_CALL(*contexts, BookContext()).WillByDefault(Return(bookContext(6, 11)));
    EXPECT_EQ("null", bridge->onBookOpen(JsonContainer::parseJson(bookDocument("reader-2"))).toJson());
}

TEST_F(BridgeTest, FirstOpenOpensTheLibraryWithTheFourContexts)
{
    EXPECT_CALL(createWithUser,
                Call(::testing::Field(&psdkp::DeviceContext::device_type, 3), UserIs("reader-1", 1),
                     ::testing::Field(&psdkp::BookContext::book_language, "en"),
                     ::testing::Field(&psdkp::ViewContext::view_width, 1264)))
        .WillOnce(Return(contexts));
    std::shared_ptr<psdkp::ReadingPresetsObserver> observer;
    EXPECT_CALL(*manager, AddObserver(_)).WillOnce(::testing::SaveArg<0>(&observer));
    open({AaSettingType::FONT_SIZE});
    EXPECT_EQ(observer.get(), static_cast<psdkp::ReadingPresetsObserver*>(bridge.get()));
}

TEST_F(BridgeTest, SameDocumentAgainOnlyReads)
{
    open({AaSettingType::FONT_SIZE});
    ON_CALL(*contexts, UserContext()).WillByDefault(Return(psdkp::UserContext{"reader-1", 1}));
    EXPECT_CALL(*contexts, SetUserContext(_)).Times(0);
    EXPECT_CALL(*contexts, SetBookContext(_)).Times(0);
    EXPECT_CALL(createWithUser, Call(_, _, _, _)).Times(0);
    EXPECT_CALL(*rules, VisibleSettings()).Times(0);
    JsonContainer document = JsonContainer::parseJson(bookDocument());
    JsonContainer context = document["params"]["context"];
    ON_CALL(*contexts, BookContext())
        .WillByDefault(Return(AaMenuBridge::createBookContextFromOpenBookParams(context)));
    bridge->onBookClosed();
    EXPECT_EQ("null", bridge->onBookOpen(JsonContainer::parseJson(bookDocument())).toJson());
}

TEST_F(BridgeTest, ChangedBookSetsOnlyTheBookContext)
{
    open({AaSettingType::FONT_SIZE});
    ON_CALL(*contexts, UserContext()).WillByDefault(Return(psdkp::UserContext{"reader-1", 1}));
    EXPECT_CALL(*contexts, SetUserContext(_)).Times(0);
    EXPECT_CALL(*contexts, SetBookContext(::testing::Field(&psdkp::BookContext::book_format_type, 6)));
    EXPECT_CALL(*rules, VisibleSettings()).Times(1);
    // The view keys are not read once the library is open.
    bridge->onBookOpen(JsonContainer::parseJson(bookDocument("reader-1", "PDF", R"("orientation_type": "sideways")")));
}

TEST_F(BridgeTest, FirstOpenWithoutWidthThrowsAndTheNextOneRetries)
{
    visible({AaSettingType::FONT_SIZE});
    EXPECT_CALL(createWithUser, Call(_, _, _, _)).Times(0);
    EXPECT_ANY_THROW(bridge->onBookOpen(
        JsonContainer::parseJson(bookDocument("reader-1", "ZV", R"("display_height": 1680, "orientation_type": "PORTRAIT")"))));
    EXPECT_EQ("{}", bridge->getData("init").toJson());
    ::testing::Mock::VerifyAndClearExpectations(&createWithUser);
    ON_CALL(createWithUser, Call(_, _, _, _)).WillByDefault(Return(contexts));
    EXPECT_CALL(createWithUser, Call(_, _, _, _)).Times(1);
    open({AaSettingType::FONT_SIZE});
}

TEST_F(BridgeTest, HalfOpenedLibraryCompletesOnTheNextOpen)
{
    // The state the settings migration leaves: both managers, no rule book
    // and no observer. The next open goes the whole way: the factories hand
    // it the existing managers, and the bridge registers.
    EXPECT_CALL(*manager, AaSettings())
        .WillOnce(::testing::Throw(std::runtime_error("not yet")))
        .WillRepeatedly(Return(rules));
    EXPECT_ANY_THROW(open({AaSettingType::FONT_SIZE}));
    EXPECT_EQ("{}", bridge->getData("init").toJson());

    EXPECT_CALL(createWithUser, Call(_, UserIs("reader-2", 1), _, _)).WillOnce(Return(contexts));
    EXPECT_CALL(*manager, AddObserver(_)).Times(1);
    EXPECT_CALL(*contexts, SetUserContext(_)).Times(0);
    EXPECT_NE("null", open({AaSettingType::FONT_SIZE}, bookDocument("reader-2")).toJson());
    EXPECT_NE("{}", bridge->getData("init").toJson());
}

TEST_F(BridgeTest, OpenThatFailedAfterTheLibraryOpenedIsFinishedBySameDocument)
{
    const std::string text = bookDocument();
    JsonContainer document = JsonContainer::parseJson(text);
    JsonContainer context = document["params"]["context"];
    // The library holds the document's contexts: the retry changes none.
    ON_CALL(*contexts, UserContext()).WillByDefault(Return(psdkp::UserContext{"reader-1", 1}));
    ON_CALL(*contexts, BookContext())
        .WillByDefault(Return(AaMenuBridge::createBookContextFromOpenBookParams(context)));
    const std::vector<AaSettingType> shown{AaSettingType::FONT_SIZE};
    visible(shown);

    for (const std::string failing : {"VisibleSettings", "AddObserver"}) {
        SCOPED_TRACE(failing);
        // Released first: a bridge made while another lives shares its
        // descriptors, and with them what the reader was last told.
        bridge.reset();
        bridge = std::make_shared<AaMenuBridge>(&callbacks);
        const auto fails = ::testing::Throw(std::runtime_error("store is gone"));
        std::shared_ptr<psdkp::ReadingPresetsObserver> observer;
        if (failing == "VisibleSettings") {
            EXPECT_CALL(*rules, VisibleSettings()).WillOnce(fails).WillOnce(Return(shown));
            EXPECT_CALL(*manager, AddObserver(_)).WillOnce(::testing::SaveArg<0>(&observer));
        } else {
            EXPECT_CALL(*rules, VisibleSettings()).WillOnce(Return(shown));
            EXPECT_CALL(*manager, AddObserver(_)).WillOnce(fails).WillOnce(::testing::SaveArg<0>(&observer));
        }
        EXPECT_CALL(createWithUser, Call(_, _, _, _)).Times(1);

        EXPECT_ANY_THROW(bridge->onBookOpen(JsonContainer::parseJson(text)));
        EXPECT_EQ(canonical(R"([{"fontSize": {"index": 0, "value": 0}}])"),
                  bridge->onBookOpen(JsonContainer::parseJson(text)).toJson());
        EXPECT_EQ(observer.get(), static_cast<psdkp::ReadingPresetsObserver*>(bridge.get()));
        EXPECT_EQ(canonical(R"({"fontSize": 1})"), bridge->getData("active").toJson());
        // Finished: the next open is the plain reopen again.
        EXPECT_EQ("null", bridge->onBookOpen(JsonContainer::parseJson(text)).toJson());

        ::testing::Mock::VerifyAndClearExpectations(rules.get());
        ::testing::Mock::VerifyAndClearExpectations(manager.get());
        ::testing::Mock::VerifyAndClearExpectations(&createWithUser);
        observer.reset();
    }
}

// The call lines of the observer registration and of the renderer's
// justification permission show the arguments as the bridge passed them.
TEST_F(BridgeTest, CallLinesShowTheBridgeAndTheRenderersNumber)
{
    LogCapture log;
    open({AaSettingType::FONT_SIZE});
    EXPECT_CALL(*manager, JustificationAllowedByRenderer(true));
    bridge->onJustificationEnableStateChange(" 7");

    std::vector<std::string> lines;
    for (const std::string& message : log.messagesOf("ObjectWrapper")) {
        if (message.find("AddObserver") != std::string::npos ||
            message.find("JustificationAllowedByRenderer") != std::string::npos) {
            lines.push_back(message);
        }
    }
    ASSERT_EQ(2u, lines.size());
    EXPECT_THAT(lines[0], ::testing::HasSubstr(
                              "PresetManager::AddObserver(<St10shared_ptrIN9aaMenuApp12AaMenuBridgeEE>) Return Void"));
    EXPECT_THAT(lines[1], ::testing::HasSubstr("PresetManager::JustificationAllowedByRenderer(7) Return Void"));
}

} // namespace
