// The change flow over doubles of the presets library: what each side hears
// of a change, the reader queue and its worker, device events and the
// preset operations.
#include "aaMenuApp/AaMenuBridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BridgeHosts.h"
#include "LibraryDoubles.h"
#include "LogCapture.h"
#include "aaMenuApp/testing/TestHostHooks.h"
#include "utils/json/JsonContainer.h"

namespace {

namespace psdkp = psdk::presets;
using aaMenuApp::AaMenuBridge;
using menutest::HostCallbacks;
using menutest::bookDocument;
using psdkp::AaSettingType;
using utils::json::JsonContainer;
using ::testing::_;
using ::testing::HasSubstr;
using ::testing::Invoke;
using ::testing::Return;

constexpr auto kDeadline = std::chrono::seconds(20);

std::string canonical(const std::string& text)
{
    return JsonContainer::parseJson(text).toJson();
}

// What the worker sends to the reader, in order. A send may be held in the
// callback, to keep the worker busy while the test queues more.
class ReaderInbox {
public:
    void receive(const std::string& params)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        items_.push_back(params);
        ++received_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !holding_; });
    }

    // The next send, waiting for it up to the deadline.
    std::string next()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, kDeadline, [this] { return !items_.empty(); })) {
            ADD_FAILURE() << "nothing was sent to the reader within the deadline";
            return "<nothing>";
        }
        std::string item = items_.front();
        items_.pop_front();
        return item;
    }

    // Sends keep the worker in the callback until release().
    void hold()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        holding_ = true;
    }
    // Waits until `count` sends have entered the callback in all.
    void awaitReceived(int count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ASSERT_TRUE(changed_.wait_for(lock, kDeadline, [&] { return received_ >= count; }))
            << "the worker did not reach the reader";
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        holding_ = false;
        changed_.notify_all();
    }
    std::vector<std::string> pending()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return {items_.begin(), items_.end()};
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> items_;
    int received_ = 0;
    bool holding_ = false;
};

class ChangeFlowTest : public ::testing::Test, protected menutest::LibraryDoubles {
protected:
    ChangeFlowTest()
    {
        ON_CALL(host, toReader(_)).WillByDefault(Invoke([this](const std::string& p) { inbox.receive(p); }));
        // A preset that stores what it is given (font size and glossa) and
        // notifies the bridge inside the setter, as the library does.
        ON_CALL(*preset, FontSizeIndex()).WillByDefault(Invoke([this] { return fontSize; }));
        ON_CALL(*preset, SetFontSizeIndex(_)).WillByDefault(Invoke([this](int value) {
            const int stored = value > maxFontSize ? maxFontSize : value;
            if (stored != fontSize) {
                fontSize = stored;
                bridge->OnAaSettingsChanged({AaSettingType::FONT_SIZE});
            }
            return true;
        }));
        ON_CALL(*preset, Glossa()).WillByDefault(Invoke([this] { return glossa; }));
        ON_CALL(*preset, SetGlossa(_)).WillByDefault(Invoke([this](psdkp::ToggleStatus value) {
            glossa = value;
            bridge->OnAaSettingsChanged({AaSettingType::GLOSSA});
            return true;
        }));
        ON_CALL(*rules, AaSettingEnabled(_, _)).WillByDefault(Return(true));
        bridge = std::make_shared<AaMenuBridge>(&host);
    }
    ~ChangeFlowTest() override
    {
        inbox.release();
        bridge.reset();
        aaMenuApp::testing::resetHostHooks();
    }

    // Opens a book with these settings visible; the report is the reader's.
    JsonContainer openBook(std::vector<AaSettingType> types = {AaSettingType::FONT_SIZE, AaSettingType::GLOSSA})
    {
        ON_CALL(*rules, VisibleSettings()).WillByDefault(Return(types));
        return bridge->onBookOpen(JsonContainer::parseJson(bookDocument()));
    }

