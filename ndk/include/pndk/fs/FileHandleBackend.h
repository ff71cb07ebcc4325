#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <ios>
#include <memory>
#include <string>
#include <vector>

namespace pndk {
namespace fs {

class FileHandle;
class FileIterator;

// Sizes and times as the device's status record holds them: 32 bits. A
// larger size or a time outside the range is clamped to the nearest end.
using FileSize = std::uint32_t;
using FileTime = std::int32_t;

class FileHandleBackend {
public:
    virtual ~FileHandleBackend() = default;
    virtual std::string Path() const = 0;
    virtual bool Exists() const = 0;
    virtual bool IsFile() const = 0;
    virtual bool IsDirectory() const = 0;
    virtual bool IsSymbolicLink() const = 0;
    virtual std::vector<std::string> ListDirectory() const = 0;
    virtual FileIterator Begin() const = 0;
    virtual FileSize Size() const = 0;
    virtual FileTime AccessTime() const = 0;
    virtual FileTime ModificationTime() const = 0;
    virtual FileHandle Open(const std::string& path) const = 0;
    virtual bool CreateDirectory() = 0;
    virtual bool RemoveDirectory() = 0;
    virtual bool CreateHardLink(const FileHandle& target) = 0;
    virtual bool CreateSymbolicLink(const FileHandle& target) = 0;
    virtual bool Copy(const FileHandle& target) = 0;
    virtual bool Move(const FileHandle& target) = 0;
    virtual bool Rename(const std::string& name) = 0;
    virtual bool Remove() = 0;
    virtual unsigned int UserId() const = 0;
    virtual void SetUserId(unsigned int uid) = 0;
    virtual unsigned int GroupId() const = 0;
    virtual void SetGroupId(unsigned int gid) = 0;
    virtual unsigned long Permissions() const = 0;
    virtual void SetPermissions(unsigned long mode) = 0;
    virtual std::unique_ptr<std::ifstream> CreateInputStream(std::ios_base::openmode mode) const = 0;
    virtual std::unique_ptr<std::ofstream> CreateOutputStream(std::ios_base::openmode mode) const = 0;
    virtual void UpdateFileStatus() = 0;
};

// POSIX backend. The entry's status is read once and kept until it changes
// through this backend or UpdateFileStatus() drops it; a failed read is
// not kept, so a missing entry is looked up again by every query.
class FileHandleBackendImpl : public FileHandleBackend {
public:
    explicit FileHandleBackendImpl(const std::string& path);
    ~FileHandleBackendImpl() override;
    FileHandleBackendImpl(const FileHandleBackendImpl&) = delete;
    FileHandleBackendImpl& operator=(const FileHandleBackendImpl&) = delete;

    std::string Path() const override { return path_; }
    bool Exists() const override;
    bool IsFile() const override;
    bool IsDirectory() const override;
    bool IsSymbolicLink() const override;
    std::vector<std::string> ListDirectory() const override;
    FileIterator Begin() const override;
    FileSize Size() const override;
    FileTime AccessTime() const override;
    FileTime ModificationTime() const override;
    FileHandle Open(const std::string& path) const override;
    bool CreateDirectory() override;
    bool RemoveDirectory() override;
    bool CreateHardLink(const FileHandle& target) override;
    bool CreateSymbolicLink(const FileHandle& target) override;
    bool Copy(const FileHandle& target) override;
    bool Move(const FileHandle& target) override;
    bool Rename(const std::string& name) override;
    bool Remove() override;
    unsigned int UserId() const override;
    void SetUserId(unsigned int uid) override;
    unsigned int GroupId() const override;
    void SetGroupId(unsigned int gid) override;
    unsigned long Permissions() const override;
    void SetPermissions(unsigned long mode) override;
    std::unique_ptr<std::ifstream> CreateInputStream(std::ios_base::openmode mode) const override;
    std::unique_ptr<std::ofstream> CreateOutputStream(std::ios_base::openmode mode) const override;
    void UpdateFileStatus() override;

    void ReadFileStatus() const;

private:
    std::string Destination(const FileHandle& target) const;

    std::string path_;
    mutable std::unique_ptr<struct stat> status_;
    mutable bool symbolic_link_ = false;
};

} // namespace fs
} // namespace pndk
