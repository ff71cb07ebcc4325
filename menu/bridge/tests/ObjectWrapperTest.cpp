#include "aaMenuApp/ObjectWrapper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "LogCapture.h"
#include "aaMenuApp/testing/PresetsLibraryMocks.h"

namespace aaMenuApp {
class AaMenuBridge;
}

namespace {

using aaMenuApp::ObjectWrapper;
using aaMenuApp::testing::MockContextManager;
using aaMenuApp::testing::MockReadingPreset;
using aaMenuApp::testing::MockReadingPresetsManager;
using psdk::presets::AaSettingType;
using psdk::presets::ReadingPreset;
using psdk::presets::ReadingPresetsManager;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::StrictMock;

const std::string kEsc = "\x1b";

template <typename T>
std::string printed(T value)
{
    std::stringstream stream;
    aaMenuApp::printParam(stream, value);
    return stream.str();
}

template <typename... Args>
std::string listed(Args&&... args)
{
    std::stringstream stream;
    aaMenuApp::formatParams(stream, std::forward<Args>(args)...);
    return stream.str();
}

std::shared_ptr<MockReadingPreset> presetNamed(int id, const std::string& name)
{
    auto preset = std::make_shared<NiceMock<MockReadingPreset>>();
    ON_CALL(*preset, Id()).WillByDefault(Return(id));
    ON_CALL(*preset, Name()).WillByDefault(Return(name));
    return preset;
}

// A call line with any duration: the colour part and the milliseconds vary.
::testing::Matcher<const std::string&> callLine(const std::string& body)
{
    std::string escaped;
    for (char c : body) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) {
            escaped += '\\';
        }
        escaped += c;
    }
    return ::testing::MatchesRegex("\x1b\\[37m" + escaped + "( \x1b\\[30;4[13]m)? Spent -?[0-9]+ ms\x1b\\[0m");
}

template <typename T>
ObjectWrapper<T> wrapperOn(std::shared_ptr<T> object, const std::string& name, bool logEachCall)
{
    ObjectWrapper<T> wrapper;
    wrapper.name = name;
    wrapper.object = std::move(object);
    wrapper.logEachCall = logEachCall;
    return wrapper;
}

struct DurationCase {
    double seconds;
    std::string expected;
};

TEST(ObjectWrapperLogInvoke, MillisecondsAndColourByDuration)
{
    const std::vector<DurationCase> cases = {
        {0.0059, kEsc + "[37m Spent 5 ms" + kEsc + "[0m"},
        {0.006, kEsc + "[37m " + kEsc + "[30;43m Spent 6 ms" + kEsc + "[0m"},
        {0.100, kEsc + "[37m " + kEsc + "[30;43m Spent 100 ms" + kEsc + "[0m"},
        {0.101, kEsc + "[37m " + kEsc + "[30;41m Spent 101 ms" + kEsc + "[0m"},
        {-0.0059, kEsc + "[37m Spent -5 ms" + kEsc + "[0m"},
        {-0.5, kEsc + "[37m Spent -500 ms" + kEsc + "[0m"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        ObjectWrapper<ReadingPreset> wrapper;
        wrapper.logInvoke(std::chrono::duration<double>(c.seconds));
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u) << c.seconds;
        EXPECT_EQ(lines[0].message, c.expected) << c.seconds;
        EXPECT_EQ(lines[0].severity, "INFO");
        EXPECT_EQ(lines[0].tag, "ObjectWrapper");
        EXPECT_EQ(lines[0].level, 2);
    }
}

namespace psdkp = psdk::presets;

