#include "psdk/presets/ContextFactory.h"
#include "psdk/presets/ContextManager.h"

#include "ContextManagerImpl.h"
#include "DecimalCommaLocale.h"
#include "TestRoot.h"

#include "pndk/core/Logger.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace psdk {
namespace presets {
namespace {

using Records = std::map<std::pair<int, std::string>, std::string>;

// Every row of the context store, read with a connection of our own.
Records ReadRecords(const std::string& file)
{
    Records records;
    SQLite::Database database(file, SQLite::OPEN_READONLY, 5000);
    SQLite::Statement query(database, "SELECT ID, Key, Value FROM PSDKContexts");
    while (query.executeStep()) {
        records[{query.getColumn(0).getInt(), query.getColumn(1).getString()}] = query.getColumn(2).getString();
    }
    return records;
}

void Execute(const std::string& file, const std::string& sql)
{
    SQLite::Database database(file, SQLite::OPEN_READWRITE, 5000);
    database.exec(sql);
}

// Writes each notification it receives into a shared journal.
class JournalObserver : public ContextObserver {
public:
    JournalObserver(std::string name, std::vector<std::string>* journal) : name_(std::move(name)), journal_(journal)
    {
    }
    void OnDeviceContextChanged(const presets::DeviceContext&) override { Note("device"); }
    void OnUserContextChanged(const presets::UserContext&) override { Note("user"); }
    void OnBookContextChanged(const presets::BookContext&) override { Note("book"); }
    void OnViewContextChanged(const presets::ViewContext&) override { Note("view"); }
    void OnResetToDefaults() override { Note("reset"); }

private:
    void Note(const std::string& what) { journal_->push_back(name_ + ":" + what); }
    std::string name_;
    std::vector<std::string>* journal_;
};

class MockContextObserver : public ContextObserver {
public:
    MOCK_METHOD(void, OnDeviceContextChanged, (const presets::DeviceContext&), (override));
    MOCK_METHOD(void, OnUserContextChanged, (const presets::UserContext&), (override));
    MOCK_METHOD(void, OnBookContextChanged, (const presets::BookContext&), (override));
    MOCK_METHOD(void, OnViewContextChanged, (const presets::ViewContext&), (override));
    MOCK_METHOD(void, OnResetToDefaults, (), (override));
};

class ContextManagerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        ContextManager::DeleteInstance();
        pndk::core::Logger::SetLogLevel(saved_level_);
    }

    std::shared_ptr<ContextManager> Create(const UserContext& user = ContextFactory::DefaultUserContext(),
                                           const BookContext& book = ContextFactory::DefaultBookContext())
    {
        return ContextManager::CreateInstanceWithUserContext(ContextFactory::DefaultDeviceContext(), user, book,
                                                             ContextFactory::DefaultViewContext());
    }

    std::string StoreFile() const { return root_.CachePath() + "psdk-contexts.db"; }

    int saved_level_ = pndk::core::Logger::GetLogLevel();
    TestRoot root_;
};

TEST_F(ContextManagerTest, ValidityRules)
{
    auto manager = Create();
    EXPECT_FALSE(IsValid(DeviceContext()));
    EXPECT_FALSE(IsValid(UserContext()));
    EXPECT_FALSE(IsValid(BookContext()));
    EXPECT_FALSE(IsValid(ViewContext()));

    const std::pair<DeviceContext, bool> devices[] = {{{0, 300, 1.0f}, false}, {{3, 0, 0.0f}, true}, {{-2, 1, 1}, true}};
    for (const auto& device : devices) {
        manager->SetDeviceContext(device.first);
        EXPECT_EQ(manager->IsDeviceContextValid(), device.second) << device.first.device_type;
    }

    const std::pair<UserContext, bool> users[] = {
        {{"", 0}, false}, {{"", 1}, false}, {{"", 3}, true}, {{"id", 0}, false}, {{"id", 1}, true}, {{"id", 3}, true},
    };
    for (const auto& user : users) {
        SCOPED_TRACE("\"" + user.first.direct_id + "\"/" + std::to_string(user.first.user_type));
        const UserContext before = manager->UserContext();
        EXPECT_EQ(manager->SetUserContext(user.first), user.second);
        const UserContext held = manager->UserContext();
        const UserContext& expected = user.second ? user.first : before;
        EXPECT_EQ(held.direct_id, expected.direct_id);
        EXPECT_EQ(held.user_type, expected.user_type);
        EXPECT_TRUE(manager->IsUserContextValid());
    }

    const std::pair<BookContext, bool> books[] = {
        {{0, 11, "en", 0}, false}, {{1, 0, "en", 0}, false}, {{1, 11, "", 0}, false}, {{1, 11, "en", 0}, true},
    };
    for (const auto& book : books) {
        manager->SetBookContext(book.first);
        EXPECT_EQ(manager->IsBookContextValid(), book.second) << book.first.book_format_type;
    }

    const std::pair<ViewContext, bool> views[] = {
        {{-1, 1680, 1}, false}, {{1264, -1, 1}, false}, {{1264, 1680, 0}, false}, {{0, 0, 1}, true},
    };
    for (const auto& view : views) {
        manager->SetViewContext(view.first);
        EXPECT_EQ(manager->IsViewContextValid(), view.second) << view.first.view_width;
    }
}

