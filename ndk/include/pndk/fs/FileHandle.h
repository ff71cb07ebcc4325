#pragma once

#include <fstream>
#include <ios>
#include <memory>
#include <string>
#include <vector>

#include "pndk/fs/FileHandleBackend.h"
#include "pndk/fs/FileIterator.h"
#include "pndk/fs/FilePath.h"

namespace pndk {
namespace fs {

// Names one path, whether or not anything exists there. Every failure is
// reported through the result only: nothing throws and nothing is logged.
class FileHandle {
public:
    explicit FileHandle(const std::string& path);
    // A copy names the same path with a status cache of its own.
    FileHandle(const FileHandle& other);
    FileHandle& operator=(const FileHandle& other);
    virtual ~FileHandle();

    FilePath Path() const;
    std::string FileName() const;

    bool Exists() const;
    bool IsFile() const;
    bool IsDirectory() const;
    bool IsSymbolicLink() const;
    FileSize Size() const;
    FileTime AccessTime() const;
    FileTime ModificationTime() const;
    unsigned int UserId() const;
    unsigned int GroupId() const;
    unsigned long Permissions() const;
    void SetUserId(unsigned int uid);
    void SetGroupId(unsigned int gid);
    void SetPermissions(unsigned long mode);

    bool CreateDirectory();
    bool RemoveDirectory();
    bool RemoveDirectoryRecursive();
    bool Remove();
    bool Copy(FileHandle& target);
    bool Move(FileHandle& target);
    bool CreateHardLink(FileHandle& target);
    bool CreateSymbolicLink(FileHandle& target);
    bool Rename(const std::string& name);

    std::vector<std::string> ListDirectory() const;
    FileIterator Begin() const;
    static FileIterator End() { return FileIterator(); }

    FileHandle Open(const FilePath& path) const;
    FileHandle Open(const std::string& path) const;
    FileHandle ParentDirectory() const;

    std::unique_ptr<std::ifstream> CreateInputStream(std::ios_base::openmode mode) const;
    std::unique_ptr<std::ofstream> CreateOutputStream(std::ios_base::openmode mode) const;

    void UpdateFileStatus();

private:
    std::unique_ptr<FileHandleBackend> backend_;
};

} // namespace fs
} // namespace pndk
