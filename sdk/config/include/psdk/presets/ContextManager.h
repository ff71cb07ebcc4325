#pragma once

#include <memory>
#include <string>

#include "psdk/presets/ContextObserver.h"
#include "psdk/presets/Contexts.h"
#include "psdk/presets/Export.h"

namespace psdk {
namespace presets {

// The process-wide holder of the four current contexts. Every change is
// written to the context store "psdk-contexts.db" of the cache folder (never
// read back) and told to the observers in registration order.
//
// Not thread-safe: all calls, and the notifications they make, come from one
// thread at a time (the settings menu's main thread).
class PSDK_EXPORT ContextManager {
public:
    virtual ~ContextManager();

    // Device: valid when device_type != 0.
    virtual bool IsDeviceContextValid() const = 0;
    virtual presets::DeviceContext DeviceContext() const = 0;
    // Writes all three fields, changed or not, and notifies. Always true.
    virtual bool SetDeviceContext(const presets::DeviceContext& context) = 0;

    // User: valid when user_type != 0 and (user_type == 3 or direct_id != "").
    virtual bool IsUserContextValid() const = 0;
    virtual presets::UserContext UserContext() const = 0;
    // False for an invalid context, which changes nothing and notifies
    // nobody; else writes both fields and notifies.
    virtual bool SetUserContext(const presets::UserContext& context) = 0;

    // Book: valid when format, content type and language are all set.
    virtual bool IsBookContextValid() const = 0;
    virtual presets::BookContext BookContext() const = 0;
    // Writes only the fields that differ from the held ones; notifies even
    // when nothing changed. Always true.
    virtual bool SetBookContext(const presets::BookContext& context) = 0;

    // View: valid when width, height and orientation are all set.
    virtual bool IsViewContextValid() const = 0;
    virtual presets::ViewContext ViewContext() const = 0;
    // Writes all three fields and notifies. Always true.
    virtual bool SetViewContext(const presets::ViewContext& context) = 0;

    // Held strongly, in registration order; an empty pointer is ignored and
    // an observer added twice is told twice. Removal drops the first entry
    // holding the same object, nothing when there is none.
    virtual void AddObserver(const std::shared_ptr<ContextObserver>& observer) = 0;
    virtual void RemoveObserver(const std::shared_ptr<ContextObserver>& observer) = 0;

    // The library's cache folder, created when missing. Throws
    // std::runtime_error when it cannot be created.
    virtual std::string CachePath() const = 0;

    // A flag kept in memory only: no store write, no notification.
    virtual bool PresetThemesEnabled() const = 0;
    virtual void SetPresetThemesEnabled(bool enabled) = 0;

    // Sets the default (invalid) book context, which notifies every observer,
    // then tells every observer OnResetToDefaults. The other contexts and the
    // flag stay.
    virtual void ResetToDefaults() = 0;

    // With a manager present: applies the four contexts to it in the order
    // device, user, book, view (a refused user context leaves the old one)
    // and returns it. Otherwise creates it, opening the context store; an
    // invalid user context becomes the guest on every device but 0, 2 and 4.
    // Throws, leaving no manager, when the cache folder or the store cannot
    // be opened.
    static std::shared_ptr<ContextManager> CreateInstanceWithUserContext(const presets::DeviceContext& device,
                                                                         const presets::UserContext& user,
                                                                         const presets::BookContext& book,
                                                                         const presets::ViewContext& view);
    // The same with the guest as user context.
    static std::shared_ptr<ContextManager> CreateInstance(const presets::DeviceContext& device,
                                                          const presets::BookContext& book,
                                                          const presets::ViewContext& view);
    // Releases the context store (closed, with every queued write done, once
    // nobody else holds it) and forgets the manager. Holders keep a working
    // manager whose later changes are notified but not written. Nothing
    // without a manager.
    static void DeleteInstance();
    // The manager, or an empty pointer when there is none.
    static std::shared_ptr<ContextManager> GetInstance();
};

} // namespace presets
} // namespace psdk