    // The same book again: the contexts match, so only a pending update
    // makes a report.
    JsonContainer reopenSameBook()
    {
        ON_CALL(*contexts, UserContext()).WillByDefault(Return(psdkp::UserContext{"reader-1", 1}));
        JsonContainer document = JsonContainer::parseJson(bookDocument());
        JsonContainer context = document["params"]["context"];
        ON_CALL(*contexts, BookContext())
            .WillByDefault(Return(AaMenuBridge::createBookContextFromOpenBookParams(context)));
        return bridge->onBookOpen(JsonContainer::parseJson(bookDocument()));
    }

    // Sends the reader everything queued and stops the worker: afterwards
    // the inbox holds every send there will be.
    std::vector<std::string> drained()
    {
        bridge->prepareForShutdown();
        return inbox.pending();
    }

    int fontSize = 2;
    int maxFontSize = 100;
    psdkp::ToggleStatus glossa = psdkp::ToggleStatus::OFF;
    ReaderInbox inbox;
    ::testing::NiceMock<HostCallbacks> host;
    std::shared_ptr<AaMenuBridge> bridge;
};

const char* const kFontSize4 = R"([{"fontSize": {"index": 4, "value": 0}}])";

TEST_F(ChangeFlowTest, ScreenChangeGoesToTheReaderOnly)
{
    openBook();
    EXPECT_CALL(host, toUI(_, _)).Times(0);
    // The screens count font sizes from 1.
    bridge->changeSetting(static_cast<long long>(AaSettingType::FONT_SIZE), 5);
    EXPECT_EQ(canonical(kFontSize4), inbox.next());
    EXPECT_EQ(4, fontSize);

    // The value the screens already show writes nothing.
    EXPECT_CALL(*preset, SetFontSizeIndex(_)).Times(0);
    bridge->changeSetting(static_cast<long long>(AaSettingType::FONT_SIZE), 5);
    EXPECT_TRUE(drained().empty());
}

TEST_F(ChangeFlowTest, ReaderRequestGoesToTheScreensOnly)
{
    openBook();
    EXPECT_CALL(host, toUI("settings", canonical(R"({"active": {"fontSize": 5}, "enable": {}})")));
    bridge->onJavaFontSizeChangeRequest(4);
    EXPECT_EQ(4, fontSize);
    ::testing::Mock::VerifyAndClearExpectations(&host);

    // The same value again: the preset is asked for, not written.
    EXPECT_CALL(*manager, ActivePreset()).Times(1);
    EXPECT_CALL(*preset, SetFontSizeIndex(_)).Times(0);
    bridge->onJavaFontSizeChangeRequest(4);
    ::testing::Mock::VerifyAndClearExpectations(manager.get());
    ::testing::Mock::VerifyAndClearExpectations(preset.get());

    EXPECT_CALL(host, toUI("settings", canonical(R"({"active": {"glossa": 1}, "enable": {}})")));
    bridge->onJavaGlossaEnableRequest(true);
    EXPECT_EQ(psdkp::ToggleStatus::ON, glossa);
    EXPECT_TRUE(drained().empty());
}

TEST_F(ChangeFlowTest, PresetStoringAnotherValueShowsThatValueOnBothSides)
{
    openBook();
    maxFontSize = 3;
    EXPECT_CALL(host, toUI("settings", canonical(R"({"active": {"fontSize": 4}, "enable": {}})")));
    bridge->changeSetting(static_cast<long long>(AaSettingType::FONT_SIZE), 10);
    EXPECT_EQ(canonical(R"([{"fontSize": {"index": 3, "value": 0}}])"), inbox.next());
}

TEST_F(ChangeFlowTest, ReaderRequestThatFailsToWriteLeavesTheReaderCacheAsItWas)
{
    openBook();
    EXPECT_CALL(*preset, SetFontSizeIndex(4))
        .WillOnce(::testing::Throw(std::runtime_error("store is gone")))
        .WillOnce(Return(true));
    EXPECT_THROW(bridge->onJavaFontSizeChangeRequest(4), std::exception);
    // Still unknown to the reader, so the request writes again.
    bridge->onJavaFontSizeChangeRequest(4);
}

