#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ReadingPresetModel.h"
#include "migration/ConfigDataReader.h"
#include "migration/MigrationUser.h"

namespace psdk {
namespace presets {

class FontManagerImpl;

// Runs every reading step of `reader` and the conversion, and returns a
// copy of each user's presets. A step that reports false is logged and the
// result is empty, so that nothing half-read is imported. Same thread as
// the reader.
std::map<MigrationUser, std::vector<ReadingPresetModel>> CreateMigrationData(
    ConfigDataReader& reader, std::shared_ptr<FontManagerImpl> fontManager, const std::string& currentUserId,
    const int& currentUserType);

} // namespace presets
} // namespace psdk
