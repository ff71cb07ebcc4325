#include "psdk/history/HistoryViewModel.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace psdk {
namespace history {

// Found by argument lookup, so in the item's own namespace.
bool operator==(const HistoryItem& a, const HistoryItem& b)
{
    return a.id == b.id && a.attribute == b.attribute && a.title == b.title && a.author == b.author &&
           a.store_item_id == b.store_item_id;
}

namespace {

TEST(HistoryViewModelTest, FourSampleBooksAsNewCopiesOnEveryCall)
{
    const auto model = CreateHistoryViewModel();
    ASSERT_NE(nullptr, model);
    std::vector<HistoryItem> first = model->HistoryItems();
    const std::vector<HistoryItem> second = model->HistoryItems();
    ASSERT_EQ(4u, first.size());
    EXPECT_TRUE(first == second);

    std::set<std::string> ids;
    for (const HistoryItem& item : first) {
        SCOPED_TRACE(item.id);
        EXPECT_EQ(0u, item.id.rfind("mock_id_", 0));
        EXPECT_EQ(1, item.attribute);
        EXPECT_FALSE(item.title.empty());
        EXPECT_FALSE(item.author.empty());
        EXPECT_FALSE(item.store_item_id.empty());
        ids.insert(item.id);
    }
    EXPECT_EQ(4u, ids.size());

    first[0].title = "changed";
    first.pop_back();
    EXPECT_TRUE(model->HistoryItems() == second);
}

TEST(HistoryViewModelTest, EachCallOfTheFactoryMakesANewModel)
{
    const auto one = CreateHistoryViewModel();
    const auto two = CreateHistoryViewModel();
    EXPECT_NE(one, two);
    EXPECT_TRUE(one->HistoryItems() == two->HistoryItems());
}

} // namespace
} // namespace history
} // namespace psdk
