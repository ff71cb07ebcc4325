#include "HistoryViewModelImpl.h"

#include <memory>

namespace psdk {
namespace history {

HistoryViewModel::~HistoryViewModel() = default;

std::vector<HistoryItem> HistoryViewModelImpl::HistoryItems()
{
    // Public-domain books under invented store item ids: a screen built on
    // this shows plausible entries and links to nothing real.
    return {
        {"mock_id_pride", 1, "Pride and Prejudice", "Jane Austen", "PGX0000001"},
        {"mock_id_moby", 1, "Moby-Dick", "Herman Melville", "PGX0000002"},
        {"mock_id_alice", 1, "Alice's Adventures in Wonderland", "Lewis Carroll", "PGX0000003"},
        {"mock_id_odyssey", 1, "The Odyssey", "Homer", "PGX0000004"},
    };
}

std::shared_ptr<HistoryViewModel> CreateHistoryViewModel()
{
    return std::make_shared<HistoryViewModelImpl>();
}

} // namespace history
} // namespace psdk
