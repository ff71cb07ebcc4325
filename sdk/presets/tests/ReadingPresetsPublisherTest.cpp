#include "ReadingPresetsPublisher.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace psdk {
namespace presets {
namespace {

using Type = AaSettingType;
using Log = std::vector<std::string>;

// Writes what it hears into a log shared with the other observers, as
// "<name> settings [5 6 13]", "<name> list" or "<name> info [1 2]". A test
// may hang work on the settings callback.
class RecordingObserver : public ReadingPresetsObserver {
public:
    RecordingObserver(std::string name, Log& log) : name_(std::move(name)), log_(log) {}

    void OnPresetsListChanged() override { log_.push_back(name_ + " list"); }
    void OnPresetInfoChanged(const std::vector<int>& presetIds) override
    {
        std::string line = name_ + " info [";
        for (std::size_t i = 0; i < presetIds.size(); ++i) {
            line += (i ? " " : "") + std::to_string(presetIds[i]);
        }
        log_.push_back(line + "]");
    }
    void OnAaSettingsChanged(const std::vector<AaSettingType>& types) override
    {
        std::string line = name_ + " settings [";
        for (std::size_t i = 0; i < types.size(); ++i) {
            line += (i ? " " : "") + std::to_string(static_cast<int>(types[i]));
        }
        log_.push_back(line + "]");
        if (onSettings) {
            onSettings(types);
        }
    }

    std::function<void(const std::vector<AaSettingType>&)> onSettings;

private:
    std::string name_;
    Log& log_;
};

class ReadingPresetsPublisherTest : public ::testing::Test {
protected:
    std::shared_ptr<RecordingObserver> Observer(const std::string& name)
    {
        return std::make_shared<RecordingObserver>(name, log_);
    }

    void Transaction(const std::vector<Type>& types)
    {
        publisher_.BeginTransaction();
        for (const Type type : types) {
            publisher_.NotifySettingChanged(type);
        }
        publisher_.EndTransaction();
    }

