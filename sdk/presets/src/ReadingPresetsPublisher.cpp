#include "ReadingPresetsPublisher.h"

#include "pndk/core/Logger.h"

#include <algorithm>
#include <exception>

namespace psdk {
namespace presets {

namespace {

using pndk::core::Logger;

const char kTag[] = "ReadingPresetsPublisher";
constexpr int kError = 2;
constexpr int kWarn = 3;

} // namespace

ReadingPresetsPublisher::ReadingPresetsPublisher() = default;

ReadingPresetsPublisher::~ReadingPresetsPublisher() = default;

void ReadingPresetsPublisher::AddObserver(const std::shared_ptr<ReadingPresetsObserver>& observer)
{
    if (observer) {
        observers_.push_back(observer);
    }
}

void ReadingPresetsPublisher::RemoveObserver(const std::shared_ptr<ReadingPresetsObserver>& observer)
{
    if (!observer) {
        return;
    }
    const auto found = std::find_if(observers_.begin(), observers_.end(),
                                     [&](const auto& entry) { return entry.get() == observer.get(); });
    if (found != observers_.end()) {
        observers_.erase(found);
    }
}

template <typename Call>
void ReadingPresetsPublisher::ForEachObserver(Call&& call)
{
    // A copy: an observer may change the list from its callback, and one
    // removed meanwhile must stay alive until its call returns.
    const std::vector<std::shared_ptr<ReadingPresetsObserver>> observers = observers_;
    for (const auto& observer : observers) {
        // A faulty observer must neither silence the ones after it nor stop
        // the library operation that notified halfway (several write the
        // active preset or end a store transaction afterwards).
        try {
            call(*observer);
        } catch (const std::exception& error) {
            Logger::Log(kError, kTag, "Observer failed: %s", error.what());
        } catch (...) {
            Logger::Log(kError, kTag, "Observer failed: %s", "unknown exception");
        }
    }
}

void ReadingPresetsPublisher::NotifyPresetsListChanged()
{
    ForEachObserver([](ReadingPresetsObserver& observer) { observer.OnPresetsListChanged(); });
}

void ReadingPresetsPublisher::NotifyPresetInfoChanged(const std::vector<int>& presetIds)
{
    // The callers' list may belong to an object an observer changes.
    const std::vector<int> ids = presetIds;
    ForEachObserver([&](ReadingPresetsObserver& observer) { observer.OnPresetInfoChanged(ids); });
}

void ReadingPresetsPublisher::BeginTransaction()
{
    if (in_transaction_) {
        Logger::Log(kWarn, kTag, "Active transaction needs to end before starting a new one !");
        return;
    }
    in_transaction_ = true;
    pending_types_.clear();
}

void ReadingPresetsPublisher::NotifySettingChanged(AaSettingType type)
{
    if (in_transaction_) {
        if (std::find(pending_types_.begin(), pending_types_.end(), type) == pending_types_.end()) {
            pending_types_.push_back(type);
        }
        return;
    }
    const std::vector<AaSettingType> types{type};
    ForEachObserver([&](ReadingPresetsObserver& observer) { observer.OnAaSettingsChanged(types); });
}

void ReadingPresetsPublisher::EndTransaction()
{
    if (!in_transaction_) {
        Logger::Log(kWarn, kTag, "No active transaction !");
        return;
    }
    if (!pending_types_.empty()) {
        // The transaction stays open during delivery, so a setting an
        // observer announces from its callback joins the list: the observers
        // after it see it, and it is forgotten with the rest. Each observer
        // gets its own copy, since that announcement grows the pending list
        // while the observer may still be reading what it was given.
        ForEachObserver([&](ReadingPresetsObserver& observer) {
            // Empty only when an observer ended the transaction itself.
            if (pending_types_.empty()) {
                return;
            }
            std::sort(pending_types_.begin(), pending_types_.end());
            const std::vector<AaSettingType> types = pending_types_;
            observer.OnAaSettingsChanged(types);
        });
        pending_types_.clear();
    }
    in_transaction_ = false;
}

} // namespace presets
} // namespace psdk
