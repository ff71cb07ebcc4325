// Link placeholders for the presets manager's factories while the presets
// library does not define them yet; CMake drops this file once it does.
// Unit tests never reach them: they put doubles in the factory table.
#include <stdexcept>

#include "psdk/presets/ReadingPresetsManager.h"

namespace psdk {
namespace presets {

#ifdef GLYPHORA_PLACEHOLDER_CREATE
std::shared_ptr<ReadingPresetsManager> ReadingPresetsManager::CreateInstance(const std::shared_ptr<ContextManager>&)
{
    throw std::logic_error("the presets manager is not part of this build");
}
#endif

#ifdef GLYPHORA_PLACEHOLDER_DELETE
void ReadingPresetsManager::DeleteInstance()
{
    throw std::logic_error("the presets manager is not part of this build");
}
#endif

} // namespace presets
} // namespace psdk
