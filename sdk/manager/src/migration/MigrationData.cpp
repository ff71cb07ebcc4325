#include "migration/MigrationData.h"

#include "pndk/core/Logger.h"

#include <utility>

namespace psdk {
namespace presets {
namespace {

constexpr const char* kTag = "ConfigDataReader";
constexpr int kError = 2;

} // namespace

std::map<MigrationUser, std::vector<ReadingPresetModel>> CreateMigrationData(
    ConfigDataReader& reader, std::shared_ptr<FontManagerImpl> fontManager, const std::string& currentUserId,
    const int& currentUserType)
{
    using pndk::core::Logger;
    // Every step runs even after one fails, so the log tells all that went
    // wrong in one start.
    bool read = true;
    if (!reader.ReadUserData(currentUserId, currentUserType)) {
        Logger::Log(kError, kTag, "ReadUserData failed");
        read = false;
    }
    if (!reader.ReadPresetConfigs()) {
        Logger::Log(kError, kTag, "ReadPresetConfigs failed");
        read = false;
    }
    if (!reader.ReadAppPrefs()) {
        Logger::Log(kError, kTag, "ReadAppPrefs failed");
        read = false;
    }
    if (!reader.ReadReaderPrefsAndGlobals()) {
        Logger::Log(kError, kTag, "ReadReaderPrefsAndGlobals failed");
        read = false;
    }
    const bool converted = reader.ConvertDataToPresetModels(std::move(fontManager));
    if (!converted) {
        Logger::Log(kError, kTag, "ConvertDataToPresetModels failed");
    }
    if (!converted || !read) {
        Logger::Log(kError, kTag, "Error in creating migration data from the config files.");
        return {};
    }
    return reader.MigrationResult();
}

} // namespace presets
} // namespace psdk