TEST_F(ContextManagerTest, StoreHoldsEveryContextAfterDeleteInstance)
{
    auto manager = Create(UserContext{"reader-1", 1}, BookContext());
    EXPECT_EQ(pndk::core::Logger::GetLogLevel(), 0);
    manager->SetDeviceContext({3, 212, 1.5f});
    manager->SetUserContext({"reader-2", 5});
    manager->SetBookContext({6, 10, "zh-Hant", -1});
    manager->SetViewContext({1072, 1448, 3});
    ContextManager::DeleteInstance();
    EXPECT_EQ(ContextManager::GetInstance(), nullptr);

    const Records expected = {
        {{0, "device_type"}, "3"},          {{0, "display_dpi"}, "212"},
        {{0, "scale_factor"}, "1.500000"},  {{1, "book_format_type"}, "6"},
        {{1, "book_content_type"}, "10"},   {{1, "book_language"}, "zh-Hant"},
        {{1, "book_flags"}, "4294967295"},  {{2, "view_width"}, "1072"},
        {{2, "view_height"}, "1448"},       {{2, "orientation_mode"}, "3"},
        {{3, "direct_id"}, "reader-2"},     {{3, "user_type"}, "5"},
    };
    EXPECT_EQ(ReadRecords(StoreFile()), expected);
}

TEST_F(ContextManagerTest, ConstructionWritesNothing)
{
    Create(UserContext{"reader-1", 1});
    ContextManager::DeleteInstance();
    EXPECT_TRUE(ReadRecords(StoreFile()).empty());
}

TEST_F(ContextManagerTest, EqualBookWritesNothingButDeviceAlwaysWritesAll)
{
    const BookContext book{1, 11, "en", 0x18};
    Create(ContextFactory::DefaultUserContext(), BookContext())->SetBookContext(book);
    ContextManager::GetInstance()->SetDeviceContext(ContextFactory::DefaultDeviceContext());
    ContextManager::DeleteInstance();

    // Change the rows behind the library's back: what it does not write stays.
    Execute(StoreFile(), "UPDATE PSDKContexts SET Value = 'altered' WHERE ID = 1 AND Key = 'book_language'");
    Execute(StoreFile(), "UPDATE PSDKContexts SET Value = 'altered' WHERE ID = 0");

    std::vector<std::string> journal;
    auto manager = Create(ContextFactory::DefaultUserContext(), book);
    manager->AddObserver(std::make_shared<JournalObserver>("o", &journal));
    EXPECT_TRUE(manager->SetBookContext(book));
    EXPECT_TRUE(manager->SetBookContext({1, 11, "en", 0x08}));
    manager->SetDeviceContext(ContextFactory::DefaultDeviceContext());
    ContextManager::DeleteInstance();

    EXPECT_EQ(journal, (std::vector<std::string>{"o:book", "o:book", "o:device"}));
    const Records records = ReadRecords(StoreFile());
    EXPECT_EQ(records.at({1, "book_language"}), "altered");
    EXPECT_EQ(records.at({1, "book_flags"}), "8");
    EXPECT_EQ(records.at({0, "device_type"}), "3");
    EXPECT_EQ(records.at({0, "display_dpi"}), "300");
    EXPECT_EQ(records.at({0, "scale_factor"}), "1.000000");
}

TEST_F(ContextManagerTest, ScaleFactorIsStoredWithADecimalPointUnderAnyLocale)
{
    DecimalCommaLocale comma;
    ASSERT_TRUE(comma.Active()) << "localedef could not build " << DecimalCommaLocale::kName;
    auto manager = Create();
    manager->SetDeviceContext({3, 300, 1.0f});
    ContextManager::DeleteInstance();
    EXPECT_EQ(ReadRecords(StoreFile()).at({0, "scale_factor"}), "1.000000");
}

