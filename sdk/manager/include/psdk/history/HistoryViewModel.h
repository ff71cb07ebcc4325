#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "psdk/presets/Export.h"

namespace psdk {
namespace history {

// One book of the reading history, copied out to callers.
struct HistoryItem {
    std::string id;            // the entry's identifier
    int32_t attribute = 0;     // an attribute of the entry
    std::string title;         // the book's title
    std::string author;        // the book's author
    std::string store_item_id; // the book's item id in the store
};

// The books a screen lists as read recently.
//
// Implementations say whether they are thread-safe.
class PSDK_EXPORT HistoryViewModel {
public:
    virtual ~HistoryViewModel();

    // The history, newest first, as a new vector on every call.
    virtual std::vector<HistoryItem> HistoryItems() = 0;
};

// A new history view model on every call (never shared). Its history is a
// fixed list of four sample books, the same on every call and whatever the
// contexts or presets; it holds no state, so it is safe from any thread.
PSDK_EXPORT std::shared_ptr<HistoryViewModel> CreateHistoryViewModel();

} // namespace history
} // namespace psdk
