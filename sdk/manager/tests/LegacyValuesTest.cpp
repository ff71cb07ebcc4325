#include "migration/LegacyValues.h"
#include "migration/PropertiesFile.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace psdk {
namespace presets {
namespace {

TEST(LegacyProperties, LineRules)
{
    LibraryLog log;
    const PropertiesMap map = ParseProperties("  # c=d\n"
                                              "\t\n"
                                              "key = value\n"
                                              "a=b=c\n"
                                              "key=\n"
                                              "crlf=yes\r\n"
                                              "  lead=kept \n"
                                              "=empty key\n"
                                              "dup=first\n"
                                              "dup=second\n"
                                              "last=no line feed");
    const std::string printed = log.Take();
    const PropertiesMap expected = {
        {"key ", " value"}, {"crlf", "yes\r"}, {"lead", "kept "}, {"", "empty key"},
        {"dup", "second"},  {"last", "no line feed"},
    };
    EXPECT_EQ(map, expected);
    // "a=b=c" and "key=" each.
    std::size_t count = 0;
    for (std::size_t at = printed.find("The token size is not 2"); at != std::string::npos;
         at = printed.find("The token size is not 2", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 2u) << printed;
}

TEST(LegacyProperties, FileThatCannotBeReadGivesNothing)
{
    TestRoot root;
    const std::string path = root.path() + "/app.preferences";
    {
        std::ofstream file(path);
        file << "isEnabled=true\n";
    }
    EXPECT_EQ(ReadPropertiesFile(path).at("isEnabled"), "true");

    const std::string big = root.path() + "/big.preferences";
    {
        std::ofstream file(big);
        file << "isEnabled=true\n" << std::string(1024 * 1024, '#') << "\n";
    }
    LibraryLog log;
    EXPECT_TRUE(ReadPropertiesFile(big).empty());
    EXPECT_TRUE(ReadPropertiesFile(root.path()).empty());
    EXPECT_TRUE(ReadPropertiesFile(root.path() + "/absent").empty());
    const std::string printed = log.Take();
    EXPECT_TRUE(Contains(printed, "Unable to open file " + big));
    EXPECT_TRUE(Contains(printed, "Unable to open file " + root.path() + "/absent"));
}

TEST(LegacyValueConversions, Table)
{
    EXPECT_EQ(ToggleStatusFromText("true"), ToggleStatus::ON);
    EXPECT_EQ(ToggleStatusFromText("false"), ToggleStatus::OFF);
    EXPECT_EQ(ToggleStatusFromText("TRUE"), ToggleStatus::INVALID);
    EXPECT_EQ(LanguageForHintsFromTargetLang("zh"), LanguageForHintsType::CHINESE);
    EXPECT_EQ(LanguageForHintsFromTargetLang("de"), LanguageForHintsType::INVALID);

    EXPECT_EQ(LineSpacingModeFromLegacyIndex(0), LineSpacingModeType::NARROW);
    EXPECT_EQ(LineSpacingModeFromLegacyIndex(3), LineSpacingModeType::INVALID);
    EXPECT_EQ(PageMarginModeFromLegacyIndex(0), PageMarginModeType::WIDE);
    EXPECT_EQ(PageMarginModeFromLegacyIndex(2), PageMarginModeType::NARROW);
    EXPECT_EQ(PageOrientationModeFromLegacyIndex(1), PageOrientationModeType::LANDSCAPE);
    EXPECT_EQ(PageOrientationModeFromLegacyIndex(2), PageOrientationModeType::INVALID);
    EXPECT_EQ(PageOrientationModeFromLegacyIndex(-1), PageOrientationModeType::INVALID);
    EXPECT_EQ(JustificationModeFromLegacyIndex(1), JustificationModeType::JUSTIFIED);
    EXPECT_EQ(ReadingProgressModeFromLegacyIndex(3), ReadingProgressModeType::LOCATION);
    EXPECT_EQ(ReadingProgressModeFromLegacyIndex(4), ReadingProgressModeType::NONE);
    EXPECT_EQ(ReadingProgressModeFromLegacyIndex(-2147483647 - 1), ReadingProgressModeType::INVALID);

    EXPECT_EQ(PresetTypeFromLegacyName("themeBlue"), PresetType::USER_DEFINED);
    EXPECT_EQ(PresetTypeFromLegacyName("custom"), PresetType::CUSTOM);
    EXPECT_EQ(PresetTypeFromLegacyName("lowVision"), PresetType::BUILT_IN);
    EXPECT_EQ(PresetTypeFromLegacyName("Custom"), PresetType::INVALID);
    EXPECT_EQ(PresetTypeFromLegacyName("LARGE"), PresetType::INVALID);
    EXPECT_EQ(PresetTypeFromLegacyName("them"), PresetType::INVALID);
    EXPECT_EQ(BuiltInTypeFromLegacyName("lowVision"), BuiltInType::LOW_VISION);
    EXPECT_EQ(BuiltInTypeFromLegacyName("compact"), BuiltInType::COMPACT);
    EXPECT_EQ(BuiltInTypeFromLegacyName("custom"), BuiltInType::INVALID);
    EXPECT_EQ(BuiltInTypeFromLegacyName("themeLarge"), BuiltInType::INVALID);
}

} // namespace
} // namespace presets
} // namespace psdk
