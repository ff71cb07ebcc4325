#include "ReadingPresetModel.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace psdk {
namespace presets {
namespace {

using Type = AaSettingType;

// The held entry of `type` as "<value type> <number>", "empty" for an entry
// without an object, "none" without an entry.
std::string Held(const ReadingPresetModel& model, Type type)
{
    const auto found = model.values_.find(type);
    if (found == model.values_.end()) {
        return "none";
    }
    const IAaSettingData* data = found->second.get();
    if (data == nullptr) {
        return "empty";
    }
    std::ostringstream out;
    const auto as = [&](const char* name, auto sample) {
        using T = decltype(sample);
        if (const auto* held = dynamic_cast<const AaSettingData<T>*>(data)) {
            out << name << ' ';
            if constexpr (std::is_enum<T>::value) {
                out << static_cast<long long>(held->value_);
            } else {
                out << held->value_;
            }
        }
    };
    as("int", int());
    as("float", float());
    as("long long", (long long)0);
    as("column mode", ColumnCountModeType());
    as("justification", JustificationModeType());
    as("hint language", LanguageForHintsType());
    as("line spacing", LineSpacingModeType());
    as("page colour", PageColorModeType());
    as("margins", PageMarginModeType());
    as("orientation", PageOrientationModeType());
    as("progress", ReadingProgressModeType());
    as("ruler colour", ReadingRulerColorType());
    as("ruler style", ReadingRulerStyleType());
    as("toggle", ToggleStatus());
    return out.str();
}

TEST(ReadingPresetModelTest, StoredTextBecomesTheSettingsTypedValue)
{
    const struct {
        int type;
        const char* text;
        const char* held;
    } cases[] = {
        {5, "7", "int 7"},
        {5, "", "int 0"},
        {5, "12abc", "int 12"},
        {5, " 5", "int 5"},
        {5, "abc", "int 0"},
        {5, "99999999999", "int 2147483647"},
        {1, "-5", "int -5"},
        {2, "0.500000", "float 0.5"},
        {2, "", "float 0"},
        {8, "-1", "long long -1"},
        {8, "4294967297", "long long 4294967297"},
        {6, "2", "column mode 2"},
        {7, "3", "column mode 3"},
        {9, "7", "justification 7"},
        {10, "2", "hint language 2"},
        {11, "1", "line spacing 1"},
        {12, "9", "page colour 9"},
        {13, "3", "margins 3"},
        {14, "2", "margins 2"},
        {15, "5", "orientation 5"},
        {16, "2", "progress 2"},
        {17, "7", "ruler colour 7"},
        {18, "1", "ruler style 1"},
        {19, "1", "toggle 1"},
        {19, "2", "toggle 2"},
        {19, "ON", "toggle 0"},
        {37, "1", "toggle 1"},
        {43, "2", "toggle 2"},
        {0, "5", "none"},
        {44, "5", "none"},
        {-1, "5", "none"},
    };
    for (const auto& c : cases) {
        ReadingPresetModel model(1);
        const Type type = static_cast<Type>(c.type);
        model.SetValueFromText(type, c.text);
        EXPECT_EQ(c.held, Held(model, type)) << "type " << c.type << " text \"" << c.text << '"';
        EXPECT_LE(model.values_.size(), 1u);
    }
}

TEST(ReadingPresetModelTest, SettersLeaveAnEntryOfAnotherTypeOrWithoutObjectAlone)
{
    ReadingPresetModel model(1);
    model.values_[Type::FONT_SIZE] = std::make_shared<AaSettingData<float>>(2.5f);
    model.values_[Type::ANIMATION] = nullptr;
    const IAaSettingData* before = model.values_[Type::FONT_SIZE].get();

    model.SetValue<int>(Type::FONT_SIZE, 5);
    model.SetValueFromText(Type::FONT_SIZE, "5");
    model.SetValue(Type::ANIMATION, ToggleStatus::ON);
    model.SetValueFromText(Type::ANIMATION, "1");

    EXPECT_EQ("float 2.5", Held(model, Type::FONT_SIZE));
    EXPECT_EQ(before, model.values_[Type::FONT_SIZE].get());
    EXPECT_EQ("empty", Held(model, Type::ANIMATION));
}

TEST(ReadingPresetModelTest, SettersOverwriteInPlaceAndCopiesShareOnlyEntriesThatExisted)
{
    ReadingPresetModel source(4);
    source.name_ = "Custom";
    source.SetValue<int>(Type::FONT_SIZE, 2);
    const IAaSettingData* entry = source.values_[Type::FONT_SIZE].get();

    const ReadingPresetModel copy(source);
    EXPECT_EQ(4, copy.id_);
    EXPECT_EQ("Custom", copy.name_);

    source.SetValue<int>(Type::FONT_SIZE, 3);
    source.SetValue(Type::ANIMATION, ToggleStatus::ON);
    source.SetValueFromText(Type::FONT_SIZE, "4");

    EXPECT_EQ(entry, source.values_[Type::FONT_SIZE].get());
    EXPECT_EQ("int 4", Held(copy, Type::FONT_SIZE));
    EXPECT_EQ("none", Held(copy, Type::ANIMATION));
    EXPECT_EQ("toggle 1", Held(source, Type::ANIMATION));
}

// A record with every field set, its values for two shared settings and for
// all seven preset settings.
ReadingPresetModel FilledModel(int id)
{
    ReadingPresetModel model(id);
    model.name_ = "Mine";
    model.internal_name_ = "custom";
    model.preset_type_ = PresetType::USER_DEFINED;
    model.built_in_type_ = BuiltInType::COMPACT;
    model.active_ = true;
    model.visible_ = true;
    model.creation_time_ = 1700000000000LL;
    model.use_publisher_font_ = true;
    model.SetValue(Type::ANIMATION, ToggleStatus::OFF);
    model.SetValue(Type::PAGE_COLOR_MODE, PageColorModeType::SEPIA);
    model.SetValue<long long>(Type::FONT_ID, 77);
    model.SetValue<int>(Type::FONT_SIZE, 3);
    model.SetValue<int>(Type::FONT_BOLDNESS, 1);
    model.SetValue(Type::LINE_SPACING_MODE, LineSpacingModeType::WIDE);
    model.SetValue(Type::PAGE_MARGIN_MODE, PageMarginModeType::NARROW);
    model.SetValue(Type::PAGE_ORIENTATION_MODE, PageOrientationModeType::LANDSCAPE);
    model.SetValue(Type::JUSTIFICATION_MODE, JustificationModeType::JUSTIFIED);
    model.font_ids_["FONT_ID_ja"] = 12;
    return model;
}

void ExpectUnsetApartFromValues(const ReadingPresetModel& model, int id)
{
    EXPECT_EQ(id, model.id_);
    EXPECT_EQ("", model.name_);
    EXPECT_EQ("", model.internal_name_);
    EXPECT_EQ(PresetType::INVALID, model.preset_type_);
    EXPECT_EQ(BuiltInType::INVALID, model.built_in_type_);
    EXPECT_FALSE(model.active_);
    EXPECT_FALSE(model.visible_);
    EXPECT_EQ(-1, model.creation_time_);
    EXPECT_FALSE(model.use_publisher_font_);
    EXPECT_FALSE(model.font_ids_loaded_);
    EXPECT_TRUE(model.font_ids_.empty());
}

TEST(ReadingPresetModelTest, NewRecordHoldsOnlyItsId)
{
    const ReadingPresetModel model(-2000);
    ExpectUnsetApartFromValues(model, -2000);
    EXPECT_TRUE(model.values_.empty());
}

TEST(ReadingPresetModelTest, ResetsKeepTheIdAndPresetSettingsResetKeepsSharedValues)
{
    ReadingPresetModel model = FilledModel(9);
    model.font_ids_loaded_ = true;
    const IAaSettingData* animation = model.values_[Type::ANIMATION].get();
    const IAaSettingData* pageColor = model.values_[Type::PAGE_COLOR_MODE].get();

    model.ResetPresetSettings();
    ExpectUnsetApartFromValues(model, 9);
    ASSERT_EQ(2u, model.values_.size());
    EXPECT_EQ(animation, model.values_[Type::ANIMATION].get());
    EXPECT_EQ(pageColor, model.values_[Type::PAGE_COLOR_MODE].get());
    EXPECT_EQ("toggle 2", Held(model, Type::ANIMATION));

    ReadingPresetModel other = FilledModel(9);
    other.font_ids_loaded_ = true;
    other.Reset();
    ExpectUnsetApartFromValues(other, 9);
    EXPECT_TRUE(other.values_.empty());
}

TEST(ReadingPresetModelTest, MoveTakesEverythingAndRereadsFonts)
{
    ReadingPresetModel source = FilledModel(5);
    source.font_ids_loaded_ = true;
    const IAaSettingData* fontSize = source.values_[Type::FONT_SIZE].get();

    const ReadingPresetModel target(std::move(source));

    EXPECT_EQ(5, target.id_);
    EXPECT_EQ("Mine", target.name_);
    EXPECT_EQ("custom", target.internal_name_);
    EXPECT_EQ(PresetType::USER_DEFINED, target.preset_type_);
    EXPECT_EQ(BuiltInType::COMPACT, target.built_in_type_);
    EXPECT_TRUE(target.active_);
    EXPECT_TRUE(target.visible_);
    EXPECT_EQ(1700000000000LL, target.creation_time_);
    EXPECT_TRUE(target.use_publisher_font_);
    EXPECT_EQ(9u, target.values_.size());
    EXPECT_EQ(fontSize, target.values_.at(Type::FONT_SIZE).get());
    EXPECT_EQ((std::map<std::string, long long>{{"FONT_ID_ja", 12}}), target.font_ids_);
    EXPECT_FALSE(target.font_ids_loaded_);

    EXPECT_EQ("", source.name_);
    EXPECT_EQ("", source.internal_name_);
    EXPECT_TRUE(source.values_.empty());
    EXPECT_TRUE(source.font_ids_.empty());
}

TEST(ReadingPresetModelTest, PresetSettingsInLoadingOrder)
{
    EXPECT_EQ((std::vector<Type>{Type::FONT_ID, Type::FONT_SIZE, Type::FONT_BOLDNESS, Type::LINE_SPACING_MODE,
                                 Type::PAGE_MARGIN_MODE, Type::PAGE_ORIENTATION_MODE, Type::JUSTIFICATION_MODE}),
              ReadingPresetModel::PresetSettingTypes());
}

} // namespace
} // namespace presets
} // namespace psdk