TEST_F(ChangeFlowTest, UnknownProgressNameIsLoggedAndIgnored)
{
    openBook({AaSettingType::READING_PROGRESS_MODE});
    LogCapture log;
    EXPECT_CALL(*manager, ActivePreset()).Times(0);
    EXPECT_CALL(*preset, SetReadingProgress(_)).Times(0);
    for (const char* name : {"", "Sideways"}) {
        bridge->onJavaReadingProgressChangeRequest(name);
    }
    const auto lines = log.linesOf("AaMenuBridge");
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("onJavaReadingProgressChangeRequest: unrecognized readingProgress string: Sideways", lines[1].message);
    EXPECT_EQ("ERROR", lines[1].severity);
    EXPECT_EQ(10, lines[1].level);
    ::testing::Mock::VerifyAndClearExpectations(manager.get());

    EXPECT_CALL(*preset, SetReadingProgress(psdkp::ReadingProgressModeType::TIME_LEFT)).WillOnce(Return(true));
    bridge->onJavaReadingProgressChangeRequest("TIME_LEFT_IN_BOOK");
}

TEST_F(ChangeFlowTest, SettingWithoutDescriptorThrowsBeforeTheLibrary)
{
    openBook();
    EXPECT_CALL(*manager, ActivePreset()).Times(0);
    EXPECT_THROW(bridge->changeSetting(static_cast<long long>(AaSettingType::BRIGHTNESS), 3), std::out_of_range);
    // Nothing was added for it: a notification of that type is skipped.
    ::testing::Mock::VerifyAndClearExpectations(manager.get());
    EXPECT_CALL(host, toUI(_, _)).Times(0);
    LogCapture log;
    bridge->OnAaSettingsChanged({AaSettingType::BRIGHTNESS});
    bridge->OnAaSettingsChanged({});
    EXPECT_EQ((std::vector<std::string>{"OnAaSettingsChanged: settings_list size is 1",
                                        "OnAaSettingsChanged: settings_list size is 0"}),
              log.messagesOf("AaMenuBridge"));
    EXPECT_TRUE(drained().empty());
}

TEST_F(ChangeFlowTest, NotificationWithoutBookResetsCachesAndTheNextOpenReports)
{
    openBook();
    bridge->onBookClosed();
    EXPECT_CALL(host, toUI(_, _)).Times(0);
    fontSize = 6;
    bridge->OnAaSettingsChanged({AaSettingType::FONT_SIZE});
    // Shown as unseen (index -1) and disabled.
    EXPECT_EQ(canonical(R"({"fontSize": 0, "glossa": 0})"), bridge->getData("active").toJson());
    EXPECT_EQ(canonical(R"({"fontSize": false, "glossa": true})"), bridge->getData("enable").toJson());

    // The same book again: its contexts are unchanged, yet the reader hears
    // of the font size.
    EXPECT_EQ(canonical(R"([{"fontSize": {"index": 6, "value": 0}}])"), reopenSameBook().toJson());
    EXPECT_TRUE(drained().empty());
}

