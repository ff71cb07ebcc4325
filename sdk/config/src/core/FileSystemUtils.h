#pragma once

#include <string>

#include "core/VersionNumber.h"

namespace psdk {
namespace core {

// Small file helpers over the kit's file handles. No state: make one on the
// stack, call, drop it. Nothing here takes a lock; any thread, but moves of
// the same files from several threads are not coordinated.
class FileSystemUtils {
public:
    virtual ~FileSystemUtils();

    // Creates one directory level (parents must exist). True when the path
    // exists afterwards, whatever it is; never throws.
    bool CreateDirectory(const std::string& path);
    // True when afterwards the source is gone and the target exists, so a
    // missing source with an existing target counts as moved; never throws.
    bool MoveFile(const std::string& from, const std::string& to);
    bool IsFile(const std::string& path);
    bool IsDirectory(const std::string& path);

    // "/var/local/wpp/" under the device root, created when missing; throws
    // std::runtime_error when it cannot be.
    std::string CachePathEink();
    // home + "/Library/PSDK/", created when missing; throws
    // std::runtime_error when it cannot be.
    std::string CachePathIos();
    // home + "/Documents/" for the zero version (nothing created or tested),
    // else CachePathIos() with its creation and its exception.
    std::string StoragePathForVersion(const VersionNumber& version);
};

// The library's cache folder: CachePathEink().
std::string GetCachePath();

} // namespace core
} // namespace psdk
