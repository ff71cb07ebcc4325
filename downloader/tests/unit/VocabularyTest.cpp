#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "cdm/ContentStatusEnum.h"
#include "cdm/GroupStatusEnum.h"
#include "pncdm/AssetRequirementEnum.h"
#include "pncdm/AssetTypeEnum.h"

namespace {

// Every row one way and back: the name finds the value and the value the
// name, and nothing but the rows is in either table.
template <typename Enum>
void ExpectRoundTrip(const std::vector<std::pair<int, std::string>>& rows,
                     const std::map<std::string, Enum>& byName, const std::map<Enum, std::string>& names) {
    ASSERT_EQ(byName.size(), rows.size());
    ASSERT_EQ(names.size(), rows.size());
    for (const auto& row : rows) {
        const Enum value = static_cast<Enum>(row.first);
        ASSERT_EQ(byName.count(row.second), 1u) << row.second;
        EXPECT_EQ(static_cast<int>(byName.at(row.second)), row.first) << row.second;
        ASSERT_EQ(names.count(value), 1u) << row.first;
        EXPECT_EQ(names.at(value), row.second) << row.first;
    }
}

TEST(VocabularyTest, AssetTypeRoundTrip) {
    const std::vector<std::pair<int, std::string>> rows{
        {0, "PAGORA_USER_ANOT"}, {1, "DRM_VOUCHER"},   {2, "PAGORA_MAIN_IMG"},        {3, "PAGORA_MAIN_BASE"},
        {4, "MANIFEST"},         {5, "UNKNOWN_ASSET"}, {6, "PAGORA_MAIN_ATTACHABLE"}, {7, "PAGORA_MAIN_METADATA"},
    };
    ExpectRoundTrip(rows, pncdm::AssetTypeByName(), pncdm::AssetTypeNames());
    EXPECT_EQ(pncdm::AssetTypeByName().count("PDF"), 0u);
    EXPECT_EQ(pncdm::AssetTypeByName().count("drm_voucher"), 0u);
    EXPECT_EQ(sizeof(pncdm::AssetTypeEnum), 1u);
}

TEST(VocabularyTest, AssetRequirementRoundTrip) {
    const std::vector<std::pair<int, std::string>> rows{
        {0, "Required"}, {1, "Optional"}, {2, "Preferred"}, {3, "Deferred"},
    };
    ExpectRoundTrip(rows, pncdm::AssetRequirementByName(), pncdm::AssetRequirementNames());
    EXPECT_EQ(pncdm::AssetRequirementByName().count("required"), 0u);
    EXPECT_EQ(pncdm::AssetRequirementByName().count(""), 0u);
    // 4 (every group) and 5 are values without a name.
    EXPECT_EQ(pncdm::AssetRequirementNames().count(static_cast<pncdm::AssetRequirementEnum>(4)), 0u);
    EXPECT_EQ(pncdm::AssetRequirementNames().count(static_cast<pncdm::AssetRequirementEnum>(5)), 0u);
    EXPECT_EQ(sizeof(pncdm::AssetRequirementEnum), 1u);
}

TEST(VocabularyTest, GroupStatusNames) {
    const std::vector<std::pair<int, std::string>> rows{
        {0, "CANCEL"}, {1, "QUEUED"}, {2, "DOWNLOADING"}, {3, "SUCCEEDED"}, {4, "PAUSED"}, {5, "ERROR"},
    };
    const auto& names = cdm::GroupStatusNames();
    ASSERT_EQ(names.size(), rows.size());
    for (const auto& row : rows) {
        auto found = names.find(static_cast<cdm::GroupStatusEnum>(row.first));
        ASSERT_NE(found, names.end()) << row.first;
        EXPECT_EQ(found->second, row.second);
    }
    EXPECT_EQ(sizeof(cdm::GroupStatusEnum), 1u);
}

TEST(VocabularyTest, ContentStatusRoundTripAndFinalRule) {
    struct Row {
        int value;
        std::string name;
        bool final;
    };
    const std::vector<Row> rows{
        {4, "QUEUED", false},
        {5, "DOWNLOADING", false},
        {6, "PAUSED", false},
        {8, "SUCCEEDED", true},
        {9, "CANCEL", true},
        {50, "DOWNLOADING_OPENABLE", false},
        {51, "SUCCEEDED_INCOMPLETE", false},
        {52, "PAUSED_OPENABLE", false},
        {53, "ERROR", true},
        {54, "ERROR_OPENABLE", true},
        {55, "ERROR_SUCCEEDED_INCOMPLETE", true},
    };
    std::vector<std::pair<int, std::string>> names;
    std::set<int> finals;
    for (const auto& row : rows) {
        names.emplace_back(row.value, row.name);
        if (row.final) {
            finals.insert(row.value);
        }
        EXPECT_EQ(cdm::IsFinalContentStatus(static_cast<cdm::ContentStatusEnum>(row.value)), row.final) << row.name;
    }
    ExpectRoundTrip(names, cdm::ContentStatusByName(), cdm::ContentStatusNames());
    EXPECT_EQ(cdm::ContentStatusNames().count(static_cast<cdm::ContentStatusEnum>(7)), 0u);

    // Every value outside the five final ones, named or not, is not final.
    for (int value = 0; value <= 255; ++value) {
        EXPECT_EQ(cdm::IsFinalContentStatus(static_cast<cdm::ContentStatusEnum>(value)), finals.count(value) == 1)
            << value;
    }
    EXPECT_EQ(sizeof(cdm::ContentStatusEnum), 1u);
}

}  // namespace
