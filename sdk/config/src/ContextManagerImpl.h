#pragma once

#include "psdk/presets/ContextManager.h"

#include "pndk/db/KeyValueStorage.h"

#include <memory>
#include <string>
#include <vector>

namespace psdk {
namespace presets {

// The context store's file and table in the cache folder, and its records.
extern const char kContextStoreFile[];
extern const char kContextStoreTable[];
constexpr int kDeviceContextRecord = 0;
constexpr int kBookContextRecord = 1;
constexpr int kViewContextRecord = 2;
constexpr int kUserContextRecord = 3;

// The validity rules of the four contexts.
bool IsValid(const DeviceContext& context);
bool IsValid(const UserContext& context);
bool IsValid(const BookContext& context);
bool IsValid(const ViewContext& context);

// The context manager behind ContextManager's factories. Not thread-safe
// (see ContextManager).
class ContextManagerImpl : public ContextManager {
public:
    // Silences the library's log, falls back to the guest for an invalid
    // user on every device but 0, 2 and 4, and opens the context store.
    // Writes no context. Throws when the cache folder or the store cannot be
    // opened.
    ContextManagerImpl(const presets::DeviceContext& device, const presets::UserContext& user,
                       const presets::BookContext& book, const presets::ViewContext& view);
    ~ContextManagerImpl() override;

    ContextManagerImpl(const ContextManagerImpl&) = delete;
    ContextManagerImpl& operator=(const ContextManagerImpl&) = delete;

    bool IsDeviceContextValid() const override;
    presets::DeviceContext DeviceContext() const override;
    bool SetDeviceContext(const presets::DeviceContext& context) override;

    bool IsUserContextValid() const override;
    presets::UserContext UserContext() const override;
    bool SetUserContext(const presets::UserContext& context) override;

    bool IsBookContextValid() const override;
    presets::BookContext BookContext() const override;
    bool SetBookContext(const presets::BookContext& context) override;

    bool IsViewContextValid() const override;
    presets::ViewContext ViewContext() const override;
    bool SetViewContext(const presets::ViewContext& context) override;

    void AddObserver(const std::shared_ptr<ContextObserver>& observer) override;
    void RemoveObserver(const std::shared_ptr<ContextObserver>& observer) override;

    std::string CachePath() const override;

    bool PresetThemesEnabled() const override;
    void SetPresetThemesEnabled(bool enabled) override;

    void ResetToDefaults() override;

    // Lets go of the store: later changes are kept in memory and notified,
    // not written.
    void ReleaseStore();

private:
    // Notifies over a copy of the list, so that observers added or removed
    // during a round take part from the next round on, and an observer that
    // removes itself stays alive until its call returns.
    template <typename Call>
    void NotifyObservers(Call call);

    void OpenStore();

    presets::DeviceContext device_;
    presets::UserContext user_;
    presets::BookContext book_;
    presets::ViewContext view_;
    std::vector<std::shared_ptr<ContextObserver>> observers_;
    std::shared_ptr<pndk::db::KeyValueStorage> store_;
    bool preset_themes_enabled_ = false;
};

} // namespace presets
} // namespace psdk