TEST(ObjectWrapperPrinting, EveryRule)
{
    struct Case {
        std::string printed;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {printed(std::shared_ptr<ReadingPreset>(presetNamed(3, "My theme"))), "ReadingPreset(3,My theme)"},
        {printed(std::shared_ptr<ReadingPreset>()), "ReadingPreset(null)"},
        {printed(std::vector<psdkp::ReadingPresetInfo>(2)), "ReadingPresetList.size(2)"},
        {printed(std::vector<psdkp::FontInfo>(3)), "FontInfoList.size(3)"},
        {printed(AaSettingType::INVALID), "INVALID"},
        {printed(AaSettingType::FONT_SIZE), "FONT_SIZE"},
        {printed(AaSettingType::GLOSSA), "GLOSSA"},
        {printed(static_cast<AaSettingType>(44)), ""},
        {printed(static_cast<AaSettingType>(-1)), ""},
        {printed(true), "1"},
        {printed(false), "0"},
        {printed(9.5f), "9.5"},
        {printed(12.0f), "12"},
        {printed(-7), "-7"},
        {printed(4294967303LL), "4294967303"},
        {printed(psdkp::ToggleStatus::OFF), "2"},
        {printed(psdkp::PageOrientationModeType::LANDSCAPE), "3"},
        {printed(psdkp::ReadingProgressModeType::NONE), "5"},
        {printed(std::string("My \"theme\"")), "My \"theme\""},
        {printed(psdkp::BookContext{}), "<N4psdk7presets11BookContextE>"},
        {printed(psdkp::UserContext{"u1", 1}), "<N4psdk7presets11UserContextE>"},
        {printed(psdkp::PageMargin{}), "<N4psdk7presets10PageMarginE>"},
        {printed(std::vector<AaSettingType>{AaSettingType::FONT_SIZE}), "<St6vectorIN4psdk7presets13AaSettingTypeESaIS2_EE>"},
        {printed(std::vector<float>{1.0f}), "<St6vectorIfSaIfEE>"},
        {printed(std::shared_ptr<psdkp::AaSettingsConfiguration>()),
         "<St10shared_ptrIN4psdk7presets23AaSettingsConfigurationEE>"},
        {printed(std::unordered_map<psdkp::ReadingProgressModeType, bool>()),
         "<St13unordered_mapIN4psdk7presets23ReadingProgressModeTypeEbSt4hashIS2_ESt8equal_toIS2_ESaISt4pairIKS2_"
         "bEEE>"},
        {printed(std::shared_ptr<aaMenuApp::AaMenuBridge>()), "<St10shared_ptrIN9aaMenuApp12AaMenuBridgeEE>"},
        {listed(), "()"},
        {listed(std::string()), "()"},
        {listed(4, std::string("name")), "(4, name)"},
        {listed(static_cast<AaSettingType>(44), std::shared_ptr<ReadingPreset>(presetNamed(3, "My theme"))),
         "(, ReadingPreset(3,My theme))"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].printed, cases[i].expected) << "case " << i;
    }
}

class ObjectWrapperCall : public ::testing::Test {
protected:
    LogCapture log;
};

TEST_F(ObjectWrapperCall, LinesOfSuccessfulCallsShowArgumentsAsPassedAndTheResult)
{
    auto manager = std::make_shared<StrictMock<MockReadingPresetsManager>>();
    auto wrapper = wrapperOn<ReadingPresetsManager>(manager, "PresetManager", true);
    auto preset = presetNamed(3, "My theme");
    // A 64-bit id reaches an int parameter as an ordinary call converts it;
    // the line shows it whole. An int reaches a bool parameter likewise.
    const long long id = 4294967303LL;
    EXPECT_CALL(*manager, ShowPreset(7)).WillOnce(Return(true));
    EXPECT_CALL(*manager, JustificationAllowedByRenderer(true));
    EXPECT_CALL(*manager, ActivePreset()).WillOnce(Return(preset));
    EXPECT_CALL(*manager, PresetInfoList()).WillOnce(Return(std::vector<psdkp::ReadingPresetInfo>(4)));

    EXPECT_TRUE(wrapper.invoke("ShowPreset", &ReadingPresetsManager::ShowPreset, id));
    wrapper.invoke("JustificationAllowedByRenderer", &ReadingPresetsManager::JustificationAllowedByRenderer, 1);
    EXPECT_EQ(wrapper.invoke("ActivePreset", &ReadingPresetsManager::ActivePreset), preset);
    EXPECT_EQ(wrapper.invoke("PresetInfoList", &ReadingPresetsManager::PresetInfoList).size(), 4u);

    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_THAT(lines[0].message, callLine("PresetManager::ShowPreset(4294967303) Return 1"));
    EXPECT_THAT(lines[1].message, callLine("PresetManager::JustificationAllowedByRenderer(1) Return Void"));
    EXPECT_THAT(lines[2].message, callLine("PresetManager::ActivePreset() Return ReadingPreset(3,My theme)"));
    EXPECT_THAT(lines[3].message, callLine("PresetManager::PresetInfoList() Return ReadingPresetList.size(4)"));
    for (const auto& line : lines) {
        EXPECT_EQ(line.severity, "INFO");
        EXPECT_EQ(line.tag, "ObjectWrapper");
        EXPECT_EQ(line.level, 2);
    }
}

