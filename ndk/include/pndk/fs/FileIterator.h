#pragma once

#include <dirent.h>

#include <memory>
#include <string>

#include "pndk/fs/FilePath.h"

namespace pndk {
namespace fs {

// One open directory, read one entry at a time.
class FileIteratorBackend {
public:
    virtual ~FileIteratorBackend() = default;
    virtual bool Valid() const = 0;
    virtual std::string Path() const = 0;
    virtual int Index() const = 0;
    virtual std::string Name() const = 0;
    virtual void Next() = 0;
};

class FileIteratorBackendImpl : public FileIteratorBackend {
public:
    explicit FileIteratorBackendImpl(const std::string& path);
    ~FileIteratorBackendImpl() override;
    FileIteratorBackendImpl(const FileIteratorBackendImpl&) = delete;
    FileIteratorBackendImpl& operator=(const FileIteratorBackendImpl&) = delete;

    bool Valid() const override;
    std::string Path() const override { return path_; }
    int Index() const override { return index_; }
    std::string Name() const override;
    void Next() override;

private:
    DIR* directory_ = nullptr;
    struct dirent* entry_ = nullptr;
    std::string path_;
    int index_ = -1;
};

// Forward iterator over the entries of one directory, "." and ".." left
// out. A directory that cannot be opened gives an iterator at its end.
class FileIterator {
public:
    FileIterator();
    explicit FileIterator(const std::string& directory);
    // A copy reopens the directory and stands on its first entry.
    FileIterator(const FileIterator& other);
    FileIterator& operator=(const FileIterator& other);
    ~FileIterator();

    FilePath operator*() const;
    void operator++();
    bool operator==(const FileIterator& other) const;
    bool operator!=(const FileIterator& other) const { return !(*this == other); }

private:
    bool AtEnd() const;

    std::unique_ptr<FileIteratorBackend> backend_;
};

} // namespace fs
} // namespace pndk
