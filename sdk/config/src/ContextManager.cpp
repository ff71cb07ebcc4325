#include "psdk/presets/ContextManager.h"

#include "ContextManagerImpl.h"

namespace psdk {
namespace presets {
namespace {

// The process-wide manager; released at exit when DeleteInstance never ran.
std::shared_ptr<ContextManagerImpl> instance;

} // namespace

ContextManager::~ContextManager() = default;

std::shared_ptr<ContextManager> ContextManager::CreateInstanceWithUserContext(const presets::DeviceContext& device,
                                                                              const presets::UserContext& user,
                                                                              const presets::BookContext& book,
                                                                              const presets::ViewContext& view)
{
    if (instance) {
        instance->SetDeviceContext(device);
        instance->SetUserContext(user);
        instance->SetBookContext(book);
        instance->SetViewContext(view);
        return instance;
    }
    // Set only once construction succeeded: a store that cannot be opened
    // leaves no manager behind.
    instance = std::make_shared<ContextManagerImpl>(device, user, book, view);
    return instance;
}

std::shared_ptr<ContextManager> ContextManager::CreateInstance(const presets::DeviceContext& device,
                                                               const presets::BookContext& book,
                                                               const presets::ViewContext& view)
{
    return CreateInstanceWithUserContext(device, presets::UserContext{"", 3}, book, view);
}

void ContextManager::DeleteInstance()
{
    if (!instance) {
        return;
    }
    instance->ReleaseStore();
    instance.reset();
}

std::shared_ptr<ContextManager> ContextManager::GetInstance()
{
    return instance;
}

} // namespace presets
} // namespace psdk