TEST_F(ObjectWrapperCall, ConstantOperationsAndContextArguments)
{
    auto contexts = std::make_shared<StrictMock<MockContextManager>>();
    auto wrapper = wrapperOn<psdkp::ContextManager>(contexts, "ContextManager", true);
    EXPECT_CALL(*contexts, UserContext()).WillOnce(Return(psdkp::UserContext{"u1", 1}));
    EXPECT_CALL(*contexts, SetBookContext(::testing::_)).WillOnce(Return(true));

    EXPECT_EQ(wrapper.invoke("UserContext", &psdkp::ContextManager::UserContext).direct_id, "u1");
    EXPECT_TRUE(wrapper.invoke("SetBookContext", &psdkp::ContextManager::SetBookContext, psdkp::BookContext{6, 1, "de", 8}));

    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0].message, callLine("ContextManager::UserContext() Return <N4psdk7presets11UserContextE>"));
    EXPECT_THAT(lines[1].message, callLine("ContextManager::SetBookContext(<N4psdk7presets11BookContextE>) Return 1"));
}

TEST_F(ObjectWrapperCall, SwitchOffWritesNothingForSuccess)
{
    auto preset = presetNamed(1, "Custom");
    auto wrapper = wrapperOn<ReadingPreset>(preset, "ReadingPreset", false);
    EXPECT_CALL(*preset, SetFontSizeIndex(4)).WillOnce(Return(true));
    EXPECT_TRUE(wrapper.invoke("SetFontSizeIndex", &ReadingPreset::SetFontSizeIndex, 4));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ObjectWrapperCall, FailureWritesOneErrorLineAndThrowsPlainException)
{
    for (bool logEachCall : {false, true}) {
        log.clear();
        auto manager = std::make_shared<StrictMock<MockReadingPresetsManager>>();
        auto wrapper = wrapperOn<ReadingPresetsManager>(manager, "PresetManager", logEachCall);
        EXPECT_CALL(*manager, deletePreset(4)).WillOnce(::testing::Throw(std::runtime_error("store closed")));

        bool caught = false;
        try {
            wrapper.invoke("deletePreset", &ReadingPresetsManager::deletePreset, 4);
        } catch (const std::exception& error) {
            caught = true;
            EXPECT_TRUE(typeid(error) == typeid(std::exception)) << typeid(error).name();
        }
        EXPECT_TRUE(caught);

        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u) << logEachCall;
        EXPECT_EQ(lines[0].message, "FATAL: exception throw from PresetManager::deletePreset(4) error:store closed");
        EXPECT_EQ(lines[0].severity, "ERROR");
        EXPECT_EQ(lines[0].tag, "ObjectWrapper");
        EXPECT_EQ(lines[0].level, 10);
        // The wrapper stays usable as it was.
        EXPECT_EQ(wrapper.name, "PresetManager");
        EXPECT_EQ(wrapper.object, manager);
        EXPECT_EQ(wrapper.logEachCall, logEachCall);
    }
}

TEST_F(ObjectWrapperCall, OtherExceptionTypesPassUnchangedWithoutLine)
{
    auto manager = std::make_shared<StrictMock<MockReadingPresetsManager>>();
    auto wrapper = wrapperOn<ReadingPresetsManager>(manager, "PresetManager", true);
    EXPECT_CALL(*manager, HidePreset(2)).WillOnce(::testing::Throw(42));
    EXPECT_THROW(wrapper.invoke("HidePreset", &ReadingPresetsManager::HidePreset, 2), int);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ObjectWrapperCall, FailureWhileComposingTheCallLineIsReportedLikeAFailedCall)
{
    auto manager = std::make_shared<StrictMock<MockReadingPresetsManager>>();
    auto preset = std::make_shared<NiceMock<MockReadingPreset>>();
    ON_CALL(*preset, Id()).WillByDefault(Return(5));
    ON_CALL(*preset, Name()).WillByDefault(::testing::Throw(std::runtime_error("preset released")));
    auto wrapper = wrapperOn<ReadingPresetsManager>(manager, "PresetManager", true);
    EXPECT_CALL(*manager, ActivePreset()).WillOnce(Return(preset));

    EXPECT_THROW(wrapper.invoke("ActivePreset", &ReadingPresetsManager::ActivePreset), std::exception);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "FATAL: exception throw from PresetManager::ActivePreset() error:preset released");
    EXPECT_EQ(lines[0].level, 10);
}