TEST_F(ChangeFlowTest, BothPageMarginsInOneNotificationShowThePdfOne)
{
    using psdkp::PageMarginModeType;
    ON_CALL(*preset, PageMarginMode()).WillByDefault(Return(PageMarginModeType::NARROW));
    ON_CALL(*preset, PageMarginModePdf()).WillByDefault(Return(PageMarginModeType::NARROW));
    ON_CALL(*rules, AaSettingEnabled(AaSettingType::PAGE_MARGIN_MODE_PDF, _)).WillByDefault(Return(false));
    openBook({AaSettingType::PAGE_MARGIN_MODE, AaSettingType::PAGE_MARGIN_MODE_PDF});
    // The screens' start data records both enablements.
    bridge->getInitData();

    ON_CALL(*preset, PageMarginMode()).WillByDefault(Return(PageMarginModeType::NORMAL));
    ON_CALL(*preset, PageMarginModePdf()).WillByDefault(Return(PageMarginModeType::WIDE));
    ON_CALL(*rules, AaSettingEnabled(AaSettingType::PAGE_MARGIN_MODE, _)).WillByDefault(Return(false));
    ON_CALL(*rules, AaSettingEnabled(AaSettingType::PAGE_MARGIN_MODE_PDF, _)).WillByDefault(Return(true));
    const int wide = static_cast<int>(PageMarginModeType::WIDE);
    const int normal = static_cast<int>(PageMarginModeType::NORMAL);
    EXPECT_CALL(host, toUI("settings", canonical(R"({"active": {"pageMargin": )" + std::to_string(wide) +
                                                 R"(}, "enable": {"pageMargin": true}})")));
    bridge->OnAaSettingsChanged({AaSettingType::PAGE_MARGIN_MODE, AaSettingType::PAGE_MARGIN_MODE_PDF});
    // The reader gets both under its one key, the PDF one (the higher type)
    // first; its index counts the modes from 0.
    const std::string sent = inbox.next();
    JsonContainer report = JsonContainer::parseJson(sent);
    ASSERT_EQ(2u, report.size()) << sent;
    EXPECT_EQ(std::to_string(wide - 1), report[0u]["margin"]["index"].toJson()) << sent;
    EXPECT_EQ(std::to_string(normal - 1), report[1u]["margin"]["index"].toJson()) << sent;
}

TEST_F(ChangeFlowTest, FailureMidListStillSendsWhatCameBefore)
{
    openBook({AaSettingType::FONT_SIZE, AaSettingType::GLOSSA});
    fontSize = 7;
    EXPECT_CALL(*preset, Glossa()).WillRepeatedly(::testing::Throw(std::runtime_error("glossa store")));
    EXPECT_CALL(host, toUI("settings", canonical(R"({"active": {"fontSize": 8}, "enable": {}})")));
    EXPECT_THROW(bridge->OnAaSettingsChanged({AaSettingType::FONT_SIZE, AaSettingType::GLOSSA}), std::exception);
    EXPECT_EQ(canonical(R"([{"fontSize": {"index": 7, "value": 0}}])"), inbox.next());
}

TEST_F(ChangeFlowTest, QueuedValuesLeaveNewestPerTypeHighestTypeFirst)
{
    openBook();
    // Keep the worker in its first send while three more values queue.
    inbox.hold();
    fontSize = 1;
    bridge->OnAaSettingsChanged({AaSettingType::FONT_SIZE});
    inbox.awaitReceived(1);

    fontSize = 3;
    bridge->OnAaSettingsChanged({AaSettingType::FONT_SIZE});
    glossa = psdkp::ToggleStatus::ON;
    bridge->OnAaSettingsChanged({AaSettingType::GLOSSA});
    fontSize = 4;
    bridge->OnAaSettingsChanged({AaSettingType::FONT_SIZE});
    inbox.release();

    EXPECT_EQ(canonical(R"([{"fontSize": {"index": 1, "value": 0}}])"), inbox.next());
    // The first of these posts a flush, the other two ride with it; the
    // one flush sends them all.
    EXPECT_EQ(canonical(R"([{"glossa": true}, {"fontSize": {"index": 4, "value": 0}}])"), inbox.next());
    EXPECT_TRUE(drained().empty());
}