TEST_F(ContextManagerTest, ResetToDefaultsTellsEveryBookObserverBeforeAnyReset)
{
    auto manager = Create();
    manager->SetPresetThemesEnabled(true);
    auto first = std::make_shared<::testing::StrictMock<MockContextObserver>>();
    auto second = std::make_shared<::testing::StrictMock<MockContextObserver>>();
    manager->AddObserver(first);
    manager->AddObserver(second);
    {
        ::testing::InSequence order;
        EXPECT_CALL(*first, OnBookContextChanged(::testing::Field(&BookContext::book_format_type, 0)));
        EXPECT_CALL(*second, OnBookContextChanged(::testing::Field(&BookContext::book_format_type, 0)));
        EXPECT_CALL(*first, OnResetToDefaults());
        EXPECT_CALL(*second, OnResetToDefaults());
    }
    manager->ResetToDefaults();
    EXPECT_FALSE(manager->IsBookContextValid());
    EXPECT_TRUE(manager->IsDeviceContextValid());
    EXPECT_TRUE(manager->IsUserContextValid());
    EXPECT_TRUE(manager->IsViewContextValid());
    EXPECT_TRUE(manager->PresetThemesEnabled());
}

TEST_F(ContextManagerTest, InvalidUserBecomesTheGuestExceptOnDevicesZeroTwoAndFour)
{
    const std::pair<int, int> deviceToUserType[] = {{0, 0}, {1, 3}, {2, 0}, {3, 3}, {4, 0}, {5, 3}};
    for (const auto& expected : deviceToUserType) {
        SCOPED_TRACE(expected.first);
        auto manager = ContextManager::CreateInstanceWithUserContext({expected.first, 300, 1.0f}, {"kept", 0},
                                                                     ContextFactory::DefaultBookContext(),
                                                                     ContextFactory::DefaultViewContext());
        EXPECT_EQ(manager->UserContext().user_type, expected.second);
        EXPECT_EQ(manager->UserContext().direct_id, "kept");
        EXPECT_EQ(manager->IsUserContextValid(), expected.second == 3);
        ContextManager::DeleteInstance();
    }
}

TEST_F(ContextManagerTest, ObserverChangesDuringANotificationCountFromTheNextOne)
{
    std::vector<std::string> journal;
    auto manager = Create();

    // Removes itself, and adds a newcomer, on its first notification; holds
    // no reference of its own, so only the manager keeps it alive.
    class Leaver : public JournalObserver, public std::enable_shared_from_this<Leaver> {
    public:
        Leaver(ContextManager* manager, std::vector<std::string>* journal)
            : JournalObserver("leaver", journal), manager_(manager), journal_(journal)
        {
        }
        void OnDeviceContextChanged(const presets::DeviceContext& context) override
        {
            manager_->RemoveObserver(shared_from_this());
            manager_->AddObserver(std::make_shared<JournalObserver>("newcomer", journal_));
            JournalObserver::OnDeviceContextChanged(context);
        }

    private:
        ContextManager* manager_;
        std::vector<std::string>* journal_;
    };

    auto leaver = std::make_shared<Leaver>(manager.get(), &journal);
    std::weak_ptr<Leaver> watch = leaver;
    manager->AddObserver(leaver);
    manager->AddObserver(std::make_shared<JournalObserver>("stayer", &journal));
    leaver.reset();

    manager->SetDeviceContext(ContextFactory::DefaultDeviceContext());
    EXPECT_TRUE(watch.expired());
    manager->SetDeviceContext(ContextFactory::DefaultDeviceContext());
    EXPECT_EQ(journal, (std::vector<std::string>{"leaver:device", "stayer:device", "stayer:device",
                                                 "newcomer:device"}));
}

TEST_F(ContextManagerTest, ObserverListKeepsDuplicatesAndRemovesTheFirstMatch)
{
    std::vector<std::string> journal;
    auto manager = Create();
    auto a = std::make_shared<JournalObserver>("a", &journal);
    auto b = std::make_shared<JournalObserver>("b", &journal);
    manager->AddObserver(a);
    manager->AddObserver(b);
    manager->AddObserver(a);
    manager->AddObserver(nullptr);
    manager->RemoveObserver(nullptr);
    manager->RemoveObserver(std::make_shared<JournalObserver>("stranger", &journal));
    manager->SetViewContext(ContextFactory::DefaultViewContext());
    manager->RemoveObserver(a);
    manager->SetUserContext(ContextFactory::DefaultUserContext());
    EXPECT_EQ(journal, (std::vector<std::string>{"a:view", "b:view", "a:view", "b:user", "a:user"}));
}

