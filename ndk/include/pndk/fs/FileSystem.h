#pragma once

#include <string>

#include "pndk/fs/FileHandle.h"
#include "pndk/fs/FilePath.h"

namespace pndk {
namespace fs {

class FileSystemBackend {
public:
    // "HOME" when set, even to the empty text; else the password entry's
    // home of the real user; the empty text when neither is known.
    static std::string HomeDirectory();
    // The current working directory (not the program's own folder); the
    // empty text when it cannot be read.
    static std::string ExecutableDirectory();
    static std::string RootDirectory();
};

class FileSystem {
public:
    static FileHandle Open(const std::string& path);
    static FilePath GetHomeDirectory();
    static FilePath GetExecutableDirectory();
    static FilePath GetRootDirectory();
    static bool Exists(const std::string& path);
    static bool Exists(const FilePath& path);
};

} // namespace fs
} // namespace pndk
