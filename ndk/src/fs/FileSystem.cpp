#include "pndk/fs/FileSystem.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace pndk {
namespace fs {

std::string FileSystemBackend::HomeDirectory()
{
    if (const char* home = std::getenv("HOME"))
        return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0)
        size = 16384;
    std::vector<char> buffer(static_cast<std::size_t>(size));
    struct passwd entry {};
    struct passwd* found = nullptr;
    int rc = 0;
    while ((rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr)
        return std::string();
    return found->pw_dir;
}

std::string FileSystemBackend::ExecutableDirectory()
{
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer) == nullptr)
        return std::string();
    return buffer;
}

std::string FileSystemBackend::RootDirectory()
{
    return "/";
}

FileHandle FileSystem::Open(const std::string& path) { return FileHandle(path); }
FilePath FileSystem::GetHomeDirectory() { return FilePath(FileSystemBackend::HomeDirectory()); }
FilePath FileSystem::GetExecutableDirectory() { return FilePath(FileSystemBackend::ExecutableDirectory()); }
FilePath FileSystem::GetRootDirectory() { return FilePath(FileSystemBackend::RootDirectory()); }
bool FileSystem::Exists(const std::string& path) { return FileHandle(path).Exists(); }
bool FileSystem::Exists(const FilePath& path) { return FileHandle(path.Path()).Exists(); }

} // namespace fs
} // namespace pndk
