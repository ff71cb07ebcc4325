#pragma once

#include "psdk/presets/AaSettingTypes.h"
#include "psdk/presets/ReadingPresetsObserver.h"

#include <memory>
#include <vector>

namespace psdk {
namespace presets {

// Tells the registered observers that the list of presets, the information
// of some presets or some settings changed. Setting changes made inside a
// transaction reach every observer once, at its end, as one ascending list
// without repeats.
//
// Observers are called synchronously, in registration order. What an
// observer throws is logged and goes no further: the next observer is still
// called and the publisher's state stays consistent. An observer may add or
// remove observers, or announce settings, from inside its callback; the
// current delivery still goes to the observers registered when it began.
//
// Not thread-safe: one thread at a time, the thread calling into the
// presets library.
class ReadingPresetsPublisher {
public:
    ReadingPresetsPublisher();
    ~ReadingPresetsPublisher();

    ReadingPresetsPublisher(const ReadingPresetsPublisher&) = delete;
    ReadingPresetsPublisher& operator=(const ReadingPresetsPublisher&) = delete;

    // Appends `observer` (held until removed; twice added, twice called).
    // A null pointer is ignored.
    void AddObserver(const std::shared_ptr<ReadingPresetsObserver>& observer);
    // Removes the first entry of `observer`; nothing when it has none or is
    // null.
    void RemoveObserver(const std::shared_ptr<ReadingPresetsObserver>& observer);

    // Delivered at once, transaction or not.
    void NotifyPresetsListChanged();
    void NotifyPresetInfoChanged(const std::vector<int>& presetIds);

    // Opens a transaction. While one is open, a second begin is logged and
    // ignored: the first EndTransaction ends it.
    void BeginTransaction();
    // In a transaction: remembers `type` once. Otherwise: delivers [type].
    void NotifySettingChanged(AaSettingType type);
    // Delivers the remembered settings, ascending, to every observer (none
    // when nothing was remembered), then forgets them and closes the
    // transaction. Without a transaction: logged, nothing else.
    void EndTransaction();

private:
    template <typename Call>
    void ForEachObserver(Call&& call);

    std::vector<std::shared_ptr<ReadingPresetsObserver>> observers_;
    bool in_transaction_ = false;
    std::vector<AaSettingType> pending_types_;
};

} // namespace presets
} // namespace psdk
