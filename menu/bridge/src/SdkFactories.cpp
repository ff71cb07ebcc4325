#include "aaMenuApp/SdkFactories.h"

#include <utility>

namespace aaMenuApp {
namespace {

const SdkFactories& libraryTable()
{
    static const SdkFactories table = librarySdkFactories();
    return table;
}

const SdkFactories* current = nullptr;

} // namespace

SdkFactories librarySdkFactories()
{
    SdkFactories table;
    table.createContextManagerWithUserContext = &psdk::presets::ContextManager::CreateInstanceWithUserContext;
    table.createContextManager = &psdk::presets::ContextManager::CreateInstance;
    table.deleteContextManager = &psdk::presets::ContextManager::DeleteInstance;
    table.createPresetsManager = &psdk::presets::ReadingPresetsManager::CreateInstance;
    table.deletePresetsManager = &psdk::presets::ReadingPresetsManager::DeleteInstance;
    table.setUnsavedSettingsListener = &psdk::presets::ReadingPresetsManager::SetUnsavedSettingsListener;
    return table;
}

const SdkFactories& sdkFactories()
{
    return current != nullptr ? *current : libraryTable();
}

ScopedSdkFactories::ScopedSdkFactories(SdkFactories factories) : installed_(std::move(factories)), previous_(current)
{
    current = &installed_;
}

ScopedSdkFactories::~ScopedSdkFactories()
{
    current = previous_;
}

} // namespace aaMenuApp
