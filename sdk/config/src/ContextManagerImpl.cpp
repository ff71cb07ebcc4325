#include "ContextManagerImpl.h"

#include "core/FileSystemUtils.h"
#include "core/StoreFile.h"

#include "pndk/core/Logger.h"

#include <algorithm>
#include <cstdint>

namespace psdk {
namespace presets {

const char kContextStoreFile[] = "psdk-contexts.db";
const char kContextStoreTable[] = "PSDKContexts";

namespace {

const char kTag[] = "ContextManagerImpl";
constexpr int kGuestUserType = 3;

// The default 8 plus write-behind: context changes never wait for the disk.
constexpr unsigned int kContextStoreFlags = pndk::db::DatabaseFlagIdKeys | pndk::db::DatabaseFlagAsyncWrite;

} // namespace

bool IsValid(const DeviceContext& context)
{
    return context.device_type != 0;
}

bool IsValid(const UserContext& context)
{
    return context.user_type != 0 && (context.user_type == kGuestUserType || !context.direct_id.empty());
}

bool IsValid(const BookContext& context)
{
    return context.book_format_type != 0 && context.book_content_type != 0 && !context.book_language.empty();
}

bool IsValid(const ViewContext& context)
{
    return context.view_width != -1 && context.view_height != -1 && context.orientation_mode != 0;
}

ContextManagerImpl::ContextManagerImpl(const presets::DeviceContext& device, const presets::UserContext& user,
                                       const presets::BookContext& book, const presets::ViewContext& view)
    : device_(device), user_(user), book_(book), view_(view)
{
    // The library's own logger copy only: the menu's log stays as it is.
    pndk::core::Logger::SetLogLevel(0);
    pndk::core::Logger::Log(5, kTag, "Constructor was hit!");
    // Devices without a user notion (none, the second Android kind, iOS)
    // keep an invalid user as it is.
    if (!IsValid(user_) && device_.device_type != 0 && device_.device_type != 2 && device_.device_type != 4) {
        pndk::core::Logger::Log(3, kTag, "Invalid user context, fallback to GUEST");
        user_.user_type = kGuestUserType;
    }
    OpenStore();
}

ContextManagerImpl::~ContextManagerImpl()
{
    pndk::core::Logger::Log(5, kTag, "Destructor was hit!");
}

void ContextManagerImpl::OpenStore()
{
    pndk::db::KeyValueStorageOptions options;
    options.path = CachePath() + kContextStoreFile;
    options.table_name = kContextStoreTable;
    options.database_size = 0;
    options.database_flags = kContextStoreFlags;
    store_ = core::OpenStoreMovingDamagedFileAside(options);
}

void ContextManagerImpl::ReleaseStore()
{
    store_.reset();
}

template <typename Call>
void ContextManagerImpl::NotifyObservers(Call call)
{
    const std::vector<std::shared_ptr<ContextObserver>> observers = observers_;
    for (const std::shared_ptr<ContextObserver>& observer : observers) {
        call(*observer);
    }
}

bool ContextManagerImpl::IsDeviceContextValid() const
{
    return IsValid(device_);
}

DeviceContext ContextManagerImpl::DeviceContext() const
{
    return device_;
}

bool ContextManagerImpl::SetDeviceContext(const presets::DeviceContext& context)
{
    device_ = context;
    if (store_) {
        store_->SetValue(kDeviceContextRecord, "device_type", device_.device_type);
        store_->SetValue(kDeviceContextRecord, "display_dpi", device_.display_dpi);
        store_->SetValue(kDeviceContextRecord, "scale_factor", device_.scale_factor);
    }
    const presets::DeviceContext notified = device_;
    NotifyObservers([&notified](ContextObserver& observer) { observer.OnDeviceContextChanged(notified); });
    return true;
}

bool ContextManagerImpl::IsUserContextValid() const
{
    return IsValid(user_);
}

UserContext ContextManagerImpl::UserContext() const
{
    return user_;
}

bool ContextManagerImpl::SetUserContext(const presets::UserContext& context)
{
    if (!IsValid(context)) {
        pndk::core::Logger::Log(2, kTag, "Invalid User Context, returning without applying");
        return false;
    }
    user_.direct_id = context.direct_id;
    user_.user_type = context.user_type;
    if (store_) {
        store_->SetValue(kUserContextRecord, "direct_id", user_.direct_id);
        store_->SetValue(kUserContextRecord, "user_type", user_.user_type);
    } else {
        pndk::core::Logger::Log(3, kTag, "Storage not available, updated user context not committed");
    }
    const presets::UserContext notified = user_;
    NotifyObservers([&notified](ContextObserver& observer) { observer.OnUserContextChanged(notified); });
    return true;
}

bool ContextManagerImpl::IsBookContextValid() const
{
    return IsValid(book_);
}

BookContext ContextManagerImpl::BookContext() const
{
    return book_;
}

bool ContextManagerImpl::SetBookContext(const presets::BookContext& context)
{
    if (store_) {
        if (context.book_format_type != book_.book_format_type) {
            store_->SetValue(kBookContextRecord, "book_format_type", context.book_format_type);
        }
        if (context.book_content_type != book_.book_content_type) {
            store_->SetValue(kBookContextRecord, "book_content_type", context.book_content_type);
        }
        if (context.book_language != book_.book_language) {
            store_->SetValue(kBookContextRecord, "book_language", context.book_language);
        }
        if (context.book_flags != book_.book_flags) {
            // A bit set: stored without sign extension, so -1 is 4294967295.
            const long long flags = static_cast<long long>(static_cast<uint32_t>(context.book_flags));
            store_->SetValue(kBookContextRecord, "book_flags", flags);
        }
    }
    book_ = context;
    const presets::BookContext notified = book_;
    NotifyObservers([&notified](ContextObserver& observer) { observer.OnBookContextChanged(notified); });
    return true;
}

bool ContextManagerImpl::IsViewContextValid() const
{
    return IsValid(view_);
}

ViewContext ContextManagerImpl::ViewContext() const
{
    return view_;
}

bool ContextManagerImpl::SetViewContext(const presets::ViewContext& context)
{
    view_ = context;
    if (store_) {
        store_->SetValue(kViewContextRecord, "view_width", view_.view_width);
        store_->SetValue(kViewContextRecord, "view_height", view_.view_height);
        store_->SetValue(kViewContextRecord, "orientation_mode", view_.orientation_mode);
    }
    const presets::ViewContext notified = view_;
    NotifyObservers([&notified](ContextObserver& observer) { observer.OnViewContextChanged(notified); });
    return true;
}

void ContextManagerImpl::AddObserver(const std::shared_ptr<ContextObserver>& observer)
{
    if (observer) {
        observers_.push_back(observer);
    }
}

void ContextManagerImpl::RemoveObserver(const std::shared_ptr<ContextObserver>& observer)
{
    if (!observer) {
        return;
    }
    const auto found = std::find_if(observers_.begin(), observers_.end(),
                                    [&observer](const std::shared_ptr<ContextObserver>& entry) {
                                        return entry.get() == observer.get();
                                    });
    if (found != observers_.end()) {
        observers_.erase(found);
    }
}

std::string ContextManagerImpl::CachePath() const
{
    return core::GetCachePath();
}

bool ContextManagerImpl::PresetThemesEnabled() const
{
    return preset_themes_enabled_;
}

void ContextManagerImpl::SetPresetThemesEnabled(bool enabled)
{
    preset_themes_enabled_ = enabled;
}

void ContextManagerImpl::ResetToDefaults()
{
    SetBookContext(presets::BookContext());
    NotifyObservers([](ContextObserver& observer) { observer.OnResetToDefaults(); });
}

} // namespace presets
} // namespace psdk