TEST_F(ObjectWrapperCall, NestedCallThroughTheSameWrapperLogsFirstAndTheOuterLineStaysWhole)
{
    auto preset = presetNamed(1, "Custom");
    auto wrapper = wrapperOn<ReadingPreset>(preset, "ReadingPreset", true);
    EXPECT_CALL(*preset, FontSizeIndex()).WillOnce(Return(4));
    // As the library's observers do: the setter calls back into the menu,
    // which reads through the same wrapper before the setter returns.
    EXPECT_CALL(*preset, SetFontSizeIndex(4)).WillOnce([&wrapper](int) {
        wrapper.invoke("FontSizeIndex", &ReadingPreset::FontSizeIndex);
        return true;
    });

    EXPECT_TRUE(wrapper.invoke("SetFontSizeIndex", &ReadingPreset::SetFontSizeIndex, 4));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0].message, callLine("ReadingPreset::FontSizeIndex() Return 4"));
    EXPECT_THAT(lines[1].message, callLine("ReadingPreset::SetFontSizeIndex(4) Return 1"));
}

TEST_F(ObjectWrapperCall, ObjectReplacedDuringItsOwnCallLivesUntilTheCallReturns)
{
    // Only the wrapper holds Standard, as when the library has let go of a
    // preset it replaced.
    auto wrapper = wrapperOn<ReadingPreset>(presetNamed(0, "Standard"), "ReadingPreset", true);
    auto* standard = static_cast<MockReadingPreset*>(wrapper.object.get());
    std::weak_ptr<ReadingPreset> standardAlive = wrapper.object;
    auto custom = presetNamed(1, "Custom");
    // A nested notification asks for the active preset again, which puts
    // Custom in the wrapper while Standard's setter is still running.
    EXPECT_CALL(*standard, SetFontSizeIndex(6)).WillOnce([&wrapper, &custom, &standardAlive](int) {
        wrapper.object = custom;
        EXPECT_FALSE(standardAlive.expired());
        return true;
    });

    EXPECT_TRUE(wrapper.invoke("SetFontSizeIndex", &ReadingPreset::SetFontSizeIndex, 6));
    EXPECT_TRUE(standardAlive.expired());
    EXPECT_EQ(wrapper.object, custom);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0].message, callLine("ReadingPreset::SetFontSizeIndex(6) Return 1"));
}

TEST_F(ObjectWrapperCall, EmptyWrapperDereferencesNothing)
{
    ObjectWrapper<ReadingPresetsManager> wrapper;
    EXPECT_EQ(wrapper.name, "UNKNOWN");
    EXPECT_FALSE(wrapper.logEachCall);
    wrapper.name = "PresetManager";

    bool caught = false;
    try {
        wrapper.invoke("RenamePreset", &ReadingPresetsManager::RenamePreset, 9LL, std::string("Night"));
    } catch (const std::exception& error) {
        caught = true;
        EXPECT_TRUE(typeid(error) == typeid(std::exception));
    }
    EXPECT_TRUE(caught);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message,
              "FATAL: exception throw from PresetManager::RenamePreset(9, Night) error:no presets-library object");
    EXPECT_EQ(lines[0].level, 10);
}

TEST_F(ObjectWrapperCall, CopySharesObjectNameAndSwitchButNotTheStream)
{
    auto preset = presetNamed(1, "Custom");
    auto wrapper = wrapperOn<ReadingPreset>(preset, "ReadingPreset", true);
    EXPECT_CALL(*preset, Hyphenation()).WillOnce(Return(psdkp::ToggleStatus::ON));
    wrapper.invoke("Hyphenation", &ReadingPreset::Hyphenation);
    ASSERT_FALSE(wrapper.logStream.str().empty());

    ObjectWrapper<ReadingPreset> copy(wrapper);
    EXPECT_EQ(copy.name, "ReadingPreset");
    EXPECT_EQ(copy.object, wrapper.object);
    EXPECT_TRUE(copy.logEachCall);
    log.clear();
    copy.logInvoke(std::chrono::duration<double>(0.001));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, kEsc + "[37m Spent 1 ms" + kEsc + "[0m");
}

} // namespace