TEST_F(ContextManagerTest, ExistingManagerTakesTheNewContextsButNotAnInvalidUser)
{
    std::vector<std::string> journal;
    auto manager = Create(UserContext{"reader-1", 1});
    manager->AddObserver(std::make_shared<JournalObserver>("o", &journal));
    auto again = ContextManager::CreateInstanceWithUserContext({4, 264, 2.0f}, {"", 1}, {6, 5, "de", 0},
                                                               {800, 600, 3});
    EXPECT_EQ(again, manager);
    EXPECT_EQ(journal, (std::vector<std::string>{"o:device", "o:book", "o:view"}));
    EXPECT_EQ(manager->DeviceContext().device_type, 4);
    EXPECT_EQ(manager->UserContext().direct_id, "reader-1");
    EXPECT_EQ(manager->BookContext().book_language, "de");
    EXPECT_EQ(manager->ViewContext().view_width, 800);

    journal.clear();
    ContextManager::CreateInstance({3, 300, 1.0f}, {1, 11, "en", 0}, {1264, 1680, 1});
    EXPECT_EQ(journal, (std::vector<std::string>{"o:device", "o:user", "o:book", "o:view"}));
    EXPECT_EQ(manager->UserContext().user_type, 3);
    EXPECT_EQ(manager->UserContext().direct_id, "");
}

TEST_F(ContextManagerTest, RetainedManagerWorksWithoutItsStoreAfterDeleteInstance)
{
    auto manager = Create();
    {
        LibraryLog log;
        EXPECT_FALSE(manager->SetUserContext({"", 1}));
        const std::string printed = log.Take();
        EXPECT_TRUE(Contains(printed, "ContextManagerImpl")) << printed;
        EXPECT_TRUE(Contains(printed, "Invalid User Context, returning without applying")) << printed;
    }
    ContextManager::DeleteInstance();
    EXPECT_EQ(ContextManager::GetInstance(), nullptr);
    {
        LibraryLog log;
        EXPECT_TRUE(manager->SetUserContext({"later", 1}));
        EXPECT_TRUE(manager->SetBookContext({6, 5, "fr", 0}));
        const std::string printed = log.Take();
        EXPECT_TRUE(Contains(printed, "Storage not available, updated user context not committed")) << printed;
    }
    EXPECT_EQ(manager->UserContext().direct_id, "later");
    EXPECT_TRUE(ReadRecords(StoreFile()).empty());
    {
        LibraryLog log;
        manager.reset();
        EXPECT_TRUE(Contains(log.Take(), "Destructor was hit!"));
    }

    // The next factory call builds a new manager on the store again.
    auto next = Create();
    next->SetUserContext({"again", 1});
    ContextManager::DeleteInstance();
    EXPECT_EQ(ReadRecords(StoreFile()).at({3, "direct_id"}), "again");
}

TEST_F(ContextManagerTest, CacheFolderAndThemesFlag)
{
    auto manager = Create();
    EXPECT_EQ(manager->CachePath(), root_.CachePath());
    EXPECT_FALSE(manager->PresetThemesEnabled());
    manager->SetPresetThemesEnabled(true);
    EXPECT_TRUE(manager->PresetThemesEnabled());
}

TEST(ContextManagerOpenTest, NoManagerWhenTheCacheFolderCannotBeMade)
{
    TestRoot root(false);
    EXPECT_THROW(ContextManager::CreateInstance(ContextFactory::DefaultDeviceContext(),
                                                ContextFactory::DefaultBookContext(),
                                                ContextFactory::DefaultViewContext()),
                 std::runtime_error);
    EXPECT_EQ(ContextManager::GetInstance(), nullptr);
    pndk::core::Logger::SetLogLevel(2);
}

TEST(ContextFactoryTest, Defaults)
{
    const DeviceContext device = ContextFactory::DefaultDeviceContext();
    EXPECT_EQ(device.device_type, 3);
    EXPECT_EQ(device.display_dpi, 300);
    EXPECT_FLOAT_EQ(device.scale_factor, 1.0f);
    const UserContext user = ContextFactory::DefaultUserContext();
    EXPECT_EQ(user.direct_id, "");
    EXPECT_EQ(user.user_type, 3);
    const BookContext book = ContextFactory::DefaultBookContext();
    EXPECT_EQ(book.book_format_type, 1);
    EXPECT_EQ(book.book_content_type, 11);
    EXPECT_EQ(book.book_language, "en");
    EXPECT_EQ(book.book_flags, 0);
    const ViewContext view = ContextFactory::DefaultViewContext();
    EXPECT_EQ(view.view_width, 1264);
    EXPECT_EQ(view.view_height, 1680);
    EXPECT_EQ(view.orientation_mode, 1);
}

} // namespace
} // namespace presets
} // namespace psdk
