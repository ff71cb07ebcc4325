#include "core/FileSystemUtils.h"

#include "core/DevicePath.h"

#include "pndk/core/Logger.h"
#include "pndk/fs/FileHandle.h"
#include "pndk/fs/FileSystem.h"

#include <stdexcept>

namespace psdk {
namespace core {
namespace {

const char kFileSystemTag[] = "FileSystemUtils";
// Moves are made on behalf of the update handler, whose log they belong to.
const char kMoveTag[] = "ReadingPresetsUpdateHandler";

std::string HomeDirectory()
{
    return pndk::fs::FileSystem::GetHomeDirectory().FullPath();
}

} // namespace

FileSystemUtils::~FileSystemUtils() = default;

bool FileSystemUtils::CreateDirectory(const std::string& path)
{
    pndk::fs::FileHandle handle(path);
    if (!handle.Exists()) {
        handle.CreateDirectory();
    }
    if (handle.Exists()) {
        pndk::core::Logger::Log(4, kFileSystemTag, "%s", ("Directory created or existed @ " + path).c_str());
        return true;
    }
    pndk::core::Logger::Log(2, kFileSystemTag, "%s", ("Directory not created and does not exist @ " + path).c_str());
    return false;
}

bool FileSystemUtils::MoveFile(const std::string& from, const std::string& to)
{
    pndk::fs::FileHandle source(from);
    pndk::fs::FileHandle target(to);
    if (source.Exists()) {
        source.Move(target);
    }
    if (!source.Exists() && target.Exists()) {
        pndk::core::Logger::Log(4, kMoveTag, "%s", ("File moved from path @ " + from + " to path @ " + to).c_str());
        return true;
    }
    pndk::core::Logger::Log(2, kMoveTag, "%s", ("File not moved from path @ " + from + " to path @ " + to).c_str());
    return false;
}

bool FileSystemUtils::IsFile(const std::string& path)
{
    return pndk::fs::FileHandle(path).IsFile();
}

bool FileSystemUtils::IsDirectory(const std::string& path)
{
    return pndk::fs::FileHandle(path).IsDirectory();
}

std::string FileSystemUtils::CachePathEink()
{
    const std::string path = DevicePath("/var/local/wpp/");
    if (!IsDirectory(path)) {
        CreateDirectory(path);
    }
    if (IsDirectory(path)) {
        return path;
    }
    throw std::runtime_error("CachePath for Eink doesn't exist and could not be created!");
}

std::string FileSystemUtils::CachePathIos()
{
    const std::string home = HomeDirectory();
    const std::string path = home + "/Library/PSDK/";
    if (!IsDirectory(path)) {
        CreateDirectory(home + "/Library");
        CreateDirectory(home + "/Library/PSDK");
    }
    if (IsDirectory(path)) {
        return path;
    }
    throw std::runtime_error("CachePath for iOS doesn't exist and could not be created!");
}

std::string FileSystemUtils::StoragePathForVersion(const VersionNumber& version)
{
    if (version.IsZero()) {
        return HomeDirectory() + "/Documents/";
    }
    return CachePathIos();
}

std::string GetCachePath()
{
    return FileSystemUtils().CachePathEink();
}

} // namespace core
} // namespace psdk
