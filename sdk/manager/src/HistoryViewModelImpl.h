#pragma once

#include "psdk/history/HistoryViewModel.h"

#include <vector>

namespace psdk {
namespace history {

// The history view model the library offers until a real history exists:
// four sample books. Holds no data; thread-safe.
class HistoryViewModelImpl : public HistoryViewModel {
public:
    std::vector<HistoryItem> HistoryItems() override;
};

} // namespace history
} // namespace psdk
