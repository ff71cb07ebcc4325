#pragma once

#include "psdk/presets/ReadingPresetInfo.h"
#include "psdk/presets/ReadingPresetsManager.h"

#include <memory>
#include <vector>

namespace psdk {
namespace presets {

// The library's own presets manager. It keeps the summaries of the listed
// presets in an info cache, built on first use and handed out unchanged
// until emptied; presets empty it when they change which presets exist.
//
// Not thread-safe: one thread at a time, the thread calling into the
// presets library.
class ReadingPresetsManagerImpl : public ReadingPresetsManager {
public:
    // Empties the info cache of the process-wide manager when it is the
    // library's own; nothing otherwise, or when there is none.
    static void InvalidatePresetInfoCache()
    {
        const std::shared_ptr<ReadingPresetsManager> instance = GetInstance();
        if (auto* own = dynamic_cast<ReadingPresetsManagerImpl*>(instance.get())) {
            own->ClearPresetInfoCache();
        }
    }

    // Empties the info cache: the next summary is built from the store.
    void ClearPresetInfoCache() { preset_info_cache_.clear(); }

protected:
    std::vector<ReadingPresetInfo> preset_info_cache_;
};

} // namespace presets
} // namespace psdk
