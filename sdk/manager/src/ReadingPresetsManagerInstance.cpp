#include "ReadingPresetsManagerInstance.h"

#include <mutex>
#include <utility>

namespace psdk {
namespace presets {
namespace {

// Released at exit when DeleteInstance never ran. Kept apart from the
// manager so that the rule book and the presets can reach it through
// GetInstance whatever implementation is installed.
std::shared_ptr<ReadingPresetsManager> instance;

// Never destroyed: a store may tell of what it loses while the process
// exits.
std::mutex& ListenerMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

UnsavedSettingsListener& Listener()
{
    static auto* listener = new UnsavedSettingsListener;
    return *listener;
}

} // namespace

void ReadingPresetsManager::SetUnsavedSettingsListener(UnsavedSettingsListener listener)
{
    std::lock_guard<std::mutex> lock(ListenerMutex());
    Listener() = std::move(listener);
}

UnsavedSettingsListener UnsavedSettingsListenerInUse()
{
    std::lock_guard<std::mutex> lock(ListenerMutex());
    return Listener();
}

std::shared_ptr<ReadingPresetsManager> ReadingPresetsManager::GetInstance()
{
    return instance;
}

void SetReadingPresetsManagerInstance(std::shared_ptr<ReadingPresetsManager> manager)
{
    instance = std::move(manager);
}

} // namespace presets
} // namespace psdk