    ReadingPresetsPublisher publisher_;
    Log log_;
};

TEST_F(ReadingPresetsPublisherTest, SettingOutsideATransactionReachesEveryObserverAtOnce)
{
    publisher_.AddObserver(Observer("a"));
    publisher_.AddObserver(Observer("b"));
    publisher_.NotifySettingChanged(Type::FONT_SIZE);
    EXPECT_EQ((Log{"a settings [5]", "b settings [5]"}), log_);
}

TEST_F(ReadingPresetsPublisherTest, TransactionDeliversEachSettingOnceInAscendingOrder)
{
    publisher_.AddObserver(Observer("a"));
    publisher_.AddObserver(Observer("b"));
    publisher_.BeginTransaction();
    publisher_.NotifySettingChanged(Type::PAGE_MARGIN_MODE);
    publisher_.NotifySettingChanged(Type::FONT_SIZE);
    publisher_.NotifySettingChanged(Type::PAGE_MARGIN_MODE);
    publisher_.NotifySettingChanged(Type::COLUMN_COUNT_MODE_BOOKS);
    EXPECT_TRUE(log_.empty());
    publisher_.EndTransaction();
    EXPECT_EQ((Log{"a settings [5 6 13]", "b settings [5 6 13]"}), log_);

    // The transaction is over: the next setting goes out at once.
    publisher_.NotifySettingChanged(Type::ANIMATION);
    EXPECT_EQ("b settings [19]", log_.back());
}

TEST_F(ReadingPresetsPublisherTest, EmptyTransactionCallsNobody)
{
    publisher_.AddObserver(Observer("a"));
    Transaction({});
    EXPECT_TRUE(log_.empty());
}

TEST_F(ReadingPresetsPublisherTest, PresetNewsIgnoreTransactions)
{
    publisher_.AddObserver(Observer("a"));
    publisher_.AddObserver(Observer("b"));
    publisher_.BeginTransaction();
    publisher_.NotifySettingChanged(Type::FONT_SIZE);
    publisher_.NotifyPresetsListChanged();
    publisher_.NotifyPresetInfoChanged({-2000, 4});
    publisher_.EndTransaction();
    EXPECT_EQ((Log{"a list", "b list", "a info [-2000 4]", "b info [-2000 4]", "a settings [5]", "b settings [5]"}),
              log_);
}

TEST_F(ReadingPresetsPublisherTest, SecondBeginIsLoggedAndTheFirstEndDeliversEverything)
{
    publisher_.AddObserver(Observer("a"));
    LibraryLog captured;
    publisher_.BeginTransaction();
    publisher_.NotifySettingChanged(Type::PAGE_MARGIN_MODE);
    publisher_.BeginTransaction();
    publisher_.NotifySettingChanged(Type::FONT_SIZE);
    publisher_.EndTransaction();
    publisher_.EndTransaction();
    const std::string log = captured.Take();

    EXPECT_EQ((Log{"a settings [5 13]"}), log_);
    EXPECT_TRUE(Contains(log, "ReadingPresetsPublisher")) << log;
    EXPECT_TRUE(Contains(log, "Active transaction needs to end before starting a new one !")) << log;
    EXPECT_TRUE(Contains(log, "No active transaction !")) << log;
}

TEST_F(ReadingPresetsPublisherTest, EndWithoutBeginIsLoggedAndCallsNobody)
{
    publisher_.AddObserver(Observer("a"));
    LibraryLog captured;
    publisher_.EndTransaction();
    const std::string log = captured.Take();
    EXPECT_TRUE(log_.empty());
    EXPECT_TRUE(Contains(log, "No active transaction !")) << log;
    EXPECT_TRUE(Contains(log, "WARN")) << log;
}

TEST_F(ReadingPresetsPublisherTest, ObserverListKeepsDuplicatesAndRemovesOneEntryAtATime)
{
    const auto a = Observer("a");
    const auto b = Observer("b");
    publisher_.AddObserver(a);
    publisher_.AddObserver(nullptr);
    publisher_.AddObserver(b);
    publisher_.AddObserver(a);
    publisher_.NotifyPresetsListChanged();
    EXPECT_EQ((Log{"a list", "b list", "a list"}), log_);

    log_.clear();
    publisher_.RemoveObserver(a);
    publisher_.NotifyPresetsListChanged();
    EXPECT_EQ((Log{"b list", "a list"}), log_);

    log_.clear();
    publisher_.RemoveObserver(Observer("never added"));
    publisher_.RemoveObserver(nullptr);
    publisher_.NotifyPresetsListChanged();
    EXPECT_EQ((Log{"b list", "a list"}), log_);
}

TEST_F(ReadingPresetsPublisherTest, SettingAnnouncedFromACallbackReachesLaterObserversAndIsThenDropped)
{
    const auto a = Observer("a");
    // Announces a setting for every one it hears, while still reading its list.
    bool once = true;
    a->onSettings = [&](const std::vector<AaSettingType>& types) {
        for (const AaSettingType type : types) {
            if (once) {
                publisher_.NotifySettingChanged(Type::ANIMATION);
                publisher_.NotifySettingChanged(Type::BRIGHTNESS);
                publisher_.NotifySettingChanged(type);
            }
        }
        once = false;
    };
    publisher_.AddObserver(a);
    publisher_.AddObserver(Observer("b"));

    Transaction({Type::FONT_SIZE, Type::PAGE_MARGIN_MODE});
    EXPECT_EQ((Log{"a settings [5 13]", "b settings [1 5 13 19]"}), log_);

    log_.clear();
    Transaction({Type::FONT_ID});
    EXPECT_EQ((Log{"a settings [8]", "b settings [8]"}), log_);
}

TEST_F(ReadingPresetsPublisherTest, ThrowingObserverIsLoggedAndTheOthersStillHear)
{
    const auto a = Observer("a");
    int calls = 0;
    a->onSettings = [&](const std::vector<AaSettingType>&) {
        ++calls;
        if (calls == 1) {
            throw std::runtime_error("observer broke");
        }
        if (calls == 2) {
            throw 42;
        }
    };
    publisher_.AddObserver(a);
    publisher_.AddObserver(Observer("b"));

    LibraryLog captured;
    Transaction({Type::FONT_SIZE});
    publisher_.NotifySettingChanged(Type::CONTRAST);
    const std::string log = captured.Take();
    EXPECT_EQ((Log{"a settings [5]", "b settings [5]", "a settings [3]", "b settings [3]"}), log_);
    EXPECT_TRUE(Contains(log, "ReadingPresetsPublisher")) << log;
    EXPECT_TRUE(Contains(log, "ERROR")) << log;
    EXPECT_TRUE(Contains(log, "observer broke")) << log;
    EXPECT_TRUE(Contains(log, "unknown exception")) << log;

    // The transaction was closed despite the failure: the next one delivers.
    log_.clear();
    Transaction({Type::PAGE_COLOR_MODE, Type::ANIMATION});
    EXPECT_EQ((Log{"a settings [12 19]", "b settings [12 19]"}), log_);
}

TEST_F(ReadingPresetsPublisherTest, ObserverMayChangeTheListFromItsCallback)
{
    auto a = Observer("a");
    const auto c = Observer("c");
    std::weak_ptr<RecordingObserver> weakA = a;
    a->onSettings = [&](const std::vector<AaSettingType>&) {
        // Removes itself (the test holds no other reference by then) and
        // registers a newcomer, which hears only later deliveries.
        publisher_.RemoveObserver(weakA.lock());
        publisher_.AddObserver(c);
    };
    publisher_.AddObserver(a);
    publisher_.AddObserver(Observer("b"));
    a.reset();

    publisher_.NotifySettingChanged(Type::FONT_SIZE);
    EXPECT_EQ((Log{"a settings [5]", "b settings [5]"}), log_);
    EXPECT_TRUE(weakA.expired());

    log_.clear();
    publisher_.NotifySettingChanged(Type::CONTRAST);
    EXPECT_EQ((Log{"b settings [3]", "c settings [3]"}), log_);
}

TEST_F(ReadingPresetsPublisherTest, ObserverEndingTheTransactionItselfLeavesNoEmptyDelivery)
{
    const auto a = Observer("a");
    bool once = true;
    a->onSettings = [&](const std::vector<AaSettingType>&) {
        if (once) {
            once = false;
            publisher_.EndTransaction();
        }
    };
    publisher_.AddObserver(a);
    publisher_.AddObserver(Observer("b"));
    Transaction({Type::FONT_SIZE});
    // The inner end delivered to both; the outer one had nothing left.
    EXPECT_EQ((Log{"a settings [5]", "a settings [5]", "b settings [5]"}), log_);
}

} // namespace
} // namespace presets
} // namespace psdk
