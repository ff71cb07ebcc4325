#include "pncdm/FilePathGenerator.h"

#include <exception>

#include "PagoraUtils/Logger.h"

namespace pncdm {

const std::string FilePathGenerator::TEMP_FILE_EXT = "temp_content";

namespace {
const char* const kTag = "FilePathGenerator";
}  // namespace

void FilePathGenerator::GenerateFilePath(const std::string& directory, const std::string& name, std::string& path) {
    try {
        std::string built = directory + "/" + name + "." + TEMP_FILE_EXT;
        path.swap(built);
        PagoraUtils::Logger::logInfo("Successfully generated the file Path", kTag, __LINE__, 2);
    } catch (const std::exception& e) {
        PagoraUtils::Logger::logError(std::string("Exception while constructing the download path ") + " Error Type: " +
                                          e.what(),
                                      kTag, __LINE__, 10);
        throw std::string(e.what());
    }
}

}  // namespace pncdm
