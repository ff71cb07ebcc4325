#pragma once

#include <functional>
#include <memory>

#include "psdk/presets/ContextManager.h"
#include "psdk/presets/Contexts.h"
#include "psdk/presets/ReadingPresetsManager.h"

namespace aaMenuApp {

// The presets library's factories that the holder calls directly (neither
// logged nor caught), gathered in one table so that tests can put doubles
// in their place.
struct SdkFactories {
    std::function<std::shared_ptr<psdk::presets::ContextManager>(
        const psdk::presets::DeviceContext&, const psdk::presets::UserContext&, const psdk::presets::BookContext&,
        const psdk::presets::ViewContext&)>
        createContextManagerWithUserContext;
    std::function<std::shared_ptr<psdk::presets::ContextManager>(
        const psdk::presets::DeviceContext&, const psdk::presets::BookContext&, const psdk::presets::ViewContext&)>
        createContextManager;
    std::function<void()> deleteContextManager;
    std::function<std::shared_ptr<psdk::presets::ReadingPresetsManager>(
        const std::shared_ptr<psdk::presets::ContextManager>&)>
        createPresetsManager;
    std::function<void()> deletePresetsManager;
    // May be empty in a table of doubles.
    std::function<void(psdk::presets::UnsavedSettingsListener)> setUnsavedSettingsListener;
};

// The presets library's own factories.
SdkFactories librarySdkFactories();

// The table in use: the library's, unless a ScopedSdkFactories is alive.
// Not thread-safe: tests swap it while no holder is in use.
const SdkFactories& sdkFactories();

// Puts `factories` in use for its life, then restores the table it found.
class ScopedSdkFactories {
public:
    explicit ScopedSdkFactories(SdkFactories factories);
    ~ScopedSdkFactories();
    ScopedSdkFactories(const ScopedSdkFactories&) = delete;
    ScopedSdkFactories& operator=(const ScopedSdkFactories&) = delete;

private:
    SdkFactories installed_;
    const SdkFactories* previous_;
};

} // namespace aaMenuApp