TEST_F(ChangeFlowTest, FailedSendIsLoggedAndTheWorkerGoesOn)
{
    openBook();
    LogCapture log;
    std::promise<void> failed;
    EXPECT_CALL(host, toReader(_))
        .WillOnce(Invoke([&failed](const std::string&) {
            failed.set_value();
            throw std::runtime_error("reader went away");
        }))
        .WillRepeatedly(Invoke([this](const std::string& p) { inbox.receive(p); }));
    fontSize = 3;
    bridge->OnAaSettingsChanged({AaSettingType::FONT_SIZE});
    // The second change must come after the failed send: two quick ones
    // travel together in one send.
    ASSERT_EQ(std::future_status::ready, failed.get_future().wait_for(kDeadline));
    fontSize = 4;
    bridge->OnAaSettingsChanged({AaSettingType::FONT_SIZE});
    EXPECT_EQ(canonical(kFontSize4), inbox.next());
    bool found = false;
    for (const auto& line : log.linesOf("AaMenuBridge")) {
        if (line.message == "Flush to the reader failed: reader went away") {
            found = true;
            EXPECT_EQ("ERROR", line.severity);
            EXPECT_EQ(10, line.level);
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(ChangeFlowTest, ShutdownSendsEverythingQueuedBeforeTheLibraryCloses)
{
    openBook();
    std::vector<std::string> sentBeforeClose;
    EXPECT_CALL(deleteManager, Call()).WillOnce(Invoke([&] { sentBeforeClose = inbox.pending(); }));
    fontSize = 4;
    bridge->OnAaSettingsChanged({AaSettingType::FONT_SIZE});
    bridge->prepareForShutdown();
    EXPECT_EQ(std::vector<std::string>{canonical(kFontSize4)}, sentBeforeClose);
}

TEST_F(ChangeFlowTest, ValueQueuedAfterShutdownIsLoggedAsDropped)
{
    openBook();
    bridge->prepareForShutdown();
    // A late book open opens the library again; its change cannot leave.
    openBook();
    fontSize = 4;
    bridge->OnAaSettingsChanged({AaSettingType::FONT_SIZE});
    EXPECT_CALL(host, toReader(_)).Times(0);
    LogCapture log;
    bridge.reset();
    std::vector<PagoraUtils::LogLine> dropped;
    for (const auto& line : log.linesOf("AaMenuBridge")) {
        if (line.message.rfind("Dropped setting for the reader: ", 0) == 0) {
            dropped.push_back(line);
        }
    }
    ASSERT_EQ(1u, dropped.size());
    EXPECT_EQ("Dropped setting for the reader: " + canonical(R"({"fontSize": {"index": 4, "value": 0}})"),
              dropped[0].message);
    EXPECT_EQ("WARN", dropped[0].severity);
    EXPECT_EQ(2, dropped[0].level);
}

TEST_F(ChangeFlowTest, BridgeDestroyedWhileASendBlocks)
{
    openBook();
    inbox.hold();
    fontSize = 3;
    bridge->OnAaSettingsChanged({AaSettingType::FONT_SIZE});
    inbox.awaitReceived(1);
    // Queued behind the blocked send: it is either sent before the
    // destructor stops the worker or dropped with a log line, never both.
    fontSize = 4;
    bridge->OnAaSettingsChanged({AaSettingType::FONT_SIZE});

    LogCapture log;
    std::shared_ptr<AaMenuBridge> last = std::move(bridge);
    std::thread destroyer([&last] { last.reset(); });
    inbox.release();
    destroyer.join();

    EXPECT_EQ(canonical(R"([{"fontSize": {"index": 3, "value": 0}}])"), inbox.next());
    int dropped = 0;
    for (const auto& line : log.linesOf("AaMenuBridge")) {
        dropped += line.message.rfind("Dropped setting for the reader: ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(1u, inbox.pending().size() + static_cast<size_t>(dropped));
}

struct StoiCase {
    const char* text;
    int expected;  // 1 allowed, 0 not allowed, -1 invalid_argument, -2 out_of_range
};

class JustificationTest : public ChangeFlowTest, public ::testing::WithParamInterface<StoiCase> {};

TEST_P(JustificationTest, TextIsReadAsStoiReadsIt)
{
    openBook();
    const StoiCase& c = GetParam();
    if (c.expected >= 0) {
        EXPECT_CALL(*manager, JustificationAllowedByRenderer(c.expected == 1));
        bridge->onJustificationEnableStateChange(c.text);
        return;
    }
    EXPECT_CALL(*manager, JustificationAllowedByRenderer(_)).Times(0);
    if (c.expected == -1) {
        EXPECT_THROW(bridge->onJustificationEnableStateChange(c.text), std::invalid_argument);
    } else {
        EXPECT_THROW(bridge->onJustificationEnableStateChange(c.text), std::out_of_range);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, JustificationTest,
                         ::testing::Values(StoiCase{"1", 1}, StoiCase{"0", 0}, StoiCase{"-0", 0}, StoiCase{" 7", 1},
                                           StoiCase{"abc", -1}, StoiCase{"99999999999", -2}));

TEST_F(ChangeFlowTest, FontUpdateFollowsTheLibraryAndTheBook)
{
    JsonContainer batch = JsonContainer::createJsonObject();
    // Before the library is open: nothing at all.
    EXPECT_CALL(*rules, RefreshUserFonts()).Times(0);
    bridge->updateSideloadableFontList(batch);
    ::testing::Mock::VerifyAndClearExpectations(rules.get());

    psdkp::FontInfo font;
    font.font_id = 12;
    font.display_name = "Mine";
    font.family_name = "MineFamily";
    ON_CALL(*rules, getFontOptions()).WillByDefault(Return(std::vector<psdkp::FontInfo>{font}));
    openBook();
    EXPECT_CALL(*rules, RefreshUserFonts()).Times(2);
    bridge->updateSideloadableFontList(batch);
    EXPECT_EQ(canonical(R"({"fonts": {"list": [{"id": 12, "type": 0, "display_name": "Mine",
                                                  "family_name": "MineFamily"}]}})"),
              batch.toJson());

    // Without a book: the batch stays as it is, and the same book reopened
    // makes a full update.
    bridge->onBookClosed();
    JsonContainer closedBatch = JsonContainer::createJsonObject();
    bridge->updateSideloadableFontList(closedBatch);
    EXPECT_EQ("{}", closedBatch.toJson());
    fontSize = 9;
    EXPECT_EQ(canonical(R"([{"fontSize": {"index": 9, "value": 0}}])"), reopenSameBook().toJson());
}

// Whether a book counts as open shows in the font update: with a book the
// list goes into the batch, without one it waits for the next open.
TEST_F(ChangeFlowTest, FailedOpenLeavesTheBookStateAsItWas)
{
    psdkp::FontInfo font;
    font.font_id = 12;
    font.display_name = "Mine";
    font.family_name = "MineFamily";
    ON_CALL(*rules, getFontOptions()).WillByDefault(Return(std::vector<psdkp::FontInfo>{font}));
    openBook();
    // Another book whose context the library cannot take.
    ON_CALL(*contexts, UserContext()).WillByDefault(Return(psdkp::UserContext{"reader-1", 1}));
    ON_CALL(*contexts, SetBookContext(_)).WillByDefault(::testing::Throw(std::runtime_error("store is gone")));
    const std::string otherBook = bookDocument("reader-1", "PDF");

    EXPECT_ANY_THROW(bridge->onBookOpen(JsonContainer::parseJson(otherBook)));
    JsonContainer openBatch = JsonContainer::createJsonObject();
    bridge->updateSideloadableFontList(openBatch);
    EXPECT_THAT(openBatch.toJson(), HasSubstr("MineFamily"));

    bridge->onBookClosed();
    EXPECT_ANY_THROW(bridge->onBookOpen(JsonContainer::parseJson(otherBook)));
    JsonContainer closedBatch = JsonContainer::createJsonObject();
    bridge->updateSideloadableFontList(closedBatch);
    EXPECT_EQ("{}", closedBatch.toJson());
}

TEST_F(ChangeFlowTest, PresetListIsSentOnlyWithABookThatShowsThemes)
{
    psdkp::ReadingPresetInfo info;
    info.id = 4;
    info.name = "Mine";
    info.type = psdkp::PresetType::USER_DEFINED;
    info.visible = true;
    ON_CALL(*manager, PresetInfoList()).WillByDefault(Return(std::vector<psdkp::ReadingPresetInfo>{info}));
    const std::string list = canonical(R"({"list": [{"id": 4, "name": "Mine", "type": 3, "visible": true,
                                                      "active": false}]})");

    openBook({AaSettingType::FONT_SIZE});
    LogCapture log;
    EXPECT_CALL(host, toUI(_, _)).Times(0);
    bridge->OnPresetsListChanged();
    bridge->OnPresetInfoChanged({1, 2});
    EXPECT_EQ((std::vector<std::string>{
                  "OnPresetsListChanged observer disabled because book type does not support themes or because of "
                  "book not open",
                  "OnPresetInfoChanged observer disabled because book type does not support themes or because of "
                  "book not open"}),
              log.messagesOf("AaMenuBridge"));
    ::testing::Mock::VerifyAndClearExpectations(&host);

    ON_CALL(*contexts, UserContext()).WillByDefault(Return(psdkp::UserContext{"reader-1", 1}));
    ON_CALL(*contexts, BookContext()).WillByDefault(Return(menutest::bookContext(6, 11)));
    openBook({AaSettingType::FONT_SIZE, AaSettingType::READING_PRESETS});
    log.clear();
    EXPECT_CALL(host, toUI("presets", list)).Times(2);
    bridge->OnPresetsListChanged();
    bridge->OnPresetInfoChanged({});
    EXPECT_EQ((std::vector<std::string>{
                  "OnPresetsListChanged: Aggregated setting change json, in: OnPresetsListChanged to  ui:" + list,
                  "OnPresetInfoChanged: Aggregated setting change json, in: OnPresetInfoChanged to  ui:" + list}),
              log.messagesOf("AaMenuBridge"));
}

