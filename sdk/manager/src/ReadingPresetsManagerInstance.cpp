#include "ReadingPresetsManagerInstance.h"

#include <utility>

namespace psdk {
namespace presets {
namespace {

// Released at exit when DeleteInstance never ran. Kept apart from the
// manager so that the rule book and the presets can reach it through
// GetInstance whatever implementation is installed.
std::shared_ptr<ReadingPresetsManager> instance;

} // namespace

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