TEST_F(ChangeFlowTest, PresetOperationsReachTheManagerWithLowIds)
{
    openBook();
    LogCapture log;
    const long long wide = (1LL << 32) + 5;
    EXPECT_CALL(*manager, RenamePreset(5, "Evening")).WillOnce(Return(true));
    bridge->updatePresetName(wide, "Evening");
    EXPECT_CALL(*manager, ShowPreset(5)).WillOnce(Return(true));
    EXPECT_CALL(*manager, HidePreset(_)).Times(0);
    bridge->changePresetVisibility(wide, true);
    ::testing::Mock::VerifyAndClearExpectations(manager.get());
    EXPECT_CALL(*manager, HidePreset(5)).WillOnce(Return(false));
    EXPECT_CALL(*manager, ShowPreset(_)).Times(0);
    bridge->changePresetVisibility(wide, false);
    EXPECT_CALL(*manager, UpdatePreset(7)).WillOnce(Return(true));
    bridge->updateExistingPreset(7);
    EXPECT_CALL(*manager, changePreset(8)).WillOnce(Return(true));
    bridge->changePreset(8);
    EXPECT_CALL(*manager, deletePreset(9)).WillOnce(Return(false));
    bridge->deletePreset(9);

    std::vector<std::string> calls;
    for (const auto& line : log.linesOf("ObjectWrapper")) {
        calls.push_back(line.message.substr(0, line.message.find(" Spent")));
    }
    EXPECT_THAT(calls, ::testing::ElementsAre(HasSubstr("PresetManager::RenamePreset(4294967301, Evening) Return 1"),
                                              HasSubstr("PresetManager::ShowPreset(4294967301) Return 1"),
                                              HasSubstr("PresetManager::HidePreset(4294967301) Return 0"),
                                              HasSubstr("PresetManager::updatePreset(7) Return 1"),
                                              HasSubstr("PresetManager::changePreset(8) Return 1"),
                                              HasSubstr("PresetManager::deletePreset(9) Return 0")));
}

TEST_F(ChangeFlowTest, SaveNewPresetAnswersTheActivePresetsId)
{
    openBook();
    EXPECT_CALL(*manager, SavePreset("Evening")).WillOnce(Return(true)).WillOnce(Return(false));
    ON_CALL(*preset, Id()).WillByDefault(Return(12));
    EXPECT_EQ(12, bridge->saveNewPreset("Evening"));
    // Refused: the preset that stayed active.
    ON_CALL(*preset, Id()).WillByDefault(Return(3));
    EXPECT_EQ(3, bridge->saveNewPreset("Evening"));
}

} // namespace
